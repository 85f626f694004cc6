// Instancer records: instance transform composition and index lists.

#include "InstancerRecord.h"
#include "Session.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/quatf.h>
#include <pxr/gf/vec3f.h>
#include <pxr/gf/vec4f.h>
#include <pxr/vt/array.h>

#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace pxr;

namespace {

// The w of 1 lets the matrix's translation act on the point.
glm::vec3 Apply(glm::mat4 const& m, glm::vec3 const& p)
{
    return glm::vec3(m * glm::vec4(p, 1.0f));
}

// Compares by distance, so the 1e-5 tolerance covers the three components together.
void ExpectNear(glm::vec3 const& actual, glm::vec3 const& expected, char const* what)
{
    EXPECT_NEAR(glm::distance(actual, expected), 0.0f, 1e-5f) << what << ": (" << actual.x << ", " << actual.y << ", "
                                                              << actual.z << ")";
}

} // namespace

// Having no arrays means one untransformed instance, not zero instances. The same single identity
// comes back further down when the only array given has an ignored type.
TEST(InstancerRecord, NoPrimvarsGiveOneIdentity)
{
    auto const transforms = HdTavikComposeInstanceTransforms({});
    ASSERT_EQ(transforms.size(), 1u);
    EXPECT_EQ(transforms[0], glm::mat4(1.0f));
}

// The values make a wrong order visible. Rotating before scaling would turn (1,0,3) into (0,1,3),
// which the scale of 2 along x leaves alone, and the point would end at (5,1,3) instead of
// (5,2,3).
TEST(InstancerRecord, MatrixThenScaleThenRotationThenTranslation)
{
    // A quaternion stores half the angle: this is both the cosine and the sine of 45 degrees,
    // giving a 90 degree turn. The real part comes first in the GfVec4f.
    float const s = std::sqrt(0.5f);
    HdTavikInstancePrimvars primvars;
    primvars.translations = VtValue(VtArray<GfVec3f>{GfVec3f(5, 0, 0)});
    primvars.rotations = VtValue(VtArray<GfVec4f>{GfVec4f(s, 0, 0, s)}); // 90 degrees about z
    primvars.scales = VtValue(VtArray<GfVec3f>{GfVec3f(2, 1, 1)});
    primvars.matrices = VtValue(VtArray<GfMatrix4d>{GfMatrix4d(1.0).SetTranslate(GfVec3d(0, 0, 3))});
    auto const transforms = HdTavikComposeInstanceTransforms(primvars);
    ASSERT_EQ(transforms.size(), 1u);
    // (1,0,0) -> matrix (1,0,3) -> scale (2,0,3) -> rotate (0,2,3) -> translate (5,2,3)
    ExpectNear(Apply(transforms[0], glm::vec3(1, 0, 0)), glm::vec3(5, 2, 3), "composed");
}

// The longest usable array sets the instance count, and an instance past the end of a shorter
// array gets nothing from it. An array of an ignored type does not count either: two GfQuatf
// values still give one instance.
TEST(InstancerRecord, ArraysOfDifferentLengthsAndRotationRules)
{
    struct Case {
        char const* name;
        HdTavikInstancePrimvars primvars;
        size_t count;
        size_t probe;            // instance to look at
        glm::vec3 expected;      // where (1, 0, 0) lands
    };
    // The rotation (0,0,0,1) is a half turn about z, so (1,0,0) becomes (-1,0,0), and the
    // translation (1,1,1) then moves it to (0,1,1). (0,0,0,3) must give the same half turn, since
    // its length may not leak into the result as a scale.
    Case const cases[] = {
        {"translations of 3, rotations of 5: instance 4 only rotates",
         {VtValue(VtArray<GfVec3f>(3, GfVec3f(1, 1, 1))), VtValue(VtArray<GfVec4f>(5, GfVec4f(0, 0, 0, 1))), {}, {}},
         5, 4, glm::vec3(-1, 0, 0)},
        {"translations of 3, rotations of 5: instance 2 does both",
         {VtValue(VtArray<GfVec3f>(3, GfVec3f(1, 1, 1))), VtValue(VtArray<GfVec4f>(5, GfVec4f(0, 0, 0, 1))), {}, {}},
         5, 2, glm::vec3(0, 1, 1)},
        {"a zero quaternion does not rotate", {{}, VtValue(VtArray<GfVec4f>{GfVec4f(0, 0, 0, 0)}), {}, {}}, 1, 0,
         glm::vec3(1, 0, 0)},
        {"(2,0,0,0) normalises to identity", {{}, VtValue(VtArray<GfVec4f>{GfVec4f(2, 0, 0, 0)}), {}, {}}, 1, 0,
         glm::vec3(1, 0, 0)},
        {"an unnormalised quaternion only rotates", {{}, VtValue(VtArray<GfVec4f>{GfVec4f(0, 0, 0, 3)}), {}, {}}, 1, 0,
         glm::vec3(-1, 0, 0)},
        {"quaternion-typed rotations are ignored", {{}, VtValue(VtArray<GfQuatf>(2, GfQuatf(0, 0, 0, 1))), {}, {}}, 1, 0,
         glm::vec3(1, 0, 0)},
        {"double translations are ignored", {VtValue(VtArray<GfVec3d>(2, GfVec3d(9, 9, 9))), {}, {}, {}}, 1, 0,
         glm::vec3(1, 0, 0)},
    };
    for (Case const& c : cases) {
        auto const transforms = HdTavikComposeInstanceTransforms(c.primvars);
        // Stops the test on a wrong count, because probe would otherwise index past the end.
        ASSERT_EQ(transforms.size(), c.count) << c.name;
        ExpectNear(Apply(transforms[c.probe], glm::vec3(1, 0, 0)), c.expected, c.name);
    }
}

// An element that is empty or holds another type becomes an empty list instead of being dropped.
// Dropping it would shift the later ones: {1} has to stay at index 3.
TEST(InstancerRecord, IndexListsKeepTheirPositions)
{
    std::vector<VtValue> const elements{VtValue(VtArray<int>{0, 2}), VtValue(VtArray<float>{1.0f}), VtValue(),
                                        VtValue(VtArray<int>{1})};
    auto const lists = HdTavikReadInstanceIndices(elements);
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_EQ(lists[0], (std::vector<int32_t>{0, 2}));
    EXPECT_TRUE(lists[1].empty());
    EXPECT_TRUE(lists[2].empty());
    EXPECT_EQ(lists[3], (std::vector<int32_t>{1}));
}

TEST(InstancerRecord, RecordFromInputsExpandsThroughTheSession)
{
    float const s = std::sqrt(0.5f);
    HdTavikInstancerInputs inputs;
    inputs.transform = GfMatrix4d(1.0).SetTranslate(GfVec3d(0, 0, 7));
    inputs.prototypes = {SdfPath("/Proto")};
    // Picks instance 1 alone. Two transforms are composed, yet a single mesh is expected in the
    // snapshot.
    inputs.instanceIndices = {VtValue(VtArray<int>{1})};
    inputs.mask = VtArray<bool>{false}; // shorter than the instances: stored as is
    inputs.primvars.translations = VtValue(VtArray<GfVec3f>{GfVec3f(0), GfVec3f(5, 0, 0)});
    inputs.primvars.rotations = VtValue(VtArray<GfVec4f>{GfVec4f(1, 0, 0, 0), GfVec4f(s, 0, 0, s)});
    inputs.primvars.scales = VtValue(VtArray<GfVec3f>{GfVec3f(1), GfVec3f(2, 1, 1)});
    HdTavikInstancerData const record = HdTavikBuildInstancerData(inputs);
    EXPECT_EQ(record.instanceTransforms.size(), 2u);
    // The one mask entry hides instance 0; instance 1 lies past the end of the mask and is still
    // drawn below.
    EXPECT_EQ(record.mask.size(), 1u);
    EXPECT_EQ(record.instanceIndices, (std::vector<std::vector<int32_t>>{{1}}));
    // Gf keeps the translation in the fourth row and glm in the fourth column, so index 3 reads it
    // in both.
    EXPECT_EQ(glm::vec3(record.transform[3]), glm::vec3(0, 0, 7));

    HdTavikSession session;
    session.UpsertInstancer(SdfPath("/I"), record);
    HdTavikMeshData mesh;
    mesh.instancedBy.push_back(SdfPath("/I"));
    // The mesh lies below the prototype /Proto rather than at it, and the index list given for
    // /Proto still has to apply.
    session.UpsertMesh(SdfPath("/Proto/Mesh"), mesh);
    HdTavikSceneSnapshot const snapshot = session.GetSceneSnapshot();
    ASSERT_EQ(snapshot.meshes.size(), 1u);
    // (1,0,0): scaled to (2,0,0), rotated to (0,2,0), moved to (5,2,0), then
    // by the instancer to (5,2,7).
    ExpectNear(Apply(snapshot.meshes.begin()->second.transform, glm::vec3(1, 0, 0)), glm::vec3(5, 2, 7), "expanded");
}
