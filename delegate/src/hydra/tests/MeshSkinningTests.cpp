// Skin data (influence acceptance, used joints, blend-shape ranges), poses
// and pose equality.

#include "MeshSkinning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pxr;

namespace {

// A pair is (joint index, weight), so the default gives every influence joint 0 at full weight.
// The acceptance cases depend only on how many pairs there are, not on what they hold.
VtArray<GfVec2f> Influences(size_t count, GfVec2f value = GfVec2f(0, 1))
{
    return VtArray<GfVec2f>(count, value);
}

} // namespace

TEST(MeshSkinning, InfluenceAcceptance)
{
    // `pairs` is what the host supplies. `storedCount` and `kept` are what must remain in the skin
    // data, and a rejected set shows up as 0 in both.
    struct Case {
        char const* name;
        int perComponent;
        bool constant;
        size_t pairs;
        size_t points;
        int32_t storedCount;
        size_t kept;
    };
    // With 4 influences on 10 points, 40 pairs are needed: 45 are cut to 40, and 39 drop the whole
    // set along with its per-component count. Constant influences need only n pairs whatever the
    // point count, so 5 pairs at n = 2 keep 2. With no points the requirement is 0, which is met,
    // so the count 4 survives with nothing stored. In the last case 65536 x 65536 is 2^32, which
    // would wrap to 0 in 32 bits and let 16 pairs pass.
    Case const cases[] = {
        {"exactly n x points", 4, false, 40, 10, 4, 40},
        {"more than needed keeps the first n x points", 4, false, 45, 10, 4, 40},
        {"one pair short rejects all", 4, false, 39, 10, 0, 0},
        {"constant needs n pairs", 2, true, 5, 10, 2, 2},
        {"constant, too few", 3, true, 2, 10, 0, 0},
        {"zero per component", 0, false, 40, 10, 0, 0},
        {"negative per component counts as zero", -2, false, 40, 10, 0, 0},
        {"no points needs no pairs", 4, false, 0, 0, 4, 0},
        // n x points beyond 32 bits must not wrap to a small requirement.
        {"product past 32 bits", 1 << 16, false, 16, size_t(1) << 16, 0, 0},
    };
    for (Case const& c : cases) {
        HdTavikSkinBindInputs bind;
        bind.numInfluencesPerComponent = c.perComponent;
        bind.hasConstantInfluences = c.constant;
        bind.influences = Influences(c.pairs);
        auto skin = HdTavikBuildSkinData(bind, c.points);
        EXPECT_EQ(skin->numInfluencesPerComponent, c.storedCount) << c.name;
        EXPECT_EQ(skin->influences.size(), c.kept) << c.name;
        // The constant flag is carried over even when the influences are rejected, as in the
        // "constant, too few" case.
        EXPECT_EQ(skin->hasConstantInfluences, c.constant) << c.name;
    }
}

TEST(MeshSkinning, UsedJointsAreSortedUniqueAndSkipZeroWeights)
{
    HdTavikSkinBindInputs bind;
    bind.numInfluencesPerComponent = 1;
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // Joint 3 is named twice and listed once, joint 7 has zero weight, and 2.9 is cut to 2. The
    // indices -1, NaN and 1e20 name no usable joint and must be left out before any conversion to
    // an unsigned integer, which would be undefined for them.
    bind.influences = {GfVec2f(3, 0.5f), GfVec2f(1, 0.2f), GfVec2f(3, 0.3f), GfVec2f(7, 0), GfVec2f(-1, 1),
                       GfVec2f(2.9f, 1), GfVec2f(nan, 1), GfVec2f(1e20f, 1)};
    // With one influence per component, the pair count doubles as the point count, so all eight
    // pairs are needed and none is trimmed.
    auto skin = HdTavikBuildSkinData(bind, bind.influences.size());
    EXPECT_EQ(skin->usedJoints, (std::vector<uint32_t>{1, 2, 3}));
    // Every accepted pair is copied, whatever joint it names.
    ASSERT_EQ(skin->influences.size(), 8u);
    EXPECT_EQ(skin->influences[4], glm::vec2(-1, 1));
}

TEST(MeshSkinning, BlendShapeRangesAreClampedAndMeasured)
{
    HdTavikSkinBindInputs bind;
    // The lengths of the xyz parts are 5, 1, 1 and 2. The fourth component does not count towards
    // them: the third entry measures 1, not the square root of 2.
    bind.blendShapeOffsets = {GfVec4f(3, 4, 0, 0), GfVec4f(0, 0, 1, 0), GfVec4f(1, 0, 0, 1), GfVec4f(0, 2, 0, 1)};
    bind.blendShapeOffsetRanges = {GfVec2i(-2, 3), GfVec2i(5, 2), GfVec2i(2, 4)};
    auto skin = HdTavikBuildSkinData(bind, 0);
    // Ranges are half-open and limited to the four offsets. (-2, 3) starts at 0 instead, and (5,
    // 2) becomes the empty range (4, 4), so a loop from start to end never leaves the array.
    EXPECT_EQ(skin->blendShapeRanges, (std::vector<glm::ivec2>{{0, 3}, {4, 4}, {2, 4}}));
    EXPECT_EQ(skin->blendShapeOffsets.size(), 4u);
    // The maximum is taken over sums per range, because offsets in one range can add up on the
    // same point. The last range gives only 1 + 2 = 3.
    EXPECT_FLOAT_EQ(skin->maxBlendShapeOffset, 7.0f); // 5 + 1 + 1 for the first range

    auto none = HdTavikBuildSkinData({}, 0);
    EXPECT_EQ(none->maxBlendShapeOffset, 0.0f);
}

TEST(MeshSkinning, PoseMatricesApplyBindThenJointThenToLocal)
{
    HdTavikSkinBindInputs bind;
    bind.geomBindXform = GfMatrix4f(1.0f).SetTranslate(GfVec3f(1, 0, 0));
    auto skin = HdTavikBuildSkinData(bind, 0);
    // Gf keeps the translation in the last row and glm in the last column. Stored row by row, a Gf
    // matrix has the same element order as a glm one, so index 12 is x in both.
    EXPECT_EQ(skin->geomBindXform[12], 1.0f); // row by row: translation in row 3

    HdTavikSkinPoseInputs inputs;
    inputs.skinningXforms = {GfMatrix4f(1.0f).SetScale(2.0f), GfMatrix4f(1.0f)};
    inputs.skelLocalToWorld = GfMatrix4d(1.0).SetTranslate(GfVec3d(0, 10, 0));
    inputs.primWorldToLocal = GfMatrix4d(1.0).SetTranslate(GfVec3d(0, 0, 100));
    inputs.blendShapeWeights = {0.25f, 0.5f};
    auto pose = HdTavikBuildScenePose(inputs, *skin);
    ASSERT_EQ(pose->jointMatrices.size(), 2u);
    // The point at the origin: bind moves it to x = 1, the joint scales it to
    // x = 2, then skel-to-world and world-to-prim translate it.
    glm::vec4 const p = pose->jointMatrices[0] * glm::vec4(0, 0, 0, 1);
    // The numbers pin the order: scaling before the bind would leave x at 1, and scaling after
    // skel-to-world would turn y into 20.
    EXPECT_EQ(glm::vec3(p), glm::vec3(2, 10, 100));
    EXPECT_EQ(pose->blendShapeWeights, (std::vector<float>{0.25f, 0.5f}));

    // Identity bind and transforms: each joint matrix is its skinning transform.
    HdTavikSkinPoseInputs plain;
    plain.skinningXforms = {GfMatrix4f(1.0f).SetTranslate(GfVec3f(4, 5, 6))};
    auto identity = HdTavikBuildScenePose(plain, *HdTavikBuildSkinData({}, 0));
    // In glm, `[3]` selects the fourth column, which holds the translation.
    EXPECT_EQ(glm::vec3(identity->jointMatrices[0][3]), glm::vec3(4, 5, 6));
}

TEST(MeshSkinning, PoseEquality)
{
    // Each call allocates a new pose with one joint matrix, so equal arguments give equal contents
    // at different addresses. `m00` changes a single matrix element.
    auto make = [](std::vector<float> weights, float m00 = 1.0f) {
        auto pose = std::make_shared<HdTavikScenePose>();
        pose->jointMatrices.emplace_back(1.0f);
        pose->jointMatrices[0][0][0] = m00;
        pose->blendShapeWeights = std::move(weights);
        return std::shared_ptr<const HdTavikScenePose>(pose);
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    auto const a = make({0.5f});
    auto const empty1 = std::make_shared<const HdTavikScenePose>();
    auto const empty2 = std::make_shared<const HdTavikScenePose>();
    auto const withNan = make({nan});
    EXPECT_TRUE(HdTavikPosesEqual(nullptr, nullptr));
    EXPECT_TRUE(HdTavikPosesEqual(a, a));
    EXPECT_TRUE(HdTavikPosesEqual(a, make({0.5f})));
    EXPECT_TRUE(HdTavikPosesEqual(empty1, empty2));
    EXPECT_FALSE(HdTavikPosesEqual(a, nullptr));
    // A longer weight list differs even though the extra weight is 0.
    EXPECT_FALSE(HdTavikPosesEqual(a, make({0.5f, 0.0f})));
    EXPECT_FALSE(HdTavikPosesEqual(a, make({0.5f}, 2.0f)));
    // NaN never equals itself, so separately built poses holding NaN compare as different. The
    // same object passes on identity, without its elements deciding.
    EXPECT_FALSE(HdTavikPosesEqual(withNan, make({nan})));
    EXPECT_TRUE(HdTavikPosesEqual(withNan, withNan)); // same object
}

TEST(MeshSkinning, InputsFromValuesIgnoreMistypedEntries)
{
    VtDictionary values;
    values["influences"] = VtValue(VtArray<GfVec2f>{GfVec2f(1, 1)});
    // A value of another type is not converted: the count stays at its default 0 instead of
    // becoming 1, while the correctly typed entries beside it are still read.
    values["numInfluencesPerComponent"] = VtValue(1.0); // a double, not an int
    values["hasConstantInfluences"] = VtValue(true);
    values["geomBindXform"] = VtValue(GfMatrix4d(2.0)); // double matrix: ignored
    HdTavikSkinBindInputs const bind = HdTavikSkinBindInputs::FromValues(values);
    EXPECT_EQ(bind.influences.size(), 1u);
    EXPECT_EQ(bind.numInfluencesPerComponent, 0);
    EXPECT_TRUE(bind.hasConstantInfluences);
    EXPECT_EQ(bind.geomBindXform, GfMatrix4f(1.0f));

    VtDictionary poseValues;
    // The skeleton transform is read as a double matrix, whereas the bind transform above accepts
    // only a float one.
    poseValues["skelLocalToWorld"] = VtValue(GfMatrix4d(3.0));
    poseValues["blendShapeWeights"] = VtValue(VtArray<double>{1.0});
    HdTavikSkinPoseInputs const pose = HdTavikSkinPoseInputs::FromValues(poseValues);
    EXPECT_EQ(pose.skelLocalToWorld, GfMatrix4d(3.0));
    EXPECT_TRUE(pose.blendShapeWeights.empty());
    // A key that is absent leaves the field at its default, here the identity.
    EXPECT_EQ(pose.primWorldToLocal, GfMatrix4d(1.0));
}
