#pragma once
// Recording of the rasterised surface draws inside a pass that frame
// recording has begun: one four-set bind and one index-buffer bind per
// batch, one 4-byte push and one indirect draw per bin, and a pipeline
// change only where a bin's material has its own compiled pipeline.
// Rendering thread.

#include <volk.h>

#include <memory>
#include <vector>

namespace vyncore {
class Context;
class Pipeline;
} // namespace vyncore

namespace vynengine {

struct BindlessDescriptors;
class MaterialPipelineCache;

enum class SurfaceDrawMode {
    GBufferOpaque = 0,      // bins that are not transmissive
    GBufferTransmissive = 1,
    BackDepth = 2,          // transmissive bins, base pipeline only, push at 64
};

// Where bins find their materials' pipelines. Without a cache every bin
// draws with the pass's base pipeline (its fallback constants); material
// pipelines used are appended to `keepAlive` once each (it may be null
// only when `materials` is).
struct SurfaceMaterialPipelines {
    const MaterialPipelineCache* materials = nullptr;
    std::vector<std::shared_ptr<const void>>* keepAlive = nullptr;
};

// `pipeline` is the pass's base pipeline, already bound. A bin whose
// material shader key has a compiled G-buffer pipeline draws with it (not
// in BackDepth mode); the last pipeline used stays bound.
void RecordSurfaceDraws(vyncore::Context& context, VkCommandBuffer commandBuffer, const BindlessDescriptors& bindless,
                        SurfaceDrawMode mode, const vyncore::Pipeline& pipeline, bool culled,
                        const SurfaceMaterialPipelines& materialPipelines = {});

// One shadow-map layer: `pipeline` is the shadow base pipeline, bound, with
// the layer's light view-projection pushed. A batch without a masked bin
// whose material has a compiled shadow pipeline is one draw of all its
// records; otherwise every bin is drawn apart, masked bins with their
// material's shadow pipeline. Culling output is never used here.
void RecordShadowMapDraws(vyncore::Context& context, VkCommandBuffer commandBuffer,
                          const BindlessDescriptors& bindless, const vyncore::Pipeline& pipeline,
                          const SurfaceMaterialPipelines& materialPipelines = {});

} // namespace vynengine
