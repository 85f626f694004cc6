// The frame's rasterised surface passes: shadow-map layers, the G-buffer
// and the transmissive geometry drawn over the opaque copies.

#include "BindlessDescriptors.h"
#include "EnginePipelines.h"
#include "FrameContext.h"
#include "FramePasses.h"
#include "FrameScissor.h"
#include "FrameSlot.h"
#include "FrameTargets.h"
#include "FrameTransitions.h"
#include "SurfaceDraws.h"
#include "ViewData.h"

#include "Buffer.h"
#include "Context.h"
#include "DynamicRendering.h"
#include "Pipeline.h"
#include "Texture.h"

#include <algorithm>

namespace vynengine {
namespace {

// Pairs the compiled material pipelines with the list that keeps the used ones. The look fields
// keep their defaults; RecordGBuffer fills them in for looks other than the plain surface.
SurfaceMaterialPipelines MaterialsOf(const FrameContext& frame)
{
    return {frame.materials, frame.drawObjects};
}

// The eight G-buffer colour attachments (six targets, primId, instanceId)
// and the depth target, cleared or loaded. The light layers' slot stays
// unbound. A cleared pass leaves the shading targets (base colour, normals,
// emission, material) undefined: every reader looks at them only where the
// depth shows a surface. The ids are read everywhere, velocity everywhere
// by TAA alone.
void BeginGBuffer(const FrameContext& frame, VkAttachmentLoadOp loadOp)
{
    // Bit i stands for colour attachment i: 0x0F covers attachments 0 to 3 and 0x20 is attachment
    // 5. With TAA off the mask is 0x2F, with TAA on 0x0F.
    constexpr uint32_t kShadingTargets = 0x0Fu;
    constexpr uint32_t kVelocityTarget = 0x20u;
    const FrameRequest& request = *frame.request;
    const uint32_t undefined = kShadingTargets | (request.enableTAA ? 0u : kVelocityTarget);
    TargetSet& t = *frame.targets;
    VkImageView views[8];
    for (size_t i = 0; i < 6; ++i) {
        // The null view holds the slot's place, so the attachments after it keep the indices the
        // pipelines write to.
        views[i] = i == kLightLayersTarget ? VK_NULL_HANDLE : t.gBuffer[i]->defaultView();
    }
    // The two id attachments are the request's own output views, not textures of the target set.
    views[6] = request.outputs[2].view;
    views[7] = request.outputs[3].view;
    // The index must match the attachment: 0 to 7 for colour and 8 for depth. Those not set below
    // clear to zero.
    VkClearValue clears[9]{};
    clears[6].color.int32[0] = request.clearPrimId;
    clears[7].color.int32[0] = request.clearInstanceId;
    clears[8].depthStencil.depth = frame.engineDepthClear;
    // The undefined mask is passed for a clearing pass alone. With LOAD it has to be 0, or the
    // transmissive pass would lose the opaque surfaces it draws over.
    vyncore::beginRendering(frame.context->vk(), frame.commandBuffer, {frame.width, frame.height}, views, 8,
                            t.depth->defaultView(), clears, 9, loadOp, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED,
                            loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR ? undefined : 0u);
    ApplyFrameScissor(frame);
}

// Must run before BeginGBuffer, as these layout changes can't be recorded inside a rendering
// scope. The id outputs are not touched here.
void GBufferToAttachments(const FrameContext& frame)
{
    for (size_t i = 0; i < frame.targets->gBuffer.size(); ++i) {
        if (i != kLightLayersTarget) {
            Transition(frame, *frame.targets->gBuffer[i], kColorAttachment);
        }
    }
    Transition(frame, *frame.targets->depth, kDepthAttachment);
}

// The light layers only once: they stay in the layout their binding needs.
void GBufferToReadOnly(const FrameContext& frame)
{
    for (size_t i = 0; i < frame.targets->gBuffer.size(); ++i) {
        vyncore::Texture& target = *frame.targets->gBuffer[i];
        if (i != kLightLayersTarget || target.layout() != kReadOnly) {
            Transition(frame, target, kReadOnly);
        }
    }
    Transition(frame, *frame.targets->depth, kDepthReadOnly);
}

// Copies mip 0 of layer 0 over the whole frame. The caller must have put `from` in the transfer
// source layout and `to` in the transfer destination layout, and no rendering scope may be open.
void CopyImage(const FrameContext& frame, vyncore::Texture& from, vyncore::Texture& to, VkImageAspectFlags aspect)
{
    VkImageCopy region{};
    region.srcSubresource = {aspect, 0, 0, 1};
    region.dstSubresource = {aspect, 0, 0, 1};
    region.extent = {frame.width, frame.height, 1};
    frame.context->vk().vkCmdCopyImage(frame.commandBuffer, from.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                       to.image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

// The camera's front face is derived from its projection, whereas the shadow maps use a fixed
// winding.
SurfaceFacing CameraFacing(const FrameRequest& request)
{
    return {request.cullStyle, FrontFaceOf(request.projection)};
}

} // namespace

// Tells whether some batch has a transmissive bin with at least one draw in it. With
// binTransmissive {0, 1}, binStarts {0, 4, 4} gives false because bin 1 is empty, and {0, 4, 7}
// gives true.
bool HasTransmissiveDraws(const FrameContext& frame)
{
    // The point and wire looks draw every bin in the G-buffer pass.
    const SurfaceStyle style = frame.request->look.style;
    // The wire look counts only if its pipeline exists; otherwise RecordGBuffer falls back to
    // opaque surfaces and the transmissive bins still need their own pass.
    if (!frame.bindless || style == SurfaceStyle::Points ||
        (style == SurfaceStyle::Wire && frame.pipelines->gBufferSurfaces.wirePipeline)) {
        return false;
    }
    for (const BindlessBatch& batch : *frame.bindless->batches) {
        // The loop stays within the shortest array. Bin b spans binStarts[b] to binStarts[b + 1],
        // so binStarts needs one entry more than there are bins.
        const size_t bins = std::min(batch.binKeys.size(), batch.binTransmissive.size());
        for (size_t b = 0; b < bins && b + 1 < batch.binStarts.size(); ++b) {
            if (batch.binTransmissive[b] != 0 && batch.binStarts[b] < batch.binStarts[b + 1]) {
                return true;
            }
        }
    }
    return false;
}

// Redraws the shadow-map layers light by light, each in a depth-only pass of its own. A light owns
// the layers from its shadowLayer up to the next light's, and the last one those up to the layer
// count, so the starts must ascend. Example: starts 0, 1 and 7 with 8 layers give the lights layer
// 0, layers 1 to 6 and layer 7.
void RecordShadowMaps(const FrameContext& frame, const FrameUniforms& data, bool buildNearest, bool redraw)
{
    TargetSet& t = *frame.targets;
    if (!redraw) {
        // The maps (and the nearest pyramid built from them) are as they were.
        Transition(frame, *t.shadowMaps, kDepthReadOnly);
        return;
    }
    const uint32_t layers = frame.shadowLayers;
    if (layers != 0) {
        Transition(frame, *t.shadowMaps, kDepthAttachment);
        const vyncore::Pipeline& pipeline = *frame.pipelines->shadowPipeline;
        // The light count may exceed what the uniform data holds, so it is capped before the array
        // is indexed.
        const uint32_t n = std::min(frame.lightCount, FrameUniforms::kMaxLights);
        const VkExtent2D extent{t.shadowMaps->extents().width, t.shadowMaps->extents().height};
        for (uint32_t i = 0; i < n; ++i) {
            // Negative starts are raised to 0 first, since converting a negative float to unsigned
            // is undefined in C++.
            const uint32_t first = static_cast<uint32_t>(std::max(data.lights[i].shadowLayer, 0.0f));
            const uint32_t end =
                i + 1 < n ? static_cast<uint32_t>(std::max(data.lights[i + 1].shadowLayer, 0.0f)) : layers;
            for (uint32_t k = first; k < end && k < layers; ++k) {
                const uint32_t j = k - first;
                // j picks the light's matrix for this layer and stays within 0 to 5, even when the
                // light's range is longer.
                if (j >= 6) {
                    break;
                }
                VkClearValue clear{};
                clear.depthStencil.depth = 0.0f;
                // The pass is opened even with no surface batch: its clear is what removes the old
                // depths from the layer.
                vyncore::beginRendering(frame.context->vk(), frame.commandBuffer, extent, nullptr, 0,
                                        t.shadowMaps->layerView(k), &clear, 1, VK_ATTACHMENT_LOAD_OP_CLEAR,
                                        VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED);
                pipeline.bind(frame.commandBuffer);
                // 64 bytes are one 4x4 float matrix, the light's view-projection for this layer.
                pipeline.pushConstantsAt(frame.commandBuffer, VK_SHADER_STAGE_VERTEX_BIT, 0, 64,
                                         data.lights[i].shadowMatrices[j]);
                if (frame.bindless) {
                    // A light's view does not flip y.
                    RecordShadowMapDraws(*frame.context, frame.commandBuffer, *frame.bindless, pipeline,
                                         {frame.request->cullStyle, VK_FRONT_FACE_COUNTER_CLOCKWISE},
                                         MaterialsOf(frame));
                }
                frame.context->vk().vkCmdEndRendering(frame.commandBuffer);
            }
        }
    }
    // Done even with zero layers, so the maps end in the read layout on all paths. It also has to
    // precede the nearest pass, which is built from them.
    Transition(frame, *t.shadowMaps, kDepthReadOnly);
    frame.pipelines->shadowNearestPass->Record(frame.commandBuffer, *t.shadowNearest, buildNearest);
}

// Clears and fills the G-buffer with the look the request asks for, then makes it readable.
// Without a surface batch the pass still runs, so later readers find cleared depth and ids.
void RecordGBuffer(const FrameContext& frame, const FrameRequest& request)
{
    GBufferToAttachments(frame);
    BeginGBuffer(frame, VK_ATTACHMENT_LOAD_OP_CLEAR);
    if (frame.bindless) {
        const SurfacePipelines& surfaces = frame.pipelines->gBufferSurfaces;
        const SurfaceStyle style = request.look.style;
        // Binds the look's pipeline and records the bins that `mode` selects. For looks other than
        // the plain surface, the set of look pipelines goes along as well, so materials with their
        // own pipelines can follow the look.
        const auto draw = [&](const vyncore::Pipeline& pipeline, SurfaceDrawMode mode, SurfaceStyle look) {
            SurfaceMaterialPipelines materials = MaterialsOf(frame);
            if (look != SurfaceStyle::Surface) {
                materials.looks = &surfaces;
                materials.style = look;
            }
            pipeline.bind(frame.commandBuffer);
            RecordSurfaceDraws(*frame.context, frame.commandBuffer, *frame.bindless, mode, pipeline,
                               request.enableCulling, CameraFacing(request), materials);
        };
        // Wires drawn as a line list need their own draw mode; otherwise the wire pipeline takes
        // the same draws as the surfaces.
        const SurfaceDrawMode wireMode =
            surfaces.wireByLineList ? SurfaceDrawMode::GBufferWireLines : SurfaceDrawMode::GBufferAll;
        // A look whose pipeline is missing falls through to the opaque surfaces in the last
        // branch, so the frame is not left empty.
        if (style == SurfaceStyle::Points && surfaces.pointsPipeline) {
            draw(*surfaces.pointsPipeline, SurfaceDrawMode::GBufferAll, SurfaceStyle::Points);
        } else if (style == SurfaceStyle::Wire && surfaces.wirePipeline) {
            draw(*surfaces.wirePipeline, wireMode, SurfaceStyle::Wire);
        } else {
            // Leaves out the transmissive bins, which RecordTransmissiveGeometry draws later over
            // the lit opaque scene.
            draw(*frame.pipelines->gBufferPipeline, SurfaceDrawMode::GBufferOpaque, SurfaceStyle::Surface);
            // The wires go into the same open pass after the surfaces, so they are tested against
            // the depth just written.
            if (style == SurfaceStyle::WireOnSurface && surfaces.wirePipeline) {
                draw(*surfaces.wirePipeline, wireMode, SurfaceStyle::Wire);
            }
        }
    }
    frame.context->vk().vkCmdEndRendering(frame.commandBuffer);
    GBufferToReadOnly(frame);
}

// Needs a non-null `bindless`, a finished opaque composite in sceneColor and no open rendering
// scope. It saves the opaque colour and depth, adds the transmissive surfaces to the G-buffer and
// records their back depth. sceneColor is left in the transfer source layout, so the caller must
// move it back before drawing to it again.
void RecordTransmissiveGeometry(const FrameContext& frame)
{
    TargetSet& t = *frame.targets;
    const auto& vk = frame.context->vk();
    const bool culled = frame.request->enableCulling;
    Transition(frame, *t.sceneColor, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    Transition(frame, *t.opaqueColor, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    Transition(frame, *t.depth, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    Transition(frame, *t.opaqueDepth, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // The copies must come before the next G-buffer pass, which writes transmissive surfaces into
    // the same depth. Afterwards the opaque depth exists only in opaqueDepth.
    CopyImage(frame, *t.sceneColor, *t.opaqueColor, VK_IMAGE_ASPECT_COLOR_BIT);
    CopyImage(frame, *t.depth, *t.opaqueDepth, VK_IMAGE_ASPECT_DEPTH_BIT);
    t.opaqueColor->generateMips(frame.commandBuffer);
    Transition(frame, *t.opaqueDepth, kDepthReadOnly);

    GBufferToAttachments(frame);
    // LOAD keeps the opaque surfaces, so the transmissive ones replace them only where they pass
    // the depth test.
    BeginGBuffer(frame, VK_ATTACHMENT_LOAD_OP_LOAD);
    const vyncore::Pipeline& gBuffer = *frame.pipelines->gBufferPipeline;
    gBuffer.bind(frame.commandBuffer);
    RecordSurfaceDraws(*frame.context, frame.commandBuffer, *frame.bindless, SurfaceDrawMode::GBufferTransmissive,
                       gBuffer, culled, CameraFacing(*frame.request), MaterialsOf(frame));
    vk.vkCmdEndRendering(frame.commandBuffer);

    Transition(frame, *t.transmissiveBackDepth, kDepthAttachment);
    VkClearValue clear{};
    clear.depthStencil.depth = 1.0f;
    // A depth-only pass into a separate target, so t.depth keeps what the G-buffer pass wrote.
    vyncore::beginRendering(vk, frame.commandBuffer, {frame.width, frame.height}, nullptr, 0,
                            t.transmissiveBackDepth->defaultView(), &clear, 1, VK_ATTACHMENT_LOAD_OP_CLEAR,
                            VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED);
    ApplyFrameScissor(frame);
    const vyncore::Pipeline& backDepth = *frame.pipelines->backDepthPipeline;
    backDepth.bind(frame.commandBuffer);
    // This pipeline gets its matrix as a push constant, with the camera's jitter included.
    backDepth.pushConstantsAt(frame.commandBuffer, VK_SHADER_STAGE_VERTEX_BIT, 0, 64,
                              &frame.jitteredViewProjection[0][0]);
    // No material pipelines are handed over here, unlike in the G-buffer draw above.
    RecordSurfaceDraws(*frame.context, frame.commandBuffer, *frame.bindless, SurfaceDrawMode::BackDepth, backDepth,
                       culled, CameraFacing(*frame.request));
    vk.vkCmdEndRendering(frame.commandBuffer);

    // Everything written here goes back to read layouts for the transmission composite that
    // follows.
    GBufferToReadOnly(frame);
    Transition(frame, *t.transmissiveBackDepth, kDepthReadOnly);
}

} // namespace vynengine
