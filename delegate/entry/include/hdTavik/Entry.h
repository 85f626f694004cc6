#pragma once
// The public entry of libhdTavik: the only header the editor's viewport
// engine and the plug-in share.
//
// How the host uses it: OpenUSD's plug-in registry finds the type
// "HdTavikPlugin" in the plugInfo.json beside the library; the host loads the
// library with PlugPlugin::Load, looks up the exported function named by the
// plug-in's "tavikEntry" metadata (HDTAVIK_ENTRY_SYMBOL), calls it with the
// table version it was built against, and from then on calls only through
// the returned table. Nothing throws across the table: every error becomes an
// OpenUSD error or warning inside the plug-in and a false/null result.
//
// What crosses: OpenUSD's base value types, standard types, VkFormat and raw
// memory. Structures here are plain values filled by the host; the plug-in
// copies what it keeps before a call returns.
//
// Threads: one renderer is driven from one thread at a time (the host's
// render thread); different renderers are independent.

#include <pxr/gf/bbox3d.h>
#include <pxr/gf/matrix4d.h>
#include <pxr/gf/range2f.h>
#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec2i.h>
#include <pxr/gf/vec3d.h>
#include <pxr/gf/vec3f.h>
#include <pxr/gf/vec4d.h>
#include <pxr/gf/vec4f.h>
#include <pxr/gf/vec4i.h>
#include <pxr/tf/token.h>
#include <pxr/vt/array.h>
#include <pxr/vt/dictionary.h>
#include <pxr/vt/types.h>
#include <pxr/vt/value.h>
#include <pxr/sdf/path.h>

#include <vulkan/vulkan_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// Name of the exported function (also the plugInfo.json metadata value).
#define HDTAVIK_ENTRY_SYMBOL "HdTavikGetEntryTable"
// Bumped on every change of a structure or of the table below.
#define HDTAVIK_ENTRY_VERSION 10u

namespace pxr {

// ---- Dirty locators -----------------------------------------------------------
// What changed on a prim, as slash-separated names mirroring Hydra's
// data-source locators. A locator covers everything under it: "primvars"
// covers "primvars/points"; the empty locator covers the whole prim.
using HdTavikLocatorSet = std::vector<TfToken>;

namespace HdTavikLocators {
inline constexpr char Transform[] = "xform";
inline constexpr char Primvars[] = "primvars";         // all primvars; one is "primvars/<name>"
inline constexpr char Points[] = "primvars/points";
inline constexpr char Normals[] = "primvars/normals";
inline constexpr char DisplayColor[] = "primvars/displayColor";
inline constexpr char Topology[] = "mesh/topology";
inline constexpr char DoubleSided[] = "mesh/doubleSided";
inline constexpr char Visibility[] = "visibility";
inline constexpr char Purpose[] = "purpose";
inline constexpr char MaterialBinding[] = "materialBindings";
inline constexpr char Selection[] = "selections";
inline constexpr char PrimId[] = "primId";
inline constexpr char InstancedBy[] = "instancedBy";
inline constexpr char Subset[] = "geomSubset";         // type, indices
inline constexpr char CurvesTopology[] = "basisCurves";
inline constexpr char InstancerTopology[] = "instancerTopology";
inline constexpr char CameraParams[] = "camera";
inline constexpr char LightParams[] = "light";
inline constexpr char MaterialNetwork[] = "material";
inline constexpr char RenderSettings[] = "renderSettings";
inline constexpr char Skinning[] = "tavikSkinning";    // bind and pose
inline constexpr char SkinningBind[] = "tavikSkinning/bind";
inline constexpr char SkinningPose[] = "tavikSkinning/pose";
} // namespace HdTavikLocators

// The locator of one primvar by name.
inline TfToken HdTavikPrimvarLocator(TfToken const& name)
{
    return TfToken(std::string(HdTavikLocators::Primvars) + "/" + name.GetString());
}

// ---- Prim records -------------------------------------------------------------
// One primvar as authored: any value type (a type other than the one a
// reader expects counts as absent); interpolation empty means vertex.
struct HdTavikPrimvarInput {
    TfToken name;
    VtValue value;
    TfToken interpolation;   // constant, uniform, varying, vertex, faceVarying
};

// Skinning inputs of a skinned mesh, keyed by input name. Bind:
// "influences" (VtArray<GfVec2f>), "numInfluencesPerComponent" (int),
// "hasConstantInfluences" (bool), "geomBindXform" (GfMatrix4f),
// "blendShapeOffsets" (VtArray<GfVec4f>), "blendShapeOffsetRanges"
// (VtArray<GfVec2i>). Pose: "skinningXforms" (VtArray<GfMatrix4f>),
// "skelLocalToWorld", "primWorldToLocal" (GfMatrix4d), "blendShapeWeights"
// (VtArray<float>). The mesh's "points" primvar holds the rest points; new
// rest points come with the "tavikSkinning/bind" locator (a points change
// alone keeps a GPU-skinned mesh's geometry). The GPU skins the mesh while
// HDTAVIK_GPU_SKINNING is on, with those types, and unless the primvar
// "skel:skinningMethod" is the token "dualQuaternion"; otherwise the plug-in
// poses the points on the CPU (joints as float or double matrices), as
// UsdSkel does by that method.
struct HdTavikSkinningInput {
    VtDictionary bind;
    VtDictionary pose;
};

// Subdivision tags of a mesh, as UsdGeomMesh holds them: faces left out
// (also when the mesh is not refined), sharp creases (runs of
// `creaseLengths` vertices in `creaseIndices`, one sharpness per run or per
// edge) and sharp corners (one sharpness per corner vertex).
struct HdTavikSubdivTags {
    VtIntArray holeIndices;
    VtIntArray creaseIndices;
    VtIntArray creaseLengths;
    VtFloatArray creaseSharpnesses;
    VtIntArray cornerIndices;
    VtFloatArray cornerSharpnesses;

    bool operator==(HdTavikSubdivTags const&) const = default;
};

struct HdTavikMeshInput {
    VtIntArray faceVertexCounts;
    VtIntArray faceVertexIndices;
    TfToken orientation;                     // "leftHanded"; anything else right-handed
    std::vector<HdTavikPrimvarInput> primvars; // "points" (VtArray<GfVec3f>), "normals", "displayColor", texture coordinates, ...
    GfMatrix4d transform{1.0};               // object to world
    bool visible = true;
    bool doubleSided = false;
    bool selected = false;
    TfToken purpose;                         // resolved purpose; empty: default
    SdfPath materialBinding;                 // all-purpose binding; empty: none
    VtArray<SdfPath> instancedBy;            // instancers drawing this mesh as a prototype
    int32_t primId = -1;                     // the value written to the primId AOV
    std::shared_ptr<const HdTavikSkinningInput> skinning; // null: not GPU-skinned
    // "catmullClark", "loop", "bilinear" or "none"; refined when the
    // renderer's refine level is above 0 (SetRefineLevel). Empty: none.
    TfToken subdivisionScheme;
    HdTavikSubdivTags subdivTags;
};

// A geometry subset; its mesh is the parent prim of its path.
struct HdTavikSubsetInput {
    TfToken elementType = TfToken("face");   // only face sets select faces
    VtIntArray indices;
    SdfPath materialBinding;
};

struct HdTavikBasisCurvesInput {
    VtIntArray curveVertexCounts;
    TfToken type;                            // linear, cubic (drawn as polylines)
    TfToken basis;
    TfToken wrap;
    std::vector<HdTavikPrimvarInput> primvars; // "points" (VtArray<GfVec3f>), "displayColor", "widths" (VtFloatArray)
    GfMatrix4d transform{1.0};
    bool visible = true;
    TfToken purpose;
};

// A point instancer. Prototype meshes name the instancer in their
// `instancedBy`; instance numbers index the instance arrays and the mask.
struct HdTavikInstancerInput {
    VtArray<SdfPath> prototypes;             // prototype roots, by prototype index
    std::vector<VtValue> instanceIndices;    // per prototype: VtIntArray of instance numbers
    VtArray<bool> mask;                      // false hides an instance; empty: all shown
    VtValue translations;                    // VtArray<GfVec3f>
    VtValue rotations;                       // VtArray<GfVec4f>, scalar part first
    VtValue scales;                          // VtArray<GfVec3f>
    VtValue matrices;                        // VtArray<GfMatrix4d>
    GfMatrix4d transform{1.0};
    bool visible = true;
    VtArray<SdfPath> instancedBy;            // nested instancing
};

// Camera values as the camera schema gives them (millimetres, scene units).
struct HdTavikCameraInput {
    GfMatrix4d transform{1.0};               // camera to world
    TfToken projection = TfToken("perspective"); // or "orthographic"
    float horizontalAperture = 20.955f;
    float verticalAperture = 15.2908f;
    float focalLength = 50.0f;
    GfVec2f clippingRange{0.1f, 1000000.0f};
};

// A light: its type ("sphereLight", "diskLight", "rectLight", "distantLight",
// "domeLight"; others are ignored) and its parameters by input name
// ("intensity" float, "color" GfVec3f, "radius", "angle", "normalize" bool,
// "texture:file" SdfAssetPath, ...). "tavik:cameraLight" (bool) marks the
// host's own light at the camera: it stands in for the renderer's automatic
// camera light and shines only while "tavik:enableCameraLight" is on. It is
// drawn as a headlight: its light on a surface does not fall off with the
// surface's distance, and its intensity is left out (a matte surface facing
// it shows its own colour; colour, exposure and the cone still count).
struct HdTavikLightInput {
    TfToken type;
    GfMatrix4d transform{1.0};
    bool visible = true;
    VtDictionary parameters;
};

// A material network, shaped like OpenUSD's HdMaterialNetwork2; node names
// are the shader prims' paths. A parameter's colour space and USD type name
// travel as extra parameters "colorSpace:<name>" and "typeName:<name>".
struct HdTavikNetworkConnection {
    SdfPath upstreamNode;
    TfToken upstreamOutputName;
};
struct HdTavikNetworkNode {
    TfToken nodeTypeId;                      // "UsdPreviewSurface", "ND_standard_surface_surfaceshader", ...
    std::map<TfToken, VtValue> parameters;
    std::map<TfToken, std::vector<HdTavikNetworkConnection>> inputConnections;
};
struct HdTavikMaterialInput {
    std::map<SdfPath, HdTavikNetworkNode> nodes;
    std::map<TfToken, HdTavikNetworkConnection> terminals; // "surface", "displacement", "volume"
    std::map<TfToken, VtValue> config;       // "mtlx:version", ...
    bool hasNetwork = true;                  // false: the material prim has no network
};

// A render-settings prim; settings by their namespaced keys ("tavik:...").
struct HdTavikRenderSettingsInput {
    bool active = false;
    VtDictionary namespacedSettings;
    SdfPath cameraPath;                      // empty: none authored
    GfVec2i resolution{0, 0};                // 0 x 0: none authored
};

using HdTavikPrimInput = std::variant<HdTavikMeshInput, HdTavikSubsetInput, HdTavikBasisCurvesInput,
                                      HdTavikInstancerInput, HdTavikCameraInput, HdTavikLightInput,
                                      HdTavikMaterialInput, HdTavikRenderSettingsInput>;

// ---- Renderer -----------------------------------------------------------------

// One image the host made for sharing with the renderer: exportable memory
// (opaque file descriptor), single-sample 2D, one level and layer.
struct HdTavikSharedImageInfo {
    VkImage image = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageUsageFlags usage = 0;
    VkImageCreateFlags flags = 0;
    VkExtent3D extent{0, 0, 1};
    VkDeviceMemory memory = VK_NULL_HANDLE; // the whole block holding the image
    VkDeviceSize offset = 0;                // of the image in the block
    VkDeviceSize allocationSize = 0;        // of the whole block
    uint32_t memoryType = 0;
    bool dedicated = false;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED; // the layout the host keeps it in
};

// What the renderer asks the host for when an AOV wants a shared image.
struct HdTavikSharedImageRequest {
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageUsageFlags usage = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool depth = false;
};

struct HdTavikRendererCreateInfo {
    bool gpuEnabled = true;                  // false: refused, "TAVIK requires GPU rendering"
    // The host's Vulkan device to render on and share AOV images with. Used
    // only when device, queue and getInstanceProcAddr are all given;
    // otherwise the renderer makes its own device and every AOV reaches the
    // host through ReadAov. The callbacks run on the rendering thread.
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamilyIndex = 0;
    PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
    // A command buffer the host submits with its next work; null: none.
    std::function<VkCommandBuffer()> acquireCommands;
    // Submits the host's pending work without waiting.
    std::function<void()> flush;
    // Makes a shared image; false with a text in `error` when it cannot.
    std::function<bool(HdTavikSharedImageRequest const&, HdTavikSharedImageInfo*, std::string* error)> createImage;
    std::function<void(HdTavikSharedImageInfo const&)> destroyImage;
    VtDictionary settings;                   // initial "tavik:" render settings

    // ---- One device with the host (version 8) ----
    // What the host created `device` with: its extensions, and its features
    // as a VkPhysicalDeviceFeatures2 chain holding the Vulkan 1.1 to 1.3
    // feature structures (read during CreateRenderer only). When they hold
    // everything the renderer needs, it makes no device of its own: it
    // renders on `device` and submits to `queue`, and the host samples the
    // AOV images themselves (GetAovImage). The renderer submits to `queue`
    // only inside table calls, on the calling thread, so a host that submits
    // its own work from that same thread never overlaps it (a VkQueue is
    // externally synchronised); a host submitting from other threads must
    // not do so during table calls. Otherwise the renderer goes on as above
    // and warns "TAVIK renders on a device of its own: <reason>".
    std::vector<std::string> enabledDeviceExtensions;
    VkPhysicalDeviceFeatures2 const* enabledDeviceFeatures = nullptr;
};

struct HdTavikAovInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
    size_t rowBytes = 0;                     // bytes of one row in the caller's memory
};

// Which prims a frame or a pick covers: everything under a root (no roots:
// all), minus everything under an exclude path.
struct HdTavikCollection {
    std::vector<SdfPath> rootPaths;
    std::vector<SdfPath> excludePaths;
};

// Hydra's render tags: a prim's tag is its purpose, "geometry" for the
// default (or empty) purpose; "guide", "proxy", "render" otherwise. An
// empty list draws every purpose.
using HdTavikRenderTags = std::vector<TfToken>;

// What one frame draws (version 10): the prims of the collection whose
// render tag is listed.
struct HdTavikRenderRequest {
    HdTavikCollection collection;
    HdTavikRenderTags renderTags;
};

// resolveMode: "resolveNearestToCamera", "resolveNearestToCenter",
// "resolveUnique", "resolveAll", "resolveDeep"; any other mode keeps the
// nearest hit. The matrices are the pick frustum's (row-vector order).
struct HdTavikPickRequest {
    GfMatrix4d viewMatrix{1.0};
    GfMatrix4d projectionMatrix{1.0};
    TfToken resolveMode{"resolveNearestToCamera"};
    int maxNumDeepEntries = 32000;
    HdTavikCollection collection;
    HdTavikRenderTags renderTags;            // as a frame's (version 10)
};

struct HdTavikPickHit {
    SdfPath delegateId;          // always empty
    SdfPath objectId;            // the mesh prim (the prototype for an instance copy)
    SdfPath instancerId;         // empty unless an instance copy
    int instanceIndex = -1;
    // Every point instancer drawing the copy with its instance number
    // there, outermost first; the last is `instancerId` (version 10).
    std::vector<std::pair<SdfPath, int>> instancerContext;
    int elementIndex = -1;       // triangle index
    int edgeIndex = -1;
    int pointIndex = -1;
    GfVec3d worldSpaceHitPoint{0.0};
    GfVec3f worldSpaceHitNormal{0.0f};
    float normalizedDepth = 1.0f; // OpenGL-style depth of the host's matrices
};

struct HdTavikSettingDescriptor {
    std::string name;                        // label
    TfToken key;                             // "tavik:..."
    VtValue defaultValue;
};

// ---- OpenGL hosts --------------------------------------------------------------
// For PresentOpenGL: where in the host's current OpenGL context the frame goes.
struct HdTavikGLPresentInput {
    uint32_t framebuffer = 0;                // draw framebuffer name (0: the default one)
    GfVec4i region{0, 0, 0, 0};              // x, y, width, height; empty: the AOV's size at 0, 0
    bool depth = true;                       // composite the depth AOV too (depth-tested)
};

// How one AOV reaches the host's OpenGL context, and its texture there.
struct HdTavikGLTextureInfo {
    uint32_t texture = 0;                    // OpenGL texture name in the host's context; 0: none
    uint32_t width = 0;
    uint32_t height = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
    // "direct" or "gpu-copy": the texture is an image shared with the
    // renderer, whose contents are ordered for OpenGL only inside
    // PresentOpenGL; "staging": a copy made through the CPU for the last frame.
    std::string route;
    std::string reason;                      // why the AOV takes this route (the shared image's tiling or refusal)
};

// How the following frames and picks draw; kept until set again. Before
// the first SetFrameParams the colour AOV clears to its own default and
// the cull style is 4.
struct HdTavikFrameParams {
    GfVec4f clearColor{0.0f, 0.0f, 0.0f, 1.0f}; // the colour AOV's clear value
    // Faces dropped, in Hydra's numbering: 0 no opinion, 1 nothing, 2 back,
    // 3 front, 4 back faces of meshes that are not doubleSided. Culled faces
    // are neither drawn, shadowed nor picked.
    int32_t cullStyle = 4;
};

// Colour correction of the colour AOV. mode: "disabled" (or empty) leaves
// linear values; "sRGB" encodes them with the sRGB curve; "openColorIO"
// converts them from `colorSpace` (empty: the config's scene-linear role)
// to `display` and `view` (empty: the config's defaults) with `looks`
// applied, through the config $OCIO names; without a usable config or
// transform it warns once and encodes sRGB.
struct HdTavikColorCorrection {
    TfToken mode;
    std::string display;
    std::string view;
    std::string colorSpace;
    std::string looks;
};

// How the camera's filmback maps to the AOV's pixels and which of them a
// frame fills, in pixels with x right and y down (row 0 the top of the
// view). The camera's window is first conformed to the display window's
// aspect (width x pixelAspectRatio / height) by `windowPolicy`, numbered as
// Hydra's conform policies: 0 match vertically, 1 match horizontally, 2 fit,
// 3 crop, 4 don't conform. Pixels outside the data window keep the AOVs'
// clear values.
struct HdTavikFraming {
    GfRange2f displayWindow;
    GfVec4i dataWindow{0, 0, -1, -1};        // min x, min y, max x, max y, inclusive
    float pixelAspectRatio = 1.0f;
    int32_t windowPolicy = 0;
};

// One AOV of the last frame as an image on the host's device (GetAovImage).
// Row 0 is the bottom row of the view, as in ReadAov.
struct HdTavikAovImageInfo {
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;      // whole image, for sampling
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageAspectFlags aspect = 0;          // colour or depth
    uint32_t width = 0;
    uint32_t height = 0;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED; // where the renderer left it
    std::string reason;                     // why there is none, when GetAovImage answers false
};

// How the following frames draw surfaces, clip and outline; kept until set
// again. Before the first SetDrawParams the defaults below hold.
struct HdTavikDrawParams {
    // Hydra's draw modes: 0 points, 1 wire, 2 wire on surface, 3 flat hull,
    // 4 smooth hull, 5 smooth hull unlit, 6 flat hull; any other as 4.
    // Points and wire shade with the materials' fallback constants; the flat
    // modes draw meshes unrefined (their hulls, whatever the refine level)
    // and shade those without authored normals per face.
    int32_t drawMode = 4;
    bool enableLighting = true;              // forced off by draw modes 0 and 5
    GfVec4f overrideColor{0.0f};             // rgb mixed over every surface colour by its alpha
    GfVec4f wireframeColor{0.0f};            // rgb mixed over the wire's colour by its alpha
    float alphaThreshold = 0.1f;             // fragments of lower opacity are discarded; < 0: 0.1
    // Camera space (a, b, c, d): what lies where a x + b y + c z + d < 0 is
    // not drawn; the first eight count.
    std::vector<GfVec4d> clipPlanes;
    std::vector<GfBBox3d> bboxes;            // drawn dashed over the scene
    GfVec4f bboxLineColor{1.0f, 0.0f, 0.0f, 1.0f};
    float bboxLineDashSize = 3.0f;           // pixels of each dash and gap; <= 0: solid
};

// Opaque renderer object.
struct HdTavikRendererHandle;

// ---- The table ----------------------------------------------------------------
// Every function catches everything; a false/null result means the plug-in
// posted an OpenUSD error or warning saying why.
struct HdTavikEntryTable {
    uint32_t version;                        // HDTAVIK_ENTRY_VERSION of the plug-in
    uint32_t structSize;                     // sizeof(HdTavikEntryTable) of the plug-in

    // Whether a renderer can run with these arguments; `reason` (may be
    // null) receives "TAVIK requires GPU rendering" when it cannot.
    bool (*IsSupported)(HdTavikRendererCreateInfo const* info, std::string* reason);
    // What the renderer consumes, for the host's scene feed: "materialRenderContexts"
    // and "shaderSourceTypes" ({"mtlx"}), "renderSettingsNamespaces" ({"tavik"}),
    // "materialBindingPurpose" (empty token), "primvarFilteringNeeded",
    // "coordSysSupported", "motionBlurSupport", "cameraMotionBlurSupport"
    // (false), "renderSettingDescriptors" (a VtDictionary of key to default).
    bool (*GetDescription)(VtDictionary* description);
    HdTavikRendererHandle* (*CreateRenderer)(HdTavikRendererCreateInfo const* info);
    void (*DestroyRenderer)(HdTavikRendererHandle* renderer);

    // Scene input. Changes are batched and applied at the start of the next
    // frame (or pick), render settings first, then cameras, materials,
    // geometry and the rest. `dirty` null: the prim is added, or replaced
    // wholly when the path holds one; otherwise what changed on it.
    bool (*SetPrim)(HdTavikRendererHandle* renderer, SdfPath const* path, HdTavikPrimInput const* record,
                    HdTavikLocatorSet const* dirty);
    // The skinning inputs of a stored mesh (null: no longer skinned);
    // `dirty` as SetPrim, normally {"tavikSkinning/pose"}.
    bool (*SetSkinning)(HdTavikRendererHandle* renderer, SdfPath const* meshPath,
                        HdTavikSkinningInput const* skinning, HdTavikLocatorSet const* dirty);
    // Removes the prim at `path` and every prim below it.
    bool (*RemovePrim)(HdTavikRendererHandle* renderer, SdfPath const* path);
    // The render-settings prim the host chose (empty path: none).
    bool (*SetActiveRenderSettings)(HdTavikRendererHandle* renderer, SdfPath const* path);

    // Frames.
    bool (*SetRenderSetting)(HdTavikRendererHandle* renderer, TfToken const* key, VtValue const* value);
    bool (*GetRenderSetting)(HdTavikRendererHandle* renderer, TfToken const* key, VtValue* value);
    bool (*GetSettingDescriptors)(HdTavikRendererHandle* renderer, std::vector<HdTavikSettingDescriptor>* out);
    bool (*SetAovSize)(HdTavikRendererHandle* renderer, uint32_t width, uint32_t height);
    // The camera prim frames are rendered from (a camera given with SetPrim;
    // the host feeds its viewport camera as one). Empty: the scene's active
    // camera.
    bool (*SetCamera)(HdTavikRendererHandle* renderer, SdfPath const* camera);
    // Applies the batched scene changes and renders one frame of what
    // `request` covers (null: every prim).
    bool (*Render)(HdTavikRendererHandle* renderer, HdTavikRenderRequest const* request);
    // Copies the AOV ("color", "depth", "primId", "instanceId") of the last
    // frame into `memory` (at least info.rowBytes x height bytes, rows
    // `rowBytes` apart, the bottom row of the view first, as in Hydra's
    // render buffers); `info` receives size and format. A point instancer's
    // copy of a mesh has as instanceId (and a pick hit's instanceIndex) its
    // place among that mesh's copies, counted from 0 over the copies of the
    // instancers around it in their own order (each instancer it lists in
    // instancedBy, each of that one's prototypes holding it), within each
    // over the shown instance numbers of the mesh's first prototype holding
    // it (its instanceIndices, else every instance; negative and masked
    // ones left out); the host finds each level's instance from its records.
    bool (*ReadAov)(HdTavikRendererHandle* renderer, TfToken const* aov, void* memory, size_t bytes,
                    HdTavikAovInfo* info);
    // Applies the batched scene changes and picks; `hits` is replaced.
    bool (*Pick)(HdTavikRendererHandle* renderer, HdTavikPickRequest const* request,
                 std::vector<HdTavikPickHit>* hits);
    bool (*GetStatistics)(HdTavikRendererHandle* renderer, VtDictionary* stats);
    bool (*IsConverged)(HdTavikRendererHandle* renderer);

    // OpenGL hosts (GLX). A host that draws with OpenGL says so once, with
    // its context current; the renderer then takes the GPU of that context,
    // captures whichever context is current at each Render (a different one
    // replaces it and the AOVs are made again for it) and shares AOV images
    // with OpenGL where it can, else copies them through the CPU. Said after
    // frames were rendered, the next Render makes the renderer's device and
    // AOVs again for that GPU, and the last frame's AOVs are gone until
    // then. False (with an error) when no OpenGL context is current.
    bool (*AttachOpenGL)(HdTavikRendererHandle* renderer);
    // Composites the last frame's colour (and depth) AOV into the current
    // OpenGL context's framebuffer, premultiplied over what it holds. The
    // statistics "tavikPresentation..." say which route each AOV took; a
    // frame whose shared image OpenGL rejected is not drawn and leaves the
    // renderer unconverged (the next one goes through the CPU).
    bool (*PresentOpenGL)(HdTavikRendererHandle* renderer, HdTavikGLPresentInput const* input);
    // The last frame's AOV as an OpenGL texture of the current context.
    bool (*GetOpenGLTexture)(HdTavikRendererHandle* renderer, TfToken const* aov, HdTavikGLTextureInfo* info);

    // ---- Frame parameters (version 4) ----
    bool (*SetFrameParams)(HdTavikRendererHandle* renderer, HdTavikFrameParams const* params);

    // ---- Refinement and colour correction (version 5) ----
    // The uniform subdivision level of meshes whose scheme is not "none"
    // (0: none is refined; the flat hull draw modes refine none either);
    // kept until set again, applied at the next frame.
    bool (*SetRefineLevel)(HdTavikRendererHandle* renderer, int32_t level);
    // How the colour AOV is encoded from the next frame on.
    bool (*SetColorCorrection)(HdTavikRendererHandle* renderer, HdTavikColorCorrection const* correction);

    // ---- Framing and highlight (version 7) ----
    // The framing of the following frames; null: the whole AOV shows the
    // camera's vertical extent (its horizontal one follows the AOV's aspect).
    bool (*SetFraming)(HdTavikRendererHandle* renderer, HdTavikFraming const* framing);
    // The outline colour of selected prims (linear, blended by its alpha);
    // before the first call (1, 1, 0, 1).
    bool (*SetSelectionColor)(HdTavikRendererHandle* renderer, GfVec4f const* color);

    // ---- One device with the host (version 8) ----
    // The last frame's AOV as an image on the host's device, for a renderer
    // that renders on it (enabledDeviceFeatures); valid until the next
    // Render, SetAovSize or DestroyRenderer. The renderer's work on it was
    // submitted to the host's queue before its last call returned: the host
    // orders its own use after that on the same queue, may move the image
    // out of `layout` within its own submissions, and returns it there
    // before its next table call. False with `reason` (and no diagnostic)
    // when the AOV is not shared this way: the renderer has a device of its
    // own, the colour is corrected on the CPU, or no finished frame has it;
    // ReadAov then gives the pixels.
    bool (*GetAovImage)(HdTavikRendererHandle* renderer, TfToken const* aov, HdTavikAovImageInfo* info);

    // ---- Draw parameters (version 9) ----
    bool (*SetDrawParams)(HdTavikRendererHandle* renderer, HdTavikDrawParams const* params);

    // ---- AOVs and the dome light (version 10) ----
    // The format the renderer writes `aov` in by default; VK_FORMAT_UNDEFINED
    // for an AOV it does not produce.
    bool (*GetDefaultAovFormat)(HdTavikRendererHandle* renderer, TfToken const* aov, VkFormat* format);
    // Whether the following frames show dome lights behind the scene (they
    // light it either way); true until set.
    bool (*SetDomeLightCameraVisibility)(HdTavikRendererHandle* renderer, bool visible);
};

} // namespace pxr

// The exported function: the table when `hostVersion` equals the plug-in's
// HDTAVIK_ENTRY_VERSION, else null (and an OpenUSD error naming both).
extern "C" pxr::HdTavikEntryTable const* HdTavikGetEntryTable(uint32_t hostVersion);
using HdTavikGetEntryTableFn = pxr::HdTavikEntryTable const* (*)(uint32_t hostVersion);
