#pragma once
// vynengine::SurfacePipelines: the graphics pipelines that rasterise surfaces
// for one kind of surface pass, the G-buffer (eight colour targets and
// depth) or the shadow map (depth only). The engine owns one of each, made
// once with initPipeline on the rendering thread before the material shader
// cache exists; afterwards the set is read-only, so materialPipeline may run
// on the shader-compile threads, several at once. Every pipeline of a set
// shares the base pipeline's explicit bindless layout.

#include "vynengine/Frame.h"

#include <volk.h>

#include <memory>
#include <string>
#include <vector>

namespace vyncore {
struct CompiledEntryPoint;
class Context;
class Pipeline;
class ShaderModule;
} // namespace vyncore

namespace vynengine {

class SurfacePipelines final {
public:
    static constexpr uint32_t kShadowMapPcf = 1;
    static constexpr uint32_t kShadowMapPcss = 2;
    static constexpr uint32_t kRayTracedShadows = 3;

    // shadowMode 1 or 2 builds the shadow-map set, 3 is refused
    // (std::invalid_argument, nothing loaded), anything else builds the
    // G-buffer set. Shader and pipeline errors pass through.
    void initPipeline(vyncore::Context* context, const std::string& shaderDirectory, int depthFormat,
                      int imageCapacity, uint32_t shadowMode);

    // A pipeline for a material's fragment entry ("fragmentWithPicking" or,
    // for shadows, "fragmentShadow") on the base pipeline's layout; the set
    // is not changed. std::logic_error before initPipeline,
    // std::invalid_argument for another stage or name.
    std::shared_ptr<vyncore::Pipeline> materialPipeline(const vyncore::CompiledEntryPoint& fragmentEntryPoint,
                                                        const std::string& name) const;

    // G-buffer set only, on the rendering thread before a frame is
    // recorded: makes the pipeline `style` draws with when it is missing
    // (once; the wire one only on devices with fillModeNonSolid).
    void prepareLook(SurfaceStyle style);

    vyncore::Context* context = nullptr;
    std::shared_ptr<vyncore::Pipeline> pipeline;
    // Made by prepareLook, on the base layout with the fallback constants:
    // every vertex as a point, and triangle edges ("fragmentWire").
    std::shared_ptr<vyncore::Pipeline> pointsPipeline;
    std::shared_ptr<vyncore::Pipeline> wirePipeline;
    std::string shaderPath;
    std::shared_ptr<vyncore::ShaderModule> materialVertexModule;
    bool shadow = false;
    std::vector<VkFormat> colorFormats;
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
};

} // namespace vynengine
