// The delegate's CPU skinning of what the viewport feed reads, against
// UsdSkel's own skinned points: both methods, with joints turned and scaled
// unevenly, a geometry bind transform and transforms above the skeleton and
// the mesh.
#include "ScenePrimReading.h"
#include "SkinningInput.h"
#include "hydra/FeedRecords.h"
#include "scripting/PythonHost.h"
#include "testsupport/TempDirectory.h"
#include "usd/Stage.h"
#include "usd/imaging/ImagingReads.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

using pxr::SdfPath;

// The text ends with the Rig prim still open, so meshes can be appended inside it; the test writes
// the closing brace after the last one. The root joint turns 30 degrees about y (the half angle's
// cosine is 0.9659258), and the tip turns 120 degrees about the (1, 1, 1) diagonal.
constexpr char kRigHead[] = R"USDA(#usda 1.0
def SkelRoot "Rig"
{
    double3 xformOp:translate = (0, 0, 2)
    uniform token[] xformOpOrder = ["xformOp:translate"]

    def Skeleton "Skeleton" (
        prepend apiSchemas = ["SkelBindingAPI"]
    )
    {
        uniform token[] joints = ["root", "root/tip"]
        uniform matrix4d[] bindTransforms = [((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)), ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 1, 0, 1))]
        uniform matrix4d[] restTransforms = [((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)), ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 1, 0, 1))]
        rel skel:animationSource = </Rig/Skeleton/Twist>

        def SkelAnimation "Twist"
        {
            uniform token[] joints = ["root", "root/tip"]
            float3[] translations = [(0.2, 0, 0), (0, 1, 0)]
            quatf[] rotations = [(0.9659258, 0, 0.258819, 0), (0.5, 0.5, 0.5, 0.5)]
            half3[] scales = [(1, 1, 1), (1.5, 0.75, 1.5)]
        }
    }

    )USDA";

// A mesh of two quads up the skeleton, every point weighted its own way
// between the joints, skinned by `method`.
std::string Mesh(const std::string& name, const std::string& method)
{
    // Indices and weights are read in pairs, one pair per point: point 3 takes the pair at offset
    // 6, 0.6 of the root and 0.4 of the tip. Points 0 and 1 follow the root alone and point 5 the
    // tip alone, so both pure and blended weights are covered.
    std::string text = R"USDA(
    def Mesh "NAME" (
        prepend apiSchemas = ["SkelBindingAPI"]
    )
    {
        int[] faceVertexCounts = [4, 4]
        int[] faceVertexIndices = [0, 1, 3, 2, 2, 3, 5, 4]
        point3f[] points = [(-0.1, 0, 0), (0.1, 0, 0), (-0.1, 1, 0.1), (0.1, 1, 0.1), (-0.1, 2, 0), (0.1, 2, 0)]
        int[] primvars:skel:jointIndices = [0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1] (
            elementSize = 2
            interpolation = "vertex"
        )
        float[] primvars:skel:jointWeights = [1, 0, 1, 0, 0.5, 0.5, 0.6, 0.4, 0.1, 0.9, 0, 1] (
            elementSize = 2
            interpolation = "vertex"
        )
        matrix4d primvars:skel:geomBindTransform = ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0.3, -0.2, 0, 1))
        uniform token primvars:skel:skinningMethod = "METHOD"
        rel skel:skeleton = </Rig/Skeleton>
        double3 xformOp:translate = (1, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
)USDA";
    // Each replace changes the first match only, and the lengths 4 and 6 are those of the
    // placeholders. The search is case-sensitive, so "METHOD" passes over "skinningMethod".
    text.replace(text.find("NAME"), 4, name);
    text.replace(text.find("METHOD"), 6, method);
    return text;
}

// UsdSkel's skinned points of `mesh` in the mesh's own space, one
// "x y z" line per point.
constexpr char kUsdSkelPoints[] = R"PY(
from pxr import Usd, UsdGeom, UsdSkel
stage = Usd.Stage.Open(FILE)
cache = UsdSkel.Cache()
cache.Populate(UsdSkel.Root(stage.GetPrimAtPath("/Rig")), Usd.PrimDefaultPredicate)
time = Usd.TimeCode.Default()
xforms = UsdGeom.XformCache(time)
for name in ("Dual", "Linear"):
    prim = stage.GetPrimAtPath("/Rig/" + name)
    query = cache.GetSkinningQuery(prim)
    skeleton = cache.GetSkelQuery(UsdSkel.BindingAPI(prim).GetInheritedSkeleton())
    points = UsdGeom.Mesh(prim).GetPointsAttr().Get(time)
    assert query.ComputeSkinnedPoints(skeleton.ComputeSkinningTransforms(time), points, time)
    to_prim = xforms.GetLocalToWorldTransform(skeleton.GetPrim()) * xforms.GetLocalToWorldTransform(prim).GetInverse()
    for p in points:
        q = to_prim.Transform(p)
        print(name, q[0], q[1], q[2])
)PY";

// Both sides read the same file and are compared in the mesh's own space. Point 0 of either mesh,
// for example: the geometry bind moves (-0.1, 0, 0) to (0.2, -0.2, 0), the root joint takes it to
// about (0.373, -0.2, -0.1), and the mesh's own offset of 1 in x leaves (-0.627, -0.2, -0.1).
TEST(Skinning, DelegateOnTheCpuMatchesUsdSkel)
{
    tavik::scripting::PythonHost::Get().Initialize();
    ASSERT_TRUE(tavik::scripting::PythonHost::Get().IsInitialized());
    tavik::testing::TempDirectory folder;
    const std::string file = (folder.Path() / "rig.usda").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Python opens it.
    std::ofstream(file) << kRigHead << Mesh("Dual", "dualQuaternion") << Mesh("Linear", "classicLinear") << "}\n";

    const tavik::scripting::RunResult usdSkel = tavik::scripting::PythonHost::Get().Run(
        "FILE = " + std::string("'") + file + "'\n" + kUsdSkelPoints, "usdskel_points.py");
    // Joined before parsing, because a line may be spread over several chunks; the joined text is
    // also the message if the script fails.
    std::string text;
    for (const auto& chunk : usdSkel.output) {
        text += chunk.text;
    }
    ASSERT_TRUE(usdSkel.ok) << text;
    std::map<std::string, std::vector<pxr::GfVec3f>> expected;
    std::istringstream lines(text);
    std::string name;
    pxr::GfVec3f p;
    // Points keep their printed order under each mesh name. Reading stops at the first line that
    // does not fit, which then shows up as a wrong point count below.
    while (lines >> name >> p[0] >> p[1] >> p[2]) {
        expected[name].push_back(p);
    }

    tavik::usd::Stage stage = tavik::usd::Stage::Open(file);
    tavik::usd::imaging::ImagingReader reader(stage);
    // The rig has no time samples, so the choice of time does not affect the values.
    reader.BeginFrame(tavik::usd::TimeCode());
    const auto reads = reader.ReadMeshes({SdfPath("/Rig/Dual"), SdfPath("/Rig/Linear")});
    // Without this check a mesh missing from the reads would be skipped by the loop unnoticed.
    ASSERT_EQ(reads.size(), 2u);
    for (const auto& read : reads) {
        // The prim's name, "Dual" or "Linear", is also the key the script printed.
        const std::string mesh = read.path.GetName();
        SCOPED_TRACE(mesh);
        const pxr::HdTavikMeshInput input = tavik::hydra::ToMeshInput(read);
        ASSERT_TRUE(input.skinning);
        // The method the mesh names, whether or not the GPU would take it.
        const std::optional<pxr::VtVec3fArray> ours =
            pxr::HdTavikSkinPointsOnCpu(*pxr::HdTavikFindPrimvar(input.primvars, pxr::TfToken("points")),
                                        input.skinning->bind, input.skinning->pose,
                                        pxr::HdTavikSkinningMethodOf(input));
        ASSERT_TRUE(ours);
        // A name absent from the map yields an empty list here and so fails; equal sizes also keep
        // the indexing below in range.
        ASSERT_EQ(ours->size(), expected[mesh].size());
        for (size_t i = 0; i < ours->size(); ++i) {
            for (int c = 0; c < 3; ++c) {
                // The tolerance is absolute: for coordinates near 2 it is about 40 float steps.
                EXPECT_NEAR((*ours)[i][c], expected[mesh][i][c], 1e-5) << "point " << i << ", component " << c;
            }
        }
    }
}

} // namespace
