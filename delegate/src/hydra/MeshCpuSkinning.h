#pragma once
// Skinning on the CPU, for skinned meshes the GPU pass does not take
// (SkinningInput.h: dual-quaternion skinning, or GPU skinning off): the
// mesh's rest points and normals become posed ones before the geometry is
// built. The same inputs as the GPU pass (Entry.h), the same order of steps
// as UsdSkel: blend shapes on the rest points, the geometry bind transform,
// the joints' skinning transforms blended per point, then from skeleton
// space into the prim's. Pure, any thread.

#include <pxr/gf/dualQuatd.h>
#include <pxr/gf/matrix3d.h>
#include <pxr/gf/matrix4d.h>
#include <pxr/gf/vec2i.h>
#include <pxr/gf/vec3f.h>
#include <pxr/gf/vec4f.h>
#include <pxr/vt/array.h>
#include <pxr/vt/dictionary.h>
#include <pxr/vt/value.h>

#include <glm/vec3.hpp>

#include <optional>
#include <vector>

namespace pxr {

enum class HdTavikSkinningMethod {
    Linear,         // the weighted sum of the joint-transformed points
    DualQuaternion, // rotations and translations blended as dual quaternions,
                    // scale and shear as matrices, so twists keep their volume
};

// The pose of every point of a mesh, blended once from the "bind" and
// "pose" inputs of Entry.h's HdTavikSkinningInput (skinning transforms as
// float or double matrices). A point whose influences all weigh 0 or name no
// joint stays where the bind transform puts it.
class HdTavikCpuSkinning {
public:
    // Empty when the inputs cannot pose `pointCount` points: no skinning
    // transforms, or fewer influences than numInfluencesPerComponent per
    // point (one set when constant) needs.
    static std::optional<HdTavikCpuSkinning> Make(size_t pointCount, VtDictionary const& bind,
                                                  VtDictionary const& pose, HdTavikSkinningMethod method);

    // `rest` (one per point, as HdTavikReadVec3Array reads them) posed;
    // blend shapes apply here.
    VtArray<GfVec3f> PosePoints(std::vector<glm::vec3> const& rest) const;
    // The normal `normal` at point `point` turned as the surface there is
    // (the inverse transpose of the blended scale, shear and rotation),
    // unit length.
    GfVec3f PoseNormal(size_t point, GfVec3f const& normal) const;

private:
    struct _PointPose {
        bool weighted = false;
        GfMatrix4d linear{0.0};     // Linear: the blended transform
        GfDualQuatd rigid;          // DualQuaternion: the blended rotation and translation
        GfMatrix3d scaleShear{1.0}; // DualQuaternion: the blended scale and shear
        GfMatrix3d normals{1.0};    // inverse transpose of the blended 3 x 3
    };

    HdTavikCpuSkinning() = default;

    HdTavikSkinningMethod _method = HdTavikSkinningMethod::Linear;
    GfMatrix4d _geomBind{1.0};
    GfMatrix4d _toPrim{1.0};
    GfMatrix3d _geomBindNormals{1.0};
    GfMatrix3d _toPrimNormals{1.0};
    VtArray<GfVec4f> _blendShapeOffsets;
    VtArray<GfVec2i> _blendShapeRanges;
    VtArray<float> _blendShapeWeights;
    std::vector<_PointPose> _points;
};

// `rest` posed by HdTavikCpuSkinning; empty when it cannot pose them.
std::optional<VtArray<GfVec3f>> HdTavikSkinPointsOnCpu(VtValue const& rest, VtDictionary const& bind,
                                                       VtDictionary const& pose, HdTavikSkinningMethod method);

} // namespace pxr
