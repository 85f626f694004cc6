#pragma once
// GPU-skinning inputs of a mesh to skin data and poses (ScenePayloads.h).
// The mesh sync builds skin data once per geometry and a pose on every pose
// change, and keeps the old pose object when the new one is equal, so a
// skeleton at rest causes no store traffic. Pure functions, any thread.

#include "ScenePayloads.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/matrix4f.h>
#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec2i.h>
#include <pxr/gf/vec4f.h>
#include <pxr/vt/array.h>
#include <pxr/vt/dictionary.h>

#include <memory>

namespace pxr {

// The "bind" inputs: what stays fixed while the skeleton moves.
struct HdTavikSkinBindInputs {
    VtArray<GfVec2f> influences;            // (joint index, weight) pairs
    int numInfluencesPerComponent = 0;
    bool hasConstantInfluences = false;
    GfMatrix4f geomBindXform{1.0f};
    VtArray<GfVec4f> blendShapeOffsets;
    VtArray<GfVec2i> blendShapeOffsetRanges;

    // From values keyed by the input names ("influences", ...); a value of
    // another type than the field's counts as absent and keeps the default.
    static HdTavikSkinBindInputs FromValues(VtDictionary const& values);
};

// The "pose" inputs: what changes every frame.
struct HdTavikSkinPoseInputs {
    VtArray<GfMatrix4f> skinningXforms;
    GfMatrix4d skelLocalToWorld{1.0};
    GfMatrix4d primWorldToLocal{1.0};
    VtArray<float> blendShapeWeights;

    // As HdTavikSkinBindInputs::FromValues.
    static HdTavikSkinPoseInputs FromValues(VtDictionary const& values);
};

// Skin data for a geometry of `pointCount` points. An influence array
// shorter than needed (n, or n x points unless constant) rejects every
// influence (count 0); blend-shape ranges are clamped into the offsets.
std::shared_ptr<HdTavikSkinData> HdTavikBuildSkinData(HdTavikSkinBindInputs const& bind, size_t pointCount);

// One matrix per skinning transform X: geomBindXform * X * (skelLocalToWorld *
// primWorldToLocal), in the scene description's row-vector order, stored in
// record matrix order; weights copied.
std::shared_ptr<const HdTavikScenePose> HdTavikBuildScenePose(HdTavikSkinPoseInputs const& pose,
                                                              HdTavikSkinData const& skin);

// Same object (both null included), or both non-null with equal lengths and
// exactly equal floats (NaN is never equal).
bool HdTavikPosesEqual(std::shared_ptr<const HdTavikScenePose> const& a,
                       std::shared_ptr<const HdTavikScenePose> const& b);

} // namespace pxr
