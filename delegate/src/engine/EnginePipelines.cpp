/*
 * Builds the graphics pipelines and pass objects that the engine draws with, in one run, and the
 * display pipeline separately for each output format. Small helpers prepare descriptions with the
 * shared state, and the builder adds formats, depth, stencil and vertex input before creating each
 * pipeline. Order matters in places: the back depth pipeline borrows the layout of the shadow
 * pipeline, so the shadow surfaces come first. The Impl steps at the end keep the results and
 * return early when a fitting one exists, which makes repeated calls cheap.
 */
#include "EnginePipelines.h"

#include "RendererImpl.h"

#include "Context.h"
#include "PhysicalDevice.h"
#include "Pipeline.h"
#include "ShaderModule.h"

#include <stdexcept>

namespace vynengine {
namespace {

// What the five engine pipelines share: one sample, no culling, blending
// off, dynamic viewport and scissor. The description holds the modules
// weakly: the caller keeps them until the pipeline is made.
vyncore::GraphicsPipelineDesc EngineDesc(const std::shared_ptr<vyncore::ShaderModule>& vertex,
                                         const std::shared_ptr<vyncore::ShaderModule>& fragment)
{
    vyncore::GraphicsPipelineDesc desc;
    desc.vertex = vertex;
    desc.fragment = fragment;
    desc.dynamicStates = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    desc.cullMode = VK_CULL_MODE_NONE;
    return desc;
}

// Lines drawn over the scene colour: tested against the scene's depth,
// never writing it.
vyncore::GraphicsPipelineDesc SceneLinesDesc(const std::shared_ptr<vyncore::ShaderModule>& vertex,
                                             const std::shared_ptr<vyncore::ShaderModule>& fragment)
{
    vyncore::GraphicsPipelineDesc desc = EngineDesc(vertex, fragment);
    desc.topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    desc.colorFormats = {kSceneColorFormat};
    desc.depthFormat = kEngineDepthFormat;
    desc.depthTest = true;
    desc.depthWrite = false;
    // In reversed depth a larger value is nearer, so a line passes in front of the stored surface
    // and also where it lies exactly on it.
    desc.depthCompareOp = VK_COMPARE_OP_GREATER_OR_EQUAL;
    return desc;
}

// Only the lowest stencil bit is compared, and a failed stencil or depth test leaves the value
// alone. The callers choose just the comparison, the reference, the write mask and what a pass
// does.
VkStencilOpState StencilState(VkCompareOp compare, uint32_t reference, uint32_t writeMask, VkStencilOp pass)
{
    VkStencilOpState state{};
    state.failOp = VK_STENCIL_OP_KEEP;
    state.passOp = pass;
    state.depthFailOp = VK_STENCIL_OP_KEEP;
    state.compareOp = compare;
    state.compareMask = 1;
    state.writeMask = writeMask;
    state.reference = reference;
    return state;
}

void CheckStencilFormat(const vyncore::Context& context)
{
    VkFormatProperties properties{};
    // Through the context's own table: a context made with a device filter
    // leaves volk's process-wide entry points unloaded.
    context.instanceDispatch().vkGetPhysicalDeviceFormatProperties(context.physicalDevice().vkPhysicalDevice(),
                                                                   VK_FORMAT_S8_UINT, &properties);
    const VkFormatFeatureFlags needed =
        VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    // Both features must be present together; comparing with the full mask rejects a format that
    // offers only one of them.
    if ((properties.optimalTilingFeatures & needed) != needed) {
        throw std::runtime_error("Selection outline requires a sampled VK_FORMAT_S8_UINT stencil attachment");
    }
}

} // namespace

std::unique_ptr<EnginePipelines> BuildEnginePipelines(const std::shared_ptr<vyncore::Context>& context,
                                                      const std::string& shaderDirectory, uint32_t bindlessCapacity)
{
    auto built = std::make_unique<EnginePipelines>();
    EnginePipelines& p = *built;
    vyncore::Context* ctx = context.get();
    // The file names passed in begin with a slash, so the shader directory is expected without one
    // at its end.
    const auto load = [&](const char* file, VkShaderStageFlagBits stage, const char* entry) {
        return context->loadShaderModule(shaderDirectory + file, stage, entry);
    };

    p.gBufferSurfaces.initPipeline(ctx, shaderDirectory, kEngineDepthFormat, static_cast<int>(bindlessCapacity), 0);
    // Shares the pipeline the surfaces object has just made, so it can be read only after
    // initPipeline; the other pipeline members copied from passes follow the same rule.
    p.gBufferPipeline = p.gBufferSurfaces.pipeline;

    p.lightingPass = std::make_unique<LightingPass>(context, shaderDirectory, kSceneColorFormat, kEngineDepthFormat);
    p.compositePipeline = p.lightingPass->composite;
    p.directPipeline = p.lightingPass->direct;
    p.transmissionPipeline = p.lightingPass->transmission;

    p.brdfLut = std::make_shared<BrdfLut>(context, shaderDirectory);

    p.shadowSurfaces.initPipeline(ctx, shaderDirectory, kEngineDepthFormat, static_cast<int>(bindlessCapacity), 1);
    p.shadowPipeline = p.shadowSurfaces.pipeline;

    {
        // The modules are locals of this block because the description refers to them weakly; they
        // have to stay in scope until createGraphics returns.
        const auto vertex = load("/shadowPass.slang", VK_SHADER_STAGE_VERTEX_BIT, "vertexMain");
        const auto fragment = load("/shadowPass.slang", VK_SHADER_STAGE_FRAGMENT_BIT, "fragmentMain");
        auto desc = EngineDesc(vertex, fragment);
        desc.depthFormat = kEngineDepthFormat;
        desc.depthTest = true;
        desc.depthWrite = true;
        // Cleared to 1 (near in reversed depth), so this keeps the farthest surface.
        desc.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
        // Takes over the layout of the shadow pipeline, which is why shadowSurfaces has to be
        // initialised before this block.
        desc.layoutFrom = p.shadowPipeline;
        p.backDepthPipeline = vyncore::Pipeline::createGraphics(ctx, desc, "Transmissive back depth");
    }

    p.shadowNearestPass = std::make_unique<ShadowNearestPass>(context, shaderDirectory);
    if (context->rayTracingEnabled()) {
        p.shadowRTXPass = std::make_unique<ShadowRTXPass>(context, shaderDirectory);
    }
    p.ssaoPass = std::make_unique<SsaoPass>(context, shaderDirectory);
    p.ssaoPipeline = p.ssaoPass->pipeline;
    p.cullingPass = std::make_unique<CullingPass>(context, shaderDirectory);
    p.cullingPipeline = p.cullingPass->pipeline;
    p.taaPass = std::make_unique<TaaPass>(context, shaderDirectory, kSceneColorFormat);
    p.taaPipeline = p.taaPass->pipeline;

    {
        const auto vertex = load("/lines.slang", VK_SHADER_STAGE_VERTEX_BIT, "vertexMain");
        const auto fragment = load("/lines.slang", VK_SHADER_STAGE_FRAGMENT_BIT, "fragmentMain");
        auto desc = SceneLinesDesc(vertex, fragment);
        // A vertex is two vec3 values, 12 bytes each, which gives the stride of 24 and the second
        // attribute's offset of 12. The description stores plain pointers to these arrays, so they
        // must outlive the createGraphics call.
        static const VkVertexInputBindingDescription binding{0, 24, VK_VERTEX_INPUT_RATE_VERTEX};
        static const VkVertexInputAttributeDescription attributes[] = {
            {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
            {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
        };
        desc.vertexInput.vertexBindingDescriptionCount = 1;
        desc.vertexInput.pVertexBindingDescriptions = &binding;
        desc.vertexInput.vertexAttributeDescriptionCount = 2;
        desc.vertexInput.pVertexAttributeDescriptions = attributes;
        p.linesPipeline = vyncore::Pipeline::createGraphics(ctx, desc, "Lines");
        // Checks the C++ push block against the finished pipeline, so a mismatch with the shader
        // fails here during the build and not in a frame.
        p.linesPipeline->checkPushConstants(sizeof(LinesPush));
    }
    {
        const auto vertex = load("/boxes.slang", VK_SHADER_STAGE_VERTEX_BIT, "vertexMain");
        const auto fragment = load("/boxes.slang", VK_SHADER_STAGE_FRAGMENT_BIT, "fragmentMain");
        auto desc = SceneLinesDesc(vertex, fragment);
        static const VkVertexInputBindingDescription binding{0, 12, VK_VERTEX_INPUT_RATE_VERTEX};
        static const VkVertexInputAttributeDescription attribute{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0};
        desc.vertexInput.vertexBindingDescriptionCount = 1;
        desc.vertexInput.pVertexBindingDescriptions = &binding;
        desc.vertexInput.vertexAttributeDescriptionCount = 1;
        desc.vertexInput.pVertexAttributeDescriptions = &attribute;
        // SceneLinesDesc leaves blending off; the boxes differ from the curve lines in this and in
        // carrying only a position, hence the 12-byte stride.
        desc.blendEnable = true;
        p.boxesPipeline = vyncore::Pipeline::createGraphics(ctx, desc, "Bounding boxes");
        p.boxesPipeline->checkPushConstants(sizeof(BoxPush));
    }

    // Runs before the selection pipelines are created, so an unsuitable device gets this clear
    // message; the exception discards the passes built so far.
    CheckStencilFormat(*context);
    // Loaded outside the two blocks below because both selection pipelines use this vertex module,
    // and it must stay alive until the second one is made.
    const auto fullscreen = load("/fullscreen.slang", VK_SHADER_STAGE_VERTEX_BIT, "vertexMain");
    const auto mark = load("/selection.slang", VK_SHADER_STAGE_FRAGMENT_BIT, "markMain");
    const auto outline = load("/selection.slang", VK_SHADER_STAGE_FRAGMENT_BIT, "outlineMain");
    {
        auto desc = EngineDesc(fullscreen, mark);
        desc.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
        desc.stencilFormat = VK_FORMAT_S8_UINT;
        desc.stencilTest = true;
        // Passes everywhere and replaces the low bit with 1, so each fragment that the shader
        // keeps marks its pixel. No colour format is set, so stencil is the only output.
        desc.stencil = StencilState(VK_COMPARE_OP_ALWAYS, 1, 1, VK_STENCIL_OP_REPLACE);
        p.selectionMarkPipeline = vyncore::Pipeline::createGraphics(ctx, desc, "Selection mark");
        p.selectionMarkPipeline->checkPushConstants(sizeof(SelectionPush));
    }
    {
        auto desc = EngineDesc(fullscreen, outline);
        desc.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
        desc.colorFormats = {kSceneColorFormat};
        desc.stencilFormat = VK_FORMAT_S8_UINT;
        desc.stencilTest = true;
        // Passes where the low bit is 0, so a pixel marked with 1 gets no outline colour. The zero
        // write mask and KEEP leave the marks unchanged; the mark draw has to come before this one
        // for the test to mean anything.
        desc.stencil = StencilState(VK_COMPARE_OP_EQUAL, 0, 0, VK_STENCIL_OP_KEEP);
        desc.blendEnable = true;
        p.selectionOutlinePipeline = vyncore::Pipeline::createGraphics(ctx, desc, "Selection outline");
        p.selectionOutlinePipeline->checkPushConstants(sizeof(SelectionPush));
    }
    return built;
}

std::shared_ptr<vyncore::Pipeline> BuildDisplayPipeline(vyncore::Context& context,
                                                        const std::string& shaderDirectory, VkFormat format)
{
    const auto vertex =
        context.loadShaderModule(shaderDirectory + "/fullscreen.slang", VK_SHADER_STAGE_VERTEX_BIT, "vertexMain");
    const auto fragment =
        context.loadShaderModule(shaderDirectory + "/display.slang", VK_SHADER_STAGE_FRAGMENT_BIT, "fragmentMain");
    // Both modules are held by this function's locals until it returns, which covers the weak
    // references in the description.
    auto desc = EngineDesc(vertex, fragment);
    desc.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    desc.colorFormats = {format};
    auto pipeline = vyncore::Pipeline::createGraphics(&context, desc, "Display");
    pipeline->checkPushConstants(sizeof(DisplayPush));
    return pipeline;
}


// --- Renderer::Impl steps ---------------------------------------------------

void Renderer::Impl::CreatePipelines()
{
    // The set does not depend on the output format, so one build serves all later calls, including
    // those from MaterialShaders and CreateDisplayPipeline.
    if (pipelines) {
        return;
    }
    pipelines = BuildEnginePipelines(context, createInfo.shaderDirectory, bindlessCapacity);
}

void Renderer::Impl::CreateDisplayPipeline(VkFormat format)
{
    CreatePipelines();
    // Rebuilds only for the first call or a changed format; asking again for the current format
    // keeps the existing pipeline.
    if (displayPipeline && format == displayFormat) {
        return;
    }
    displayPipeline = BuildDisplayPipeline(*context, createInfo.shaderDirectory, format);
    // Recorded after the build has succeeded. If the build throws, the old pipeline and its old
    // format still belong together and the next call tries again.
    displayFormat = format;
}

} // namespace vynengine
