// The frame's deferred lighting: direct light, ambient occlusion, the
// composite and the transmission composite, all with the target set's one
// lighting set.

#include "EnginePipelines.h"
#include "FrameContext.h"
#include "FramePasses.h"
#include "FrameScissor.h"
#include "FrameTargets.h"
#include "FrameTransitions.h"

#include "Context.h"
#include "DynamicRendering.h"
#include "Pipeline.h"
#include "Texture.h"

#include <cstring>

namespace vynengine {
namespace {

// One full-screen strip, cut to the data window, with the lighting set bound.
void DrawLighting(const FrameContext& frame, const vyncore::Pipeline& pipeline)
{
    // The caller must have begun rendering; this function ends it, so nothing more can be drawn
    // into that pass afterwards. The four vertices come without a vertex buffer.
    ApplyFrameScissor(frame);
    pipeline.bind(frame.commandBuffer);
    pipeline.bindDescriptorSets(frame.commandBuffer, &frame.targets->lightingSet, 1, 0);
    frame.context->vk().vkCmdDraw(frame.commandBuffer, 4, 1, 0, 0);
    frame.context->vk().vkCmdEndRendering(frame.commandBuffer);
}

// sceneColor and the depth output, loaded, or (first pass) left undefined
// where the composite's strip writes every pixel of both; a data window
// smaller than the frame keeps the clear values outside it.
void BeginComposite(const FrameContext& frame, VkAttachmentLoadOp loadOp)
{
    const VkImageView color = frame.targets->sceneColor->defaultView();
    // Index 0 is the colour and index 1 the depth output. The values take effect with CLEAR and
    // are ignored with the other load operations.
    VkClearValue clears[2]{};
    std::memcpy(clears[0].color.float32, &frame.request->clearColor[0], sizeof(float) * 4);
    clears[1].depthStencil.depth = frame.outputDepthClear;
    vyncore::beginRendering(frame.context->vk(), frame.commandBuffer, {frame.width, frame.height}, &color, 1,
                            frame.request->outputs[1].view, clears, 2, loadOp, VK_NULL_HANDLE,
                            VK_IMAGE_LAYOUT_UNDEFINED);
}

// Clears mip 0 of layer 0. The image must already be in the GENERAL layout, and the command is not
// allowed inside a rendering scope.
void ClearColorImage(const FrameContext& frame, vyncore::Texture& texture, const VkClearColorValue& value)
{
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    frame.context->vk().vkCmdClearColorImage(frame.commandBuffer, texture.image(), VK_IMAGE_LAYOUT_GENERAL, &value, 1,
                                             &range);
}

} // namespace

// Without indirect light the composite works out direct light itself, so no separate radiance
// image is needed. RecordDirectLighting uses this to skip its pass.
bool DirectLightInComposite(const FrameRequest& request)
{
    return !request.enableIndirectLight;
}

void RecordDirectLighting(const FrameContext& frame)
{
    TargetSet& t = *frame.targets;
    if (DirectLightInComposite(*frame.request)) {
        // Unread this frame, but bound in the lighting set's read layout.
        Transition(frame, *t.directRadiance, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        return;
    }
    Transition(frame, *t.directRadiance, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    const VkImageView view = t.directRadiance->defaultView();
    // Starts from zero radiance, so pixels outside the data window hold no light from an earlier
    // frame.
    const VkClearValue clear{};
    vyncore::beginRendering(frame.context->vk(), frame.commandBuffer, {frame.width, frame.height}, &view, 1,
                            VK_NULL_HANDLE, &clear, 1, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_NULL_HANDLE,
                            VK_IMAGE_LAYOUT_UNDEFINED);
    DrawLighting(frame, *frame.pipelines->directPipeline);
    Transition(frame, *t.directRadiance, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

// Fills both the occlusion and the indirect diffuse image, by one compute dispatch or by clears,
// and returns true if the dispatch ran. Either way both end in the read layout that the lighting
// set expects.
bool RecordAmbientOcclusion(const FrameContext& frame)
{
    TargetSet& t = *frame.targets;
    const FrameRequest& request = *frame.request;
    // GENERAL serves both branches: the shader's storage writes and the clear commands.
    Transition(frame, *t.ambientOcclusion, VK_IMAGE_LAYOUT_GENERAL);
    Transition(frame, *t.indirectDiffuse, VK_IMAGE_LAYOUT_GENERAL);
    // One shader produces both results, so either setting is enough: with SSAO off and indirect
    // light on, the dispatch still runs.
    const bool dispatch = request.enableSSAO || request.enableIndirectLight;
    if (dispatch) {
        const vyncore::Pipeline& pipeline = *frame.pipelines->ssaoPipeline;
        const SsaoPass::Push push = SsaoPass::MakePush(request, frame.width, frame.height);
        pipeline.bind(frame.commandBuffer);
        pipeline.bindDescriptorSets(frame.commandBuffer, &t.ssaoSet, 1, 0);
        pipeline.pushConstants(frame.commandBuffer, pipeline.pushConstantStages(), sizeof(push), &push);
        const VkExtent2D groups = SsaoPass::GroupCount(frame.width, frame.height);
        frame.context->vk().vkCmdDispatch(frame.commandBuffer, groups.width, groups.height, 1);
    } else {
        // Fixed values replace the shader's output, so the lighting reads no leftovers of an
        // earlier frame: zero indirect light, and zero colour with alpha 1 for the occlusion.
        ClearColorImage(frame, *t.ambientOcclusion, VkClearColorValue{{0.0f, 0.0f, 0.0f, 1.0f}});
        ClearColorImage(frame, *t.indirectDiffuse, VkClearColorValue{{0.0f, 0.0f, 0.0f, 0.0f}});
    }
    Transition(frame, *t.ambientOcclusion, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    Transition(frame, *t.indirectDiffuse, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    return dispatch;
}

// Lights the opaque scene into sceneColor and the depth output. If there are transmissive
// surfaces, it then adds them to the G-buffer and runs a second full-screen pass over the first
// result. The order is fixed, because the transmissive step copies the finished opaque colour.
void RecordComposite(const FrameContext& frame, bool transmissive)
{
    TargetSet& t = *frame.targets;
    Transition(frame, *t.sceneColor, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    // Example: a window of 960x1080 in a 1920x1080 frame is cropped, so the pass clears first; a
    // window over the whole frame skips the clear.
    const bool cropped = ScissorCropsFrame(frame.scissor, frame.width, frame.height);
    BeginComposite(frame, cropped ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE);
    DrawLighting(frame, *frame.pipelines->compositePipeline);
    // RecordTransmissiveGeometry dereferences the surface batch, so it must not be reached without
    // one.
    if (!transmissive || !frame.bindless) {
        return;
    }
    RecordTransmissiveGeometry(frame);
    // The geometry step left sceneColor as a copy source.
    Transition(frame, *t.sceneColor, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    // LOAD keeps the opaque result, which the transmission pass draws over.
    BeginComposite(frame, VK_ATTACHMENT_LOAD_OP_LOAD);
    DrawLighting(frame, *frame.pipelines->transmissionPipeline);
}

} // namespace vynengine
