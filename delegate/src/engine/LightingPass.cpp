/*
 * Builds three graphics pipelines that share one full-screen vertex shader and differ in their
 * fragment entry point, all three taken from the same shader file. The composite pipeline comes
 * first because the other two take their layout from it. Everything happens in the constructor, so
 * an object that exists has had all three creation calls return.
 */
#include "LightingPass.h"

#include "Context.h"
#include "Pipeline.h"
#include "ShaderModule.h"

namespace vynengine {

namespace {

// Sets only what the three pipelines have in common; formats, depth state and layout are left to
// the caller. Viewport and scissor are dynamic, so they must be set on the command buffer before
// drawing, and a new target size needs no new pipeline.
vyncore::GraphicsPipelineDesc FullscreenDesc(const std::shared_ptr<vyncore::ShaderModule>& vertex,
                                             const std::shared_ptr<vyncore::ShaderModule>& fragment)
{
    vyncore::GraphicsPipelineDesc desc;
    desc.vertex = vertex;
    desc.fragment = fragment;
    desc.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    desc.dynamicStates = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    return desc;
}

} // namespace

LightingPass::LightingPass(const std::shared_ptr<vyncore::Context>& sharedContext, const std::string& shaderDirectory, VkFormat colorFormat,
                           VkFormat depthFormat)
{
    vyncore::Context* context = sharedContext.get();
    const std::string path = shaderDirectory + "/lighting.slang";
    auto vertex = context->loadShaderModule(shaderDirectory + "/fullscreen.slang", VK_SHADER_STAGE_VERTEX_BIT,
                                            "vertexMain");
    auto compositeModule = context->loadShaderModule(path, VK_SHADER_STAGE_FRAGMENT_BIT, "fragmentMain");
    auto directModule = context->loadShaderModule(path, VK_SHADER_STAGE_FRAGMENT_BIT, "fragmentDirect");
    auto transmissionModule = context->loadShaderModule(path, VK_SHADER_STAGE_FRAGMENT_BIT, "fragmentTransmission");

    // The composite's layout keeps unused parameters, so it serves all three.
    auto compositeDesc = FullscreenDesc(vertex, compositeModule);
    compositeDesc.colorFormats = {colorFormat};
    compositeDesc.depthFormat = depthFormat;
    compositeDesc.depthTest = true;
    compositeDesc.depthWrite = true;
    // Vulkan writes depth only while the depth test is enabled. The test is therefore on but
    // passes every fragment, which replaces the old depth whatever its value.
    compositeDesc.depthCompareOp = VK_COMPARE_OP_ALWAYS;
    compositeDesc.layoutOptions.includeUnused = true;
    composite = vyncore::Pipeline::createGraphics(context, compositeDesc, "Lighting composite");

    // Direct light is kept in half floats whatever the output format.
    auto directDesc = FullscreenDesc(vertex, directModule);
    directDesc.colorFormats = {VK_FORMAT_R16G16B16A16_SFLOAT};
    // Reads the member assigned above, so this block must stay behind the creation of the
    // composite.
    directDesc.layoutFrom = composite;
    direct = vyncore::Pipeline::createGraphics(context, directDesc, "Lighting direct");

    auto transmissionDesc = FullscreenDesc(vertex, transmissionModule);
    transmissionDesc.colorFormats = {colorFormat};
    transmissionDesc.depthFormat = depthFormat;
    transmissionDesc.depthTest = true;
    transmissionDesc.depthWrite = true;
    transmissionDesc.depthCompareOp = VK_COMPARE_OP_ALWAYS;
    transmissionDesc.layoutFrom = composite;
    transmission = vyncore::Pipeline::createGraphics(context, transmissionDesc, "Lighting transmission");
}

} // namespace vynengine
