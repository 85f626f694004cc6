#pragma once
// The scene description handed to Renderer::Sync: plain values that the
// delegate's engine adapter builds from its Hydra records once per scene
// change. The engine never sees a Hydra or USD object.
//
// Big immutable data (geometry, curve geometry, poses, skins, material
// sources) travels as shared pointers to const and is compared by identity:
// whoever fills a Scene replaces such an object when its contents change,
// never modifies it. The seven version counters are opaque; the engine only
// compares each with the value of the previous Sync.

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct HdTavikSkinData; // SkinData.h

namespace vynengine {

namespace material {
// The MaterialX document of a material; the engine uses only its identity
// (the address) as a key and passes it to the material system.
class MaterialSource;
} // namespace material

// Triangle geometry of a mesh prototype. A corner is a position in
// `triangles`, three per triangle.
struct SceneGeometry {
    std::vector<glm::vec3> positions;     // per point
    std::vector<glm::vec3> normals;       // per point
    std::vector<glm::vec3> cornerNormals; // per corner; replaces the point normal where present
    std::vector<glm::vec4> tangents;      // per point (x, y, z, handedness w)
    std::vector<glm::vec4> cornerTangents;
    std::vector<glm::vec2> texcoords;     // per point, the set named "st"
    std::vector<uint32_t> triangles;      // point number of each corner
    std::vector<int32_t> triangleFaces;   // source face of each triangle (subsets)
    // Texture-coordinate sets per corner by primvar name; a set found here
    // wins over `texcoords`.
    std::map<std::string, std::vector<glm::vec2>> primvars;
    // The normals were made from the points (none authored): flat looks
    // shade such meshes per face.
    bool generatedNormals = false;
    // Colour sets (rgba) per corner by primvar name; a set of one value
    // colours every corner.
    std::map<std::string, std::vector<glm::vec4>> colors;
};

// Current skinning pose of a skinned mesh.
struct ScenePose {
    std::vector<glm::mat4> jointMatrices;     // column-major, one per joint
    std::vector<float> blendShapeWeights;
};

// One texture use of a material or a dome light.
struct SceneTextureBinding {
    std::string file;              // empty: a constant 1 x 1 texture
    std::string primvar = "st";    // texture-coordinate primvar
    // "clamp", "mirror", "black" (transparent black border) or "repeat";
    // any other text means "repeat".
    std::string wrapS = "repeat";
    std::string wrapT = "repeat";
    glm::vec4 scale{1.0f};
    glm::vec4 bias{0.0f};
    glm::vec4 fallback{1.0f};      // meaningful when hasFallback
    bool hasFallback = false;
    bool srgb = false;             // 8-bit data is uploaded as an sRGB format
    int32_t channel = -1;          // compared only by the slot normalisation
};

// One drawable mesh instance (instanced prototypes arrive expanded).
struct SceneMesh {
    std::shared_ptr<const SceneGeometry> geometry;
    std::shared_ptr<const HdTavikSkinData> skin; // null when not skinned
    std::shared_ptr<const ScenePose> pose;
    uint64_t version = 0;          // a change rebuilds the mesh's draw groups
    std::string materialPath;
    // Prim the entry was expanded from when it is an instance copy; subsets,
    // texture lookups and collection tests go by it when not empty.
    std::string sourcePath;
    glm::mat4 transform{1.0f};     // objectToWorld
    glm::vec3 displayColor{0.72f, 0.74f, 0.78f};
    bool visible = true;           // invisible meshes are neither drawn nor picked
    bool selected = false;
    bool doubleSided = false;      // exempt from FrameRequest's BackUnlessDoubleSided
    int32_t instanceId = 0;
    int32_t primId = -1;
};

// A geometry subset; it belongs to the mesh whose path is its parent path.
struct SceneSubset {
    std::string materialPath;                        // empty: ignored
    std::shared_ptr<const std::vector<int32_t>> faces; // null: ignored
    uint64_t version = 0;
};

struct SceneMaterial {
    uint64_t version = 0;
    glm::vec3 baseColor{0.18f, 0.18f, 0.18f};
    glm::vec3 emissive{0.0f};
    float roughness = 0.5f;
    float metallic = 0.0f;
    float opacity = 1.0f;
    float opacityThreshold = 0.0f;
    // Slots 0 to 5 of the constant-material path.
    std::array<SceneTextureBinding, 6> textures{};
    // Without a surface shader the mesh's displayColor replaces baseColor.
    bool hasSurface = false;
    // Document to generate a shader from; null: the material draws with its
    // constants. Generated instances are keyed by this object's identity.
    std::shared_ptr<const material::MaterialSource> source;
};

struct SceneLight {
    int32_t kind = 1; // 0 distant, 1 point (sphere, disk, rect, cylinder), 2 dome, 3 spot
    glm::mat4 transform{1.0f}; // lightToWorld; third column the axis, fourth the position
    glm::vec3 color{1.0f};     // colour temperature included
    glm::vec3 ambient{0.00719f, 0.00854f, 0.01341f};
    float intensity = 1.0f;    // area scaling included
    float exposure = 0.0f;     // radiance = color x intensity x 2^exposure
    float innerConeAngle = 0.5235990f; // radians
    float outerConeAngle = 1.2217300f; // radians
    float radius = 0.0f;       // distant lights: angular diameter in radians
    SceneTextureBinding texture; // dome image; empty file: uniform dome
    bool visible = true;
    bool castsShadow = true;     // false: no shadow map, never shadowed by it
    // A one-sided flat emitter (disk, rect): as a spot of at most 90 degrees
    // whose intensity also falls with the cosine off its axis.
    bool planarEmitter = false;
    // The host's light at the camera: it is the automatic camera light, so
    // it shines only while the request's enableCameraLight is set.
    bool cameraLight = false;
};

// Basis curves drawn as line segments.
struct SceneCurveGeometry {
    std::vector<glm::vec3> points;
    // One per point; empty means grey 0.8; any other count means colors[0]
    // for every point.
    std::vector<glm::vec3> colors;
    std::vector<int32_t> curveVertexCounts;
};

struct SceneCurve {
    std::shared_ptr<const SceneCurveGeometry> geometry;
    glm::mat4 transform{1.0f};
    bool visible = true;
};

// The whole scene of one Sync.
struct Scene {
    std::map<std::string, SceneMesh> meshes;
    std::map<std::string, SceneSubset> subsets;
    std::map<std::string, SceneMaterial> materials;
    std::map<std::string, SceneLight> lights;
    std::map<std::string, SceneCurve> curves; // only curves with geometry
    uint64_t curvesVersion = 0;
    uint64_t meshesVersion = 0;
    uint64_t materialsVersion = 0;
    uint64_t subsetsVersion = 0;
    uint64_t lightsVersion = 0;
    // Moves when only mesh transforms changed (updated in place).
    uint64_t transformsVersion = 0;
    // Moves when only skinning poses changed (updated in place).
    uint64_t posesVersion = 0;
};

// A decoded texture image as the image provider returns it.
struct DecodedImage {
    uint32_t width = 1;
    uint32_t height = 1;
    bool isFloat = false;          // pixels are 32-bit float RGBA
    // Bytes per pixel of 8-bit data: 4 (RGBA) or 1 (a single channel, kept
    // as one and sampled as (c, c, c, 1)).
    uint32_t channels = 4;
    std::vector<uint8_t> rgba8;    // `channels` bytes per pixel, red first
    // Mip levels held in rgba8, level 0 first and each next one half the
    // last (the engine makes them on its decode threads); 1: level 0 only.
    uint32_t storedLevels = 1;
    std::vector<float> rgba32f;    // 4 per pixel
    double readMs = 0.0;
    double convertMs = 0.0;
    // When set: width x height x `channels` bytes used instead of rgba8, so a
    // provider can hand over memory it already owns.
    std::shared_ptr<const uint8_t> externalPixels;
};

// How Sync reads texture files; passed to every Sync and used only during it.
struct ImageProvider {
    // Called from up to eight decode threads at once; must be thread-safe.
    // `slot` is the texture slot (0 to 5) the binding serves. A file that
    // cannot be read gives a 1 x 1 image, never an exception.
    std::function<DecodedImage(const SceneTextureBinding&, int slot)> decode;
    // Working bytes a decode of the file will need; called on Sync's thread.
    std::function<uint64_t(const std::string& file)> estimateBytes;
    uint64_t decodeThreads = 0;    // thread budget for decoding
    bool shareFileDecodes = false; // one decode may serve every binding of a file
};

} // namespace vynengine
