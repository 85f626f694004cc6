// Renderer::Impl::GetStats: the statistics map plus the values computed on
// demand (allocator usage, G-buffer size, material counters).

#include "RendererImpl.h"

#include "Context.h"
#include "Texture.h"

#include <vk_mem_alloc.h>

namespace vynengine {

// Fills a copy of the running statistics, so the call changes no engine state and the values
// computed here replace stored ones of the same name.
std::map<std::string, double> Renderer::Impl::GetStats() const
{
    std::map<std::string, double> result = stats;
    VmaTotalStatistics total{};
    vmaCalculateStatistics(context->allocator(), &total);
    // Counts the bytes of live allocations in the context's allocator, not the larger memory
    // blocks VMA reserves to place them in.
    result["engineAllocationBytes"] = static_cast<double>(total.total.statistics.allocationBytes);
    double gBufferBytes = 0.0;
    // Sums over the frame slots, since each has its own targets: two slots of 50 MB report 100 MB.
    // A slot without targets yet adds nothing.
    for (const std::shared_ptr<FrameSlot>& slot : frameSlots) {
        if (slot->targets) {
            for (const auto& target : slot->targets->gBuffer) {
                gBufferBytes += static_cast<double>(target->allocationSize());
            }
        }
    }
    result["gbufferBytes"] = gBufferBytes;
    result["materialGenerationsPending"] = materialQueue ? static_cast<double>(materialQueue->PendingCount()) : 0.0;
    double instances = 0.0;
    for (const auto& [identity, entry] : materialEntries) {
        // Entries that hold no instance are left out, so three entries of which one is empty give
        // 2.
        instances += entry.instance ? 1.0 : 0.0;
    }
    result["materialInstances"] = instances;
    // Without a cache these keys are not added at all, unlike materialGenerationsPending, which is
    // then reported as 0. Readers must allow for a missing key.
    if (materialShaderCache) {
        // One snapshot serves the values below, so they belong to the same call.
        const MaterialPipelineCache::Stats cache = materialShaderCache->GetStats();
        result["materialShadersPending"] = static_cast<double>(cache.shadersPending);
        result["materialPipelines"] = static_cast<double>(cache.pipelines);
        result["materialShadersFailed"] = static_cast<double>(cache.shadersFailed);
        result["materialShadersRejected"] = static_cast<double>(cache.shadersRejected);
        result["materialShaderCompileMs"] = cache.compileMs;
        result["materialShaderReloads"] = static_cast<double>(cache.shaderReloads);
        result["materialShaderReloadFailures"] = static_cast<double>(cache.shaderReloadFailures);
        result["materialSpirvCacheHits"] = static_cast<double>(cache.spirvCacheHits);
        result["materialSpirvCacheWrites"] = static_cast<double>(cache.spirvCacheWrites);
        result["materialPipelineMs"] = cache.pipelineMs;
        result["materialAnyHitShaders"] = static_cast<double>(cache.anyHitShaders);
        result["materialAnyHitFailed"] = static_cast<double>(cache.anyHitFailures);
    }
    return result;
}

} // namespace vynengine
