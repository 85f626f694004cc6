/*
 * Turns batches of draw ranges into bottom-level structures, gathers visible instances into a top
 * level for each frame slot, and traces rays against it with a pipeline that has one hit group per
 * masked material. One base pipeline fixes the descriptor layout; BuildHitGroups derives variants
 * from it, so sets allocated from the base also bind to the variants. A slot remembers the scene
 * and hit groups its top level was built with, and Trace reads them from there. Bottom levels must
 * be recorded before the top level that refers to them, and the top level before Trace.
 */
#include "ShadowRTXPass.h"

#include "MemoryBarriers.h"

#include "AccelerationStructure.h"
#include "Buffer.h"
#include "Context.h"
#include "PhysicalDevice.h"
#include "Pipeline.h"
#include "ShaderBindingTable.h"
#include "ShaderModule.h"
#include "Texture.h"

#include <algorithm>
#include <stdexcept>

namespace vynengine {

namespace {

// Both the length of the sampler array in set 2 and the exact sampler count BuildBottomLevels
// demands once there are masked records.
constexpr uint32_t kSamplerTableSize = 32;
constexpr VkShaderStageFlags kRayGen = VK_SHADER_STAGE_RAYGEN_BIT_KHR;
constexpr VkShaderStageFlags kAnyHit = VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
// Instance records reach the top-level build by device address, so their buffer needs the address
// usage besides the build-input one.
constexpr VkBufferUsageFlags kBuildInput =
    VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;

vyncore::DescriptorSetLayoutDesc SetLayout(uint32_t set, std::vector<VkDescriptorSetLayoutBinding> bindings)
{
    return {set, std::move(bindings)};
}

VkDescriptorSetLayoutBinding Binding(uint32_t binding, VkDescriptorType type, uint32_t count,
                                     VkShaderStageFlags stages)
{
    return {binding, type, count, stages, nullptr};
}

// Divides and multiplies instead of masking, so the alignment need not be a power of two. 300 at
// alignment 256 gives 555 / 256 = 2, thus 512; 512 stays 512. Alignments 0 and 1 return the value
// unchanged, which also avoids dividing by zero.
uint64_t AlignUp(uint64_t value, uint64_t alignment)
{
    return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

uint64_t ScratchAlignment(const vyncore::Context& context)
{
    return std::max<uint64_t>(context.accelerationStructureProperties().minAccelerationStructureScratchOffsetAlignment,
                              1);
}

} // namespace

// Returns the masked sets to the pipeline they came from. setPipeline stays null for a scene
// without masked records, and single handles can still be null when an allocation failed halfway.
// The GPU must have finished with the sets by then; slots hold the scene for that reason.
ShadowRTXPass::AccelerationScene::~AccelerationScene()
{
    if (setPipeline)
        for (VkDescriptorSet set : maskedSets)
            if (set != VK_NULL_HANDLE)
                setPipeline->freeDescriptorSet(set);
}

// Defined here, where ShaderBindingTable is a complete type: the header only forward-declares it,
// and the unique_ptr needs its destructor.
ShadowRTXPass::HitGroups::~HitGroups() = default;

ShadowRTXPass::~ShadowRTXPass() = default;

ShadowRTXPass::ShadowRTXPass(std::shared_ptr<vyncore::Context> context, const std::string& shaderDirectory)
    : _context(std::move(context))
{
    const VkPhysicalDeviceLimits& limits = _context->physicalDevice().properties().properties.limits;
    // The image array of set 1 has this fixed length, so it must fit every device limit that
    // counts sampled images. Eight per-stage resources are held back, as the any-hit stage also
    // reads a uniform and a storage buffer. A per-stage resource limit of 128 allows at most 120
    // images; large limits end at 4096.
    _maskedImageLimit = std::min({limits.maxPerStageResources - 8u, limits.maxDescriptorSetSampledImages,
                                  limits.maxPerStageDescriptorSampledImages, 4096u});
    const std::string path = shaderDirectory + "/shadowRTX.slang";
    _rayGen = _context->loadShaderModule(path, VK_SHADER_STAGE_RAYGEN_BIT_KHR, "rayGenMain");
    _miss = _context->loadShaderModule(path, VK_SHADER_STAGE_MISS_BIT_KHR, "missMain");
    _closestHit = _context->loadShaderModule(path, VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR, "closestHitMain");

    vyncore::RayTracingPipelineDesc desc;
    // The layouts are spelled out because this pipeline has no any-hit shader, yet its layout must
    // also serve the variants that do. Set 0 holds the frame's inputs and output, sets 1 to 3 the
    // images, samplers and geometry records of masked hits. BuildHitGroups takes the layout over
    // through layoutFrom, so a binding changed here changes for every variant.
    desc.sets = {
        SetLayout(0, {Binding(0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kRayGen),
                      Binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kRayGen),
                      Binding(2, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, kRayGen),
                      Binding(3, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1, kRayGen),
                      Binding(4, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, kRayGen | kAnyHit)}),
        SetLayout(1, {Binding(0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, _maskedImageLimit, kAnyHit)}),
        SetLayout(2, {Binding(0, VK_DESCRIPTOR_TYPE_SAMPLER, kSamplerTableSize, kAnyHit)}),
        SetLayout(3, {Binding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, kAnyHit)}),
    };
    desc.pushConstantRanges = {VkPushConstantRange{kRayGen, 0, sizeof(ClipPlanes)}};
    desc.rayGeneration = _rayGen;
    desc.miss = {_miss};
    // Group 0 has no any-hit shader and is the one opaque instances use; BuildHitGroups keeps it
    // first in each variant.
    desc.hitGroups = {vyncore::HitGroupDesc{_closestHit, {}}};
    // Rays are traced from the ray generation shader alone; a hit or miss shader may not start
    // another.
    desc.maxRecursionDepth = 1;
    _pipeline = vyncore::Pipeline::createRayTracing(_context.get(), desc, "Ray-traced shadows");
    // Starting with usable hit groups and an empty any-hit map lets BuildTopLevel and Trace work
    // before BuildHitGroups is ever called.
    _hitGroups = std::make_shared<HitGroups>();
    _hitGroups->pipeline = _pipeline;
    _hitGroups->sbt = std::make_unique<vyncore::ShaderBindingTable>(_context.get(), *_pipeline);
}

// Creates the structures and sizes their memory but records no GPU work; RecordBottomLevelBuilds
// does that later. Level k of the result belongs to inputs[k], which is the index ShadowInstance
// refers to. If an input is rejected, the exception releases the partly filled scene.
std::shared_ptr<ShadowRTXPass::AccelerationScene> ShadowRTXPass::BuildBottomLevels(
    const BottomLevelInput* inputs, size_t inputCount, const VkDescriptorImageInfo* images, size_t imageCount,
    const VkDescriptorImageInfo* samplers, size_t samplerCount, std::shared_ptr<void> keepAlive) const
{
    auto scene = std::make_shared<AccelerationScene>();
    scene->keepAlive = std::move(keepAlive);
    const uint64_t alignment = ScratchAlignment(*_context);
    uint64_t scratchTotal = 0;
    std::vector<MaskedGeometryRecord> records;
    for (size_t k = 0; k < inputCount; ++k) {
        const BottomLevelInput& input = inputs[k];
        // Records are found by geometry position, so a missing or extra entry would shift every
        // later geometry to the wrong record. An empty list is valid and means that the level has
        // none.
        if (!input.maskedDraws.empty() && input.maskedDraws.size() != input.rangeCount)
            throw std::invalid_argument("Masked bottom levels need one entry per geometry");
        auto structure =
            vyncore::AccelerationStructure::createBottomLevel(*_context, "Shadow bottom level " + std::to_string(k));
        vyncore::AccelerationStructure::MeshBuffers mesh;
        mesh.vertices = input.batch->vertexBuffer;
        mesh.indices = input.batch->indexBuffer;
        mesh.vertexStride = 12;
        std::vector<vyncore::AccelerationStructure::Range> ranges(input.rangeCount);
        for (size_t r = 0; r < input.rangeCount; ++r)
            ranges[r] = {input.ranges[r].firstIndex, input.ranges[r].indexCount, input.ranges[r].firstVertex,
                         input.ranges[r].vertexCount};
        structure->prepareTriangles(mesh, ranges.data(), ranges.size(), input.maskedDraws.empty(), input.skinned);
        AccelerationScene::BottomLevel level;
        level.structure = std::move(structure);
        level.scratchOffset = scratchTotal;
        level.maskedMaterial = input.maskedMaterial;
        // Taken before this level's records are appended, so geometry g of the level has record
        // firstMaskedGeometry + g. Two masked levels with 3 and 2 ranges start at 0 and 3, and the
        // second range of the latter uses record 4.
        level.firstMaskedGeometry = uint32_t(records.size());
        level.skinned = input.skinned;
        // Every level gets its own region of one shared scratch buffer, large enough for a build
        // as well as a refit, so all of them can be recorded without barriers in between. With
        // alignment 256, needs of 300 and 100 bytes give offsets 0 and 512 and a total of 768.
        scratchTotal += AlignUp(std::max(level.structure->buildScratchSize(), level.structure->updateScratchSize()),
                                alignment);
        records.insert(records.end(), input.maskedDraws.begin(), input.maskedDraws.end());
        scene->bottomLevels.push_back(std::move(level));
    }

    if (!records.empty()) {
        if (imageCount == 0 || imageCount > _maskedImageLimit || samplerCount != kSamplerTableSize)
            throw std::invalid_argument("Masked bottom levels need images and the sampler table");
        const size_t bytes = records.size() * sizeof(MaskedGeometryRecord);
        scene->maskedGeometry = _context->createHostBuffer(bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                                           "Shadow masked geometries");
        scene->maskedGeometry->write(records.data(), bytes);
        scene->maskedGeometry->flush(0);
        // Set before the first allocation, so that the scene's destructor can free the sets
        // already made if a later one throws.
        scene->setPipeline = _pipeline;
        for (uint32_t i = 0; i < 3; ++i)
            scene->maskedSets[i] = _pipeline->allocateDescriptorSet(i + 1);
        std::vector<VkDescriptorImageInfo> imageTable(images, images + imageCount);
        // Fills the unused tail with the first image, so each descriptor of the fixed-length array
        // is valid. The check above guarantees that there is a first image and that this resize
        // never cuts images off.
        imageTable.resize(_maskedImageLimit, images[0]);
        const VkDescriptorBufferInfo geometry{scene->maskedGeometry->buffer(), 0, VK_WHOLE_SIZE};
        VkWriteDescriptorSet writes[3];
        writes[0] = vyncore::makeImageDescriptorWrite(scene->maskedSets[0], 0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                                                      imageTable.data(), _maskedImageLimit);
        writes[1] = vyncore::makeImageDescriptorWrite(scene->maskedSets[1], 0, VK_DESCRIPTOR_TYPE_SAMPLER, samplers,
                                                      kSamplerTableSize);
        writes[2] = vyncore::makeBufferDescriptorWrite(scene->maskedSets[2], 0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                                       &geometry, 1);
        _pipeline->updateDescriptors(writes, 3);
    }
    // Vulkan does not allow a buffer of size zero, so a scene without levels still asks for one
    // byte.
    scene->scratch =
        vyncore::AccelerationStructure::createScratchBuffer(*_context, std::max<uint64_t>(scratchTotal, 1),
                                                            "Shadow BLAS scratch");
    return scene;
}

bool ShadowRTXPass::BuildHitGroups(
    const std::map<uint64_t, std::shared_ptr<const vyncore::CompiledEntryPoint>>& anyHits)
{
    // Compares ids and the entry pointers, not the shader code: a new entry object under a known
    // id counts as a change. The first call with an empty map returns false, as the constructor's
    // groups are already right.
    if (anyHits == _hitGroups->anyHits)
        return false;
    auto groups = std::make_shared<HitGroups>();
    vyncore::RayTracingPipelineDesc desc;
    desc.rayGeneration = _rayGen;
    desc.miss = {_miss};
    desc.hitGroups = {vyncore::HitGroupDesc{_closestHit, {}}};
    desc.maxRecursionDepth = 1;
    desc.layoutFrom = _pipeline;
    // Holds the modules until the pipeline has been created from them.
    std::vector<std::shared_ptr<vyncore::ShaderModule>> modules;
    for (const auto& [entry, anyHit] : anyHits) {
        modules.push_back(_context->createShaderModule(anyHit->spirv.data(), anyHit->spirv.size(), anyHit->interface));
        desc.hitGroups.push_back(vyncore::HitGroupDesc{_closestHit, modules.back()});
        // Groups are numbered in ascending id order after the opaque group: ids 7 and 12 become
        // groups 1 and 2. BuildTopLevel writes this number as the instance's shader binding table
        // offset, so it must match the order in desc.hitGroups.
        groups->groupOfMaterial[entry] = uint32_t(desc.hitGroups.size() - 1);
    }
    groups->pipeline = anyHits.empty()
                           ? _pipeline
                           : vyncore::Pipeline::createRayTracing(
                                 _context.get(), desc,
                                 "Ray-traced shadows, " + std::to_string(anyHits.size()) + " masked materials");
    groups->sbt = std::make_unique<vyncore::ShaderBindingTable>(_context.get(), *groups->pipeline);
    groups->anyHits = anyHits;
    // Slots that still hold the previous groups keep that pipeline and table alive, so a trace
    // already recorded with them stays valid.
    _hitGroups = std::move(groups);
    return true;
}

// Leaves its own writes without a closing barrier; the first barrier in BuildTopLevel makes them
// visible to the top-level build, so that call has to come afterwards.
void ShadowRTXPass::RecordBottomLevelBuilds(VkCommandBuffer commandBuffer, AccelerationScene& scene,
                                            bool refitSkinned) const
{
    std::vector<AccelerationScene::BottomLevel*> work;
    for (auto& level : scene.bottomLevels)
        if (!level.structure->built() || (refitSkinned && level.skinned))
            work.push_back(&level);
    if (work.empty())
        return;
    // Waits for earlier writes of any kind, among them skinned vertices, which the builds read as
    // shader input, and for earlier builds that used the same scratch memory.
    GlobalBarrier(*_context, commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
                  VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
                  VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR |
                      VK_ACCESS_SHADER_READ_BIT);
    const VkDeviceAddress base = vyncore::AccelerationStructure::scratchAddress(*_context, *scene.scratch);
    // The last argument selects a refit for a level that was built before and a full build
    // otherwise.
    for (AccelerationScene::BottomLevel* level : work)
        level->structure->record(commandBuffer, base + level->scratchOffset, level->structure->built());
}

void ShadowRTXPass::BuildTopLevel(VkCommandBuffer commandBuffer, TopLevelResources& slot,
                                  const std::shared_ptr<AccelerationScene>& scene, const ShadowInstance* instances,
                                  size_t count) const
{
    // Room for at least one record keeps the buffer from being empty when nothing is visible.
    // Doubling avoids a new buffer for small increases: 100 instances of 64 bytes need 6400 bytes
    // and get 12800, enough for 200. The host overwrites the buffer in place, so the slot's
    // earlier frame must have finished.
    const size_t needed = std::max<size_t>(count, 1) * sizeof(VkAccelerationStructureInstanceKHR);
    if (!slot.instances || slot.instances->size() < needed)
        slot.instances = _context->createHostBuffer(needed * 2, kBuildInput, "Shadow TLAS instances");
    std::vector<VkAccelerationStructureInstanceKHR> records(count);
    for (size_t i = 0; i < count; ++i) {
        const AccelerationScene::BottomLevel& level = scene->bottomLevels.at(instances[i].bottomLevelIndex);
        VkAccelerationStructureInstanceKHR& record = records[i];
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column)
                record.transform.matrix[row][column] = instances[i].model[column * 4 + row];
        // The custom index field has 24 bits. It carries the level's first record, from which a
        // geometry's own record can be reached by its index.
        record.instanceCustomIndex = level.firstMaskedGeometry & 0xFFFFFFu;
        record.mask = 0xFF;
        const auto group = _hitGroups->groupOfMaterial.find(level.maskedMaterial);
        // A masked level whose material has no group in the current variant falls back to group 0
        // and is forced opaque, so it casts a solid shadow instead of indexing a missing table
        // record.
        const bool hasGroup = level.maskedMaterial != 0 && group != _hitGroups->groupOfMaterial.end();
        record.instanceShaderBindingTableRecordOffset = hasGroup ? group->second : 0;
        record.flags = VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR |
                       (hasGroup ? 0 : VK_GEOMETRY_INSTANCE_FORCE_OPAQUE_BIT_KHR);
        record.accelerationStructureReference = level.structure->deviceAddress();
    }
    if (count)
        slot.instances->write(records.data(), records.size() * sizeof(records[0]));
    slot.instances->flush(0);
    if (!slot.topLevel)
        slot.topLevel = vyncore::AccelerationStructure::createTopLevel(*_context, "Shadow top level");
    slot.topLevel->prepareInstances(slot.instances->deviceAddress(), uint32_t(count));
    const uint64_t alignment = ScratchAlignment(*_context);
    if (!slot.scratch || slot.scratch->size() < slot.topLevel->buildScratchSize() + alignment)
        slot.scratch = vyncore::AccelerationStructure::createScratchBuffer(
            *_context, slot.topLevel->buildScratchSize() * 2, "Shadow TLAS scratch");
    // Keeps everything the commands refer to alive until the slot is built again. Pinning the hit
    // groups also makes sure Trace uses the table that the offsets above were computed for, even
    // if BuildHitGroups runs in between.
    slot.scene = scene;
    slot.hitGroups = _hitGroups;
    GlobalBarrier(*_context, commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
                  VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
                  VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR);
    slot.topLevel->record(commandBuffer, vyncore::AccelerationStructure::scratchAddress(*_context, *slot.scratch),
                          false);
    // Makes the new top level visible to the rays, together with earlier compute and transfer
    // writes that the ray tracing shaders may read.
    GlobalBarrier(*_context, commandBuffer,
                  VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR | VK_PIPELINE_STAGE_TRANSFER_BIT |
                      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                  VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR | VK_ACCESS_TRANSFER_WRITE_BIT |
                      VK_ACCESS_SHADER_WRITE_BIT,
                  VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR,
                  VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_SHADER_READ_BIT);
}

// The layouts given here are the ones the images must be in when Trace executes. The storage image
// takes no sampler. The class keeps no copy of the returned set, so freeing it is up to the
// caller.
VkDescriptorSet ShadowRTXPass::WriteFrameDescriptors(const vyncore::Texture& gBufferDepth,
                                                     const vyncore::Texture& gBufferNormals,
                                                     const vyncore::Texture& rayTracedShadows,
                                                     const vyncore::Buffer& frame, VkSampler sampler) const
{
    const VkDescriptorSet set = _pipeline->allocateDescriptorSet(0);
    const VkDescriptorImageInfo depth{sampler, gBufferDepth.defaultView(),
                                      VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo normals{sampler, gBufferNormals.defaultView(),
                                        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo shadows{VK_NULL_HANDLE, rayTracedShadows.defaultView(), VK_IMAGE_LAYOUT_GENERAL};
    const VkDescriptorBufferInfo frameInfo{frame.buffer(), 0, VK_WHOLE_SIZE};
    const VkWriteDescriptorSet writes[] = {
        _pipeline->imageWrite(set, "gBufferDepth", 0, &depth, 1),
        _pipeline->imageWrite(set, "gBufferNormals", 0, &normals, 1),
        _pipeline->imageWrite(set, "rayTracedShadows", 0, &shadows, 1),
        _pipeline->bufferWrite(set, "frame", 0, &frameInfo, 1),
    };
    _pipeline->updateDescriptors(writes, 4);
    return set;
}

// Needs a slot that went through BuildTopLevel, since its top level and hit groups are
// dereferenced unchecked. The scene binding is rewritten on each call, so no pending command
// buffer may still use frameSet, and the write has to precede the bind.
void ShadowRTXPass::Trace(VkCommandBuffer commandBuffer, VkDescriptorSet frameSet, const TopLevelResources& slot,
                          uint32_t width, uint32_t height, const ClipPlanes& clipPlanes) const
{
    const VkAccelerationStructureKHR topLevel = slot.topLevel->handle();
    VkWriteDescriptorSetAccelerationStructureKHR info{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    info.accelerationStructureCount = 1;
    info.pAccelerationStructures = &topLevel;
    const VkWriteDescriptorSet write = _pipeline->accelerationStructureWrite(frameSet, "scene", &info);
    _pipeline->updateDescriptors(&write, 1);
    const HitGroups& groups = *slot.hitGroups;
    groups.pipeline->bind(commandBuffer);
    groups.pipeline->bindDescriptorSets(commandBuffer, &frameSet, 1, 0);
    // Sets 1 to 3 exist only for scenes with masked records.
    if (slot.scene && slot.scene->maskedSets[0] != VK_NULL_HANDLE)
        groups.pipeline->bindDescriptorSets(commandBuffer, slot.scene->maskedSets, 3, 1);
    groups.pipeline->pushConstants(commandBuffer, kRayGen, sizeof(ClipPlanes), clipPlanes.data());
    groups.sbt->traceRays(commandBuffer, width, height, 1);
}

} // namespace vynengine
