// Renderer::Impl's steps of ray-traced shadows inside frame recording:
// the engine's state handed to the free functions of RayTracingScene.h.

#include "FrameTargets.h"
#include "RayTracingScene.h"
#include "RendererImpl.h"

#include "Texture.h"

#include <glm/matrix.hpp>

#include <algorithm>

namespace vynengine {

namespace {

// The request's view-space planes in world space: a plane P kept where
// dot(P, view * p) >= 0 is kept where dot(transpose(view) * P, p) >= 0.
ShadowRTXPass::ClipPlanes WorldClipPlanes(const FrameRequest& request)
{
    // Entries past the request's planes stay zero. By the rule above a zero plane keeps every
    // point, because its dot product is 0 and 0 >= 0 holds.
    ShadowRTXPass::ClipPlanes planes{};
    const size_t count = std::min(request.clipPlanes.size(), kMaxClipPlanes);
    const glm::mat4 toWorld = glm::transpose(request.view);
    for (size_t i = 0; i < count; ++i)
        planes[i] = toWorld * request.clipPlanes[i];
    return planes;
}

} // namespace

// Callers must go on with the returned mode, not the requested one: ResolveShadowMode is told
// whether the ray tracing pass exists and decides. Mode 3 is the ray-traced one, and
// PrepareRayTracingScene dereferences the pass without a check, so 3 may come back only when there
// is a pass.
int32_t Renderer::Impl::PrepareShadowMode(int32_t requestedMode)
{
    ShadowRTXPass* pass = pipelines ? pipelines->shadowRTXPass.get() : nullptr;
    const int32_t mode = ResolveShadowMode(requestedMode, pass != nullptr, rayTracedShadowsWarned, stats);
    if (mode == 3) {
        PrepareRayTracingScene();
    }
    return mode;
}

void Renderer::Impl::PrepareRayTracingScene()
{
    RayTracingSceneSources sources;
    sources.batches = batches ? batches->List() : nullptr;
    sources.groups = &groups;
    sources.samplers = &materialSamplers;
    sources.batchVersion = batchVersion;
    sources.shaderCache = materialShaderCache.get();
    // The namespace qualifier is needed: inside this member the plain name would find the member
    // itself, not the free function.
    vynengine::PrepareRayTracingScene(*pipelines->shadowRTXPass, rayTracing, sources, stats);
}

// The pose version passed on is the one RecordSkinning last took, so skinning has to be recorded
// before this for the structures to be matched with the current pose.
RayTracingFrameCommit Renderer::Impl::RecordRayTracingStructures(VkCommandBuffer commandBuffer, FrameSlot& slot,
                                                                 const FrameRequest& request)
{
    return vynengine::RecordRayTracingStructures(commandBuffer, *pipelines->shadowRTXPass, rayTracing,
                                                 slot.rayTracing, groups, request.meshPaths, skinnedPoseVersion,
                                                 stats);
}

void Renderer::Impl::RecordRayTracedShadows(VkCommandBuffer commandBuffer, FrameSlot& slot,
                                            vyncore::Texture& rayTracedShadows, VkDescriptorSet frameSet,
                                            int32_t mode, uint32_t width, uint32_t height,
                                            const FrameRequest& request)
{
    if (mode == 3) {
        TransitionTexture(*context, commandBuffer, rayTracedShadows, VK_IMAGE_LAYOUT_GENERAL);
        pipelines->shadowRTXPass->Trace(commandBuffer, frameSet, slot.rayTracing, width, height,
                                         WorldClipPlanes(request));
        stats["rayTracedShadowPasses"] += 1.0;
    }
    // Done in every mode, not just after a trace, so later passes find the texture in the layout
    // they sample it in even when no rays were traced.
    TransitionTexture(*context, commandBuffer, rayTracedShadows, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

} // namespace vynengine
