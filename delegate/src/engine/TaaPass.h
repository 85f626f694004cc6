#pragma once
// vynengine::TaaPass: the "TAA resolve" pipeline and the "TAA history"
// sampler. Made with the engine's passes; frame recording (with the
// accumulation state, which owns the history images and decides whether a
// frame resolves) binds `pipeline` with the target set's resolve set and
// pushes MakePush's block, on the rendering thread. No per-frame state.
// HaltonJitter is the sub-pixel jitter sequence of the accumulation.

#include <glm/mat4x4.hpp>
#include <volk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace vyncore {
class Context;
class Pipeline;
class Sampler;
} // namespace vyncore

namespace vynengine {

// (x, y) in (-0.5, 0.5): the base-2 and base-3 radical inverses of
// (n mod period) + 1, minus one half.
std::pair<float, float> HaltonJitter(uint32_t n, uint32_t period);

class TaaPass final {
public:
    // The 96-byte push block of "taa.slang".
    struct Push {
        float reprojection[16]; // current un-jittered clip -> previous clip
        float texelSize[2];
        float historyValid;
        float backgroundDepth;
        float blendWeight;
        float zero[3];
    };
    static_assert(sizeof(Push) == 96);

    // What one resolve needs besides the sets.
    struct Inputs {
        glm::mat4 view{1.0f};
        glm::mat4 projection{1.0f}; // un-jittered
        glm::mat4 previousView{1.0f};
        glm::mat4 previousProjection{1.0f};
        uint32_t width = 1;
        uint32_t height = 1;
        bool historyValid = false; // reuse holds this frame
        bool keyMatched = false;
        uint32_t samples = 0; // accumulated so far
        float backgroundDepth = 0.0f; // engine clear depth
    };

    // colorFormat: the history images' format.
    TaaPass(const std::shared_ptr<vyncore::Context>& context, const std::string& shaderDirectory, VkFormat colorFormat);
    TaaPass(const TaaPass&) = delete;
    TaaPass& operator=(const TaaPass&) = delete;

    // The reprojection is formed relative to the current camera position in
    // double precision, so it stays exact far from the origin.
    static Push MakePush(const Inputs& inputs);

    std::shared_ptr<vyncore::Pipeline> pipeline;
    std::shared_ptr<vyncore::Sampler> sampler;
};

} // namespace vynengine
