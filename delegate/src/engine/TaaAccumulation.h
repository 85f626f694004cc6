#pragma once
// Temporal accumulation: the key that says whether this frame sees the same
// image as the last, the sample counter, the convergence rule, the jitter
// and the history ping-pong.
//
// Frame recording (rendering thread) computes a TaaFrame with PlanTaaFrame
// before recording anything that depends on it, and applies it to the
// engine's TaaAccumulation with CommitTaaFrame only after the whole frame
// was recorded, so a frame that throws leaves the accumulation as it was.

#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vyncore {
class Context;
class Texture;
} // namespace vyncore

namespace vynengine {

struct FrameRequest;

inline constexpr uint32_t kTaaConvergedSamples = 64;

// Everything besides the request that changes the image. The versions of
// the last full sync do not move on transform, pose or light steps, so the
// engine's scene generation, pose version and synced light version are part
// of the key: a moved prim, a new pose or a changed light restarts.
struct TaaSceneState {
    uint64_t curvesVersion = 0;
    uint64_t meshesVersion = 0;
    uint64_t materialsVersion = 0;
    uint64_t subsetsVersion = 0;
    uint64_t lightsVersion = 0;
    uint64_t transformsVersion = 0;
    uint64_t sceneGeneration = 0;
    uint64_t poseVersion = 0;
    uint64_t syncedLightsVersion = 0;
    double textureLoads = 0.0;
    uint64_t appliedShaderCompiles = 0;
    uint64_t rayTracingPipelineGeneration = 0;
    bool operator==(const TaaSceneState&) const = default;
};

struct TaaKey {
    glm::mat4 view{0.0f};
    glm::mat4 projection{0.0f};
    glm::mat4 previousView{0.0f};
    bool hasPreviousView = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string cameraPath;
    std::string primaryLight;
    glm::vec4 clearColor{0.0f};
    float clearDepth = 0.0f;
    bool hasHostClearDepth = false;
    float hostClearDepth = 0.0f; // 0 unless hasHostClearDepth
    bool enableCulling = false;
    bool enableSSAO = false;
    bool enableIndirectLight = false;
    int32_t shadowMode = 0; // as requested, before any fallback
    bool enableCameraLight = false;
    bool enableTAA = false;
    bool domeBackground = false;
    bool encodeSrgb = false;
    float metersPerUnit = 0.0f;
    float ssaoDistance = 0.0f;
    std::set<std::string> meshPaths;
    std::set<std::string> curvePaths;
    int32_t cullStyle = 0;
    glm::vec4 selectionColor{0.0f};
    // Surface look, clip planes and boxes as numbers (LookWords).
    std::vector<float> look;
    TaaSceneState scene;
};

TaaKey MakeTaaKey(const FrameRequest& request, const TaaSceneState& scene);

// Float items compare exactly, so a NaN never matches and restarts every frame.
bool SameTaaKey(const TaaKey& a, const TaaKey& b);

// The two history images, made for one output extent.
struct TaaHistory {
    std::shared_ptr<vyncore::Texture> images[2];
    uint32_t width = 0;
    uint32_t height = 0;
};

// Two empty R16G16B16A16_SFLOAT histories (sampled, colour attachment) for
// one output extent; the core's allocation errors pass through.
std::shared_ptr<TaaHistory> CreateTaaHistory(vyncore::Context& context, uint32_t width, uint32_t height);

// Engine state kept across frames.
struct TaaAccumulation {
    std::shared_ptr<TaaHistory> history;
    uint32_t writeIndex = 0;       // the image the next resolve writes
    bool historyValid = false;     // history holds the previous frame's resolve
    std::string historyCameraPath;
    uint32_t samples = 0;          // at most kTaaConvergedSamples + 1
    TaaKey key;
};

// One frame's decision; nothing of the engine changes until it is committed.
struct TaaFrame {
    bool enabled = false;
    bool reuse = false;
    bool keyMatched = false;
    bool converged = false;
    uint32_t samples = 0;
    glm::vec2 jitter{0.0f};  // clip units
    float taaFrame = 0.0f;   // frame data value
    float blendWeight = 0.0f;
    bool resolves = false;   // the resolve draws this frame
    // Image the display shows (the resolve target, or the last resolve when
    // converged); meaningful only when enabled.
    uint32_t displayIndex = 0;
    TaaKey key;
};

// The Halton values in bases 2 and 3 of (index mod period) + 1, minus 0.5.
glm::vec2 TaaHalton(uint32_t index, uint32_t period);

// `accumulation.history` must already fit the extent when TAA is on.
TaaFrame PlanTaaFrame(const TaaAccumulation& accumulation, const FrameRequest& request,
                      const TaaSceneState& scene, uint32_t frameCounter);

void CommitTaaFrame(TaaAccumulation& accumulation, TaaFrame frame, const FrameRequest& request);

} // namespace vynengine
