#pragma once

#include <pxr/sdf/path.h>

// Paths of the prims the viewport's Hydra engine adds to the render scene
// itself (guides, the camera light and the viewport's free camera). Made by static initialisation before
// main runs; read-only afterwards, from any thread.
namespace tavik::hydra {

extern const pxr::SdfPath kViewportGuidePath;     // "/__TavikViewportGuide"
extern const pxr::SdfPath kViewportGuideAxesPath; // "/__TavikViewportGuide/Axes"
extern const pxr::SdfPath kCameraLightPath;       // "/__TavikCameraLight"
extern const pxr::SdfPath kViewportCameraPath;    // "/__TavikViewportCamera"
extern const pxr::SdfPath kLightingContextPath;   // "/__TavikLightingContext", its lights below

} // namespace tavik::hydra
