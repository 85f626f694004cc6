// Points posed on the CPU: what each method makes of blended joints, the
// steps around the blend, and inputs that cannot pose the points.

#include "MeshCpuSkinning.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/matrix4f.h>
#include <pxr/gf/quatd.h>
#include <pxr/gf/rotation.h>
#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec2i.h>
#include <pxr/gf/vec4f.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace pxr;

namespace {

using SkinMethod = HdTavikSkinningMethod;

GfMatrix4f TurnAboutZ(double degrees, GfVec3d const& translation = GfVec3d(0.0), double scale = 1.0)
{
    GfMatrix4d m;
    m.SetScale(scale);
    GfMatrix4d turn;
    turn.SetRotate(GfRotation(GfVec3d::ZAxis(), degrees));
    m *= turn;
    m.SetTranslateOnly(translation);
    return GfMatrix4f(m);
}

struct SkinRig {
    std::vector<GfMatrix4f> joints;
    std::vector<GfVec2f> influences; // per point, `perPoint` each
    int perPoint = 1;
    bool constant = false;

    VtDictionary Bind() const
    {
        VtDictionary bind;
        bind["influences"] = VtValue(VtArray<GfVec2f>(influences.begin(), influences.end()));
        bind["numInfluencesPerComponent"] = VtValue(perPoint);
        bind["hasConstantInfluences"] = VtValue(constant);
        return bind;
    }
    VtDictionary Pose() const
    {
        VtDictionary pose;
        pose["skinningXforms"] = VtValue(VtArray<GfMatrix4f>(joints.begin(), joints.end()));
        return pose;
    }
};

VtValue RestPoints(std::vector<GfVec3f> const& points)
{
    return VtValue(VtArray<GfVec3f>(points.begin(), points.end()));
}

void ExpectPointNear(GfVec3f const& got, GfVec3f const& expected, std::string const& what)
{
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(got[c], expected[c], 1e-5) << what << ", component " << c << ": got " << got[0] << " "
                                               << got[1] << " " << got[2];
    }
}

} // namespace

TEST(MeshCpuSkinning, EachMethodBlendsTheJointsItsOwnWay)
{
    double const h = std::sqrt(0.5);
    GfMatrix4f const rigid = TurnAboutZ(30.0, GfVec3d(1.0, 2.0, 3.0));
    GfMatrix4f const scaled = TurnAboutZ(90.0, GfVec3d(1.0, 0.0, 0.0), 2.0);
    GfVec3f const p(1.0f, 0.0f, 0.0f);
    GfMatrix4d const aboutZ = GfMatrix4d().SetRotate(GfRotation(GfVec3d::ZAxis(), 120.0));
    GfMatrix4d const aboutX = GfMatrix4d().SetRotate(GfRotation(GfVec3d::XAxis(), -120.0));
    ASSERT_LT(GfDot(aboutZ.ExtractRotationQuat(), aboutX.ExtractRotationQuat()), 0.0);
    struct Case {
        char const* name;
        SkinRig rig;
        GfVec3f linear;
        GfVec3f dual;
    };
    Case const cases[] = {
        // Half the way to a quarter turn: the linear blend cuts the corner
        // (the point comes in by a factor cos 45), dual quaternions turn
        // it by 45 degrees at its full distance.
        {"half of a quarter turn", {{GfMatrix4f(1.0f), TurnAboutZ(90.0)}, {{0, 0.5f}, {1, 0.5f}}, 2},
         GfVec3f(0.5f, 0.5f, 0.0f), GfVec3f(h, h, 0.0f)},
        // Alone, a joint moves a point as its matrix does, whatever the method.
        {"one rigid joint", {{rigid}, {{0, 1.0f}}}, GfVec3f(rigid.Transform(p)), GfVec3f(rigid.Transform(p))},
        {"one scaled joint", {{scaled}, {{0, 1.0f}}}, GfVec3f(scaled.Transform(p)), GfVec3f(scaled.Transform(p))},
        // Two turns whose matrices give quaternions in opposite
        // hemispheres still blend the short way, as a slerp does.
        {"turns of opposite hemispheres", {{GfMatrix4f(aboutZ), GfMatrix4f(aboutX)}, {{0, 0.5f}, {1, 0.5f}}, 2},
         GfVec3f(0.5 * (aboutZ.Transform(GfVec3d(p)) + aboutX.Transform(GfVec3d(p)))),
         GfVec3f(GfRotation(GfSlerp(0.5, aboutZ.ExtractRotationQuat(), aboutX.ExtractRotationQuat()))
                     .TransformDir(GfVec3d(p)))},
        // Influences of no joint, or of no weight, count for nothing.
        {"a joint out of range and a zero weight", {{TurnAboutZ(90.0)}, {{0, 1.0f}, {3, 1.0f}, {0, 0.0f}}, 3},
         GfVec3f(0.0f, 1.0f, 0.0f), GfVec3f(0.0f, 1.0f, 0.0f)},
        {"no influence at all stays", {{TurnAboutZ(90.0)}, {{0, 0.0f}}}, p, p},
    };
    for (Case const& c : cases) {
        for (auto [method, expected, label] : {std::tuple{SkinMethod::Linear, c.linear, "linear"},
                                               std::tuple{SkinMethod::DualQuaternion, c.dual, "dual quaternion"}}) {
            auto const posed = HdTavikSkinPointsOnCpu(RestPoints({p}), c.rig.Bind(), c.rig.Pose(), method);
            ASSERT_TRUE(posed) << c.name;
            ExpectPointNear((*posed)[0], expected, std::string(c.name) + ", " + label);
        }
    }
}

TEST(MeshCpuSkinning, BlendShapesBindAndPrimSpaceSurroundTheBlend)
{
    // Blend shapes move the rest point first, the bind transform takes it
    // into the skeleton, the joint moves it there, and skelLocalToWorld x
    // primWorldToLocal brings it into the prim.
    SkinRig rig{{TurnAboutZ(90.0)}, {{0, 1.0f}}, 1, true};
    VtDictionary bind = rig.Bind();
    GfMatrix4f geomBind(1.0f);
    geomBind.SetTranslate(GfVec3f(0.0f, 0.0f, 1.0f));
    bind["geomBindXform"] = VtValue(geomBind);
    // Point 1 has two offsets: sub-shape 0 and sub-shape 1 at their weights.
    bind["blendShapeOffsets"] = VtValue(VtArray<GfVec4f>{GfVec4f(1, 0, 0, 0), GfVec4f(0, 2, 0, 1)});
    bind["blendShapeOffsetRanges"] = VtValue(VtArray<GfVec2i>{GfVec2i(0, 0), GfVec2i(0, 2)});
    VtDictionary pose = rig.Pose();
    pose["blendShapeWeights"] = VtValue(VtArray<float>{0.5f, 0.25f});
    pose["skelLocalToWorld"] = VtValue(GfMatrix4d().SetTranslate(GfVec3d(10.0, 0.0, 0.0)));
    pose["primWorldToLocal"] = VtValue(GfMatrix4d().SetTranslate(GfVec3d(0.0, -10.0, 0.0)));
    for (SkinMethod method : {SkinMethod::Linear, SkinMethod::DualQuaternion}) {
        auto const posed = HdTavikSkinPointsOnCpu(RestPoints({GfVec3f(0.0f), GfVec3f(0.0f)}), bind, pose, method);
        ASSERT_TRUE(posed);
        ExpectPointNear((*posed)[0], GfVec3f(10.0f, -10.0f, 1.0f), "no blend shape, constant influences");
        // (0.5, 0.5, 0) turned a quarter: (-0.5, 0.5, 0).
        ExpectPointNear((*posed)[1], GfVec3f(9.5f, -9.5f, 1.0f), "both offsets");
    }
}

TEST(MeshCpuSkinning, NormalsTurnAsTheSurfaceDoes)
{
    double const h = std::sqrt(0.5);
    GfMatrix4f stretch(1.0f);
    stretch.SetScale(GfVec3f(2.0f, 1.0f, 1.0f));
    struct Case {
        char const* name;
        SkinRig rig;
        GfMatrix4f geomBind;
        GfVec3f normal;
        GfVec3f expected;
    };
    Case const cases[] = {
        {"a quarter turn", {{TurnAboutZ(90.0, GfVec3d(5, 0, 0))}, {{0, 1.0f}}}, GfMatrix4f(1.0f),
         GfVec3f(1, 0, 0), GfVec3f(0, 1, 0)},
        // The plane x = -y stretched along x is the plane x = -2y: its
        // normal leans towards y.
        {"a stretch along x", {{stretch}, {{0, 1.0f}}}, GfMatrix4f(1.0f), GfVec3f(float(h), float(h), 0),
         GfVec3f(GfVec3d(0.5, 1, 0).GetNormalized())},
        {"the bind transform first", {{GfMatrix4f(1.0f)}, {{0, 1.0f}}}, TurnAboutZ(90.0), GfVec3f(1, 0, 0),
         GfVec3f(0, 1, 0)},
        {"half of a quarter turn", {{GfMatrix4f(1.0f), TurnAboutZ(90.0)}, {{0, 0.5f}, {1, 0.5f}}, 2},
         GfMatrix4f(1.0f), GfVec3f(1, 0, 0), GfVec3f(float(h), float(h), 0)},
    };
    for (Case const& c : cases) {
        VtDictionary bind = c.rig.Bind();
        bind["geomBindXform"] = VtValue(c.geomBind);
        for (SkinMethod method : {SkinMethod::Linear, SkinMethod::DualQuaternion}) {
            auto const skinning = HdTavikCpuSkinning::Make(1, bind, c.rig.Pose(), method);
            ASSERT_TRUE(skinning) << c.name;
            ExpectPointNear(skinning->PoseNormal(0, c.normal), c.expected, c.name);
        }
    }
}

TEST(MeshCpuSkinning, InputsThatCannotPoseThePointsGiveNothing)
{
    SkinRig const rig{{GfMatrix4f(1.0f)}, {{0, 1.0f}}, 1};
    VtValue const two = RestPoints({GfVec3f(0.0f), GfVec3f(1.0f)});
    EXPECT_TRUE(HdTavikSkinPointsOnCpu(RestPoints({GfVec3f(0.0f)}), rig.Bind(), rig.Pose(), SkinMethod::Linear));
    EXPECT_FALSE(HdTavikSkinPointsOnCpu(two, rig.Bind(), rig.Pose(), SkinMethod::Linear)) << "one influence short";
    EXPECT_FALSE(HdTavikSkinPointsOnCpu(two, rig.Bind(), VtDictionary(), SkinMethod::DualQuaternion))
        << "no skinning transforms";
    VtDictionary noCount = rig.Bind();
    noCount["numInfluencesPerComponent"] = VtValue(0);
    EXPECT_FALSE(HdTavikSkinPointsOnCpu(RestPoints({GfVec3f(0.0f)}), noCount, rig.Pose(), SkinMethod::Linear));
    // Double-precision joints pose as float ones do.
    VtDictionary doubles;
    doubles["skinningXforms"] = VtValue(VtArray<GfMatrix4d>{GfMatrix4d(TurnAboutZ(90.0))});
    auto const posed = HdTavikSkinPointsOnCpu(RestPoints({GfVec3f(1, 0, 0)}), rig.Bind(), doubles, SkinMethod::Linear);
    ASSERT_TRUE(posed);
    ExpectPointNear((*posed)[0], GfVec3f(0, 1, 0), "double joints");
}
