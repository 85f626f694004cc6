#pragma once

// Plain values the viewport feed reads from a stage, one record per prim of
// a kind it sends (ImagingReads.h). Values are as Usd computes them at the
// read's time: world transforms from the read's XformCache, inherited
// visibility and purpose, flattened primvars, the bound material. Arrays
// share OpenUSD's buffers.

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/matrix4f.h>
#include <pxr/gf/range3d.h>
#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec2i.h>
#include <pxr/gf/vec3f.h>
#include <pxr/sdf/assetPath.h>
#include <pxr/sdf/path.h>
#include <pxr/tf/token.h>
#include <pxr/vt/array.h>
#include <pxr/vt/dictionary.h>
#include <pxr/vt/types.h>
#include <pxr/vt/value.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tavik::usd::imaging {

// The kinds the feed sends; the Python helper uses the same numbers.
enum class PrimKind : int {
    Other = 0,
    Mesh,
    Subset,
    BasisCurves,
    PointInstancer,
    Camera,
    Light,
    Material,
    RenderSettings,
    DrawMode, // a model drawn as its draw mode's stand-in; nothing below it is listed
};
inline constexpr int kPrimKindCount = 10;

// Paths and kinds of a traversal, in depth-first order.
struct PrimListing {
    pxr::VtArray<pxr::SdfPath> paths;
    std::vector<PrimKind> kinds;
    // Whether the prim has UsdLux's light API, built in or applied (a mesh
    // light is a Mesh that is also a light).
    std::vector<bool> lights;
};

// What every imageable read carries.
struct ImageableRead {
    pxr::SdfPath path;
    pxr::GfMatrix4d transform{1.0}; // object to world
    bool visible = true;            // inherited visibility
    pxr::TfToken purpose;           // computed (inherited) purpose
    // Properties whose values may change with time; "xformOpOrder" also
    // when an ancestor's transform may, "skel:skeleton" for skinned meshes.
    std::vector<pxr::TfToken> varying;
};

struct PrimvarRead {
    pxr::TfToken name;
    pxr::VtValue value;             // flattened, as the declared type
    pxr::TfToken interpolation;
};

// A mesh bound to a skeleton (UsdSkel's skinning query): influences as
// (joint, weight) pairs in the mesh's joint order, skinning transforms in
// that order too.
struct SkinningRead {
    pxr::VtVec2fArray influences;
    int numInfluencesPerComponent = 0;
    bool hasConstantInfluences = false;
    pxr::GfMatrix4f geomBindTransform{1.0f};
    pxr::VtMatrix4fArray skinningTransforms;
    pxr::GfMatrix4d skeletonToWorld{1.0};
    pxr::SdfPath skeletonPath;
    // Blend shapes: per point a [begin, end) range into the offsets, each
    // offset's w its sub-shape; one weight per sub-shape at the read's time.
    pxr::VtVec4fArray blendShapeOffsets;
    pxr::VtVec2iArray blendShapeRanges;
    pxr::VtFloatArray blendShapeWeights;
};

struct MeshRead : ImageableRead {
    pxr::VtIntArray faceVertexCounts;
    pxr::VtIntArray faceVertexIndices;
    pxr::TfToken orientation;
    bool doubleSided = false;
    std::vector<PrimvarRead> primvars; // "points" first; "normals" from the attribute when no primvar has them
    pxr::SdfPath materialPath;         // ComputeBoundMaterial, all purposes; empty: none
    std::optional<SkinningRead> skinning;
    pxr::TfToken subdivisionScheme;    // as authored, else the fallback "catmullClark"
    pxr::VtIntArray holeIndices;
    pxr::VtIntArray creaseIndices;
    pxr::VtIntArray creaseLengths;
    pxr::VtFloatArray creaseSharpnesses;
    pxr::VtIntArray cornerIndices;
    pxr::VtFloatArray cornerSharpnesses;
};

struct SubsetRead {
    pxr::SdfPath path;
    pxr::TfToken elementType;
    pxr::TfToken familyName;
    pxr::VtIntArray indices;
    pxr::SdfPath materialPath;
    std::vector<pxr::TfToken> varying;
};

struct CurvesRead : ImageableRead {
    pxr::VtIntArray curveVertexCounts;
    pxr::TfToken type;
    pxr::TfToken basis;
    pxr::TfToken wrap;
    std::vector<PrimvarRead> primvars; // "points" first, "widths" from the attribute
};

struct InstancerRead : ImageableRead {
    pxr::VtArray<pxr::SdfPath> prototypes;
    pxr::VtIntArray protoIndices;
    pxr::VtVec3fArray positions;
    pxr::VtVec4fArray orientations;    // (real, i, j, k)
    pxr::VtVec3fArray scales;
    pxr::VtBoolArray mask;             // ComputeMaskAtTime; empty: all shown
};

struct CameraRead : ImageableRead {
    pxr::TfToken projection;
    float horizontalAperture = 20.955f;
    float verticalAperture = 15.2908f;
    float focalLength = 50.0f;
    pxr::GfVec2f clippingRange{0.1f, 1000000.0f};
};

struct LightRead : ImageableRead {
    pxr::TfToken type;                 // the schema's name in lower camel case: "sphereLight", "domeLight", ...
    pxr::VtDictionary parameters;      // every "inputs:" attribute (schema fallbacks included) without the prefix
};

// A model that applies its draw mode (a component, or model:applyDrawMode
// true) and whose computed draw mode is "origin", "bounds" or "cards".
struct DrawModeRead : ImageableRead {
    pxr::TfToken mode;
    pxr::GfVec3f color{0.18f, 0.18f, 0.18f}; // model:drawModeColor
    pxr::TfToken cardGeometry;               // "cross", "box" or "fromTexture"
    // Model space (the model's own transform left out): purposes default,
    // proxy and render at the earliest time, extentsHint where authored.
    pxr::GfRange3d extent;
    struct Card {
        pxr::SdfAssetPath texture;           // empty: none assigned
        // The texture's "worldtoscreen" matrix (OpenEXR's worldToNDC);
        // read for "fromTexture" only, none when the file has none.
        std::optional<pxr::GfMatrix4d> worldToScreen;
    };
    std::array<Card, 6> cards;               // XPos, YPos, ZPos, XNeg, YNeg, ZNeg
};

// One shader of a material network; node graphs are looked through.
struct NetworkNodeRead {
    pxr::SdfPath path;
    pxr::TfToken shaderId;
    struct Parameter {
        pxr::TfToken name;
        pxr::VtValue value;
        pxr::TfToken typeName;         // USD type name ("color3f", "asset", ...)
        pxr::TfToken colorSpace;       // empty: none authored
    };
    std::vector<Parameter> parameters;
    struct Connection {
        pxr::TfToken input;
        pxr::SdfPath upstream;
        pxr::TfToken upstreamOutput;
    };
    std::vector<Connection> connections;
};

struct MaterialRead {
    pxr::SdfPath path;
    std::vector<NetworkNodeRead> nodes;
    struct Terminal {
        pxr::TfToken name;             // "surface", "displacement", "volume"
        pxr::SdfPath node;
        pxr::TfToken output;
    };
    std::vector<Terminal> terminals;   // empty: the material has no network
    std::vector<pxr::TfToken> varying; // "outputs:surface" when a shader value may change with time
};

// One render product of a settings prim; what the product does not author
// comes from the settings prim.
struct RenderProductRead {
    struct Var {
        std::string name;              // its sourceName, or its path when that is empty
        pxr::VtDictionary settings;    // authored namespaced attributes
    };
    pxr::GfVec2i resolution{0, 0};     // 0 x 0: neither authors one
    pxr::SdfPath cameraPath;
    pxr::VtDictionary settings;        // authored namespaced attributes
    std::vector<Var> vars;             // the ordered vars that are render vars
};

struct RenderSettingsRead {
    pxr::SdfPath path;
    pxr::VtDictionary settings;        // authored namespaced attributes ("tavik:enableSSAO", ...)
    // The products that are render products, in order, each with what it
    // leaves unauthored taken from the settings prim. The prim's own
    // resolution and camera count only through them.
    std::vector<RenderProductRead> products;
};

} // namespace tavik::usd::imaging
