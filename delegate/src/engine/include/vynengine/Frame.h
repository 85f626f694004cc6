#pragma once
// What one recorded frame draws (FrameRequest), what Record hands back
// (RecordResult) and one CPU pick hit (PickHit). Built by the delegate's
// engine adapter once per frame; only the Vulkan handles of the caller's own
// output images appear here.

#include <vulkan/vulkan_core.h>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vynengine {

// One output image of a frame, owned by the caller.
struct FrameOutput {
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    uint32_t format = 0; // VkFormat
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t layout = 0; // VkImageLayout the image is in on entry
};
static_assert(sizeof(FrameOutput) == 32, "FrameOutput is a 32-byte record");

// Which faces of a surface are dropped, numbered as Hydra's cull styles.
enum class CullStyle : int32_t {
    NoOpinion = 0,             // draws both faces
    Nothing = 1,
    Back = 2,
    Front = 3,
    BackUnlessDoubleSided = 4, // back faces of meshes that are not doubleSided
};

// The faces a mesh of that doubleSided flag loses under `style`: 0 none,
// 1 back, 2 front (the engine's cull word for draws and picks).
int32_t CulledFaces(CullStyle style, bool doubleSided);

// What the surfaces' triangles become in the G-buffer. Points, wire and the
// wire of WireOnSurface shade with the materials' fallback constants; the
// wire of WireOnSurface needs the device's fillModeNonSolid (without it only
// the surface is drawn, Wire draws filled).
enum class SurfaceStyle : int32_t {
    Surface = 0,
    Points = 1,        // every vertex as a point
    Wire = 2,          // triangle edges only
    WireOnSurface = 3, // the surface, its edges drawn over it
};

// How surfaces look in one frame.
struct SurfaceLook {
    SurfaceStyle style = SurfaceStyle::Surface;
    bool flatGeneratedNormals = false; // meshes without authored normals shaded per face
    bool lighting = true;              // false: every surface shows its base colour
    glm::vec4 overrideColor{0.0f};     // rgb mixed over every base colour by a
    glm::vec4 wireframeColor{0.0f};    // rgb mixed over the wire's colour by a (a > 0 also unlit)
    float alphaThreshold = 0.5f;       // fragments of lower opacity are discarded
};

// A box drawn with dashed lines: `min`/`max` in the space `transform` maps to world.
struct FrameBox {
    glm::mat4 transform{1.0f};
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

// The most clip planes a frame applies; further ones are ignored.
constexpr size_t kMaxClipPlanes = 8;

struct FrameRequest {
    bool enableCulling = true;
    bool enableSSAO = false;
    bool enableIndirectLight = false;
    int32_t shadowMode = 1; // 0 off, 1 PCF, 2 PCSS, 3 ray traced
    bool enableCameraLight = true; // a light at the camera when the scene has none usable
    bool enableTAA = false;
    bool domeBackground = false;
    bool encodeSrgb = false;
    float metersPerUnit = 1.0f; // finite and positive
    float ssaoDistance = 0.5f;  // metres; finite and positive
    std::array<FrameOutput, 4> outputs{}; // colour, depth, primId, instanceId
    glm::mat4 view{1.0f};         // worldToView
    glm::mat4 projection{1.0f};   // viewToClip, reversed depth, Vulkan's downward Y
    glm::mat4 previousView{1.0f}; // used instead of the remembered one when hasPreviousView
    bool hasPreviousView = false;
    std::string cameraPath;       // history is reused only while it stays the same
    std::string primaryLight;     // light listed first; empty for none
    glm::vec3 cameraPosition{0.0f}; // world space
    glm::vec4 clearColor{0.0f};
    glm::vec4 selectionColor{1.0f, 1.0f, 0.0f, 1.0f}; // outline of selected meshes, linear, blended by alpha
    float clearDepth = 0.0f;      // engine convention (far = 0)
    float hostClearDepth = 1.0f;  // host convention (far = 1)
    bool hasHostClearDepth = false;
    int32_t clearPrimId = -1;
    int32_t clearInstanceId = -1;
    std::set<std::string> meshPaths;  // only these meshes are drawn, traced and selectable
    std::set<std::string> curvePaths; // curves to draw, in set order
    // Both faces unless asked: the engine's own scenes are not all closed.
    CullStyle cullStyle = CullStyle::Nothing;
    SurfaceLook look;
    // View space (a, b, c, d): what lies where a x + b y + c z + d < 0 is
    // cut away: not drawn, casting no shadow and not picked.
    std::vector<glm::vec4> clipPlanes;
    // Pixels rendered: min x, min y, max x, max y of the outputs (inclusive,
    // y down). The rest of every output keeps its clear value. An empty
    // window (max < min) renders the whole frame.
    glm::ivec4 dataWindow{0, 0, -1, -1};
    // Boxes drawn over the scene, depth-tested, in `boxColor` with dashes
    // and gaps of `boxDashSize` pixels each (0 or less: solid).
    std::vector<FrameBox> boxes;
    glm::vec4 boxColor{1.0f, 0.0f, 0.0f, 1.0f};
    float boxDashSize = 3.0f;
};

struct RecordResult {
    std::array<uint32_t, 4> outputLayouts{}; // VkImageLayout each output is left in
    // Owns every transient object the recorded commands use; the caller keeps
    // it until the command buffer has finished executing.
    std::shared_ptr<const void> keepAlive;
};

struct PickHit {
    std::string path; // the mesh's key in the scene
    int32_t instanceId = 0;
    int32_t primId = -1;
    uint32_t triangle = 0;      // index in the mesh's triangle list
    glm::vec3 position{0.0f};   // world space
    glm::vec3 normal{0.0f};     // world-space unit normal, not flipped toward the ray
    float distance = 0.0f;
};

} // namespace vynengine
