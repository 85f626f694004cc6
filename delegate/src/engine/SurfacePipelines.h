#pragma once
// vynengine::SurfacePipelines: the graphics pipelines that rasterise surfaces
// for one kind of surface pass, the G-buffer (eight colour targets and
// depth) or the shadow map (depth only). The engine owns one of each, made
// once with initPipeline on the rendering thread before the material shader
// cache exists; afterwards only the point and wire pipelines of materials
// are added (under a lock), so materialPipeline may run on the
// shader-compile threads, several at once. Every pipeline of a set shares
// the base pipeline's explicit bindless layout.

#include "vynengine/Frame.h"

#include <volk.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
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
    // recorded: makes the base pipeline `style` draws with when it is
    // missing (once). The wire draws in line polygon mode where the device
    // offers fillModeNonSolid, else as line lists (`wireByLineList`).
    void prepareLook(SurfaceStyle style);

    // Rendering thread, after prepareLook(style): the pipeline that draws
    // `style` with the shader of `material` (a pipeline materialPipeline
    // made), made on first need; `material` itself for the surface look.
    // Null for a pipeline this set did not make.
    std::shared_ptr<vyncore::Pipeline> lookPipeline(const std::shared_ptr<vyncore::Pipeline>& material,
                                                    SurfaceStyle style) const;

    vyncore::Context* context = nullptr;
    std::shared_ptr<vyncore::Pipeline> pipeline;
    // Made by prepareLook, on the base layout with the fallback constants:
    // every vertex as a point, and triangle edges.
    std::shared_ptr<vyncore::Pipeline> pointsPipeline;
    std::shared_ptr<vyncore::Pipeline> wirePipeline;
    // Set by initPipeline, read when the first wire pipeline is made: the
    // wire pipelines take line lists of each record's triangle edges
    // ("vertexWireLines", SurfaceDrawMode::GBufferWireLines).
    bool wireByLineList = false;
    std::string shaderPath;
    std::shared_ptr<vyncore::ShaderModule> materialVertexModule;
    bool shadow = false;
    std::vector<VkFormat> colorFormats;
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;

private:
    // A point or wire pipeline over `fragment`, on the base layout.
    std::shared_ptr<vyncore::Pipeline> _MakeLook(SurfaceStyle style, std::shared_ptr<vyncore::ShaderModule> fragment,
                                                 const std::string& name) const;

    // What a material pipeline's looks are made from, and the ones made.
    struct MaterialLooks {
        std::weak_ptr<vyncore::Pipeline> surface;
        std::shared_ptr<vyncore::ShaderModule> fragment;
        std::shared_ptr<vyncore::Pipeline> points;
        std::shared_ptr<vyncore::Pipeline> wire;
    };
    std::shared_ptr<vyncore::ShaderModule> _pointsVertex;
    std::shared_ptr<vyncore::ShaderModule> _wireVertex;
    mutable std::mutex _looksMutex;
    mutable std::unordered_map<const vyncore::Pipeline*, MaterialLooks> _looks;
};

} // namespace vynengine
