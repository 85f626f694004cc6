/*
 * Turns batches into ray-tracing structures and records their use in a frame.
 * PrepareRayTracingScene comes first: for a new batch version it plans and builds the bottom
 * levels, stores them in RayTracingState and then updates the hit groups.
 * RecordRayTracingStructures records the builds and the top level and returns a commit record. The
 * caller passes that record to CommitRayTracingFrame to keep the frame's result or to
 * RollBackRayTracingFrame to discard it. Entry i of rayTracingGroups names the group of bottom
 * level i, which is how instances find their transform.
 */
#include "RayTracingScene.h"

#include "vynengine/MaterialSystem.h"

#include "AccelerationStructure.h"
#include "Buffer.h"
#include "Sampler.h"
#include "Texture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace vynengine {

namespace {

constexpr uint32_t kNoMaterialRecord = 0xFFFFFFFFu;

bool IsMasked(const Group& group)
{
    // The flag alone is not enough: a constant material has key 0 and so no generated shader that
    // could decide coverage.
    return (group.materialBlock.flags & MaterialBlock::kMasked) != 0 && group.materialBlock.shaderKey != 0;
}

// materialOffset of each planning position; all bits where no draw names it.
std::vector<uint32_t> MaterialOffsets(const BindlessBatch& batch)
{
    std::vector<uint32_t> offsets(batch.items.size(), kNoMaterialRecord);
    for (const DrawRecord& draw : batch.draws)
        if (draw.sourceIndex < offsets.size())
            offsets[draw.sourceIndex] = draw.materialOffset;
    return offsets;
}

} // namespace

// Creates no GPU object. The inputs point into the batches and their range arrays, so the batches
// must stay alive and unmoved until the plan has been used.
BottomLevelPlan PlanBottomLevels(const std::vector<BindlessBatch>& batches,
                                 const std::vector<std::shared_ptr<Group>>& groups, uint32_t maskedImageLimit)
{
    BottomLevelPlan plan;
    for (const BindlessBatch& batch : batches) {
        const size_t items = std::min(batch.items.size(), batch.ranges.size());
        std::vector<uint32_t> materialOffsets;
        bool texturesInTable = false;
        uint32_t firstImage = 0;
        for (size_t start = 0; start < items;) {
            const uint64_t source = batch.items[start].source;
            size_t end = start + 1;
            // Neighbouring items with the same source become one bottom level: sources 4, 4, 7
            // give a level of two ranges and a level of one. Items of a group must be adjacent in
            // the batch, since 4, 7, 4 would give three levels.
            while (end < items && batch.items[end].source == source)
                ++end;
            BottomLevelInput input;
            input.batch = &batch;
            input.ranges = batch.ranges.data() + start;
            input.rangeCount = end - start;
            // A source without a group still gets its level, treated as opaque and unskinned, so
            // that the level numbering has no gaps.
            const Group* group = source < groups.size() ? groups[source].get() : nullptr;
            input.skinned = group && group->skinSet != nullptr;
            if (group && IsMasked(*group)) {
                bool fits = texturesInTable;
                if (!texturesInTable) {
                    // A batch adds all its textures or none, and only once, at its first masked
                    // mesh. With a limit of 100 and 90 images present, a batch of 20 does not fit:
                    // its masked meshes are counted and stay opaque. A later batch of 10 still
                    // gets in.
                    if (plan.images.size() + batch.textures.size() > maskedImageLimit) {
                        ++plan.overflowingMeshes;
                    } else {
                        // Texture indices in material records count from the batch's own table, so
                        // each geometry record carries the place where that table starts in the
                        // shared list.
                        firstImage = uint32_t(plan.images.size());
                        for (const auto& texture : batch.textures)
                            plan.images.push_back(
                                {VK_NULL_HANDLE, texture->defaultView(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
                        texturesInTable = fits = true;
                    }
                }
                if (fits) {
                    if (materialOffsets.empty())
                        materialOffsets = MaterialOffsets(batch);
                    input.maskedMaterial = group->materialBlock.shaderKey;
                    plan.maskedMaterials.insert(input.maskedMaterial);
                    const VkDeviceAddress indices = batch.indexBuffer->deviceAddress();
                    const VkDeviceAddress attributes = batch.vertexBuffer->deviceAddress() + batch.attributeOffset;
                    const VkDeviceAddress materials = batch.materialBuffer->deviceAddress();
                    for (size_t i = start; i < end; ++i) {
                        MaskedGeometryRecord record;
                        // firstIndex counts 32-bit indices, so 300 lies 1200 bytes into the
                        // buffer. The 4ull makes the product 64 bits wide, which keeps a large
                        // index from wrapping.
                        record.indexAddress = indices + 4ull * batch.ranges[i].firstIndex;
                        record.attributeAddress = attributes;
                        record.materialDataAddress = materials;
                        record.materialOffset = materialOffsets[i];
                        record.firstImage = firstImage;
                        input.maskedDraws.push_back(record);
                    }
                }
            }
            plan.inputs.push_back(std::move(input));
            plan.groupOfLevel.push_back(source);
            start = end;
        }
    }
    return plan;
}

// Meant to be called repeatedly. With an unchanged batch version it skips the build and only looks
// after the hit groups, whose shaders may become ready later.
void PrepareRayTracingScene(ShadowRTXPass& pass, RayTracingState& state, const RayTracingSceneSources& sources,
                            std::map<std::string, double>& stats)
{
    // A missing scene forces a build even when the version matches, which is how the scene comes
    // back after RollBackRayTracingFrame has dropped it.
    if (!state.accelerationScene || state.builtBatchVersion != sources.batchVersion) {
        static const std::vector<BindlessBatch> kNoBatches;
        const std::vector<BindlessBatch>& batches = sources.batches ? *sources.batches : kNoBatches;
        static const std::vector<std::shared_ptr<Group>> kNoGroups;
        const auto& groups = sources.groups ? *sources.groups : kNoGroups;
        BottomLevelPlan plan = PlanBottomLevels(batches, groups, pass.MaskedImageLimit());
        if (plan.overflowingMeshes > 0 && !state.maskedOverflowReported) {
            state.maskedOverflowReported = true;
            const std::string message = "Tavik: masked materials use more than " +
                                        std::to_string(pass.MaskedImageLimit()) + " images; " +
                                        std::to_string(plan.overflowingMeshes) +
                                        " meshes cast opaque ray-traced shadows\n";
            std::fputs(message.c_str(), stderr);
        }
        // What the bottom levels and the masked descriptors point into.
        struct Geometry {
            BatchListHandle batches;
            std::vector<std::shared_ptr<vyncore::Sampler>> samplers;
        };
        // Holds shared references, so the batches' buffers and textures and the samplers outlive
        // the caller's own lists for as long as this object is kept.
        auto geometry = std::make_shared<Geometry>();
        geometry->batches = sources.batches;
        std::vector<VkDescriptorImageInfo> samplerTable;
        if (sources.samplers)
            for (const auto& sampler : *sources.samplers) {
                geometry->samplers.push_back(sampler);
                // A null sampler still takes an entry, because leaving it out would shift the
                // index of every sampler behind it.
                samplerTable.push_back({sampler ? sampler->vkSampler() : VK_NULL_HANDLE, VK_NULL_HANDLE,
                                        VK_IMAGE_LAYOUT_UNDEFINED});
            }
        auto scene = pass.BuildBottomLevels(plan.inputs.data(), plan.inputs.size(), plan.images.data(),
                                            plan.images.size(), samplerTable.data(), samplerTable.size(),
                                            std::move(geometry));
        // Published only once everything was built.
        state.accelerationScene = std::move(scene);
        state.rayTracingGroups = std::move(plan.groupOfLevel);
        state.maskedMaterials = std::move(plan.maskedMaterials);
        // Set together with the scene. If the build throws, the old scene and version both remain
        // and the next call tries again.
        state.builtBatchVersion = sources.batchVersion;
        stats["rayTracingBottomLevels"] = double(plan.inputs.size());
    }

    if (sources.shaderCache)
        for (uint64_t entry : state.maskedMaterials)
            sources.shaderCache->RequestAnyHit(entry);
    // Waits until the cache has no pending shader at all, so that the hit groups are not rebuilt
    // for each one that finishes. The bottom levels above are already stored by then, and a later
    // call continues from here.
    if (!state.maskedMaterials.empty() && sources.shaderCache && sources.shaderCache->GetStats().shadersPending > 0)
        return;
    std::map<uint64_t, std::shared_ptr<const vyncore::CompiledEntryPoint>> anyHits;
    if (sources.shaderCache)
        for (uint64_t entry : state.maskedMaterials)
            if (auto anyHit = sources.shaderCache->FindAnyHitEntryPoint(entry))
                anyHits.emplace(entry, std::move(anyHit));
    const auto t0 = std::chrono::steady_clock::now();
    // Only a true result raises the version and adds to the time, which sums up over all builds
    // instead of showing the last one.
    if (pass.BuildHitGroups(anyHits)) {
        state.hitGroupVersion += 1;
        stats["rayTracingPipelineMs"] +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    stats["rayTracingMaskedMaterials"] = double(pass.MaskedMaterialCount());
}

// Mode 3 asks for ray tracing and falls back to 1 when there is no pass for it; other modes go
// through unchanged. The caller owns the warned flag, so the message appears once per flag.
int32_t ResolveShadowMode(int32_t requestedMode, bool hasRayTracedPass, bool& warned,
                          std::map<std::string, double>& stats)
{
    int32_t mode = requestedMode;
    if (mode == 3 && !hasRayTracedPass) {
        if (!warned) {
            std::fputs("Tavik: ray-traced shadows need a device with ray tracing; using PCF shadow maps\n", stderr);
            warned = true;
        }
        mode = 1;
    }
    stats["rayTracedShadows"] = mode == 3 ? 1.0 : 0.0;
    return mode;
}

std::vector<ShadowInstance> CollectShadowInstances(const std::vector<uint64_t>& rayTracingGroups,
                                                   const std::vector<std::shared_ptr<Group>>& groups,
                                                   const std::set<std::string>& meshPaths)
{
    std::vector<ShadowInstance> instances;
    for (size_t i = 0; i < rayTracingGroups.size(); ++i) {
        const uint64_t position = rayTracingGroups[i];
        if (position >= groups.size() || !groups[position])
            continue;
        const Group& group = *groups[position];
        if (!group.visible || meshPaths.count(group.meshPath) == 0)
            continue;
        ShadowInstance instance;
        // This is the position in rayTracingGroups, not that of the group. With rayTracingGroups
        // {5, 2} and group 5 hidden, the only instance has index 1 and the transform of group 2.
        instance.bottomLevelIndex = uint32_t(i);
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 4; ++row)
                instance.model[column * 4 + row] = group.transform[column][row];
        instances.push_back(instance);
    }
    return instances;
}

// Leaves the state untouched and returns what would change, because recorded commands may still be
// dropped before they run.
RayTracingFrameCommit RecordRayTracingStructures(VkCommandBuffer commandBuffer, const ShadowRTXPass& pass,
                                                 const RayTracingState& state, ShadowRTXPass::TopLevelResources& slot,
                                                 const std::vector<std::shared_ptr<Group>>& groups,
                                                 const std::set<std::string>& meshPaths, uint64_t skinnedPoseVersion,
                                                 std::map<std::string, double>& stats)
{
    if (!state.accelerationScene)
        throw std::logic_error("Ray-traced shadows: the ray-tracing scene was not prepared");
    const bool refit = skinnedPoseVersion != state.refitPoseVersion;
    RayTracingFrameCommit commit;
    commit.poseVersion = skinnedPoseVersion;
    // Looked up before the builds are recorded, while built() still tells which levels this frame
    // has to make. A pose change adds the skinned levels.
    for (const auto& level : state.accelerationScene->bottomLevels)
        commit.recordedBuilds |= !level.structure->built() || (refit && level.skinned);
    pass.RecordBottomLevelBuilds(commandBuffer, *state.accelerationScene, refit);
    const std::vector<ShadowInstance> instances = CollectShadowInstances(state.rayTracingGroups, groups, meshPaths);
    // Follows the bottom level builds because a top level refers to finished bottom levels.
    pass.BuildTopLevel(commandBuffer, slot, state.accelerationScene, instances.data(), instances.size());
    stats["rayTracingInstances"] = double(instances.size());
    return commit;
}

// Only here does the pose count as applied. Storing it while recording would make the frame after
// a dropped one skip its refit.
void CommitRayTracingFrame(RayTracingState& state, const RayTracingFrameCommit& commit)
{
    state.refitPoseVersion = commit.poseVersion;
}

// Once builds were recorded but not run, the structures can no longer be relied on, so the scene
// is dropped and the next PrepareRayTracingScene builds it anew. A frame without builds keeps its
// scene.
void RollBackRayTracingFrame(RayTracingState& state, const RayTracingFrameCommit& commit)
{
    if (commit.recordedBuilds)
        state.accelerationScene.reset();
}

} // namespace vynengine
