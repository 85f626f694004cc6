// Skin uploads (scene synchronisation) and skinning dispatches (frame
// recording) of Renderer::Impl, on top of SkinningPass.

#include "RendererImpl.h"
#include "SkinningPass.h"
#include "SurfaceGeometry.h"

#include "Buffer.h"
#include "Context.h"
#include "vynengine/SkinData.h"

#include <cstring>
#include <map>

namespace vynengine {

// Packs the mesh's skin and puts it on the GPU as the group's set 1. Both group.surfaceGeometry
// and mesh.skin are dereferenced unchecked; _SyncSkins tests them before it calls.
void Renderer::Impl::UploadSkins(Group& group, const SceneMesh& mesh)
{
    skinningPass.EnsurePipeline(*context, createInfo.shaderDirectory);
    const PackedSkin packed = PackSkin(*group.surfaceGeometry, *mesh.skin);
    if (packed.bytes.size() > limits.maxStorageBufferRange) {
        // Drawn unskinned, in its rest pose, until a smaller skin arrives.
        stats["skinningOversized"] += 1.0;
        // group.skin is left as it was, so it still differs from the mesh's skin and the next full
        // sync tries, and counts, again.
        return;
    }
    auto buffer = uploads->UploadBuffer(packed.bytes.data(), packed.bytes.size(), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    // A reused group's earlier set may still be bound by frames in flight.
    frames.Retire(std::move(group.skinSet));
    group.skinSet = skinningPass.AllocateSet(1, std::move(buffer));
    // The group keeps the constants as plain bytes, so the copy below is right only while both
    // sizes agree.
    static_assert(sizeof(group.skinningConstants) == sizeof(SkinningConstants));
    std::memcpy(group.skinningConstants.data(), &packed.constants, sizeof(SkinningConstants));
    // Marks the upload as done: _SyncSkins compares this pointer with the mesh's skin and skips
    // the group when they match.
    group.skin = mesh.skin;
    stats["skinUploadBytes"] += double(packed.bytes.size());
}

// Poses the skinned vertices inside the batch vertex buffers. It first gathers one pose per mesh
// into a single host buffer, then dispatches once per batch item that belongs to a skinned group.
// Nothing is recorded while the pose version stands still.
void Renderer::Impl::RecordSkinning(VkCommandBuffer commandBuffer, FrameSlot& slot)
{
    const BatchListHandle list = batches ? batches->List() : nullptr;
    if (!list || poseVersion == skinnedPoseVersion)
        return;
    // Taken after the check for a batch list, so a pose that arrives before there are batches is
    // still skinned later.
    skinnedPoseVersion = poseVersion;

    std::vector<uint8_t> poseBytes;
    std::map<std::string, PosePlacement> placements;
    for (const std::shared_ptr<Group>& group : groups) {
        // Groups of one mesh share a pose, so it is appended for the first of them and the others
        // find the placement by mesh path.
        if (!group->skinSet || placements.count(group->meshPath))
            continue;
        const auto mesh = previousScene.meshes.find(group->meshPath);
        if (mesh == previousScene.meshes.end())
            continue;
        placements[group->meshPath] = AppendPose(mesh->second.pose.get(), poseBytes);
    }
    if (placements.empty())
        return;

    // Keeps the buffer from being empty: poses that add up to 0 bytes become 16 zero bytes.
    const size_t needed = std::max<size_t>(poseBytes.size(), 16);
    poseBytes.resize(needed, 0);
    // The slot's buffer is kept while it is large enough. A new one has at least 65536 bytes, so
    // 5000 bytes of poses get 65536 and 70000 bytes get 70000.
    if (!slot.skinningPose || slot.skinningPose->buffer->size() < needed)
        slot.skinningPose = skinningPass.AllocateSet(
            0, context->createHostBuffer(std::max<size_t>(needed, 65536), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                         "skinning pose"));
    slot.skinningPose->buffer->write(poseBytes.data(), poseBytes.size());
    slot.skinningPose->buffer->flush(0);

    // The "vertices" set of every batch vertex buffer, kept per published list.
    if (skinningVertexSetsList != list) {
        // Earlier frames may still run with these sets.
        for (auto& [buffer, set] : skinningVertexSets)
            frames.Retire(std::move(set));
        skinningVertexSets.clear();
        skinningVertexSetsList = list;
    }
    skinningPass.Begin(commandBuffer);
    double skinnedVertices = 0.0;
    for (const BindlessBatch& batch : *list) {
        for (size_t m = 0; m < batch.items.size() && m < batch.ranges.size(); ++m) {
            const BatchItem& item = batch.items[m];
            // item.source is an index into groups, so the batch list and the group list have to
            // come from the same sync.
            if (item.source >= groups.size())
                continue;
            const Group& group = *groups[item.source];
            const auto placement = placements.find(group.meshPath);
            if (!group.skinSet || placement == placements.end() || !group.surfaceGeometry ||
                item.subset >= group.surfaceGeometry->subsets.size())
                continue;
            // Batches that share a vertex buffer share its set; the lookup makes an empty entry
            // the first time.
            std::shared_ptr<SkinSet>& vertices = skinningVertexSets[batch.vertexBuffer.get()];
            if (!vertices)
                vertices = skinningPass.AllocateSet(2, batch.vertexBuffer);
            SkinningConstants constants;
            std::memcpy(&constants, group.skinningConstants.data(), sizeof(constants));
            const SurfaceSubset& range = batch.ranges[m];
            constants.vertexCount = range.vertexCount;
            // Source positions count within the group's own geometry, target positions within the
            // batch's buffer. A subset that starts at vertex 0 and was placed at 1200 reads from 0
            // and writes from 1200.
            constants.sourceFirstVertex = group.surfaceGeometry->subsets[item.subset].firstVertex;
            constants.targetFirstVertex = range.firstVertex;
            constants.jointOffset = placement->second.jointOffset;
            constants.weightOffset = placement->second.weightOffset;
            constants.weightCount = placement->second.weightCount;
            constants.jointCount = placement->second.jointCount;
            constants.targetAttributesOffset = uint32_t(batch.attributeOffset);
            skinningPass.Dispatch(commandBuffer, *slot.skinningPose, *group.skinSet, *vertices, constants);
            skinnedVertices += double(range.vertexCount);
        }
    }
    skinningPass.End(commandBuffer);
    // Grows by one per recorded skinning pass, however many items it dispatched; the two values
    // below describe the latest pass alone.
    stats["skinningDispatches"] += 1.0;
    stats["skinnedVertices"] = skinnedVertices;
    stats["skinningPoseBytes"] = double(poseBytes.size());
}

} // namespace vynengine
