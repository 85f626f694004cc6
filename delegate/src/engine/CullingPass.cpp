/*
 * Records a compute dispatch that culls one batch's draws, after resetting the count buffer in the
 * same command buffer. The constructor builds the pipeline and checks its layout, which Record
 * relies on when it binds five sets and pushes two words. The update, barrier, dispatch, barrier
 * order gives the shader fresh counts and gives the later draws its results.
 */
#include "CullingPass.h"

#include "MemoryBarriers.h"

#include "Buffer.h"
#include "Context.h"
#include "Pipeline.h"
#include "ShaderModule.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace vynengine {

namespace {

constexpr uint32_t kWorkgroupSize = 256;

} // namespace

CullingPass::CullingPass(const std::shared_ptr<vyncore::Context>& context_, const std::string& shaderDirectory) : context(context_.get())
{
    auto module = context->loadShaderModule(std::filesystem::path(shaderDirectory) / "culling.slang",
                                            VK_SHADER_STAGE_COMPUTE_BIT, "main");
    vyncore::ComputePipelineDesc desc;
    desc.compute = module;
    pipeline = vyncore::Pipeline::createCompute(context, desc, "Culling");
    // Two 32-bit words, the draw count and the bin count that Record pushes.
    pipeline->checkPushConstants(8);
    // Record binds its array of sets from set 0 upwards, so array index and set number have to
    // agree.
    for (uint32_t set = 0; set < 5; ++set) {
        if (pipeline->parameter(kParameters[set]).set != set)
            throw std::logic_error(std::string("culling.slang moved ") + kParameters[set] + " out of set " +
                                   std::to_string(set));
    }
}

void CullingPass::Record(VkCommandBuffer commandBuffer, const VkDescriptorSet (&sets)[5],
                         const vyncore::Buffer& outputDrawCount, uint32_t drawCount,
                         std::span<const uint32_t> binStarts) const
{
    if (binStarts.size() < 2)
        throw std::invalid_argument("Culling needs at least one bin");
    const auto binCount = static_cast<uint32_t>(binStarts.size() - 1);
    // Zero counts come first, then the bin starts: binStarts {0, 3, 7} gives {0, 0, 0, 3}. The
    // closing 7 is just an end marker.
    std::vector<uint32_t> words(2 * size_t(binCount), 0u);
    std::copy(binStarts.begin(), binStarts.end() - 1, words.begin() + binCount);
    const auto& vk = context->vk();
    // The words are copied at record time, so the local vector may go away. Vulkan caps this
    // command at 65536 bytes, which is 8192 bins.
    vk.vkCmdUpdateBuffer(commandBuffer, outputDrawCount.buffer(), 0, words.size() * sizeof(uint32_t), words.data());
    if (drawCount != 0) {
        GlobalBarrier(*context, commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
        pipeline->bind(commandBuffer);
        pipeline->bindDescriptorSets(commandBuffer, sets, 5, 0);
        const uint32_t push[2] = {drawCount, binCount};
        pipeline->pushConstants(commandBuffer, VK_SHADER_STAGE_COMPUTE_BIT, sizeof(push), push);
        // Rounds up: 256 draws need one group, 257 need two. The subtraction relies on drawCount
        // being nonzero.
        vk.vkCmdDispatch(commandBuffer, ((drawCount - 1) / kWorkgroupSize) + 1, 1, 1);
    }
    // Also after an empty batch: its draws read the zero counts.
    GlobalBarrier(*context, commandBuffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT,
                  VK_ACCESS_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_SHADER_READ_BIT);
}

} // namespace vynengine
