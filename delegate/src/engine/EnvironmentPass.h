#pragma once
// vynengine::EnvironmentPass: the dome-light environment. This header holds
// its CPU side: the analysis every dome image goes through once when it is
// loaded (dominant lights, residual image, irradiance coefficients) and the
// box reduction applied before upload and analysis. Both are pure,
// single-threaded functions with no GPU access, called on the rendering
// thread by the environment loading.
//
// TODO(engine): the GPU side of the pass (cube maps, probe, frame binding)
// arrives with frame recording.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vynengine {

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
};

} // namespace vynengine
