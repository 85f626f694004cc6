#pragma once
// The plain value records that the delegate's prims hand to HdTavikSession
// (Session.h), one per prim, and that every scene snapshot copies. Heavy
// payloads sit behind shared pointers (ScenePayloads.h), so a copy shares
// them; a new payload always replaces the pointer as a whole.
//
// Matrices: a GfMatrix4d becomes a glm::mat4 element by element in storage
// order (HdTavikToFloatMatrix), so row i of the scene description's matrix is
// column i of the glm matrix, and `transform * p` in glm is `p * matrix` there.

#include "ScenePayloads.h"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/vec2i.h>
#include <pxr/tf/token.h>
#include <pxr/vt/array.h>
#include <pxr/vt/dictionary.h>
#include <pxr/sdf/path.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pxr {

// Point instancers around an instance copy with its instance number in
// each, outermost first.
using HdTavikInstancerContext = std::vector<std::pair<SdfPath, int32_t>>;

// One mesh; filled by the mesh sync, stamped by HdTavikSession::UpsertMesh.
struct HdTavikMeshData {
    std::shared_ptr<const HdTavikSceneGeometry> geometry;
    std::shared_ptr<HdTavikSkinData> skin;          // null unless GPU-skinned
    std::shared_ptr<const HdTavikScenePose> pose;   // current skinning pose
    uint64_t version = 0;                           // scene version of the upsert (or of the expansion)
    SdfPath materialPath;                           // all-purpose binding
    glm::mat4 transform{1.0f};                      // object to world
    glm::vec3 displayColor{0.72f, 0.74f, 0.78f};
    SdfPath primPath;                               // the key it is stored under
    SdfPath instancerPath;                          // set in instance entries only
    VtArray<SdfPath> instancedBy;                   // non-empty: a prototype, not drawn by itself
    TfToken purpose;
    bool doubleSided = false;
    bool visible = true;
    bool selected = false;
    int32_t primId = -1;
    int32_t instanceId = -1;                        // set in instance entries only
    // Instance entries only: the copy's number in its instancer, and the
    // instancers around that one (null: none, the instancer is outermost).
    int32_t instanceNumber = -1;
    std::shared_ptr<const HdTavikInstancerContext> outerInstancers;
};

// One basis-curves prim.
struct HdTavikCurveData {
    std::shared_ptr<const HdTavikSceneCurveGeometry> geometry;
    glm::mat4 transform{1.0f};
    TfToken purpose;
    float width = 1.0f;                             // first authored width
    bool visible = true;
};

// One camera, values as the camera schema gives them (no unit conversion).
struct HdTavikCameraData {
    glm::mat4 transform{1.0f};                      // camera to world
    TfToken projection;                             // "perspective" or "orthographic"
    float horizontalAperture = 20.955f;
    float verticalAperture = 15.2908f;
    float focalLength = 50.0f;
    glm::vec2 clippingRange{0.1f, 1000000.0f};      // near, far
};

// One instancer; the session expands it into mesh entries per snapshot.
struct HdTavikInstancerData {
    VtArray<SdfPath> instancedBy;                   // instancers that instance this one
    bool visible = true;                            // invisible: no instances
    std::vector<SdfPath> prototypes;                // prototype roots; index = position
    std::vector<std::vector<int32_t>> instanceIndices; // instance numbers per prototype index
    std::vector<glm::mat4> instanceTransforms;      // per instance number, relative to the instancer
    VtArray<bool> mask;                             // false hides; numbers past the end stay visible
    glm::mat4 transform{1.0f};                      // the instancer's own world transform
};

// One geometry subset; its mesh is the parent of the path it is stored under.
struct HdTavikSubsetData {
    SdfPath materialPath;                           // empty: none, or not a face set
    std::shared_ptr<const std::vector<int32_t>> indices; // face indices; null unless a face set
    uint64_t version = 0;                           // stamped by the session
};

// One material: fallback constants plus the MaterialX document to generate.
struct HdTavikMaterialData {
    uint64_t version = 0;                           // stamped by the session
    glm::vec3 baseColor{0.18f, 0.18f, 0.18f};
    glm::vec3 emissive{0.0f, 0.0f, 0.0f};
    float roughness = 0.5f;
    float metallic = 0.0f;
    float opacity = 1.0f;
    float opacityThreshold = 0.0f;
    std::shared_ptr<vynengine::material::MaterialSource> source; // null when none was built
    bool hasSurface = false;
};

// One light: colour temperature and size factor already applied
// (LightRecord.h).
struct HdTavikLightData {
    TfToken type;                                   // sphereLight, diskLight, rectLight, distantLight, domeLight
    glm::mat4 transform{1.0f};
    glm::vec3 color{1.0f, 1.0f, 1.0f};              // linear
    float intensity = 1.0f;
    float exposure = 0.0f;                          // stops, not applied
    float coneAngle = 180.0f;                       // degrees
    float coneSoftness = 0.0f;
    float size = 0.0f;                              // radius, half diagonal or angular diameter
    std::string texturePath;                        // dome only; empty: uniform dome
    bool visible = true;
    bool castsShadow = true;                        // inputs:shadow:enable
    bool cameraLight = false;                       // tavik:cameraLight, the host's light at the camera
};

// One render-settings prim. The session reads only `active`; everything else
// travels to the renderer through the snapshot.
struct HdTavikRenderSettingsData {
    GfVec2i resolution{0, 0};                       // of a render product; stored only when both are positive
    SdfPath cameraPath;                             // of a render product; empty: none
    bool active = false;
    VtDictionary namespacedSettings;                // "tavik:" settings and others, as authored
};

// Scene-description matrix to record matrix, element by element in storage
// order (see the note at the top of this file).
inline glm::mat4 HdTavikToFloatMatrix(GfMatrix4d const& m)
{
    glm::mat4 out(1.0f);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            out[row][col] = static_cast<float>(m[row][col]);
        }
    }
    return out;
}

} // namespace pxr
