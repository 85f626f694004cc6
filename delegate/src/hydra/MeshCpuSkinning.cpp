// Linear and dual-quaternion skinning of points on the CPU (MeshCpuSkinning.h).

#include "MeshCpuSkinning.h"

#include "MeshGeometry.h"
#include "MeshSkinning.h"

#include <pxr/gf/dualQuatd.h>
#include <pxr/gf/matrix3d.h>
#include <pxr/gf/matrix4d.h>
#include <pxr/gf/quatd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pxr {

namespace {

std::vector<GfMatrix4d> _SkinningTransforms(VtDictionary const& pose)
{
    auto const found = pose.find("skinningXforms");
    if (found == pose.end()) {
        return {};
    }
    VtValue const& value = found->second;
    if (value.IsHolding<VtArray<GfMatrix4f>>()) {
        VtArray<GfMatrix4f> const& xforms = value.UncheckedGet<VtArray<GfMatrix4f>>();
        return std::vector<GfMatrix4d>(xforms.cbegin(), xforms.cend());
    }
    if (value.IsHolding<VtArray<GfMatrix4d>>()) {
        VtArray<GfMatrix4d> const& xforms = value.UncheckedGet<VtArray<GfMatrix4d>>();
        return std::vector<GfMatrix4d>(xforms.cbegin(), xforms.cend());
    }
    return {};
}

// A joint as dual-quaternion skinning blends it: its rigid part (rotation,
// then translation) and what is left of its upper 3 x 3, the scale and
// shear applied before the rotation (row vectors: p x S x R).
struct _DualJoint {
    GfDualQuatd rigid;
    GfMatrix3d scaleShear;
};

GfMatrix3d _Upper3(GfMatrix4d const& m)
{
    return GfMatrix3d(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
}

_DualJoint _DualJointOf(GfMatrix4d const& xform)
{
    GfMatrix4d const rigid = xform.RemoveScaleShear();
    // The rotation is orthonormal: its inverse is its transpose.
    return {GfDualQuatd(rigid.ExtractRotationQuat(), xform.ExtractTranslation()),
            _Upper3(xform) * _Upper3(rigid).GetTranspose()};
}

// An index given as a float (a joint of an influence, a sub-shape of an
// offset), truncated, when it is one of `count`.
bool _IndexOf(float value, size_t count, size_t* index)
{
    float const truncated = std::trunc(value);
    if (!(truncated >= 0.0f) || truncated >= static_cast<float>(count)) {
        return false;
    }
    *index = static_cast<size_t>(truncated);
    return true;
}

} // namespace

std::optional<VtArray<GfVec3f>> HdTavikSkinPointsOnCpu(VtValue const& rest, VtDictionary const& bind,
                                                       VtDictionary const& pose, HdTavikSkinningMethod method)
{
    std::vector<GfMatrix4d> const xforms = _SkinningTransforms(pose);
    HdTavikSkinBindInputs const bindInputs = HdTavikSkinBindInputs::FromValues(bind);
    HdTavikSkinPoseInputs const poseInputs = HdTavikSkinPoseInputs::FromValues(pose);
    std::vector<glm::vec3> const points = HdTavikReadVec3Array(rest);
    size_t const perPoint = static_cast<size_t>(std::max(bindInputs.numInfluencesPerComponent, 0));
    uint64_t const needed = bindInputs.hasConstantInfluences ? perPoint : uint64_t(perPoint) * points.size();
    if (xforms.empty() || perPoint == 0 || bindInputs.influences.size() < needed) {
        return std::nullopt;
    }

    std::vector<_DualJoint> dualJoints;
    if (method == HdTavikSkinningMethod::DualQuaternion) {
        dualJoints.reserve(xforms.size());
        for (GfMatrix4d const& xform : xforms) {
            dualJoints.push_back(_DualJointOf(xform));
        }
    }
    GfMatrix4d const geomBind(bindInputs.geomBindXform);
    GfMatrix4d const toPrim = poseInputs.skelLocalToWorld * poseInputs.primWorldToLocal;
    VtArray<GfVec4f> const& offsets = bindInputs.blendShapeOffsets;
    VtArray<GfVec2i> const& ranges = bindInputs.blendShapeOffsetRanges;
    VtArray<float> const& weights = poseInputs.blendShapeWeights;

    VtArray<GfVec3f> posed(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        GfVec3d p(points[i].x, points[i].y, points[i].z);
        if (i < ranges.size()) {
            for (int k = std::max(ranges[i][0], 0); k < ranges[i][1] && size_t(k) < offsets.size(); ++k) {
                GfVec4f const& offset = offsets[size_t(k)];
                size_t shape = 0;
                if (_IndexOf(offset[3], weights.size(), &shape)) {
                    p += GfVec3d(offset[0], offset[1], offset[2]) * double(weights[shape]);
                }
            }
        }
        p = geomBind.Transform(p);

        GfVec3d linear(0.0);
        GfDualQuatd dual = GfDualQuatd::GetZero();
        GfMatrix3d scaleShear(0.0);
        GfQuatd pivot;
        bool weighted = false;
        GfVec2f const* influences = &bindInputs.influences[bindInputs.hasConstantInfluences ? 0 : i * perPoint];
        for (size_t k = 0; k < perPoint; ++k) {
            double const weight = influences[k][1];
            size_t joint = 0;
            if (weight == 0.0 || !_IndexOf(influences[k][0], xforms.size(), &joint)) {
                continue;
            }
            if (method == HdTavikSkinningMethod::Linear) {
                linear += weight * xforms[joint].Transform(p);
            } else {
                _DualJoint const& d = dualJoints[joint];
                // The first influence picks the hemisphere: q and -q are the
                // same rotation, and the blend must not take the long way.
                if (!weighted) {
                    pivot = d.rigid.GetReal();
                }
                double const sign = GfDot(pivot, d.rigid.GetReal()) < 0.0 ? -1.0 : 1.0;
                dual += d.rigid * (sign * weight);
                scaleShear += d.scaleShear * weight;
            }
            weighted = true;
        }
        if (weighted) {
            p = method == HdTavikSkinningMethod::Linear ? linear
                                                         : dual.GetNormalized().Transform(p * scaleShear);
        }
        posed[i] = GfVec3f(toPrim.Transform(p));
    }
    return posed;
}

} // namespace pxr
