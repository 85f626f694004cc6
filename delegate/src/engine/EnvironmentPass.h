#pragma once
// vynengine::EnvironmentPass: the dome-light environment.
//
// CPU side: the analysis every dome image goes through once when it is
// loaded (dominant lights, residual image, irradiance coefficients) and the
// box reduction applied before upload and analysis; pure functions.
// GPU side: per dome a background cube, a residual cube and a prefiltered
// world probe. Scene synchronisation calls LoadEnvironment (images and
// staging only); the first frame that uses an environment calls Record,
// which records the uploads, the cube conversions, mips and the prefilter
// once. Lighting samples "domeBackground" and "worldProbe" with
// CubeSampler(). Rendering thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <volk.h>

namespace vyncore {
class Buffer;
class Context;
class Pipeline;
class Sampler;
class Texture;
} // namespace vyncore

namespace vynengine {

struct DecodedImage;

class EnvironmentPass final {
public:
    // One small bright source found in a dome, lit analytically.
    struct DominantLight {
        float direction[3]; // unit vector in the dome's frame, towards the light
        float colour[3];    // radiance above the threshold, integrated over solid angle
    };
    static_assert(sizeof(DominantLight) == 24);

    struct DomeAnalysis {
        std::vector<DominantLight> lights; // at most kMaxLights, strongest first
        float threshold = 0.0f;            // luminance above which a pixel may join a light
        // Nine spherical-harmonic irradiance coefficients of the residual, each
        // an (R, G, B) triple, coefficient-major, band factors applied.
        std::array<float, 27> irradiance{};
        std::vector<float> residual; // width x height x 4: the input minus the lights
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    static constexpr std::size_t kMaxLights = 5;

    // Box-averages `pixels` (RGBA floats, rows top to bottom, valueCount
    // values) by the smallest power of two d that brings width / d and
    // height / d to at most `limit`, and updates width and height. With d = 1
    // it returns a copy. A side shorter than d keeps one texel whose block is
    // clamped to the image, and pixels past valueCount are never read; the
    // average is taken over the texels actually read.
    static std::vector<float> Downsample(const float* pixels, std::size_t valueCount, std::int32_t& width,
                                         std::int32_t& height, std::int32_t limit);

    // Finds up to five dominant lights of a latitude-longitude image of
    // width x height RGBA floats, removes them from a copy of the image and
    // projects that residual onto irradiance coefficients. An empty image, or
    // fewer than width x height x 4 values, gives the empty result.
    static DomeAnalysis ExtractDominantLight(const std::vector<float>& pixels, std::int32_t width,
                                             std::int32_t height);

    // One loaded dome: its GPU images, the views and sets of its dispatches,
    // and the analysis that frame data copies. Held by shared pointer by the
    // renderer's map, target sets and recordings.
    struct Environment {
        std::shared_ptr<vyncore::Context> context;
        std::shared_ptr<vyncore::Texture> domeImage;
        std::shared_ptr<vyncore::Texture> backgroundCube;
        std::shared_ptr<vyncore::Texture> residualImage;
        std::shared_ptr<vyncore::Texture> residualCube;
        std::shared_ptr<vyncore::Texture> worldProbe;
        // Staging of domeImage (first) and residualImage, copied by Record.
        std::vector<std::shared_ptr<vyncore::Buffer>> pendingUploads;
        std::vector<VkImageView> mipViews;
        std::vector<std::pair<std::shared_ptr<vyncore::Pipeline>, VkDescriptorSet>> sets;
        std::vector<std::shared_ptr<void>> keepAlive; // the pass's pipelines and samplers
        std::vector<DominantLight> lights;
        float threshold = 0.0f;
        std::array<float, 27> irradiance{};
        std::vector<float> residual; // emptied once staged
        std::int32_t width = 0;
        std::int32_t height = 0;
        bool recorded = false;

        Environment() = default;
        Environment(const Environment&) = delete;
        Environment& operator=(const Environment&) = delete;
        ~Environment();
    };

    // Push block of both compute entries.
    struct Constants {
        std::uint32_t size = 0;
        float roughness = 0.0f;
        float sourceSize = 0.0f;
        std::uint32_t zero = 0;
    };
    static_assert(sizeof(Constants) == 16);

    static constexpr std::uint32_t kResidualCubeSize = 256;
    static constexpr std::uint32_t kResidualCubeLevels = 9;
    static constexpr std::uint32_t kWorldProbeSize = 128;
    static constexpr std::uint32_t kWorldProbeLevels = 6;

    // Builds both pipelines from "/environment.slang" and the two samplers;
    // failures propagate.
    EnvironmentPass(std::shared_ptr<vyncore::Context> context, const std::string& shaderDirectory);

    // The compute pipeline "Environment " + entry, with its 16-byte push block checked.
    static std::shared_ptr<vyncore::Pipeline> CreateComputePipeline(vyncore::Context& context,
                                                                    const std::string& path, const std::string& entry);

    // Analyses the dome and stages its images; records no command. An image
    // without usable texels becomes the white 1 x 1 dome.
    std::shared_ptr<Environment> LoadEnvironment(const DecodedImage& image) const;

    // Records the environment's pending GPU work once; the spent staging
    // buffers move into keepAlive, which the caller holds until the frame
    // completes. Throws when a view cannot be made.
    void Record(VkCommandBuffer commandBuffer, Environment& environment,
                std::vector<std::shared_ptr<vyncore::Buffer>>& keepAlive) const;

    // Face size of the background cube of a dome `domeWidth` wide.
    static std::uint32_t BackgroundCubeSize(std::int32_t domeWidth);
    // The sRGB decoding of one 8-bit colour channel.
    static float DecodeSrgb(std::uint8_t value);

    const std::shared_ptr<vyncore::Sampler>& CubeSampler() const { return _cubeSampler; }

private:
    std::shared_ptr<vyncore::Texture> _UploadDome(Environment& environment, const void* data, std::size_t byteSize,
                                                  VkFormat format, std::uint32_t width, std::uint32_t height,
                                                  const std::string& name) const;
    VkDescriptorSet _AllocateSet(Environment& environment, const std::shared_ptr<vyncore::Pipeline>& pipeline) const;
    VkImageView _CubeMipView(Environment& environment, const vyncore::Texture& cube, std::uint32_t level) const;
    void _Dispatch(VkCommandBuffer commandBuffer, Environment& environment, vyncore::Texture& source,
                   vyncore::Texture& cube) const;

    std::shared_ptr<vyncore::Context> _context;
    std::shared_ptr<vyncore::Pipeline> _equirectToCube;
    std::shared_ptr<vyncore::Pipeline> _prefilterGGX;
    std::shared_ptr<vyncore::Sampler> _latlongSampler;
    std::shared_ptr<vyncore::Sampler> _cubeSampler;
};

} // namespace vynengine
