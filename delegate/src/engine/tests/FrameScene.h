#pragma once
// The frame tests' scene on the software device: a box on a plane, a sphere
// and a distant light seen by a 64 x 64 camera, one engine made with the
// real engine shaders, the four outputs, and read-back of a recorded frame.
// Shared by the frame, ray-tracing and material frame tests.

#include "EngineFixture.h"
#include "vynengine/Renderer.h"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vyncore {
class Texture;
} // namespace vyncore

namespace vynengine::testing {

inline constexpr uint32_t kFrameSize = 64;

// Ids of the scene's meshes (primId; instanceId is ten times it).
inline constexpr int32_t kBoxPrim = 1;
inline constexpr int32_t kPlanePrim = 2;
inline constexpr int32_t kSpherePrim = 3;
inline constexpr int32_t kClearPrim = -1;
inline constexpr int32_t kClearInstance = -7;

// Triangle meshes with per-point normals.
std::shared_ptr<SceneGeometry> MakeBox(const glm::vec3& center, float halfSize);
std::shared_ptr<SceneGeometry> MakePlane(float y, float halfSize);
// A cube of eight shared points whose normals point out through its
// corners, as smooth point normals made for a mesh without authored ones.
std::shared_ptr<SceneGeometry> MakeSmoothCube(const glm::vec3& center, float halfSize);
std::shared_ptr<SceneGeometry> MakeSphere(const glm::vec3& center, float radius, int rings, int segments);

// The scene: "/box" on "/plane", "/sphere" beside it, the distant light
// "/sun" shining along SunDirection() (down and to +X, so the box's shadow
// falls on the plane beside it).
Scene MakeFrameScene();
glm::vec3 SunDirection();
// Light-to-world of a distant light shining along `direction`.
glm::mat4 LightTowards(const glm::vec3& direction);

// Adds "/strip" (prim 5, instance 50): two segments at z 1.5 whose right
// half follows joint 1, which `lift` raises (a new pose, posesVersion moved).
void AddSkinnedStrip(Scene& scene, float lift);
// A pose-only change of the strip.
void LiftSkinnedStrip(Scene& scene, float lift);

// One frame's outputs read back, row-major, row 0 at the top.
struct FrameImages {
    std::vector<uint8_t> color; // RGBA8
    std::vector<float> depth;
    std::vector<int32_t> primIds;
    std::vector<int32_t> instanceIds;

    glm::vec4 Color(uint32_t x, uint32_t y) const; // 0 to 255
    int32_t Prim(uint32_t x, uint32_t y) const { return primIds.at(y * kFrameSize + x); }
    float Depth(uint32_t x, uint32_t y) const { return depth.at(y * kFrameSize + x); }
};

// The engine with the real shaders, its outputs and the scene above.
class FrameSceneFixture {
public:
    // `adjust` may change the create info before the engine is made.
    explicit FrameSceneFixture(const std::function<void(RendererCreateInfo&)>& adjust = {});
    ~FrameSceneFixture();

    // Camera at (0, 3, 5) looking at (0, 0.3, 0), reversed depth, host
    // depth convention (clear 1), sRGB-encoded colour, every mesh drawn.
    FrameRequest Request() const;
    // Records one frame into a fresh command buffer, submits and waits,
    // then reads every output back.
    FrameImages Render(const FrameRequest& request, uint32_t frameIndex = 0);
    // Records and submits without reading back (TAA runs).
    void RenderOnly(const FrameRequest& request, uint32_t frameIndex = 0);
    // The pixel a world point lands on with the request's camera.
    glm::ivec2 PixelOf(const FrameRequest& request, const glm::vec3& world) const;

    TemporaryFolder shaders;
    std::unique_ptr<Renderer> renderer;
    Scene scene;
    ImageProvider provider;
    std::shared_ptr<vyncore::Texture> color, depth, primIds, instanceIds;
};

// Mean and largest per-channel difference of two RGBA8 images of one size.
struct ImageDifference {
    double mean = 0.0;
    int largest = 0;
};
ImageDifference CompareImages(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

} // namespace vynengine::testing
