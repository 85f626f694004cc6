// Skin data, poses and pose equality (MeshSkinning.h).

#include "MeshSkinning.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pxr {

namespace {

// Assigns the value stored under `name` when it holds exactly a T.
template <class T>
void _Read(VtDictionary const& values, char const* name, T* out)
{
    auto it = values.find(name);
    // A missing name or another held type leaves the field's default in place, so callers can read
    // every input without checking first.
    if (it != values.end() && it->second.IsHolding<T>()) {
        *out = it->second.UncheckedGet<T>();
    }
}

// The joint an influence names: its index truncated toward zero, when that
// is a valid unsigned 32-bit joint number (NaN and out-of-range values name
// none, rather than converting with undefined behaviour).
bool _JointOf(float joint, uint32_t* out)
{
    float const truncated = std::trunc(joint);
    // The first test is negated so that NaN, which fails every comparison, is refused. An index of
    // 2.9 names joint 2, and -0.5 truncates to -0.0 and passes as joint 0, while -1 is refused.
    if (!(truncated >= 0.0f) || truncated > static_cast<float>(std::numeric_limits<uint32_t>::max())) {
        return false;
    }
    *out = static_cast<uint32_t>(truncated);
    return true;
}

// n for constant influences, else n x points, in 64 bits; saturates instead
// of wrapping so that a huge product can only be "too few influences".
uint64_t _RequiredInfluences(uint64_t perComponent, bool constant, uint64_t pointCount)
{
    if (constant) {
        return perComponent;
    }
    // Dividing the maximum tests for overflow before multiplying; the zero check keeps the
    // division defined. Four influences on each of 100 points require 400 entries, but only 4 when
    // they are constant.
    if (pointCount != 0 && perComponent > std::numeric_limits<uint64_t>::max() / pointCount) {
        return std::numeric_limits<uint64_t>::max();
    }
    return perComponent * pointCount;
}

} // namespace

HdTavikSkinBindInputs HdTavikSkinBindInputs::FromValues(VtDictionary const& values)
{
    HdTavikSkinBindInputs inputs;
    _Read(values, "influences", &inputs.influences);
    _Read(values, "numInfluencesPerComponent", &inputs.numInfluencesPerComponent);
    _Read(values, "hasConstantInfluences", &inputs.hasConstantInfluences);
    _Read(values, "geomBindXform", &inputs.geomBindXform);
    _Read(values, "blendShapeOffsets", &inputs.blendShapeOffsets);
    _Read(values, "blendShapeOffsetRanges", &inputs.blendShapeOffsetRanges);
    return inputs;
}

HdTavikSkinPoseInputs HdTavikSkinPoseInputs::FromValues(VtDictionary const& values)
{
    HdTavikSkinPoseInputs inputs;
    _Read(values, "skinningXforms", &inputs.skinningXforms);
    _Read(values, "skelLocalToWorld", &inputs.skelLocalToWorld);
    _Read(values, "primWorldToLocal", &inputs.primWorldToLocal);
    _Read(values, "blendShapeWeights", &inputs.blendShapeWeights);
    return inputs;
}

std::shared_ptr<HdTavikSkinData> HdTavikBuildSkinData(HdTavikSkinBindInputs const& bind, size_t pointCount)
{
    auto skin = std::make_shared<HdTavikSkinData>();
    // A negative count becomes 0, which fails the test below and leaves the mesh without
    // influences.
    int32_t const perComponent = std::max(bind.numInfluencesPerComponent, 0);
    skin->numInfluencesPerComponent = perComponent;
    skin->hasConstantInfluences = bind.hasConstantInfluences;

    uint64_t const required = _RequiredInfluences(static_cast<uint64_t>(perComponent), bind.hasConstantInfluences,
                                                  static_cast<uint64_t>(pointCount));
    // Entries beyond the required number are ignored. The sum is compared in 64 bits, so a
    // saturated requirement cannot be met by a real array.
    if (perComponent > 0 && static_cast<uint64_t>(bind.influences.size()) >= required) {
        skin->influences.reserve(required);
        for (size_t i = 0; i < required; ++i) {
            GfVec2f const& influence = bind.influences[i];
            // Every influence is copied, even one with zero weight or an unusable joint, because a
            // point finds its influences by position: point p starts at p times the count per
            // component.
            skin->influences.emplace_back(influence[0], influence[1]);
            uint32_t joint = 0;
            // Only joints that can move something are listed. The influences (3, 0.5), (1, 0.5),
            // (3, 0), (1, 1) give the used joints 1 and 3.
            if (influence[1] != 0.0f && _JointOf(influence[0], &joint)) {
                skin->usedJoints.push_back(joint);
            }
        }
        // Sorted and unique rather than a bit set sized by the largest
        // joint, which a bad asset could make enormous.
        std::sort(skin->usedJoints.begin(), skin->usedJoints.end());
        skin->usedJoints.erase(std::unique(skin->usedJoints.begin(), skin->usedJoints.end()), skin->usedJoints.end());
    } else {
        // The count must return to 0 together with the empty array, or a reader would index
        // influences that are not there.
        skin->numInfluencesPerComponent = 0;
    }

    std::copy(bind.geomBindXform.data(), bind.geomBindXform.data() + 16, skin->geomBindXform);

    skin->blendShapeOffsets.reserve(bind.blendShapeOffsets.size());
    for (GfVec4f const& offset : bind.blendShapeOffsets) {
        skin->blendShapeOffsets.emplace_back(offset[0], offset[1], offset[2], offset[3]);
    }
    int64_t const offsetCount = static_cast<int64_t>(bind.blendShapeOffsets.size());
    skin->blendShapeRanges.reserve(bind.blendShapeOffsetRanges.size());
    for (GfVec2i const& range : bind.blendShapeOffsetRanges) {
        // The end is clamped against the clamped begin, so a range is never reversed. With 10
        // offsets, (8, 15) becomes (8, 10) and (5, 2) becomes the empty (5, 5). Empty ranges are
        // still stored, which keeps each range at its authored index.
        int64_t const begin = std::clamp<int64_t>(range[0], 0, offsetCount);
        int64_t const end = std::clamp<int64_t>(range[1], begin, offsetCount);
        skin->blendShapeRanges.emplace_back(static_cast<int32_t>(begin), static_cast<int32_t>(end));
        float magnitude = 0.0f;
        for (int64_t i = begin; i < end; ++i) {
            GfVec4f const& offset = bind.blendShapeOffsets[static_cast<size_t>(i)];
            // By the triangle inequality, the summed lengths bound how far one range can move a
            // point while its weights stay within -1 to 1. Ranges with lengths 3 + 1 and 2 give a
            // maximum of 4. The fourth component takes no part in the length.
            magnitude += std::sqrt(offset[0] * offset[0] + offset[1] * offset[1] + offset[2] * offset[2]);
        }
        skin->maxBlendShapeOffset = std::max(skin->maxBlendShapeOffset, magnitude);
    }
    return skin;
}

std::shared_ptr<const HdTavikScenePose> HdTavikBuildScenePose(HdTavikSkinPoseInputs const& pose,
                                                              HdTavikSkinData const& skin)
{
    auto result = std::make_shared<HdTavikScenePose>();
    // Multiplied in double and narrowed afterwards: for a skeleton and mesh far from the origin,
    // the large translations cancel here before float rounding could make the points jitter.
    GfMatrix4f const toLocal(pose.skelLocalToWorld * pose.primWorldToLocal);
    GfMatrix4f bindXform;
    // The bind transform comes from the skin data, so a pose fits only the skin it was built with
    // and has to be rebuilt when that transform changes.
    std::copy(skin.geomBindXform, skin.geomBindXform + 16, bindXform.data());

    result->jointMatrices.reserve(pose.skinningXforms.size());
    for (GfMatrix4f const& xform : pose.skinningXforms) {
        // Row vectors: the bind transform applies first, primWorldToLocal last.
        GfMatrix4f const m = bindXform * xform * toLocal;
        glm::mat4 stored(1.0f);
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 4; ++col) {
                // The first index of a glm matrix selects a column, so each row of m becomes a
                // column. The translation in row 3 of m lands in stored[3], where glm's
                // column-vector product expects it.
                stored[row][col] = m[row][col];
            }
        }
        result->jointMatrices.push_back(stored);
    }
    result->blendShapeWeights.assign(pose.blendShapeWeights.cbegin(), pose.blendShapeWeights.cend());
    return result;
}

bool HdTavikPosesEqual(std::shared_ptr<const HdTavikScenePose> const& a,
                       std::shared_ptr<const HdTavikScenePose> const& b)
{
    // The same object counts as equal even when it holds NaN, since the element comparison is
    // never reached.
    if (a == b) {
        return true;
    }
    if (!a || !b) {
        return false;
    }
    // Equal lengths are settled first because the loops below index both poses by the length of a.
    if (a->jointMatrices.size() != b->jointMatrices.size() || a->blendShapeWeights.size() != b->blendShapeWeights.size()) {
        return false;
    }
    // Element by element so that NaN never compares equal.
    for (size_t i = 0; i < a->jointMatrices.size(); ++i) {
        for (int col = 0; col < 4; ++col) {
            for (int row = 0; row < 4; ++row) {
                // A bytewise comparison would not do: it would call identical NaNs equal and tell
                // 0 from -0, which match here.
                if (!(a->jointMatrices[i][col][row] == b->jointMatrices[i][col][row])) {
                    return false;
                }
            }
        }
    }
    for (size_t i = 0; i < a->blendShapeWeights.size(); ++i) {
        if (!(a->blendShapeWeights[i] == b->blendShapeWeights[i])) {
            return false;
        }
    }
    return true;
}

} // namespace pxr
