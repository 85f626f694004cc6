#pragma once

// The plain records the viewport panel hands the engine every frame, and the
// engine's own stand-ins for the Hydra types its interface would name
// (Hgi, CameraUtil framing, Hgi textures, Hydra command descriptors).

#include "usd/TimeCode.h"

#include <pxr/gf/bbox3d.h>
#include <pxr/gf/matrix4d.h>
#include <pxr/gf/range2f.h>
#include <pxr/gf/rect2i.h>
#include <pxr/gf/vec4d.h>
#include <pxr/gf/vec4f.h>
#include <pxr/tf/token.h>

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavik::hydra {

enum class TavikHydraCullStyle : int32_t {
    NoOpinion = 0,
    Nothing = 1,
    Back = 2,
    Front = 3,
    BackUnlessDoubleSided = 4,
};

// Per-frame parameters from the viewport panel to Render and the picks.
struct TavikHydraRenderParams {
    usd::TimeCode frame = usd::TimeCode::Default();
    float complexity = 1.0f;
    int32_t drawMode = 4;
    bool showGuides = false;
    bool showProxy = true;
    bool showRender = false;
    pxr::GfVec4f overrideColor{0.0f};
    pxr::GfVec4f wireframeColor{0.0f};
    bool enableLighting = true;
    float alphaThreshold = -1.0f;
    pxr::GfVec4f clearColor{0.00719f, 0.00854f, 0.01341f, 1.0f};
    TavikHydraCullStyle cullStyle = TavikHydraCullStyle::BackUnlessDoubleSided;
    bool highlightSelection = false;
    bool enableSceneMaterials = true;
    bool enableSceneLights = true;
    std::vector<pxr::GfVec4d> clipPlanes;
    std::vector<pxr::GfBBox3d> bboxes;
    pxr::GfVec4f bboxLineColor{1.0f, 0.0f, 0.0f, 1.0f};
    float bboxLineDashSize = 3.0f;
    pxr::TfToken colorCorrectionMode;
    pxr::TfToken ocioDisplay;
    pxr::TfToken ocioView;
    pxr::TfToken ocioColorSpace;
    pxr::TfToken ocioLook;

    bool operator==(const TavikHydraRenderParams&) const = default;
};

// The camera light, filled by the viewport panel: a disk light in its local
// xy plane shining along its local -z.
struct TavikHydraCameraLight {
    pxr::GfMatrix4d transform{1.0};
    float radius = 0.05f;
    float intensity = 1.0f;
    float coneAngle = 45.0f;
    float coneSoftness = 0.25f;
};

// In place of an Hgi: the Vulkan device a renderer may share with the UI
// renderer. The renderer renders on it only when device, queue and
// getInstanceProcAddr are all given; otherwise it makes its own device.
struct TavikHydraDriver {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t queueFamilyIndex = 0;
    VkQueue queue = VK_NULL_HANDLE;
    PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
    // What `device` was created with; with features the renderer may draw on
    // it itself. Not owned.
    std::vector<std::string> enabledExtensions;
    const VkPhysicalDeviceFeatures2* enabledFeatures = nullptr;
};

// In place of CameraUtilFraming: the display window (the camera's filmback
// in pixels), the data window (the pixels rendered) and the pixel aspect.
struct TavikHydraFraming {
    pxr::GfRange2f displayWindow;
    pxr::GfRect2i dataWindow;
    float pixelAspectRatio = 1.0f;

    bool IsValid() const { return !dataWindow.IsEmpty() && !displayWindow.IsEmpty() && pixelAspectRatio != 0.0f; }
    bool operator==(const TavikHydraFraming&) const = default;
};

// In place of CameraUtilConformWindowPolicy.
enum class TavikHydraWindowPolicy : int32_t { MatchVertically, MatchHorizontally, Fit, Crop, DontConform };

// In place of an HgiTextureHandle: an AOV of the last frame, read back into
// memory (the staging path of the UI renderer uploads it), row 0 the top of
// the view, rows `rowBytes` apart. Empty (no pixels) when the image is not
// available.
struct TavikHydraAovImage {
    uint32_t width = 0;
    uint32_t height = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
    size_t rowBytes = 0;
    std::vector<uint8_t> pixels;

    explicit operator bool() const { return !pixels.empty(); }
};

// In place of an HdRenderBuffer: an AOV of the last frame as the renderer's
// buffer holds it, mapped into memory: row 0 the bottom of the view, rows
// `rowBytes` apart.
struct TavikHydraRenderBuffer {
    uint32_t width = 0;
    uint32_t height = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
    size_t rowBytes = 0;
    std::vector<uint8_t> data;
};

// In place of HdCommandDescriptor.
struct TavikHydraCommandDescriptor {
    pxr::TfToken commandName;
    std::string commandDescription;
};

} // namespace tavik::hydra
