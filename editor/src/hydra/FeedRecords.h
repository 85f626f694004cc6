#pragma once

// The stage feed's conversions from what the access layer read
// (usd/imaging/PrimReads.h) to the plug-in's scene-input records
// (hdTavik/Entry.h). Pure functions, called by the feed on the main thread.

#include "usd/imaging/PrimReads.h"

#include <hdTavik/Entry.h>

#include <memory>

namespace tavik::hydra {

pxr::HdTavikMeshInput ToMeshInput(const usd::imaging::MeshRead& read);
// Null when the mesh is not bound to a skeleton. `meshToWorld` is the mesh's
// own world transform (its inverse is the pose's prim-world-to-local).
std::shared_ptr<const pxr::HdTavikSkinningInput> ToSkinningInput(const usd::imaging::MeshRead& read);
pxr::HdTavikSubsetInput ToSubsetInput(const usd::imaging::SubsetRead& read);
pxr::HdTavikBasisCurvesInput ToCurvesInput(const usd::imaging::CurvesRead& read);
// Instance numbers grouped by prototype index; numbers of an index outside
// the prototypes are dropped (they draw nothing).
pxr::HdTavikInstancerInput ToInstancerInput(const usd::imaging::InstancerRead& read);
// Apertures and focal length leave in scene units, as Hydra's camera schema
// carries them (the camera schema's tenths of a unit times 0.1): the
// plug-in's orthographic projection takes the apertures as the view's size.
pxr::HdTavikCameraInput ToCameraInput(const usd::imaging::CameraRead& read);
pxr::HdTavikLightInput ToLightInput(const usd::imaging::LightRead& read);
// Node names are the shader paths; colour spaces and type names travel as
// "colorSpace:<name>" and "typeName:<name>" parameters.
pxr::HdTavikMaterialInput ToMaterialInput(const usd::imaging::MaterialRead& read);
// The products decide the resolution (the last one with both sides
// positive) and the camera (the last one with a camera); the last product
// with namespaced settings puts them under "renderProduct", the last one
// with render vars puts them under "renderVars" (by name, each its own
// settings). A prim without products has neither a resolution (0 x 0) nor a
// camera, so the viewport's size and camera apply.
pxr::HdTavikRenderSettingsInput ToRenderSettingsInput(const usd::imaging::RenderSettingsRead& read, bool active);

} // namespace tavik::hydra
