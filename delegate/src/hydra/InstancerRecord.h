#pragma once
// An instancer's scene values to its record (HdTavikInstancerData,
// SceneRecords.h): prototypes, index lists, mask, own transform and one
// composed transform per instance. Called by the instancer sync on the
// notice thread; pure functions, any thread. The session's snapshot does the
// expansion into mesh entries.

#include "SceneRecords.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/sdf/path.h>
#include <pxr/vt/array.h>
#include <pxr/vt/value.h>

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <vector>

namespace pxr {

// The four instance primvars as authored. Each counts only when it holds
// exactly its type: translations and scales VtArray<GfVec3f>, rotations
// VtArray<GfVec4f> (scalar part first), matrices VtArray<GfMatrix4d>; any
// other value (quaternion or double arrays included) is taken as empty.
struct HdTavikInstancePrimvars {
    VtValue translations;
    VtValue rotations;
    VtValue scales;
    VtValue matrices;
};

// Everything the instancer sync reads from the prim.
struct HdTavikInstancerInputs {
    VtArray<SdfPath> instancedBy;
    bool visible = true;
    GfMatrix4d transform{1.0};
    VtArray<SdfPath> prototypes;
    std::vector<VtValue> instanceIndices; // one element per prototype, normally VtArray<int>
    VtArray<bool> mask;                   // as authored, not checked against the instance count
    HdTavikInstancePrimvars primvars;
};

// One transform per instance, relative to the instancer: T * R * S * X in
// glm's column-vector order, so a prototype point is transformed by the
// authored matrix, then scaled, rotated and translated. The count is the
// longest array (1 when all are empty); shorter arrays contribute identity.
// Quaternions are normalised; a zero one gives no rotation.
std::vector<glm::mat4> HdTavikComposeInstanceTransforms(HdTavikInstancePrimvars const& primvars);

// One index list per element of the topology's instance indices: the values
// of a VtArray<int>, or an empty list for any other element, so positions
// are kept.
std::vector<std::vector<int32_t>> HdTavikReadInstanceIndices(std::vector<VtValue> const& elements);

// The whole record; instance numbers are not checked against the transforms
// or the mask (the expansion handles out-of-range numbers).
HdTavikInstancerData HdTavikBuildInstancerData(HdTavikInstancerInputs const& inputs);

} // namespace pxr
