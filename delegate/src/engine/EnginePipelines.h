#pragma once
// vynengine::EnginePipelines: every pass the frame records and the five
// pipelines that belong to no pass (transmissive back depth, curve lines,
// the two selection pipelines), built together on first need.
//
// Renderer::Impl::CreatePipelines calls BuildEnginePipelines on the
// rendering thread (first frame, or the first sync that needs material
// pipelines). The whole set is built into a local object and published
// only when every part exists, so a failure publishes nothing, the next
// call tries again and reports its error again, and no frame ever binds a
// missing pipeline. The display pipeline depends on the output format and
// is made apart (BuildDisplayPipeline).

#include "BrdfLut.h"
#include "CullingPass.h"
#include "LightingPass.h"
#include "ShadowNearestPass.h"
#include "ShadowRTXPass.h"
#include "SsaoPass.h"
#include "SurfacePipelines.h"
#include "TaaPass.h"

#include <glm/vec4.hpp>
#include <volk.h>

#include <memory>
#include <string>

namespace vyncore {
class Context;
class Pipeline;
} // namespace vyncore

namespace vynengine {

inline constexpr VkFormat kSceneColorFormat = VK_FORMAT_R16G16B16A16_SFLOAT;
inline constexpr VkFormat kEngineDepthFormat = VK_FORMAT_D32_SFLOAT;

// Push blocks of the engine's own pipelines.
struct LinesPush {
    float mvp[16];
    float eye[4];
};
static_assert(sizeof(LinesPush) == 80);
// Shared by the mark and the outline draw.
struct SelectionPush {
    glm::vec4 color{1.0f, 1.0f, 0.0f, 1.0f};
    uint32_t selectedCount = 0;
    uint32_t padding[3] = {};
};
struct DisplayPush {
    uint32_t encodeSrgb = 0;
};
struct BackDepthPush {
    float lightViewProjection[16];
    uint32_t firstDraw = 0;
    uint32_t padding[3] = {};
};
static_assert(sizeof(BackDepthPush) == 80);

struct EnginePipelines {
    SurfacePipelines gBufferSurfaces;
    SurfacePipelines shadowSurfaces;
    std::unique_ptr<LightingPass> lightingPass;
    std::shared_ptr<BrdfLut> brdfLut;
    std::unique_ptr<SsaoPass> ssaoPass;
    std::unique_ptr<CullingPass> cullingPass;
    std::unique_ptr<TaaPass> taaPass;
    std::unique_ptr<ShadowNearestPass> shadowNearestPass;
    // Null on contexts without ray tracing; mode 3 then falls back to PCF.
    std::unique_ptr<ShadowRTXPass> shadowRTXPass;

    std::shared_ptr<vyncore::Pipeline> gBufferPipeline;
    std::shared_ptr<vyncore::Pipeline> compositePipeline;
    std::shared_ptr<vyncore::Pipeline> directPipeline;
    std::shared_ptr<vyncore::Pipeline> shadowPipeline;
    std::shared_ptr<vyncore::Pipeline> ssaoPipeline;
    std::shared_ptr<vyncore::Pipeline> transmissionPipeline;
    std::shared_ptr<vyncore::Pipeline> backDepthPipeline;
    std::shared_ptr<vyncore::Pipeline> cullingPipeline;
    std::shared_ptr<vyncore::Pipeline> linesPipeline;
    std::shared_ptr<vyncore::Pipeline> selectionMarkPipeline;
    std::shared_ptr<vyncore::Pipeline> taaPipeline;
    std::shared_ptr<vyncore::Pipeline> selectionOutlinePipeline;
};

// Throws the first failure (shader, pipeline, push block, or a device whose
// S8_UINT cannot be a sampled stencil attachment); leaves nothing behind.
std::unique_ptr<EnginePipelines> BuildEnginePipelines(const std::shared_ptr<vyncore::Context>& context,
                                                      const std::string& shaderDirectory, uint32_t bindlessCapacity);

// "Display" for one colour output format; throws like the above.
std::shared_ptr<vyncore::Pipeline> BuildDisplayPipeline(vyncore::Context& context,
                                                        const std::string& shaderDirectory, VkFormat format);

} // namespace vynengine
