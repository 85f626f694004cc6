/*
 * Defines the fixed paths of the engine's own prims; static initialisers in other source files
 * must not read them, since the order across files is unspecified.
 */
#include "hydra/RenderScenePaths.h"

namespace tavik::hydra {

const pxr::SdfPath kViewportGuidePath("/__TavikViewportGuide");
const pxr::SdfPath kViewportGuideAxesPath("/__TavikViewportGuide/Axes");
const pxr::SdfPath kCameraLightPath("/__TavikCameraLight");
const pxr::SdfPath kViewportCameraPath("/__TavikViewportCamera");
const pxr::SdfPath kLightingContextPath("/__TavikLightingContext");

} // namespace tavik::hydra
