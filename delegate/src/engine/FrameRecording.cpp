// Renderer::Impl::RecordFrame: the frame's structure, from the display
// pipeline to the G-buffer, with the one-shot engine state committed only
// after everything was recorded.

#include "BindlessDescriptors.h"
#include "FrameTargets.h"
#include "FrameTimers.h"
#include "RendererImpl.h"
#include "SurfaceDraws.h"

#include "Buffer.h"
#include "Context.h"
#include "DynamicRendering.h"
#include "Pipeline.h"
#include "Texture.h"

#include <chrono>
#include <cstring>

namespace vynengine {
namespace {

// Everything the recorded commands use, kept by the caller until the
// frame's fence signalled.
struct Lifetime {
    std::shared_ptr<vyncore::Context> context;
    std::vector<std::shared_ptr<const void>> copyPages;
    std::shared_ptr<TargetSet> targets;
    std::vector<std::shared_ptr<Group>> groups;
    std::vector<std::shared_ptr<const void>> buffers;
    std::shared_ptr<FrameSlot> slot;
    std::shared_ptr<BindlessDescriptors> bindless;
    std::vector<std::shared_ptr<const void>> drawObjects;
};

constexpr std::array<VkImageLayout, 4> kOutputLayouts = {
    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};

// The 320-byte camera block: identity, view, jittered projection, previous
// view, jitter matrix.
void WriteCameraBlock(vyncore::Buffer& buffer, const glm::mat4& view, const glm::mat4& projection,
                      const glm::mat4& previousView, glm::vec2 jitter)
{
    glm::mat4 j(1.0f);
    j[3] = glm::vec4(jitter, 0.0f, 1.0f);
    const glm::mat4 block[5] = {glm::mat4(1.0f), view, j * projection, previousView, j};
    buffer.write(block, sizeof(block));
    buffer.flush(0);
}

// Six planes of a view-projection, normalised, inside where
// dot(xyz, p) + w >= 0: left, right, bottom, top, near (z >= 0), far.
std::array<glm::vec4, 6> FrustumPlanes(const glm::mat4& m)
{
    const auto row = [&](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    std::array<glm::vec4, 6> planes = {row(3) + row(0), row(3) - row(0), row(3) + row(1),
                                       row(3) - row(1), row(2),          row(3) - row(2)};
    for (glm::vec4& plane : planes) {
        const float length = glm::length(glm::vec3(plane));
        if (length > 0.0f) {
            plane /= length;
        }
    }
    return planes;
}

} // namespace

RecordResult Renderer::Impl::RecordFrame(VkCommandBuffer commandBuffer, const FrameRequest& request,
                                         uint32_t frameIndex)
{
    const auto t0 = std::chrono::steady_clock::now();
    const std::shared_ptr<FrameSlot> slot = frameSlots.at(frameIndex);
    CreateDisplayPipeline(static_cast<VkFormat>(request.outputs[0].format));
    const EnginePipelines& p = *pipelines;
    const auto& vk = context->vk();
    const uint32_t width = request.outputs[0].width;
    const uint32_t height = request.outputs[0].height;
    const float engineDepthClear = request.hasHostClearDepth ? 1.0f - request.hostClearDepth : request.clearDepth;

    auto lifetime = std::make_shared<Lifetime>();
    lifetime->context = context;
    lifetime->slot = slot;
    lifetime->groups = groups;

    // Copies queued by the last sync; they stay queued until the frame was
    // recorded, so a frame that throws loses none of them.
    const bool hadCopies = uploads->HasPendingCopies();
    if (hadCopies) {
        uploads->RecordBufferCopies(commandBuffer);
    }

    // Targets: the slot's set when it still fits, else a new one that the
    // slot takes only after the frame was recorded.
    const TargetIdentity needed = FrameTargetIdentity(request, 0, 0, 0, nullptr, displayPipeline.get(), nullptr);
    std::shared_ptr<TargetSet> targets = slot->targets;
    if (!targets || !TargetSetFits(targets->identity, needed, request.enableTAA)) {
        targets = BuildTargetSet(context, needed);
    }
    lifetime->targets = targets;

    for (size_t i = 0; i < 4; ++i) {
        if (request.outputs[i].layout != static_cast<uint32_t>(kOutputLayouts[i])) {
            TransitionOutput(*context, commandBuffer, request.outputs[i].image, i == 1,
                             static_cast<VkImageLayout>(request.outputs[i].layout), kOutputLayouts[i]);
        }
    }

    // Bindless state, only with surface batches.
    std::shared_ptr<BindlessDescriptors> bindless;
    const bool hasBatches = batches && batches->List() && !batches->List()->empty();
    if (hasBatches) {
        bindless = slot->bindless;
        if (!BindlessFits(bindless.get(), batches->List(), p.gBufferPipeline)) {
            std::vector<std::shared_ptr<vyncore::Sampler>> samplers(materialSamplers.begin(), materialSamplers.end());
            bindless = BuildBindlessDescriptors(*context, p.gBufferPipeline, p.cullingPipeline, batches->List(),
                                                samplers, bindlessCapacity);
        }
        lifetime->bindless = bindless;
    }

    ReadBackAndReset(*context, commandBuffer, slot->queries.get(), stats);

    const bool sameCamera = hasLastCamera && request.cameraPath == lastCameraPath;
    const glm::mat4 previousView = request.hasPreviousView ? request.previousView
                                   : sameCamera            ? lastView
                                                           : request.view;
    // TODO(engine): jitter from the temporal accumulation once the resolve is
    // recorded; until then frames are not jittered.
    const glm::vec2 jitter(0.0f);
    uint64_t transformBytes = 0;
    StartTimer(*context, commandBuffer, slot->queries.get(), FrameTimer::Culling);
    if (bindless) {
        WriteCameraBlock(*bindless->mvp, request.view, request.projection, previousView, jitter);
        BindlessFrameInputs inputs;
        inputs.groups = &groups;
        inputs.meshPaths = &request.meshPaths;
        inputs.sceneGeneration = sceneGeneration;
        inputs.culling = request.enableCulling;
        if (request.enableCulling) {
            const std::array<glm::vec4, 6> planes = FrustumPlanes(request.projection * request.view);
            bindless->viewData->write(planes.data(), sizeof(planes));
            bindless->viewData->flush(0);
        }
        transformBytes = WriteBindlessFrame(*bindless, inputs);
        if (request.enableCulling) {
            for (size_t i = 0; i < bindless->batches->size(); ++i) {
                const BindlessBatch& batch = (*bindless->batches)[i];
                if (batch.binStarts.size() >= 2) {
                    p.cullingPass->Record(commandBuffer, bindless->perBatch[i].cullingSets,
                                          *bindless->perBatch[i].outputDrawCount,
                                          static_cast<uint32_t>(batch.draws.size()), batch.binStarts);
                }
            }
        }
    }
    EndTimer(*context, commandBuffer, slot->queries.get(), FrameTimer::Culling);
    // TODO(engine): shadow maps and the shadow-nearest pass go between these.
    StartTimer(*context, commandBuffer, slot->queries.get(), FrameTimer::Shadow);
    EndTimer(*context, commandBuffer, slot->queries.get(), FrameTimer::Shadow);

    // G-buffer: six engine targets, then the caller's primId and instanceId.
    StartTimer(*context, commandBuffer, slot->queries.get(), FrameTimer::Geometry);
    for (const auto& target : targets->gBuffer) {
        TransitionTexture(*context, commandBuffer, *target, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    }
    TransitionTexture(*context, commandBuffer, *targets->depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    VkImageView views[8];
    for (size_t i = 0; i < 6; ++i) {
        views[i] = targets->gBuffer[i]->defaultView();
    }
    views[6] = request.outputs[2].view;
    views[7] = request.outputs[3].view;
    VkClearValue clears[9]{};
    std::memcpy(clears[0].color.float32, &request.clearColor[0], sizeof(float) * 4);
    clears[6].color.int32[0] = request.clearPrimId;
    clears[7].color.int32[0] = request.clearInstanceId;
    clears[8].depthStencil.depth = engineDepthClear;
    vyncore::beginRendering(vk, commandBuffer, {width, height}, views, 8, targets->depth->defaultView(), clears, 9,
                            VK_ATTACHMENT_LOAD_OP_CLEAR, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED);
    if (bindless) {
        p.gBufferPipeline->bind(commandBuffer);
        RecordSurfaceDraws(*context, commandBuffer, *bindless, SurfaceDrawMode::GBufferOpaque, *p.gBufferPipeline,
                           request.enableCulling);
    }
    vk.vkCmdEndRendering(commandBuffer);
    for (const auto& target : targets->gBuffer) {
        TransitionTexture(*context, commandBuffer, *target, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    TransitionTexture(*context, commandBuffer, *targets->depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    EndTimer(*context, commandBuffer, slot->queries.get(), FrameTimer::Geometry);

    // TODO(engine): ray-traced shadows, direct lighting, SSAO, the lighting
    // composite and transmission, selection outline and curves, TAA and
    // display are not recorded yet; the colour and depth outputs are only
    // brought to their working layouts. Their timers are still written, in
    // the frame's order, so every timer publishes (near 0 while empty).
    for (const FrameTimer timer : {FrameTimer::DirectLighting, FrameTimer::Ssao, FrameTimer::Lighting,
                                   FrameTimer::Curves, FrameTimer::Taa, FrameTimer::Display}) {
        StartTimer(*context, commandBuffer, slot->queries.get(), timer);
        EndTimer(*context, commandBuffer, slot->queries.get(), timer);
    }

    // Everything was recorded: commit the one-shot state.
    if (hadCopies) {
        lifetime->copyPages = uploads->CommitRecorded();
    }
    slot->targets = targets;
    if (bindless) {
        slot->bindless = bindless;
    }
    lastView = request.view;
    lastProjection = request.projection;
    lastCameraPath = request.cameraPath;
    hasLastCamera = true;
    frameCounter += 1;
    stats["transformUploadBytes"] += static_cast<double>(transformBytes);
    stats["drawMs"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    stats["deferredFrames"] += 1.0;
    stats["cullingPasses"] += request.enableCulling ? 1.0 : 0.0;

    RecordResult result;
    for (size_t i = 0; i < 4; ++i) {
        result.outputLayouts[i] = static_cast<uint32_t>(kOutputLayouts[i]);
    }
    result.keepAlive = lifetime;
    return result;
}

} // namespace vynengine
