#pragma once
// vynengine::LightingPass: the three full-screen lighting pipelines that share
// one layout (and so one descriptor set per target set): "Lighting direct"
// into the direct-radiance target, "Lighting composite" into the lit colour
// and the depth output, "Lighting transmission" over the opaque copy. Made
// with the engine's passes; frame recording draws them inline and the frame
// targets allocate the set from `composite`. Rendering thread only.

#include <volk.h>

#include <memory>
#include <string>

namespace vyncore {
class Context;
class Pipeline;
} // namespace vyncore

namespace vynengine {

class LightingPass final {
public:
    // Shader and pipeline errors pass through; nothing is caught.
    LightingPass(const std::shared_ptr<vyncore::Context>& context, const std::string& shaderDirectory, VkFormat colorFormat,
                 VkFormat depthFormat);
    LightingPass(const LightingPass&) = delete;
    LightingPass& operator=(const LightingPass&) = delete;

    std::shared_ptr<vyncore::Pipeline> composite;
    std::shared_ptr<vyncore::Pipeline> direct;
    std::shared_ptr<vyncore::Pipeline> transmission;
};

} // namespace vynengine
