#pragma once
// A light's parameters to its record (HdTavikLightData, SceneRecords.h):
// colour with colour temperature applied, intensity with the light's size
// factor applied, cone shaping, one size value and the dome texture. Called
// by the light sync on the notice thread; no state, any thread.

#include "SceneRecords.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/tf/token.h>
#include <pxr/vt/dictionary.h>
#include <pxr/sdf/path.h>

namespace pxr {

// What the light sync reads from the prim: its type token, world transform,
// visibility and the parameters of its shader node by name ("intensity",
// "shaping:cone:angle", "texture:file", ...). A parameter counts only when it
// holds exactly its type (float numbers, bool flags, GfVec3f colour, TfToken
// texture format, SdfAssetPath texture file); anything else, a double
// included, gives the parameter's default.
struct HdTavikLightInputs {
    TfToken type; // sphereLight, diskLight, rectLight, distantLight or domeLight
    GfMatrix4d transform{1.0};
    bool visible = true;
    VtDictionary parameters;
};

// Size factors by type, with normalize false (true: 0.25 for spheres, 1 for
// the others): sphere and disk pi r^2, rect width x height, distant
// 2 pi (1 - cos(angle / 2)), dome 1. Unauthored distant lights have
// intensity 50000, all others 1. Disk and rect cone angles are capped at 90.
//
// Warnings (the record still stands): a dome texture format other than
// "automatic" and "latlong" clears the texture (uniform dome); while
// HD_TAVIK_DUMP_SHADERS is set, every call reports the final intensity and
// exposure. `path` only names the light in those warnings.
HdTavikLightData HdTavikBuildLightData(SdfPath const& path, HdTavikLightInputs const& inputs);

} // namespace pxr
