/*
 * Sets up the compute pipeline that shades occlusion and indirect light at half resolution, and
 * derives the per-frame numbers its dispatch needs. The constructor builds the pipeline once;
 * MakePush and GroupCount both go through TargetExtent, so the size the shader is told and the
 * groups dispatched agree.
 */
#include "SsaoPass.h"

#include "Context.h"
#include "Pipeline.h"
#include "ShaderModule.h"

#include <glm/matrix.hpp>

#include <cstring>

namespace vynengine {

SsaoPass::SsaoPass(const std::shared_ptr<vyncore::Context>& sharedContext, const std::string& shaderDirectory)
{
    vyncore::Context* context = sharedContext.get();
    auto module = context->loadShaderModule(shaderDirectory + "/ssao.slang", VK_SHADER_STAGE_COMPUTE_BIT, "main");
    vyncore::ComputePipelineDesc desc;
    desc.compute = module;
    pipeline = vyncore::Pipeline::createCompute(context, desc, "SSAO");
    pipeline->checkPushConstants(sizeof(Push));
}

SsaoPass::Push SsaoPass::MakePush(const FrameRequest& request, uint32_t width, uint32_t height)
{
    Push push;
    std::memcpy(push.projection, &request.projection[0][0], sizeof(push.projection));
    push.width = width;
    push.height = height;
    // Turns metres into scene units: 0.5 m at 0.01 metres per unit becomes 50.
    push.distance = request.ssaoDistance / request.metersPerUnit;
    push.occlusionEnabled = request.enableSSAO ? 1u : 0u;
    push.indirectEnabled = request.enableIndirectLight ? 1u : 0u;
    const VkExtent2D target = TargetExtent(width, height);
    push.targetWidth = target.width;
    push.targetHeight = target.height;
    const glm::mat4 inverse = glm::inverse(request.projection);
    for (int column = 0; column < 4; ++column) {
        // glm indexes column first, so fixing the second index at 2 or 3 gathers a row.
        push.inverseProjectionZ[column] = inverse[column][2];
        push.inverseProjectionW[column] = inverse[column][3];
    }
    return push;
}

VkExtent2D SsaoPass::TargetExtent(uint32_t width, uint32_t height)
{
    return VkExtent2D{(width + 1) / 2, (height + 1) / 2};
}

VkExtent2D SsaoPass::GroupCount(uint32_t width, uint32_t height)
{
    const VkExtent2D target = TargetExtent(width, height);
    // Rounding up covers partial tiles: 1920 x 1080 gives a 960 x 540 target and 60 x 34 groups.
    return VkExtent2D{(target.width + 15) / 16, (target.height + 15) / 16};
}

} // namespace vynengine
