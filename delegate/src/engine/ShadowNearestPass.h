#pragma once
// vynengine::ShadowNearestPass: reduces the shadow-map depth array to a mip
// pyramid of the depth nearest to the light, which the lighting pass samples
// ("shadowNearest") for the PCSS blocker search.
//
// The engine makes one pass with its other passes; every set of frame
// targets makes one Pyramid right after its shadow-map texture; frame
// recording calls Record once per frame, after the shadow maps and before
// the G-buffer. Rendering thread only.

#include <volk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vyncore {
class Context;
class Pipeline;
class Sampler;
class Texture;
} // namespace vyncore

namespace vynengine {

class ShadowNearestPass final {
public:
    // Views and descriptor sets of one shadow-map texture's pyramid; keeps
    // everything it uses alive and frees it when the last holder lets go.
    struct Pyramid {
        std::shared_ptr<vyncore::Context> context;
        std::shared_ptr<vyncore::Pipeline> pipeline;
        std::shared_ptr<vyncore::Texture> shadowDepth;
        std::shared_ptr<vyncore::Texture> pyramid;
        std::shared_ptr<vyncore::Sampler> sampler;
        VkImageView pyramidView = VK_NULL_HANDLE;  // every level, every layer
        std::vector<VkImageView> levelViews;        // one level each, every layer
        std::vector<VkDescriptorSet> sets;          // set 0 per level

        Pyramid() = default;
        Pyramid(const Pyramid&) = delete;
        Pyramid& operator=(const Pyramid&) = delete;
        ~Pyramid();
    };

    // The push block of one level's dispatch.
    struct Constants {
        uint32_t level = 0;
        uint32_t size = 0;
        uint32_t zero[2] = {0, 0};
    };
    static_assert(sizeof(Constants) == 16);

    // Loads "/shadow_nearest.slang" from shaderDirectory and builds the
    // pipeline and the sampler; core failures propagate.
    ShadowNearestPass(std::shared_ptr<vyncore::Context> context, const std::string& shaderDirectory);

    // Width of the pyramid's level 0 for a shadow map `shadowWidth` wide,
    // and the level count of the full chain down to 1 x 1.
    static uint32_t PyramidSize(uint32_t shadowWidth);
    static uint32_t PyramidLevels(uint32_t shadowWidth);
    // The size of the level after one of `size` texels.
    static uint32_t NextLevelSize(uint32_t size) { return size > 3 ? size / 2 : 1; }

    // Builds the pyramid of a square shadow-map array ("Shadow maps").
    // Throws when a view cannot be made; no partial Pyramid escapes.
    std::shared_ptr<Pyramid> CreatePyramid(std::shared_ptr<vyncore::Texture> shadowDepth);

    // Moves the pyramid to GENERAL (once) and, when `build`, rewrites every
    // level. The shadow maps must be in DEPTH_STENCIL_READ_ONLY_OPTIMAL.
    void Record(VkCommandBuffer commandBuffer, Pyramid& pyramid, bool build) const;

    const std::shared_ptr<vyncore::Sampler>& PyramidSampler() const { return _sampler; }

private:
    std::shared_ptr<vyncore::Context> _context;
    std::shared_ptr<vyncore::Pipeline> _pipeline;
    std::shared_ptr<vyncore::Sampler> _sampler;
};

} // namespace vynengine
