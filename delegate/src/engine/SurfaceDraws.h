#pragma once
// Recording of the rasterised surface draws inside a pass that frame
// recording has begun: one four-set bind and one index-buffer bind per
// batch, one 4-byte push and one indirect draw per bin. Rendering thread.

#include <volk.h>

#include <memory>
#include <vector>

namespace vyncore {
class Context;
class Pipeline;
} // namespace vyncore

namespace vynengine {

struct BindlessDescriptors;

enum class SurfaceDrawMode {
    GBufferOpaque = 0,      // bins that are not transmissive
    GBufferTransmissive = 1,
    BackDepth = 2,          // transmissive bins, base pipeline only, push at 64
};

// `pipeline` is the pass's base pipeline, already bound.
// TODO(materials): bins with a compiled material pipeline draw with it once
// the material shader cache is wired to the surface pipelines; until then
// every bin draws with the base pipeline's fallback constants.
void RecordSurfaceDraws(vyncore::Context& context, VkCommandBuffer commandBuffer, const BindlessDescriptors& bindless,
                        SurfaceDrawMode mode, const vyncore::Pipeline& pipeline, bool culled);

} // namespace vynengine
