// Renderer::Impl's steps of ray-traced shadows inside frame recording:
// the engine's state handed to the free functions of RayTracingScene.h.

#include "FrameTargets.h"
#include "RayTracingScene.h"
#include "RendererImpl.h"

#include "Texture.h"

namespace vynengine {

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
    vynengine::PrepareRayTracingScene(*pipelines->shadowRTXPass, rayTracing, sources, stats);
}

RayTracingFrameCommit Renderer::Impl::RecordRayTracingStructures(VkCommandBuffer commandBuffer, FrameSlot& slot,
                                                                 const FrameRequest& request)
{
    return vynengine::RecordRayTracingStructures(commandBuffer, *pipelines->shadowRTXPass, rayTracing,
                                                 slot.rayTracing, groups, request.meshPaths, skinnedPoseVersion,
                                                 stats);
}

void Renderer::Impl::RecordRayTracedShadows(VkCommandBuffer commandBuffer, FrameSlot& slot,
                                            vyncore::Texture& rayTracedShadows, VkDescriptorSet frameSet,
                                            int32_t mode, uint32_t width, uint32_t height)
{
    if (mode == 3) {
        TransitionTexture(*context, commandBuffer, rayTracedShadows, VK_IMAGE_LAYOUT_GENERAL);
        pipelines->shadowRTXPass->Trace(commandBuffer, frameSet, slot.rayTracing, width, height);
        stats["rayTracedShadowPasses"] += 1.0;
    }
    TransitionTexture(*context, commandBuffer, rayTracedShadows, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

} // namespace vynengine
