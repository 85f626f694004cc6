#pragma once
// G-buffer frames of generated materials on the software device: an engine
// with the MaterialX-backed material system over a copy of the build's
// shader folder, squares facing the camera, and a compute probe that copies
// G-buffer targets out (they have no transfer usage). Shared by the
// engine's material frame tests and the Hydra layer's test of converted
// networks; test thread only.

#include "EngineFixture.h"
#include "MaterialSource.h"
#include "vynengine/Renderer.h"

#include <gtest/gtest.h>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vyncore {
class Pipeline;
class Sampler;
class Texture;
} // namespace vyncore

namespace vynengine::testing {

inline constexpr uint32_t kSize = 64;
inline constexpr int32_t kClearPrimId = -1;
// Half floats and interpolation; far below the distance between the colours
// the tests tell apart.
inline constexpr float kTolerance = 0.02f;

// Pixels of a square of half width 1 at the origin, seen from z = 3 with a
// 60 degree field: texture coordinate u = 0.243 and u = 0.757 on the middle
// row, just outside the centres of a two-texel image's texels, so that
// filtering reads one texel only.
inline constexpr uint32_t kLeftX = 22;
inline constexpr uint32_t kRightX = 41;
inline constexpr uint32_t kMiddleY = 32;

// A square of half width 1 centred at (cx, 0, 0), facing +z, with texture
// coordinates 0 to 1.
std::shared_ptr<SceneGeometry> Square(float cx);

std::shared_ptr<const material::MaterialSource> Source(MaterialX::DocumentPtr document, const std::string& element = "");

// An engine with the MaterialX-backed material system over the build's
// shader folder.
std::unique_ptr<Renderer> MakeMaterialRenderer(const TemporaryFolder& shaders, const TemporaryFolder& spirv,
                                               uint64_t generationThreads);

// Binds `mesh` to a material "<mesh>_material" of `source` whose fallback
// constants are `fallback`, opaque, roughness 0.5.
void BindMaterial(Scene& scene, const std::string& mesh, const std::shared_ptr<const material::MaterialSource>& source,
                  const glm::vec3& fallback);

// Syncs until generation and compilation have finished and are applied.
void SyncUntilCompiled(Renderer& renderer, const Scene& scene, const ImageProvider& provider);

struct Frame {
    std::vector<glm::vec4> baseColor; // rgb base colour, a metallic
    std::vector<int32_t> primIds;

    glm::vec4 BaseAt(uint32_t x, uint32_t y) const { return baseColor.at(y * kSize + x); }
    int32_t PrimAt(uint32_t x, uint32_t y) const { return primIds.at(y * kSize + x); }
};

// The frame's base colour as "<name>.png" in the test's temporary folder.
void SaveBaseColour(const Frame& frame, const std::string& name);

// Each component within kTolerance.
::testing::AssertionResult Near(glm::vec3 actual, glm::vec3 expected);

struct MaterialFrameTest : ::testing::Test {
    TemporaryFolder shaders;
    TemporaryFolder spirv;
    Scene scene;
    // Every texture decodes as two texels, red then blue; float images read
    // red, so an opacity map is 1 on the left and 0 on the right.
    ImageProvider provider;
    std::unique_ptr<Renderer> renderer;
    std::shared_ptr<vyncore::Texture> color, depth, primIds, instanceIds;
    std::shared_ptr<vyncore::Pipeline> probe;
    std::shared_ptr<vyncore::Sampler> nearest;
    const glm::vec3 fallback{0.1f, 0.9f, 0.3f};

    MaterialFrameTest();

    void Make(uint64_t generationThreads);
    // A square at `cx` bound to `source` with the fixture's fallback.
    void AddSquare(const std::string& path, float cx, const std::shared_ptr<const material::MaterialSource>& source,
                   int32_t primId);
    void SyncUntilCompiled();
    // Every mesh of the scene seen from z = 3, reversed depth.
    FrameRequest Request() const;
    // Records one frame in `look` and reads back G-buffer 0 and the prim ids.
    Frame Render(const SurfaceLook& look = {});
    std::vector<glm::vec4> ReadTarget(const vyncore::Texture& target);
};

} // namespace vynengine::testing
