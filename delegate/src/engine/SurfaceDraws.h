#pragma once
// Recording of the rasterised surface draws inside a pass that frame
// recording has begun: one four-set bind and one index-buffer bind per
// batch, one 4-byte push and one indirect draw per bin, and a pipeline
// change only where a bin's material has its own compiled pipeline.
// Rendering thread.

#include "vynengine/Frame.h"

#include <glm/mat4x4.hpp>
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
class SurfacePipelines;

enum class SurfaceDrawMode {
    GBufferOpaque = 0,      // bins that are not transmissive
    GBufferTransmissive = 1,
    BackDepth = 2,          // transmissive bins, base pipeline only, push at 64
    GBufferAll = 3,         // every bin (the point and wire looks)
    GBufferWireLines = 4,   // every bin, each record as a line list of its triangle edges, never culled
};

// Where bins find their materials' pipelines. Without a cache every bin
// draws with the pass's base pipeline (its fallback constants); material
// pipelines used are appended to `keepAlive` once each (it may be null
// only when `materials` is). With `looks`, a bin draws with its material's
// pipeline of `style` (SurfacePipelines::lookPipeline).
struct SurfaceMaterialPipelines {
    const MaterialPipelineCache* materials = nullptr;
    std::vector<std::shared_ptr<const void>>* keepAlive = nullptr;
    const SurfacePipelines* looks = nullptr;
    SurfaceStyle style = SurfaceStyle::Surface;
};

// How surfaces face a pass: `frontFace` is the winding their front shows
// in the pass's framebuffer, `cullStyle` which faces are dropped.
struct SurfaceFacing {
    CullStyle cullStyle = CullStyle::Nothing;
    VkFrontFace frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
};

// Surfaces wind counter-clockwise seen from their front, and every pass
// draws through a flipped viewport (rows bottom up, as OpenGL's): a
// projection that flips y once more mirrors the framebuffer, so the front
// shows clockwise.
VkFrontFace FrontFaceOf(const glm::mat4& projection);

// `pipeline` is the pass's base pipeline, already bound. A bin whose
// material shader key has a compiled G-buffer pipeline draws with it (not
// in BackDepth mode); the last pipeline used stays bound. Each bin's cull
// mode follows `facing` and the bin's double-sided and mirrored flags
// (BackDepth keeps its pipeline's own state).
void RecordSurfaceDraws(vyncore::Context& context, VkCommandBuffer commandBuffer, const BindlessDescriptors& bindless,
                        SurfaceDrawMode mode, const vyncore::Pipeline& pipeline, bool culled,
                        const SurfaceFacing& facing, const SurfaceMaterialPipelines& materialPipelines = {});

// One shadow-map layer: `pipeline` is the shadow base pipeline, bound, with
// the layer's light view-projection pushed. A batch without a masked bin
// whose material has a compiled shadow pipeline is one draw of all its
// records; otherwise every bin is drawn apart, masked bins with their
// material's shadow pipeline; bins whose cull modes differ are drawn apart
// as well. Culling output is never used here.
void RecordShadowMapDraws(vyncore::Context& context, VkCommandBuffer commandBuffer,
                          const BindlessDescriptors& bindless, const vyncore::Pipeline& pipeline,
                          const SurfaceFacing& facing, const SurfaceMaterialPipelines& materialPipelines = {});

// True when some masked bin of the batches has its material's compiled
// shadow pipeline, so RecordShadowMapDraws shades material fragments.
bool DrawsMaterialShadows(const BindlessDescriptors& bindless, const MaterialPipelineCache* materials);

// The cull mode of draws of those flags under `cullStyle`; a mirroring
// transform swaps back and front.
VkCullModeFlags SurfaceCullMode(CullStyle cullStyle, bool doubleSided, bool mirrored);

} // namespace vynengine
