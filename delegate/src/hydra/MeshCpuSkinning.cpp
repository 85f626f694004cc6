// Linear and dual-quaternion skinning of points and normals on the CPU
// (MeshCpuSkinning.h).

#include "MeshCpuSkinning.h"

#include "MeshGeometry.h"
#include "MeshSkinning.h"

#include <pxr/gf/quatd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pxr {

namespace {

// Missing "skinningXforms", or a value of another type, gives an empty vector, which makes Make
// return nothing. Float matrices are widened so that all later blending runs in double.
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

// Drops row 3, the translation, because normals must turn and stretch without being moved.
GfMatrix3d _Upper3(GfMatrix4d const& m)
{
    return GfMatrix3d(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
}

// How a 3 x 3 that maps row vectors maps normals.
GfMatrix3d _NormalMatrix(GfMatrix3d const& m)
{
    // A surface stretched by 2 along x needs its normals scaled by 0.5 along x to stay
    // perpendicular, which the inverse transpose gives.
    return m.GetInverse().GetTranspose();
}

// A joint as skinning blends it: its transform and normal matrix, and for
// dual quaternions its rigid part (rotation, then translation) and what is
// left of its upper 3 x 3, the scale and shear applied before the rotation
// (row vectors: p x S x R).
struct _BlendJoint {
    GfMatrix4d xform;
    GfMatrix3d normals;
    GfDualQuatd rigid;
    GfMatrix3d scaleShear;
};

// Splits the joint so that scaleShear times the rotation gives back its upper 3 x 3. A joint that
// scales by 2 and then turns 90 degrees leaves diag(2, 2, 2) here, with the turn held in `rigid`.
_BlendJoint _BlendJointOf(GfMatrix4d const& xform)
{
    GfMatrix4d const rigid = xform.RemoveScaleShear();
    // The rotation is orthonormal: its inverse is its transpose.
    return {xform, _NormalMatrix(_Upper3(xform)),
            GfDualQuatd(rigid.ExtractRotationQuat(), xform.ExtractTranslation()),
            _Upper3(xform) * _Upper3(rigid).GetTranspose()};
}

// An index given as a float (a joint of an influence, a sub-shape of an
// offset), truncated, when it is one of `count`.
bool _IndexOf(float value, size_t count, size_t* index)
{
    // Truncation is toward zero, so 2.7 names element 2 and -0.4 names element 0.
    float const truncated = std::trunc(value);
    // Written as a negated comparison so that NaN is refused too. The range must be settled before
    // the cast to size_t, which is undefined for values that do not fit.
    if (!(truncated >= 0.0f) || truncated >= static_cast<float>(count)) {
        return false;
    }
    *index = static_cast<size_t>(truncated);
    return true;
}

} // namespace

std::optional<HdTavikCpuSkinning> HdTavikCpuSkinning::Make(size_t pointCount, VtDictionary const& bind,
                                                           VtDictionary const& pose, HdTavikSkinningMethod method)
{
    std::vector<GfMatrix4d> const xforms = _SkinningTransforms(pose);
    HdTavikSkinBindInputs const bindInputs = HdTavikSkinBindInputs::FromValues(bind);
    HdTavikSkinPoseInputs const poseInputs = HdTavikSkinPoseInputs::FromValues(pose);
    // A negative count becomes 0 and is then refused with the other unusable inputs.
    size_t const perPoint = static_cast<size_t>(std::max(bindInputs.numInfluencesPerComponent, 0));
    // With 4 influences per point, 1000 points need 4000 entries, or just 4 when the influences
    // are constant. The product is 64-bit so it does not wrap at int size.
    uint64_t const needed = bindInputs.hasConstantInfluences ? perPoint : uint64_t(perPoint) * pointCount;
    // The blend loop below reads influences without further bounds checks and relies on this test.
    if (xforms.empty() || perPoint == 0 || bindInputs.influences.size() < needed) {
        return std::nullopt;
    }
    // Each joint is decomposed once here, since many points share the same joints.
    std::vector<_BlendJoint> joints;
    joints.reserve(xforms.size());
    for (GfMatrix4d const& xform : xforms) {
        joints.push_back(_BlendJointOf(xform));
    }

    HdTavikCpuSkinning skinning;
    skinning._method = method;
    skinning._geomBind = GfMatrix4d(bindInputs.geomBindXform);
    // Row vectors apply the left matrix first: skeleton space to world, then world to the prim.
    skinning._toPrim = poseInputs.skelLocalToWorld * poseInputs.primWorldToLocal;
    skinning._geomBindNormals = _NormalMatrix(_Upper3(skinning._geomBind));
    skinning._toPrimNormals = _NormalMatrix(_Upper3(skinning._toPrim));
    skinning._blendShapeOffsets = bindInputs.blendShapeOffsets;
    skinning._blendShapeRanges = bindInputs.blendShapeOffsetRanges;
    skinning._blendShapeWeights = poseInputs.blendShapeWeights;
    skinning._points.resize(pointCount);
    for (size_t i = 0; i < pointCount; ++i) {
        _PointPose& point = skinning._points[i];
        // The sums must start at zero, not at the identity defaults of _PointPose. A point that
        // ends up without influences keeps these zeros, and the posing methods skip them because
        // `weighted` stays false.
        point.linear = GfMatrix4d(0.0);
        point.normals = GfMatrix3d(0.0);
        GfDualQuatd rigid = GfDualQuatd::GetZero();
        GfMatrix3d scaleShear(0.0);
        GfQuatd pivot;
        // With 4 influences per point, point 3 starts at entry 12; constant influences make every
        // point read from entry 0. Each entry holds the joint index first and the weight second.
        GfVec2f const* influences = &bindInputs.influences[bindInputs.hasConstantInfluences ? 0 : i * perPoint];
        for (size_t k = 0; k < perPoint; ++k) {
            double const weight = influences[k][1];
            size_t index = 0;
            // The weight of a skipped influence is not shared out among the others.
            if (weight == 0.0 || !_IndexOf(influences[k][0], joints.size(), &index)) {
                continue;
            }
            _BlendJoint const& joint = joints[index];
            if (method == HdTavikSkinningMethod::Linear) {
                point.linear += joint.xform * weight;
                // Blending the joints' ready normal matrices saves an inverse per point.
                point.normals += joint.normals * weight;
            } else {
                // The first influence picks the hemisphere: q and -q are the
                // same rotation, and the blend must not take the long way.
                if (!point.weighted) {
                    pivot = joint.rigid.GetReal();
                }
                // A joint whose rotation has a dot product of -0.9 with the pivot is added
                // negated, so both lie in the same hemisphere.
                double const sign = GfDot(pivot, joint.rigid.GetReal()) < 0.0 ? -1.0 : 1.0;
                rigid += joint.rigid * (sign * weight);
                scaleShear += joint.scaleShear * weight;
            }
            point.weighted = true;
        }
        if (point.weighted && method == HdTavikSkinningMethod::DualQuaternion) {
            // Normalizing makes the blended rotation and translation independent of the weights'
            // total. The scale and shear keep the plain weighted sum, so weights totalling 1 are
            // what preserve size.
            point.rigid = rigid.GetNormalized();
            point.scaleShear = scaleShear;
            // Covers scale and shear only; PoseNormal applies the blended rotation afterwards.
            point.normals = _NormalMatrix(scaleShear);
        }
    }
    return skinning;
}

VtArray<GfVec3f> HdTavikCpuSkinning::PosePoints(std::vector<glm::vec3> const& points) const
{
    VtArray<GfVec3f> posed(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        GfVec3d p(points[i].x, points[i].y, points[i].z);
        if (i < _blendShapeRanges.size()) {
            GfVec2i const& range = _blendShapeRanges[i];
            // The range is half open: (4, 6) reads offsets 4 and 5. Both ends are clipped to the
            // offsets that exist.
            for (int k = std::max(range[0], 0); k < range[1] && size_t(k) < _blendShapeOffsets.size(); ++k) {
                GfVec4f const& offset = _blendShapeOffsets[size_t(k)];
                size_t shape = 0;
                // The fourth component picks the weight; an offset naming no weight adds nothing.
                if (_IndexOf(offset[3], _blendShapeWeights.size(), &shape)) {
                    p += GfVec3d(offset[0], offset[1], offset[2]) * double(_blendShapeWeights[shape]);
                }
            }
        }
        p = _geomBind.Transform(p);
        if (i < _points.size() && _points[i].weighted) {
            _PointPose const& pose = _points[i];
            // Transform divides by the homogeneous coordinate, which for affine joints is the sum
            // of the weights, so the linear blend need not total 1. For dual quaternions scale and
            // shear come first, matching the split made in _BlendJointOf.
            p = _method == HdTavikSkinningMethod::Linear ? pose.linear.Transform(p)
                                                          : pose.rigid.Transform(p * pose.scaleShear);
        }
        posed[i] = GfVec3f(_toPrim.Transform(p));
    }
    return posed;
}

// Follows the same order of spaces as PosePoints, but blend shapes do not affect normals.
GfVec3f HdTavikCpuSkinning::PoseNormal(size_t point, GfVec3f const& normal) const
{
    GfVec3d n = GfVec3d(normal) * _geomBindNormals;
    if (point < _points.size() && _points[point].weighted) {
        _PointPose const& pose = _points[point];
        n = n * pose.normals;
        if (_method == HdTavikSkinningMethod::DualQuaternion) {
            n = pose.rigid.GetReal().Transform(n);
        }
    }
    n = n * _toPrimNormals;
    double const length = n.GetLength();
    // A normal that collapses to zero length cannot be normalized, so the input comes back
    // unchanged.
    return length > 0.0 ? GfVec3f(n / length) : normal;
}

// Unreadable or empty rest points count as zero points: if the other inputs pass Make, the result
// is an empty array rather than no value.
std::optional<VtArray<GfVec3f>> HdTavikSkinPointsOnCpu(VtValue const& rest, VtDictionary const& bind,
                                                       VtDictionary const& pose, HdTavikSkinningMethod method)
{
    std::vector<glm::vec3> const points = HdTavikReadVec3Array(rest);
    std::optional<HdTavikCpuSkinning> const skinning = HdTavikCpuSkinning::Make(points.size(), bind, pose, method);
    return skinning ? std::optional<VtArray<GfVec3f>>(skinning->PosePoints(points)) : std::nullopt;
}

} // namespace pxr
