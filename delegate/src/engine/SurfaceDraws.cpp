#include "SurfaceDraws.h"

#include "BindlessDescriptors.h"

#include "Buffer.h"
#include "Context.h"
#include "Pipeline.h"

namespace vynengine {

void RecordSurfaceDraws(vyncore::Context& context, VkCommandBuffer commandBuffer, const BindlessDescriptors& bindless,
                        SurfaceDrawMode mode, const vyncore::Pipeline& pipeline, bool culled)
{
    const auto& vk = context.vk();
    const uint32_t pushOffset = mode == SurfaceDrawMode::BackDepth ? 64 : 0;
    for (size_t i = 0; i < bindless.batches->size(); ++i) {
        const BindlessBatch& batch = (*bindless.batches)[i];
        const BindlessDescriptors::BatchDescriptors& d = bindless.perBatch[i];
        VkDescriptorSet sets[4] = {d.sets[0], d.sets[1], d.sets[2], culled ? d.culledBufferSet : d.sets[3]};
        pipeline.bindDescriptorSets(commandBuffer, sets, 4, 0);
        pipeline.bindIndexBuffer(commandBuffer, batch.indexBuffer->buffer());
        const size_t bins = batch.binStarts.empty() ? 0 : batch.binStarts.size() - 1;
        for (size_t k = 0; k < bins; ++k) {
            const uint32_t start = batch.binStarts[k];
            const uint32_t count = batch.binStarts[k + 1] - start;
            const bool transmissive = k < batch.binTransmissive.size() && batch.binTransmissive[k] != 0;
            if (count == 0 || transmissive != (mode != SurfaceDrawMode::GBufferOpaque)) {
                continue;
            }
            pipeline.pushConstantsAt(commandBuffer, VK_SHADER_STAGE_VERTEX_BIT, pushOffset, 4, &start);
            if (culled) {
                vk.vkCmdDrawIndexedIndirectCount(commandBuffer, d.outputIndirectDraws->buffer(), 32ull * start,
                                                 d.outputDrawCount->buffer(), 4ull * k, count, 32);
            } else {
                vk.vkCmdDrawIndexedIndirect(commandBuffer, d.inputIndirectDraws->buffer(), 32ull * start, count, 32);
            }
        }
    }
}

} // namespace vynengine
