#pragma once

// The prims that stand in for a model drawn in its draw mode, as
// UsdGeomModelAPI describes them; the model's own prims are not sent. All
// are children of the model's path and sit in its space (its transform,
// visibility and purpose), in model:drawModeColor and unlit:
// - "bounds": the twelve edges of the extent box ("boundsCurves", linear
//   curves); nothing for an empty extent.
// - "origin": the three unit axes of the model's space ("originCurves").
// - "cards": one single-sided mesh of quads ("cardsMesh"), each quad facing
//   out along an axis and seen as a camera on that side sees its texture,
//   Z up for the X and Y quads and Y up for the Z quads. "cross" puts the
//   quads through the extent's centre and "box" on its faces; without any
//   texture all six are drawn, otherwise only the axes with one (a quad
//   without its own takes the opposite quad's texture mirrored in s), and a
//   texture that does not resolve draws the colour. "fromTexture" draws one
//   quad per resolved texture, the clip-space square (-1, -1, 0) to
//   (1, 1, 0) through the inverse of its "worldtoscreen" matrix, s and t
//   along clip x and y; a texture without an invertible matrix draws
//   nothing. Each textured quad is a face subset ("cardsMesh/<axis>") bound
//   to its own material ("cardsMaterial<axis>", the texture's colour as
//   emission, its alpha as opacity); the mesh is bound to the colour
//   material ("cardsMaterial").
// Main thread, no state.

#include "usd/imaging/PrimReads.h"

#include <hdTavik/Entry.h>

#include <vector>

namespace tavik::hydra {

struct StandInPrim {
    pxr::SdfPath path;
    pxr::HdTavikPrimInput record;
};

// Materials first, then the geometry that binds them.
std::vector<StandInPrim> MakeDrawModeStandIns(const usd::imaging::DrawModeRead& read);

} // namespace tavik::hydra
