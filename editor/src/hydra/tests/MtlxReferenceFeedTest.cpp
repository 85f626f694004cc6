// A stage that references a MaterialX document: the material composed from
// the ".mtlx" file reaches the scene input as a network of MaterialX nodes.
#include "hydra/StageFeed.h"
#include "hydra/tests/RecordingSceneInput.h"
#include "testsupport/TempDirectory.h"
#include "usd/Stage.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <pxr/gf/vec3f.h>

#include <gtest/gtest.h>

#include <fstream>

namespace tavik::hydra {
namespace {

using pxr::SdfPath;
using pxr::TfToken;

// The XML declaration has to be the very first text, so the string starts without a line break.
// Only two inputs are authored, with values the test looks for at the end.
constexpr char kDocument[] = R"MTLX(<?xml version="1.0"?>
<materialx version="1.39">
  <standard_surface name="SR_red" type="surfaceshader">
    <input name="base_color" type="color3" value="1, 0, 0" />
    <input name="metalness" type="float" value="0.25" />
  </standard_surface>
  <surfacematerial name="Red" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="SR_red" />
  </surfacematerial>
</materialx>
)MTLX";

// The reference is relative to the stage's own file, so both files must lie in one folder. Its
// target path is where USD's MaterialX reader places the surface material named "Red".
constexpr char kStage[] = R"USDA(#usda 1.0
def Xform "World"
{
    def Mesh "Box" (
        prepend apiSchemas = ["MaterialBindingAPI"]
    )
    {
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 3, 2]
        point3f[] points = [(-0.5, -0.5, 0), (0.5, -0.5, 0), (-0.5, 0.5, 0), (0.5, 0.5, 0)]
        rel material:binding = </World/Looks/Red>
    }

    def Scope "Looks"
    {
        def Material "Red" (
            references = @./plastic.mtlx@</MaterialX/Materials/Red>
        )
        {
        }
    }
}
)USDA";

TEST(MtlxReferenceFeed, TheReferencedDocumentsMaterialArrivesAsMaterialXNodes)
{
    testing::TempDirectory folder;
    std::ofstream(folder.Path() / "plastic.mtlx") << kDocument;
    std::ofstream(folder.Path() / "stage.usda") << kStage;
    const usd::Stage stage = usd::Stage::Open((folder.Path() / "stage.usda").string());

    // Declared before the feed, which is given its address, and so destroyed after it.
    test::RecordingSceneInput input;
    StageFeed feed(stage, &input);
    // Nothing in the scene is animated, so the default time is enough. The records read below
    // arrive during this call.
    feed.Update(usd::TimeCode::Default());

    const auto* box = input.Last<pxr::HdTavikMeshInput>(SdfPath("/World/Box"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->materialBinding, SdfPath("/World/Looks/Red"));

    const auto* red = input.Last<pxr::HdTavikMaterialInput>(SdfPath("/World/Looks/Red"));
    ASSERT_NE(red, nullptr);
    ASSERT_TRUE(red->hasNetwork);
    ASSERT_EQ(red->terminals.count(TfToken("surface")), 1u);
    // The shader is found by following the terminal, so the test does not depend on the path the
    // reader gives that node.
    const SdfPath shader = red->terminals.at(TfToken("surface")).upstreamNode;
    ASSERT_EQ(red->nodes.count(shader), 1u) << shader;
    const pxr::HdTavikNetworkNode& node = red->nodes.at(shader);
    EXPECT_EQ(node.nodeTypeId, TfToken("ND_standard_surface_surfaceshader"));
    ASSERT_EQ(node.parameters.count(TfToken("base_color")), 1u);
    // VtValue compares the held type as well as the value: the colour must arrive as a GfVec3f,
    // and the metalness below as a float, not a double.
    EXPECT_EQ(node.parameters.at(TfToken("base_color")), pxr::VtValue(pxr::GfVec3f(1, 0, 0)));
    ASSERT_EQ(node.parameters.count(TfToken("metalness")), 1u);
    EXPECT_EQ(node.parameters.at(TfToken("metalness")), pxr::VtValue(0.25f));
}

} // namespace
} // namespace tavik::hydra
