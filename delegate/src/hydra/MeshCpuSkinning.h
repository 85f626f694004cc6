#pragma once
// Skinning on the CPU, for skinned meshes the GPU pass does not take
// (SkinningInput.h: dual-quaternion skinning, or GPU skinning off): the
// mesh's rest points become its posed points before the geometry is built.
// The same inputs as the GPU pass (Entry.h), the same order of steps as
// UsdSkel: blend shapes on the rest points, the geometry bind transform,
// the joints' skinning transforms blended per point, then from skeleton
// space into the prim's. Pure functions, any thread.

#include <pxr/gf/vec3f.h>
#include <pxr/vt/array.h>
#include <pxr/vt/dictionary.h>
#include <pxr/vt/value.h>

#include <optional>

namespace pxr {

enum class HdTavikSkinningMethod {
    Linear,         // the weighted sum of the joint-transformed points
    DualQuaternion, // rotations and translations blended as dual quaternions,
                    // scale and shear as matrices, so twists keep their volume
};

// `rest` (3-vectors, float or double) posed by the "bind" and "pose" inputs
// of Entry.h's HdTavikSkinningInput; skinning transforms may be float or
// double matrices. A point whose influences all weigh 0 or name no joint
// stays where the bind transform puts it. Empty when the inputs cannot pose
// the points: no skinning transforms, or fewer influences than
// numInfluencesPerComponent per point (one set when constant) needs.
std::optional<VtArray<GfVec3f>> HdTavikSkinPointsOnCpu(VtValue const& rest, VtDictionary const& bind,
                                                       VtDictionary const& pose, HdTavikSkinningMethod method);

} // namespace pxr
