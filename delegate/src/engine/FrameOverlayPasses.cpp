// The last blocks of a frame: selection outline, curves, the TAA resolve
// and the display into the caller's colour output.

#include "CurveResources.h"
#include "EnginePipelines.h"
#include "FrameContext.h"
#include "FramePasses.h"
#include "FrameScissor.h"
#include "FrameSlot.h"
#include "FrameTargets.h"
#include "FrameTransitions.h"
#include "MemoryBarriers.h"
#include "SceneRecords.h"
#include "TaaAccumulation.h"
#include "TaaPass.h"

#include "Buffer.h"
#include "Context.h"
#include "DynamicRendering.h"
#include "Pipeline.h"
#include "Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vynengine {
namespace {

// RecordSelectionOutline calls this twice with the layouts swapped: the mark pass can read outputs
// 2 and 3, and afterwards they are colour attachments again, the layout RecordFrame reports for
// them.
void IdOutputs(const FrameContext& frame, VkImageLayout from, VkImageLayout to)
{
    for (size_t i = 2; i < 4; ++i) {
        TransitionOutput(*frame.context, frame.commandBuffer, frame.request->outputs[i].image, false, from, to);
    }
}

// Used between passes that draw into the same attachments, where the later pass must see what the
// earlier one wrote.
void MemoryBarrier(const FrameContext& frame, VkPipelineStageFlags sourceStages, VkAccessFlags sourceAccess,
                   VkPipelineStageFlags destinationStages, VkAccessFlags destinationAccess)
{
    GlobalBarrier(*frame.context, frame.commandBuffer, sourceStages, sourceAccess, destinationStages, destinationAccess);
}

// display.slang's encoding of one channel.
float SrgbEncoded(float linear)
{
    // Values above 1 end at 1.055 - 0.055 = 1. A linear 0.5 takes the power branch and gives about
    // 0.735.
    const float c = std::clamp(linear, 0.0f, 1.0f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// Ends the rendering the caller began, so a caller must not end it again. Pipeline, sets and push
// constants have to be in place before the call.
void DrawStrip(const FrameContext& frame)
{
    frame.context->vk().vkCmdDraw(frame.commandBuffer, 4, 1, 0, 0);
    frame.context->vk().vkCmdEndRendering(frame.commandBuffer);
}

} // namespace

std::vector<int32_t> SelectedIdPairs(const FrameContext& frame)
{
    // Flat list, two entries per group: groups (5, 1) and (7, 2) give {5, 1, 7, 2}.
    // RecordSelectionOutline relies on this when it halves the size to get the count.
    std::vector<int32_t> ids;
    for (const std::shared_ptr<Group>& group : *frame.groups) {
        if (group->selected && group->visible && frame.request->meshPaths.count(group->meshPath) != 0) {
            ids.push_back(group->instanceId);
            ids.push_back(group->primId);
        }
    }
    return ids;
}

void RecordSelectionOutline(const FrameContext& frame, const std::vector<int32_t>& ids)
{
    // Also keeps the code below from asking for a buffer of zero bytes.
    if (ids.empty()) {
        return;
    }
    TargetSet& t = *frame.targets;
    FrameSlot& slot = *frame.slot;
    const uint64_t bytes = ids.size() * sizeof(int32_t);
    // The test is for equality, so a shorter list replaces the buffer too. Two groups need 4
    // integers, 16 bytes. A replaced buffer stays alive through the keepAlive list of the frame
    // that used it.
    if (!slot.selectedIds || slot.selectedIds->size() != bytes) {
        slot.selectedIds = frame.context->createHostBuffer(bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "");
    }
    slot.selectedIds->write(ids.data(), bytes);
    slot.selectedIds->flush(0);
    frame.keepAlive->push_back(slot.selectedIds);
    const vyncore::Pipeline& mark = *frame.pipelines->selectionMarkPipeline;
    // Written before the set is bound below: unless a binding allows update after bind, changing a
    // set that is already bound invalidates the command buffer.
    mark.writeBuffer(t.idSet, "selected", *slot.selectedIds);

    IdOutputs(frame, kColorAttachment, kReadOnly);
    Transition(frame, *t.stencil, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    const auto& vk = frame.context->vk();
    // All zero, so the stencil starts at 0 everywhere and keeps no marks from an earlier frame.
    const VkClearValue clear{};
    vyncore::beginRendering(vk, frame.commandBuffer, {frame.width, frame.height}, nullptr, 0, VK_NULL_HANDLE, &clear,
                            1, VK_ATTACHMENT_LOAD_OP_CLEAR, t.stencil->defaultView(),
                            VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    mark.bind(frame.commandBuffer);
    mark.bindDescriptorSets(frame.commandBuffer, &t.idSet, 1, 0);
    // One block serves both draws, the mark and the outline, so both pipelines must accept the
    // same layout and size.
    SelectionPush push;
    push.color = frame.request->selectionColor;
    push.selectedCount = static_cast<uint32_t>(ids.size() / 2);
    mark.pushConstants(frame.commandBuffer, mark.pushConstantStages(), sizeof(push), &push);
    DrawStrip(frame);
    // The outline pass attaches the stencil read-only while stencilSet is bound, so the writes of
    // the mark pass have to be finished and the layout changed first.
    Transition(frame, *t.stencil, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);

    // The outline pass loads sceneColor instead of clearing it, and that load must see the colour
    // written by the lighting before it.
    MemoryBarrier(frame, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);

    const VkImageView color = t.sceneColor->defaultView();
    vyncore::beginRendering(vk, frame.commandBuffer, {frame.width, frame.height}, &color, 1, VK_NULL_HANDLE, nullptr,
                            0, VK_ATTACHMENT_LOAD_OP_LOAD, t.stencil->defaultView(),
                            VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    const vyncore::Pipeline& outline = *frame.pipelines->selectionOutlinePipeline;
    outline.bind(frame.commandBuffer);
    outline.bindDescriptorSets(frame.commandBuffer, &t.stencilSet, 1, 0);
    outline.pushConstants(frame.commandBuffer, outline.pushConstantStages(), sizeof(push), &push);
    DrawStrip(frame);
    IdOutputs(frame, kReadOnly, kColorAttachment);
}

void RecordCurves(const FrameContext& frame, const std::map<std::string, std::shared_ptr<CurveResource>>& resources,
                  const std::map<std::string, SceneCurve>& curves)
{
    const FrameRequest& request = *frame.request;
    // With paths in the list the rendering below is begun even if each of them turns out to be
    // skipped.
    if (request.curvePaths.empty()) {
        return;
    }
    TargetSet& t = *frame.targets;
    const auto& vk = frame.context->vk();
    Transition(frame, *t.depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    // Both attachments are loaded, so earlier colour and depth writes must be finished before the
    // load and the early depth test read them.
    MemoryBarrier(frame, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                  VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT,
                  VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                      VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
    const VkImageView color = t.sceneColor->defaultView();
    vyncore::beginRendering(vk, frame.commandBuffer, {frame.width, frame.height}, &color, 1, t.depth->defaultView(),
                            nullptr, 0, VK_ATTACHMENT_LOAD_OP_LOAD, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED);
    const vyncore::Pipeline& lines = *frame.pipelines->linesPipeline;
    lines.bind(frame.commandBuffer);
    for (const std::string& path : request.curvePaths) {
        const auto resource = resources.find(path);
        const auto curve = curves.find(path);
        // A path without a usable resource or scene curve is passed over, and the remaining curves
        // are still drawn.
        if (resource == resources.end() || !resource->second || !resource->second->vertexBuffer ||
            curve == curves.end()) {
            continue;
        }
        LinesPush push{};
        // Applied right to left: the curve's own transform to world space, then projection times
        // view. This matrix is without the TAA jitter, which is only in jitteredViewProjection.
        const glm::mat4 mvp = frame.worldViewProjection * curve->second.transform;
        std::memcpy(push.mvp, &mvp[0][0], sizeof(push.mvp));
        push.eye[0] = request.cameraPosition.x;
        push.eye[1] = request.cameraPosition.y;
        push.eye[2] = request.cameraPosition.z;
        push.eye[3] = 1.0f;
        lines.bindVertexBuffer(frame.commandBuffer, resource->second->vertexBuffer->buffer());
        lines.pushConstants(frame.commandBuffer, lines.pushConstantStages(), sizeof(push), &push);
        vk.vkCmdDraw(frame.commandBuffer, resource->second->vertexCount, 1, 0, 0);
        // Holds the whole resource, so its vertex buffer outlives the recorded draw even if the
        // map drops the curve in the meantime.
        frame.keepAlive->push_back(resource->second);
    }
    vk.vkCmdEndRendering(frame.commandBuffer);
}

void RecordTaaResolve(const FrameContext& frame, const TaaFrame& plan, const TaaResolveInputs& inputs)
{
    // No history image is touched in this case; with TAA enabled, RecordDisplay still shows the
    // image the plan names.
    if (!plan.enabled || !plan.resolves) {
        return;
    }
    TargetSet& t = *frame.targets;
    TaaHistory& history = *t.taaHistory;
    const uint32_t w = inputs.writeIndex;
    // RecordCurves moves depth to the attachment layout when it draws, so it is made read-only
    // here whatever the overlays did.
    Transition(frame, *t.depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    // The two images swap roles by index: writing 0 uses 1 as the other one, and writing 1 uses 0.
    Transition(frame, *history.images[w ^ 1u], kReadOnly);
    Transition(frame, *history.images[w], kColorAttachment);
    const VkImageView view = history.images[w]->defaultView();
    // The old content of the written image is not loaded; what was accumulated before is in the
    // other image.
    vyncore::beginRendering(frame.context->vk(), frame.commandBuffer, {frame.width, frame.height}, &view, 1,
                            VK_NULL_HANDLE, nullptr, 0, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_NULL_HANDLE,
                            VK_IMAGE_LAYOUT_UNDEFINED);
    ApplyFrameScissor(frame);
    const vyncore::Pipeline& resolve = *frame.pipelines->taaPipeline;
    resolve.bind(frame.commandBuffer);
    resolve.bindDescriptorSets(frame.commandBuffer, &t.taaResolveSets[w], 1, 0);
    TaaPass::Inputs pushInputs;
    pushInputs.view = frame.request->view;
    pushInputs.projection = frame.request->projection;
    pushInputs.previousView = inputs.previousView;
    pushInputs.previousProjection = inputs.previousProjection;
    pushInputs.width = frame.width;
    pushInputs.height = frame.height;
    pushInputs.historyValid = plan.reuse;
    pushInputs.keyMatched = plan.keyMatched;
    pushInputs.samples = plan.samples;
    // The engine's own clear value, not the output's: with a host clear depth of 0 this is 1.
    pushInputs.backgroundDepth = frame.engineDepthClear;
    const TaaPass::Push push = TaaPass::MakePush(pushInputs);
    resolve.pushConstants(frame.commandBuffer, resolve.pushConstantStages(), sizeof(push), &push);
    DrawStrip(frame);
    // RecordDisplay samples a history image when TAA is on, so the one just written must be
    // readable by then.
    Transition(frame, *history.images[w], kReadOnly);
}

void RecordDisplay(const FrameContext& frame, bool taa, uint32_t displayIndex)
{
    TargetSet& t = *frame.targets;
    const FrameRequest& request = *frame.request;
    const VkImageView view = request.outputs[0].view;
    // Outside the data window the output is the background, encoded as
    // the display pass would encode it.
    const bool cropped = ScissorCropsFrame(frame.scissor, frame.width, frame.height);
    VkClearValue clear{};
    for (int c = 0; c < 4; ++c) {
        // Alpha is never encoded: with encodeSrgb, a clear colour of (0.5, 0.5, 0.5, 1) becomes
        // about (0.735, 0.735, 0.735, 1).
        clear.color.float32[c] = c < 3 && request.encodeSrgb ? SrgbEncoded(request.clearColor[c]) : request.clearColor[c];
    }
    // A scissor does not limit a load operation, so the clear reaches the pixels outside it. An
    // uncropped draw covers the frame and needs no clear.
    vyncore::beginRendering(frame.context->vk(), frame.commandBuffer, {frame.width, frame.height}, &view, 1,
                            VK_NULL_HANDLE, &clear, 1, cropped ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                            VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED);
    ApplyFrameScissor(frame);
    // Taken from the target set, not from frame.pipelines, because it is created for the format of
    // the colour output.
    const vyncore::Pipeline& display = *t.displayPipeline;
    display.bind(frame.commandBuffer);
    const VkDescriptorSet set = taa ? t.historyDisplaySets[displayIndex] : t.displaySet;
    display.bindDescriptorSets(frame.commandBuffer, &set, 1, 0);
    const DisplayPush push{frame.request->encodeSrgb ? 1u : 0u};
    display.pushConstants(frame.commandBuffer, VK_SHADER_STAGE_FRAGMENT_BIT, sizeof(push), &push);
    DrawStrip(frame);
}

} // namespace vynengine
