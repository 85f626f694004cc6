// The feed on stages whose models ask for draw modes, through a recording
// scene input: which models it sends as stand-ins, that nothing below them
// is sent, and the edits that switch a model between its prims and its
// stand-in or change the stand-in.
#include "hydra/StageFeed.h"
#include "hydra/tests/FeedFixtures.h"
#include "hydra/tests/RecordingSceneInput.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/range3f.h>
#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/layer.h>
#include <pxr/sdf/primSpec.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

namespace tavik::hydra {
namespace {

using pxr::SdfPath;
using pxr::TfToken;
using DrawModeCall = test::RecordingSceneInput::Call;

const SdfPath kBoundsCurves("/World/Bounds/boundsCurves");
const SdfPath kCardsMesh("/World/Cards/cardsMesh");

// The model-space box the points of a record span.
pxr::GfRange3f PointsSpan(const std::vector<pxr::HdTavikPrimvarInput>& primvars)
{
    // A default range is empty, so the first point sets both corners. Without a "points" primvar
    // it stays empty and equals no real box.
    pxr::GfRange3f span;
    for (const pxr::HdTavikPrimvarInput& primvar : primvars) {
        if (primvar.name == "points") {
            for (const pxr::GfVec3f& point : primvar.value.Get<pxr::VtVec3fArray>()) {
                span.UnionWith(point);
            }
        }
    }
    return span;
}

// Open builds a stage and a feed and runs the first update; SetValue then edits the root layer,
// and Again runs one more update whose calls alone are left in `input`. Edits reach the recording
// only through such an update.
class DrawModeFeedTest : public ::testing::Test {
protected:
    // `name` differs per stage: a layer still open would be opened again.
    void Open(const std::string& text, const std::string& name = "drawmodes")
    {
        // The file must exist before the first update. Its content is plain text, so the tests
        // rely on its path resolving and not on any pixels.
        std::ofstream(folder.Path() / "card.png") << "an image the stage's asset paths resolve to";
        stage = test::OpenFixture(folder.Path(), text, name);
        feed = std::make_unique<StageFeed>(stage, &input);
        feed->Update(usd::TimeCode(1.0));
    }
    std::vector<DrawModeCall> Again()
    {
        // Clearing first keeps earlier calls out of the checks. The result is a copy, so it
        // outlives the next clear, while `input` can be queried for the same update.
        input.calls.clear();
        feed->Update(usd::TimeCode(1.0));
        return input.calls;
    }
    void SetValue(const char* attributePath, const pxr::VtValue& value)
    {
        // The attribute must already have a spec in the root layer; none is created here. A failed
        // ASSERT leaves only this helper, and the test itself goes on.
        pxr::SdfAttributeSpecHandle spec = stage.GetRootLayer()->GetAttributeAtPath(SdfPath(attributePath));
        ASSERT_TRUE(spec) << attributePath;
        spec->SetDefaultValue(value);
    }
    std::vector<std::string> Sorted(DrawModeCall::Kind kind) const
    {
        // Sorting takes the feed's sending order out of the comparison. Duplicates are kept, so a
        // path sent twice still fails an exact list.
        std::vector<std::string> paths = input.Paths(kind);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // Members are destroyed in reverse order: the feed goes first, while the scene input it points
    // to, its stage and the folder still exist.
    testing::TempDirectory folder;
    usd::Stage stage;
    test::RecordingSceneInput input;
    std::unique_ptr<StageFeed> feed;
};

// The list of sent paths is exact, so it also shows what is held back: a Body appears under
// Default alone, the one model here that draws its own prims.
TEST_F(DrawModeFeedTest, StandInsAreSentInPlaceOfTheModelsPrims)
{
    Open(test::kDrawModeStage);
    // The cards' +z texture also stands, mirrored, on the -z card.
    EXPECT_EQ(Sorted(DrawModeCall::Set),
              (std::vector<std::string>{"/World/Bounds/boundsCurves", "/World/Cards/cardsMaterial",
                                        "/World/Cards/cardsMaterialZNeg", "/World/Cards/cardsMaterialZPos",
                                        "/World/Cards/cardsMesh", "/World/Cards/cardsMesh/ZNeg",
                                        "/World/Cards/cardsMesh/ZPos", "/World/Default/Body",
                                        "/World/Origin/originCurves"}));

    const auto* bounds = input.Last<pxr::HdTavikBasisCurvesInput>(kBoundsCurves);
    ASSERT_NE(bounds, nullptr);
    // A box has 12 edges, each a separate linear curve of two points.
    EXPECT_EQ(bounds->curveVertexCounts, pxr::VtIntArray(12, 2));
    EXPECT_EQ(bounds->type, "linear");
    EXPECT_EQ(PointsSpan(bounds->primvars), pxr::GfRange3f(pxr::GfVec3f(-1), pxr::GfVec3f(1)))
        << "the extent in the model's space";
    // Gf multiplies row vectors, so the scale applies first and the translation second: the
    // model-space corner (1, 1, 1) lands at (0.8, 0.8, 0.3). The points stay in model space and
    // the transform alone places them.
    const pxr::GfMatrix4d placed =
        pxr::GfMatrix4d().SetScale(0.3) * pxr::GfMatrix4d().SetTranslate(pxr::GfVec3d(0.5, 0.5, 0));
    EXPECT_TRUE(pxr::GfIsClose(bounds->transform, placed, 1e-6)) << bounds->transform;
    const auto colour = std::find_if(bounds->primvars.begin(), bounds->primvars.end(),
                                     [](const pxr::HdTavikPrimvarInput& p) { return p.name == "displayColor"; });
    ASSERT_NE(colour, bounds->primvars.end());
    EXPECT_EQ(colour->value, pxr::VtValue(pxr::VtVec3fArray{pxr::GfVec3f(0, 1, 0)}));

    const auto* cards = input.Last<pxr::HdTavikMeshInput>(kCardsMesh);
    ASSERT_NE(cards, nullptr);
    // Two faces of four vertices, one for each side of the axis. As each side has its own quad,
    // neither has to be double-sided.
    EXPECT_EQ(cards->faceVertexCounts, pxr::VtIntArray(2, 4)) << "the z axis only: the one with a texture";
    EXPECT_FALSE(cards->doubleSided);
    // The mesh's path is not a prim of the stage, so its id is registered for the model, and the
    // lookup must agree in both directions.
    EXPECT_EQ(feed->GetPrimPath(cards->primId), SdfPath("/World/Cards")) << "picks name the model";
    EXPECT_EQ(feed->GetPrimId(SdfPath("/World/Cards")), cards->primId);
    const auto* zNeg = input.Last<pxr::HdTavikSubsetInput>(SdfPath("/World/Cards/cardsMesh/ZNeg"));
    ASSERT_NE(zNeg, nullptr);
    // The -z card is the second of the two faces and binds a material of its own, apart from the
    // +z card's.
    EXPECT_EQ(zNeg->indices, pxr::VtIntArray{1});
    EXPECT_EQ(zNeg->materialBinding, SdfPath("/World/Cards/cardsMaterialZNeg"));
}

TEST_F(DrawModeFeedTest, OnlyModelsThatApplyADrawModeOtherThanDefaultStandIn)
{
    // /World holds one model "M" with a mesh; a stand-in replaces the mesh.
    struct Case {
        // Shown by SCOPED_TRACE, so a failure tells which row it belongs to.
        const char* name;
        const char* worldOpinions; // on /World (kind "group" unless it says otherwise)
        // Goes between the parentheses of M's definition; an empty string leaves M without a kind,
        // and so not a model.
        const char* modelMetadata;
        const char* modelOpinions;
        const char* standIn;       // the stand-in sent, or nullptr for the mesh
    };
    // A component stands in unless model:applyDrawMode is 0, a group only when it is 1, and a prim
    // without a kind not even then. The mode may be inherited from /World, but M's own "default"
    // wins over an inherited "bounds".
    const Case cases[] = {
        {"a component", "", "kind = \"component\"", "uniform token model:drawMode = \"bounds\"", "boundsCurves"},
        {"a component refusing", "", "kind = \"component\"",
         "uniform token model:drawMode = \"bounds\"\n uniform bool model:applyDrawMode = 0", nullptr},
        {"a group applying", "", "kind = \"group\"",
         "uniform token model:drawMode = \"origin\"\n uniform bool model:applyDrawMode = 1", "originCurves"},
        {"no model", "", "",
         "uniform token model:drawMode = \"origin\"\n uniform bool model:applyDrawMode = 1", nullptr},
        {"inherited", "uniform token model:drawMode = \"origin\"", "kind = \"component\"", "", "originCurves"},
        {"default over inherited", "uniform token model:drawMode = \"bounds\"", "kind = \"component\"",
         "uniform token model:drawMode = \"default\"", nullptr},
        {"none authored", "", "kind = \"component\"", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // /World is a group in every row because USD's model hierarchy must be unbroken: below a
        // parent that is no group, M would not count as a model whatever its kind.
        const std::string text = std::string("#usda 1.0\ndef Xform \"World\" (\n kind = \"group\"\n)\n{\n") +
                                 c.worldOpinions + "\n def Xform \"M\" (\n " + c.modelMetadata + "\n )\n {\n " +
                                 c.modelOpinions +
                                 "\n def Mesh \"Body\"\n {\n float3[] extent = [(-1, -1, -1), (1, 1, 1)]\n }\n }\n}\n";
        // Open does not clear the recording, so the previous row's paths would otherwise be
        // counted again.
        input.calls.clear();
        // `c` is a reference into the array, so the pointer difference is the row's index and the
        // stages are named case0 to case6.
        Open(text, std::string("case") + std::to_string(&c - cases));
        const std::vector<std::string> expected = {c.standIn ? std::string("/World/M/") + c.standIn
                                                             : std::string("/World/M/Body")};
        EXPECT_EQ(input.Paths(DrawModeCall::Set), expected);
    }
}

TEST_F(DrawModeFeedTest, DrawModeEditsSwitchBetweenTheModelsPrimsAndItsStandIn)
{
    Open(test::kDrawModeStage);
    SetValue("/World/Bounds.model:drawMode", pxr::VtValue(TfToken("cards")));
    SetValue("/World/Cards.model:drawMode", pxr::VtValue(TfToken("default")));
    SetValue("/World/Default.model:drawMode", pxr::VtValue(TfToken("origin")));
    const std::vector<DrawModeCall> calls = Again();
    EXPECT_EQ(Sorted(DrawModeCall::Remove),
              (std::vector<std::string>{"/World/Bounds/boundsCurves", "/World/Cards", "/World/Default/Body"}));
    // Bounds' cards: no texture, so all six quads in its colour.
    EXPECT_EQ(Sorted(DrawModeCall::Set),
              (std::vector<std::string>{"/World/Bounds/cardsMaterial", "/World/Bounds/cardsMesh",
                                        "/World/Cards/Body", "/World/Default/originCurves"}));
    // A call without a dirty set announces a new prim; a dirty set, even one holding just the
    // empty locator, updates a prim sent before.
    for (const DrawModeCall& call : calls) {
        EXPECT_FALSE(call.dirty.has_value()) << call.path << " is new";
    }
    const auto* cards = input.Last<pxr::HdTavikMeshInput>(SdfPath("/World/Bounds/cardsMesh"));
    ASSERT_NE(cards, nullptr);
    // Three axes with two sides each. No subsets are in the list above, since one material serves
    // all six.
    EXPECT_EQ(cards->faceVertexCounts.size(), 6u);

    // Back: a removed stand-in's paths are sent again as new prims.
    SetValue("/World/Default.model:drawMode", pxr::VtValue(TfToken("default")));
    Again();
    // Default goes back to its prims here, so the removal names the model, as it did for Cards.
    EXPECT_EQ(input.Paths(DrawModeCall::Remove), (std::vector<std::string>{"/World/Default"}));
    EXPECT_EQ(input.Paths(DrawModeCall::Set), (std::vector<std::string>{"/World/Default/Body"}));
}

TEST_F(DrawModeFeedTest, StandInsFollowTheirModelsExtentPlacementAndSelection)
{
    Open(test::kDrawModeStage);
    // The extent of the mesh inside every copy: each stand-in is read again
    // and replaced whole; the default copy's mesh has nothing to resend.
    SetValue("/Model/Body.extent", pxr::VtValue(pxr::VtVec3fArray{pxr::GfVec3f(-2), pxr::GfVec3f(2)}));
    std::vector<DrawModeCall> calls = Again();
    EXPECT_EQ(Sorted(DrawModeCall::Set),
              (std::vector<std::string>{"/World/Bounds/boundsCurves", "/World/Cards/cardsMaterial",
                                        "/World/Cards/cardsMaterialZNeg", "/World/Cards/cardsMaterialZPos",
                                        "/World/Cards/cardsMesh", "/World/Cards/cardsMesh/ZNeg",
                                        "/World/Cards/cardsMesh/ZPos", "/World/Origin/originCurves"}));
    for (const DrawModeCall& call : calls) {
        // The empty locator covers everything, so the record replaces the old one whole while the
        // prim itself is kept.
        EXPECT_EQ(call.dirty, pxr::HdTavikLocatorSet{TfToken()}) << call.path;
    }
    const auto* bounds = input.Last<pxr::HdTavikBasisCurvesInput>(kBoundsCurves);
    ASSERT_NE(bounds, nullptr);
    EXPECT_EQ(PointsSpan(bounds->primvars), pxr::GfRange3f(pxr::GfVec3f(-2), pxr::GfVec3f(2)));

    // A mesh added inside a model is not sent; its stand-in is read again.
    pxr::SdfPrimSpec::New(stage.GetRootLayer()->GetPrimAtPath(SdfPath("/World/Bounds")), "Extra",
                          pxr::SdfSpecifierDef, "Mesh");
    Again();
    EXPECT_EQ(input.Paths(DrawModeCall::Set), (std::vector<std::string>{"/World/Bounds/boundsCurves"}));
    EXPECT_TRUE(input.Paths(DrawModeCall::Remove).empty());

    // A move resends the geometry with its transform, not the materials
    // and subsets.
    SetValue("/World/Cards.xformOp:translate", pxr::VtValue(pxr::GfVec3d(0.5, -0.25, 0)));
    calls = Again();
    EXPECT_EQ(input.Paths(DrawModeCall::Set), (std::vector<std::string>{"/World/Cards/cardsMesh"}));
    EXPECT_EQ(calls.back().dirty, pxr::HdTavikLocatorSet{TfToken("xform")});
    const auto* cards = input.Last<pxr::HdTavikMeshInput>(kCardsMesh);
    ASSERT_NE(cards, nullptr);
    // Both offsets are exact in binary, so the translation can be compared without a tolerance.
    EXPECT_EQ(cards->transform.ExtractTranslation(), pxr::GfVec3d(0.5, -0.25, 0));

    // No update runs between here and the checks: SetSelection sends its calls at once. Clearing
    // first makes sure the last call is one of them.
    input.calls.clear();
    feed->SetSelection({SdfPath("/World/Cards")});
    cards = input.Last<pxr::HdTavikMeshInput>(kCardsMesh);
    ASSERT_NE(cards, nullptr);
    EXPECT_TRUE(cards->selected);
    EXPECT_EQ(input.calls.back().dirty, pxr::HdTavikLocatorSet{TfToken("selections")});
}

TEST_F(DrawModeFeedTest, ARenderPassPrunesModelsDrawnAsStandIns)
{
    // The pass's "prune" collection names the model, then an ancestor of
    // the models with one taken back, then nothing; the stand-ins follow
    // their model, those of models it keeps are not resent.
    std::string text = test::kDrawModeStage;
    // The exclusion of Cards is there from the start but changes nothing until the second step
    // includes all of /World.
    text += R"USDA(
def RenderPass "Pass" (
    prepend apiSchemas = ["CollectionAPI:prune"]
)
{
    rel collection:prune:includes = </World/Bounds>
    rel collection:prune:excludes = </World/Cards>
}
)USDA";
    Open(text, "pruned");
    const SdfPath originCurves("/World/Origin/originCurves"), body("/World/Default/Body");
    // Whether the last record sent for each geometry prim is visible.
    std::map<SdfPath, bool> visible;
    // Folds the current calls into `visible`. The feed sends changes only, so the map must carry
    // the state of prims that are not resent, and this has to run after each update, before the
    // next one clears the calls.
    const auto note = [&] {
        for (const DrawModeCall& call : input.calls) {
            std::visit([&](const auto& r) {
                // Decided at compile time for each record type, so records without a `visible`
                // member are passed over.
                if constexpr (requires { r.visible; }) {
                    visible[call.path] = r.visible;
                }
            }, call.record);
        }
    };
    note();
    const SdfPath geometry[] = {kBoundsCurves, originCurves, body, kCardsMesh};
    for (const SdfPath& path : geometry) {
        // A path that was never sent reads as false from the map, so this also fails when geometry
        // is missing.
        EXPECT_TRUE(visible[path]) << path;
    }
    // Returns an editor onto the layer's own target list; changing it edits the stage.
    const auto targets = [&](const char* relationship) {
        return stage.GetRootLayer()->GetRelationshipAtPath(SdfPath(relationship))->GetTargetPathList();
    };

    // Unlike a selection, the pass shows its effect in the next update, so the calls are read
    // after Again.
    feed->SetRenderPass(SdfPath("/Pass"));
    std::vector<DrawModeCall> calls = Again();
    note();
    EXPECT_EQ(input.Paths(DrawModeCall::Set), (std::vector<std::string>{kBoundsCurves.GetString()}));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().dirty, pxr::HdTavikLocatorSet{TfToken("visibility")});
    EXPECT_FALSE(visible[kBoundsCurves]);

    // Replaces the whole include list. Bounds is now pruned through /World instead of by name, so
    // its visibility does not change and it is not resent; only Origin and Default go dark.
    targets("/Pass.collection:prune:includes").GetExplicitItems() = {SdfPath("/World")};
    Again();
    note();
    EXPECT_EQ(Sorted(DrawModeCall::Set), (std::vector<std::string>{"/World/Default/Body", originCurves.GetString()}));
    // Still the value noted in the previous step.
    EXPECT_FALSE(visible[kBoundsCurves]);
    EXPECT_FALSE(visible[originCurves]);
    EXPECT_FALSE(visible[body]);
    EXPECT_TRUE(visible[kCardsMesh]) << "excluded";

    // Leaves an explicit but empty list, so nothing is pruned. The three hidden prims return,
    // while Cards was visible throughout and is not resent.
    targets("/Pass.collection:prune:includes").ClearEditsAndMakeExplicit();
    Again();
    note();
    EXPECT_EQ(Sorted(DrawModeCall::Set),
              (std::vector<std::string>{"/World/Bounds/boundsCurves", "/World/Default/Body", originCurves.GetString()}));
    for (const SdfPath& path : geometry) {
        EXPECT_TRUE(visible[path]) << path;
    }
}

// An OpenEXR file that is only a header: its version, one compression
// attribute and the worldToNDC matrix (row-major floats).
void WriteExrHeader(const std::filesystem::path& path, const float (&worldToNdc)[16])
{
    // Binary mode keeps the bytes as given on platforms that translate line ends.
    std::ofstream file(path, std::ios::binary);
    const auto write = [&](const void* data, size_t size) { file.write(static_cast<const char*>(data), std::streamsize(size)); };
    // OpenEXR's magic number, then the version field. The format is little-endian and the integers
    // are written in host order, so this needs a little-endian machine.
    const int32_t head[2] = {20000630, 2};
    write(head, sizeof(head));
    // An attribute is its name, its type, the value's size in bytes and the value. The + 1 writes
    // the terminating zero that ends each string.
    const auto attribute = [&](const char* name, const char* type, const void* value, int32_t size) {
        write(name, std::strlen(name) + 1);
        write(type, std::strlen(type) + 1);
        write(&size, sizeof(size));
        write(value, size_t(size));
    };
    // This zero byte serves twice: as the compression value, meaning none, and at the end as the
    // empty name that closes the attribute list.
    const char none = 0;
    attribute("compression", "compression", &none, 1);
    // The parameter is a reference to an array, so sizeof gives all 64 bytes of the 16 floats; a
    // pointer would give its own size.
    attribute("worldToNDC", "m44f", worldToNdc, sizeof(worldToNdc));
    write(&none, 1);
}

TEST_F(DrawModeFeedTest, CardsFromTexturesArePlacedByTheirWorldToScreenMatrix)
{
    // Clip x = model x / 2 + 1/2, clip y = model y / 2: the clip square
    // comes from x in [-3, 1], y in [-2, 2]. The +y texture carries no
    // matrix, so it draws nothing.
    const float worldToNdc[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    // Must come before Open, whose first update already reads the header. With row vectors the
    // last row holds the shift: x = -3 gives -1.5 + 0.5 = -1 and x = 1 gives 0.5 + 0.5 = 1, the
    // two edges of the clip square.
    WriteExrHeader(folder.Path() / "card.exr", worldToNdc);
    Open(R"(#usda 1.0
def Xform "World" (
    kind = "group"
)
{
    def Xform "M" (
        kind = "component"
    )
    {
        uniform token model:drawMode = "cards"
        uniform token model:cardGeometry = "fromTexture"
        asset model:cardTextureXPos = @card.exr@
        asset model:cardTextureYPos = @card.png@
        def Mesh "Body"
        {
            float3[] extent = [(-1, -1, -1), (1, 1, 1)]
        }
    }
}
)");
    // The +x card is the only one drawn. Its texture is not mirrored onto the -x side here, unlike
    // the +z texture in the first test.
    EXPECT_EQ(Sorted(DrawModeCall::Set),
              (std::vector<std::string>{"/World/M/cardsMaterial", "/World/M/cardsMaterialXPos", "/World/M/cardsMesh",
                                        "/World/M/cardsMesh/XPos"}));
    const auto* mesh = input.Last<pxr::HdTavikMeshInput>(SdfPath("/World/M/cardsMesh"));
    ASSERT_NE(mesh, nullptr);
    const auto points = std::find_if(mesh->primvars.begin(), mesh->primvars.end(),
                                     [](const pxr::HdTavikPrimvarInput& p) { return p.name == "points"; });
    ASSERT_NE(points, mesh->primvars.end());
    // The clip square's corners taken back through the matrix, at depth 0 and in order around the
    // quad. The extent of -1 to 1 plays no part in them.
    EXPECT_EQ(points->value, pxr::VtValue(pxr::VtVec3fArray{pxr::GfVec3f(-3, -2, 0), pxr::GfVec3f(1, -2, 0),
                                                            pxr::GfVec3f(1, 2, 0), pxr::GfVec3f(-3, 2, 0)}));
}

} // namespace
} // namespace tavik::hydra
