/*
 * Builds the pipeline and sampler of the TAA resolve and computes the numbers it needs per frame.
 * The constructor does the loading once; MakePush is a pure function from Inputs to the push block
 * and touches no member. HaltonJitter stands apart from the class and supplies the sub-pixel
 * offsets that the accumulation planning turns into clip units.
 */
#include "TaaPass.h"

#include "Context.h"
#include "Pipeline.h"
#include "Sampler.h"
#include "ShaderModule.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

namespace vynengine {

namespace {

// Mirrors the digits of i behind the radix point, lowest digit first. For i = 6 in base 2 the
// digits 0, 1, 1 add 0, 0.25 and 0.125, giving 0.375.
float RadicalInverse(uint32_t i, uint32_t base)
{
    float result = 0.0f;
    float scale = 1.0f / float(base);
    while (i > 0) {
        result += float(i % base) * scale;
        i /= base;
        scale /= float(base);
    }
    return result;
}

} // namespace

std::pair<float, float> HaltonJitter(uint32_t n, uint32_t period)
{
    // The + 1 skips index 0, whose inverses are both 0 and would put the sample on the pixel
    // corner. Period 0 means no wrap. For n = 9 and period 8, i is 2 and the result is (-0.25,
    // 0.167).
    const uint32_t i = (period == 0 ? n : n % period) + 1;
    return {RadicalInverse(i, 2) - 0.5f, RadicalInverse(i, 3) - 0.5f};
}

TaaPass::TaaPass(const std::shared_ptr<vyncore::Context>& sharedContext, const std::string& shaderDirectory, VkFormat colorFormat)
{
    vyncore::Context* context = sharedContext.get();
    sampler = context->createSampler(VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                     VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f,
                                     "TAA history");
    auto vertex = context->loadShaderModule(shaderDirectory + "/fullscreen.slang", VK_SHADER_STAGE_VERTEX_BIT,
                                            "vertexMain");
    auto fragment = context->loadShaderModule(shaderDirectory + "/taa.slang", VK_SHADER_STAGE_FRAGMENT_BIT,
                                              "fragmentMain");
    vyncore::GraphicsPipelineDesc desc;
    desc.vertex = vertex;
    desc.fragment = fragment;
    desc.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    desc.colorFormats = {colorFormat};
    // Viewport and scissor are set while recording, so an output resize needs no new pipeline.
    desc.dynamicStates = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    pipeline = vyncore::Pipeline::createGraphics(context, desc, "TAA resolve");
    pipeline->checkPushConstants(sizeof(Push));
}

TaaPass::Push TaaPass::MakePush(const Inputs& inputs)
{
    const glm::dmat4 view(inputs.view);
    const glm::dvec3 camera(glm::inverse(view)[3]);
    // Moving the origin to the camera cancels the large translation in the view. The shift appears
    // in both products and drops out of previous * inverse(current). With an unrotated camera
    // going from x = 999999 to 1000000, only a translation of 1 is left in the previous view.
    const glm::dmat4 toCamera = glm::translate(glm::dmat4(1.0), camera);
    const glm::dmat4 current = glm::dmat4(inputs.projection) * view * toCamera;
    const glm::dmat4 previous = glm::dmat4(inputs.previousProjection) * glm::dmat4(inputs.previousView) * toCamera;
    // Narrowed to float only after the product; view and projection must be invertible.
    const glm::mat4 reprojection(previous * glm::inverse(current));

    Push push{};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            push.reprojection[column * 4 + row] = reprojection[column][row];
    // Width and height must not be 0.
    push.texelSize[0] = 1.0f / float(inputs.width);
    push.texelSize[1] = 1.0f / float(inputs.height);
    push.historyValid = inputs.historyValid ? 1.0f : 0.0f;
    push.backgroundDepth = inputs.backgroundDepth;
    // Same formula as blendWeight in PlanTaaFrame; change both together.
    push.blendWeight = inputs.keyMatched ? 1.0f / float(inputs.samples + 1) : 0.0f;
    return push;
}

} // namespace vynengine
