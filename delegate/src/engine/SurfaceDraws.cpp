/*
 * Records the indirect draws of batched surfaces into a command buffer, for the camera passes and
 * for one shadow-map layer. Both recorders walk the batches in step with their descriptors, bind
 * sets and index buffer per batch, then go through the bins, whose records lie contiguously
 * between neighbouring binStarts entries. The helpers turn a bin's key and flags into a pipeline
 * and a cull mode, and a binder local to the call tracks what is bound. The caller must have bound
 * the base pipeline first, because the binder assumes so and would not bind it itself.
 */
#include "SurfaceDraws.h"

#include "BindlessDescriptors.h"
#include "SurfacePipelines.h"

#include "vynengine/MaterialSystem.h"

#include "Buffer.h"
#include "Context.h"
#include "Pipeline.h"

#include <algorithm>

namespace vynengine {

namespace {

// Matches sizeof(DrawRecord). An indexed indirect command takes the first 20 bytes of a record;
// the stride steps over the other 12, so the same buffer serves as draw commands and as per-draw
// data.
constexpr uint32_t kRecordStride = 32;

// Binds pipelines as bins ask for them and keeps each material pipeline
// alive once for the frame.
class PipelineBinder {
public:
    PipelineBinder(VkCommandBuffer commandBuffer, const vyncore::Pipeline& base,
                   const SurfaceMaterialPipelines& materials)
        : _commandBuffer(commandBuffer), _base(base), _bound(&base), _materials(materials)
    {
    }

    // `material` null: the base pipeline.
    const vyncore::Pipeline& Use(const std::shared_ptr<vyncore::Pipeline>& material)
    {
        const vyncore::Pipeline* wanted = material ? material.get() : &_base;
        // Neighbouring bins with the same pipeline cost no second bind. A material pipeline is put
        // into keepAlive when it gets bound, so skipping here cannot miss one.
        if (wanted != _bound) {
            wanted->bind(_commandBuffer);
            _bound = wanted;
            if (material) {
                auto& kept = *_materials.keepAlive;
                // The list may already hold this pipeline from an earlier bin, or from another
                // pass that shares the list, so it is searched by address before adding.
                const bool known = std::any_of(kept.begin(), kept.end(), [&](const std::shared_ptr<const void>& p) {
                    return p.get() == static_cast<const void*>(material.get());
                });
                if (!known)
                    kept.push_back(material);
            }
        }
        return *_bound;
    }

private:
    VkCommandBuffer _commandBuffer;
    const vyncore::Pipeline& _base;
    const vyncore::Pipeline* _bound;
    const SurfaceMaterialPipelines& _materials;
};

size_t BinCount(const BindlessBatch& batch)
{
    // binStarts has one entry more than there are bins, the last being the end of the last bin.
    // The empty case is tested first because 0 - 1 would wrap to a huge count.
    return batch.binStarts.empty() ? 0 : batch.binStarts.size() - 1;
}

bool Flag(const std::vector<uint8_t>& flags, size_t bin)
{
    // A bin beyond the array counts as not flagged.
    return bin < flags.size() && flags[bin] != 0;
}

uint64_t BinKey(const BindlessBatch& batch, size_t bin)
{
    // Key 0 stands for no material pipeline: both lookups below return null for it, which the
    // binder turns into the base pipeline.
    return bin < batch.binKeys.size() ? batch.binKeys[bin] : 0;
}

VkCullModeFlags BinCullMode(const BindlessBatch& batch, size_t bin, CullStyle cullStyle)
{
    return SurfaceCullMode(cullStyle, Flag(batch.binDoubleSided, bin), Flag(batch.binMirrored, bin));
}

// The masked bin's shadow pipeline, null when the bin has none (yet).
std::shared_ptr<vyncore::Pipeline> ShadowPipelineOf(const BindlessBatch& batch, size_t bin,
                                                   const MaterialPipelineCache* materials)
{
    const uint64_t key = BinKey(batch, bin);
    if (!materials || key == 0 || !Flag(batch.binMasked, bin))
        return nullptr;
    return materials->FindShadowEntryPoint(key);
}

// The bin's G-buffer pipeline: its material's (in the look asked for), null
// for the base pipeline.
std::shared_ptr<vyncore::Pipeline> GBufferPipelineOf(const BindlessBatch& batch, size_t bin,
                                                    const SurfaceMaterialPipelines& materialPipelines)
{
    const uint64_t key = BinKey(batch, bin);
    if (!materialPipelines.materials || key == 0)
        return nullptr;
    auto pipeline = materialPipelines.materials->FindFragmentEntryPoint(key);
    if (materialPipelines.looks)
        pipeline = materialPipelines.looks->lookPipeline(pipeline, materialPipelines.style);
    return pipeline;
}

// Line lists cannot be drawn from the triangles' indirect records: one
// draw per record, its index range doubled (vertexWireLines).
void DrawRecordsAsLines(const vyncore::Context& context, VkCommandBuffer commandBuffer, const BindlessBatch& batch,
                        const vyncore::Pipeline& bound, uint32_t start, uint32_t count)
{
    // r is the record's index in the whole batch, not within the bin, and is pushed anew per draw.
    // A triangle has three edges and so six line ends, twice its indices: a record with firstIndex
    // 6 and indexCount 3 draws 6 vertices starting at 12.
    for (uint32_t r = start; r < start + count && r < batch.draws.size(); ++r) {
        const DrawRecord& record = batch.draws[r];
        bound.pushConstantsAt(commandBuffer, VK_SHADER_STAGE_VERTEX_BIT, 0, 4, &r);
        context.vk().vkCmdDraw(commandBuffer, 2 * record.indexCount, record.instanceCount, 2 * record.firstIndex, 0);
    }
}

} // namespace

VkFrontFace FrontFaceOf(const glm::mat4& projection)
{
    // The two diagonal terms carry the signs of the x and y scale. One negative sign mirrors the
    // image, two cancel out: 1.0 and -1.8 give -1.8, hence clockwise.
    return projection[0][0] * projection[1][1] < 0.0f ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
}

VkCullModeFlags SurfaceCullMode(CullStyle cullStyle, bool doubleSided, bool mirrored)
{
    // CulledFaces answers 1 for back faces and 2 for front faces. A mirrored bin swaps the bit
    // rather than the front face, so the front face can be set once per pass.
    switch (CulledFaces(cullStyle, doubleSided)) {
    case 1:
        return mirrored ? VK_CULL_MODE_FRONT_BIT : VK_CULL_MODE_BACK_BIT;
    case 2:
        return mirrored ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_FRONT_BIT;
    default:
        return VK_CULL_MODE_NONE;
    }
}

void RecordSurfaceDraws(vyncore::Context& context, VkCommandBuffer commandBuffer, const BindlessDescriptors& bindless,
                        SurfaceDrawMode mode, const vyncore::Pipeline& pipeline, bool culled,
                        const SurfaceFacing& facing, const SurfaceMaterialPipelines& materialPipelines)
{
    const auto& vk = context.vk();
    if (mode != SurfaceDrawMode::BackDepth) {
        vk.vkCmdSetFrontFace(commandBuffer, facing.frontFace);
    }
    // In BackDepth mode the first 64 bytes of push constants are left untouched, and the bin's
    // start goes right after them.
    const uint32_t pushOffset = mode == SurfaceDrawMode::BackDepth ? 64 : 0;
    const bool lines = mode == SurfaceDrawMode::GBufferWireLines;
    if (lines) {
        // Line drawing reads the CPU records and ignores the culling output, so the flag must be
        // cleared before the fourth descriptor set is chosen below.
        culled = false;
    }
    PipelineBinder binder(commandBuffer, pipeline, materialPipelines);
    for (size_t i = 0; i < bindless.batches->size(); ++i) {
        const BindlessBatch& batch = (*bindless.batches)[i];
        const BindlessDescriptors::BatchDescriptors& d = bindless.perBatch[i];
        // The fourth set has to agree with the indirect buffer drawn from further down: the culled
        // set goes with outputIndirectDraws, the plain one with inputIndirectDraws.
        VkDescriptorSet sets[4] = {d.sets[0], d.sets[1], d.sets[2], culled ? d.culledBufferSet : d.sets[3]};
        // Every surface pipeline shares the base layout, so these stay bound
        // across material pipelines.
        pipeline.bindDescriptorSets(commandBuffer, sets, 4, 0);
        pipeline.bindIndexBuffer(commandBuffer, batch.indexBuffer->buffer());
        for (size_t k = 0; k < BinCount(batch); ++k) {
            const uint32_t start = batch.binStarts[k];
            const uint32_t count = batch.binStarts[k + 1] - start;
            // The right-hand comparison is false for GBufferOpaque, which selects bins without the
            // transmissive flag, and true for GBufferTransmissive and BackDepth, which select
            // those with it.
            const bool wanted = mode == SurfaceDrawMode::GBufferAll || lines ||
                                Flag(batch.binTransmissive, k) == (mode != SurfaceDrawMode::GBufferOpaque);
            if (count == 0 || !wanted) {
                continue;
            }
            const vyncore::Pipeline& bound = binder.Use(
                mode == SurfaceDrawMode::BackDepth ? nullptr : GBufferPipelineOf(batch, k, materialPipelines));
            if (mode != SurfaceDrawMode::BackDepth) {
                vk.vkCmdSetCullMode(commandBuffer, BinCullMode(batch, k, facing.cullStyle));
            }
            if (lines) {
                DrawRecordsAsLines(context, commandBuffer, batch, bound, start, count);
                continue;
            }
            // Draw numbering restarts at 0 in each indirect call, so the bin's first record is
            // pushed to locate its draws within the batch.
            bound.pushConstantsAt(commandBuffer, VK_SHADER_STAGE_VERTEX_BIT, pushOffset, 4, &start);
            if (culled) {
                // The draw count is read from the GPU buffer, one 32-bit value per bin, and capped
                // at the bin's size so that it cannot run into the next bin. For bin 2 with start
                // 5 and count 3, commands begin at byte 160, the count is at byte 8 and at most 3
                // draws are made.
                vk.vkCmdDrawIndexedIndirectCount(commandBuffer, d.outputIndirectDraws->buffer(),
                                                 uint64_t{kRecordStride} * start, d.outputDrawCount->buffer(),
                                                 4ull * k, count, kRecordStride);
            } else {
                vk.vkCmdDrawIndexedIndirect(commandBuffer, d.inputIndirectDraws->buffer(),
                                            uint64_t{kRecordStride} * start, count, kRecordStride);
            }
        }
    }
}

bool DrawsMaterialShadows(const BindlessDescriptors& bindless, const MaterialPipelineCache* materials)
{
    for (const BindlessBatch& batch : *bindless.batches) {
        for (size_t k = 0; k < BinCount(batch); ++k) {
            // Empty bins are passed over because recording draws nothing for them. Without a cache
            // the lookup yields null and the answer is false.
            if (batch.binStarts[k] < batch.binStarts[k + 1] && ShadowPipelineOf(batch, k, materials)) {
                return true;
            }
        }
    }
    return false;
}

void RecordShadowMapDraws(vyncore::Context& context, VkCommandBuffer commandBuffer,
                          const BindlessDescriptors& bindless, const vyncore::Pipeline& pipeline,
                          const SurfaceFacing& facing, const SurfaceMaterialPipelines& materialPipelines)
{
    const auto& vk = context.vk();
    const CullStyle cullStyle = facing.cullStyle;
    vk.vkCmdSetFrontFace(commandBuffer, facing.frontFace);
    PipelineBinder binder(commandBuffer, pipeline, materialPipelines);
    for (size_t i = 0; i < bindless.batches->size(); ++i) {
        const BindlessBatch& batch = (*bindless.batches)[i];
        const BindlessDescriptors::BatchDescriptors& d = bindless.perBatch[i];
        const uint32_t records = static_cast<uint32_t>(batch.draws.size());
        if (records == 0) {
            continue;
        }
        pipeline.bindDescriptorSets(commandBuffer, d.sets.data(), 4, 0);
        pipeline.bindIndexBuffer(commandBuffer, batch.indexBuffer->buffer());
        bool apart = false;
        // One indirect call has a single pipeline and cull mode, so the batch can be merged only
        // if no bin has its own shadow pipeline and all cull modes equal that of bin 0.
        for (size_t k = 0; k < BinCount(batch) && !apart; ++k) {
            apart = ShadowPipelineOf(batch, k, materialPipelines.materials) != nullptr ||
                    BinCullMode(batch, k, cullStyle) != BinCullMode(batch, 0, cullStyle);
        }
        if (!apart) {
            const uint32_t firstDraw = 0;
            vk.vkCmdSetCullMode(commandBuffer, BinCullMode(batch, 0, cullStyle));
            // Use(nullptr) also returns to the base pipeline when an earlier batch left a
            // material's bound. The push is 0 because the call starts at the batch's first record.
            binder.Use(nullptr).pushConstantsAt(commandBuffer, VK_SHADER_STAGE_VERTEX_BIT, 64, 4, &firstDraw);
            vk.vkCmdDrawIndexedIndirect(commandBuffer, d.inputIndirectDraws->buffer(), 0, records, kRecordStride);
            continue;
        }
        for (size_t k = 0; k < BinCount(batch); ++k) {
            const uint32_t start = batch.binStarts[k];
            const uint32_t count = batch.binStarts[k + 1] - start;
            if (count == 0) {
                continue;
            }
            // Transmissive bins are not filtered out here, unlike in the opaque pass. A bin
            // without a shadow pipeline gets null and falls back to the base pipeline.
            const vyncore::Pipeline& bound = binder.Use(ShadowPipelineOf(batch, k, materialPipelines.materials));
            vk.vkCmdSetCullMode(commandBuffer, BinCullMode(batch, k, cullStyle));
            bound.pushConstantsAt(commandBuffer, VK_SHADER_STAGE_VERTEX_BIT, 64, 4, &start);
            vk.vkCmdDrawIndexedIndirect(commandBuffer, d.inputIndirectDraws->buffer(),
                                        uint64_t{kRecordStride} * start, count, kRecordStride);
        }
    }
}

} // namespace vynengine
