// Copy, paste, delete and the unique-name rule, on real stages.
#include "scene/PrimEditing.h"
#include "scene/UndoHistory.h"
#include "scene/ScenePaths.h"
#include "scene/tests/SceneTestSupport.h"

#include "testsupport/LogRecorder.h"
#include "testsupport/TempDirectory.h"

#include <pxr/sdf/relationshipSpec.h>

#include <gtest/gtest.h>

namespace tavik::scene {
namespace {

using pxr::SdfPath;
using pxr::TfToken;
using Paths = std::vector<SdfPath>;
using testing::WriteUsda;

// Keeps only the message texts, in logged order, so that expectations need not spell out the rest
// of each entry.
std::vector<std::string> Texts(const std::vector<logging::LogEntry>& entries)
{
    std::vector<std::string> texts;
    for (const auto& entry : entries) {
        texts.push_back(entry.text);
    }
    return texts;
}

TEST(MakeUniqueChildPath, ValidIdentifierThenCounterOnTheIdentifier)
{
    usd::Stage stage = usd::Stage::CreateInMemory();
    for (const char* taken : {"/World/Cube", "/World/Cube_1", "/World/Imported", "/World/my_scene"}) {
        stage.DefinePrim(SdfPath(taken));
    }
    // A prim that exists only as an over still occupies its name, so "Over" has to become Over_1.
    stage.OverridePrim(SdfPath("/World/Over"));
    // Names are first made valid and then checked for a clash, which is why "my scene" collides
    // with my_scene. The counter is appended to the whole identifier: Cube_1 becomes Cube_1_1
    // instead of counting on to Cube_2. An empty name falls back to Imported, which is taken here.
    const std::pair<std::string, std::string> cases[] = {
        {"Cube", "/World/Cube_2"},   {"Cube_1", "/World/Cube_1_1"}, {"", "/World/Imported_1"},
        {"Free", "/World/Free"},     {"my scene", "/World/my_scene_1"}, {"a.b", "/World/a_b"},
        {"Over", "/World/Over_1"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(MakeUniqueChildPath(stage, kWorldPath, name), SdfPath(expected)) << "'" << name << "'";
    }
}

TEST(ReduceToTopLevelPaths, KeepsOrderDropsCoveredRepeatedAndNonPrimPaths)
{
    // In the first case /World/A/B is dropped although its ancestor comes later in the list, so
    // coverage has to be judged against the whole input and not just the paths already seen. The
    // second /World/A is dropped as a repeat.
    struct Case {
        Paths input;
        Paths expected;
    } const cases[] = {
        {{SdfPath("/World/A/B"), SdfPath("/World/A"), SdfPath("/World/C"), SdfPath("/World/A")},
         {SdfPath("/World/A"), SdfPath("/World/C")}},
        {{SdfPath(), SdfPath("/World/A.attr"), SdfPath("/X")}, {SdfPath("/X")}},
        // The pseudo-root is never a prim to act on and covers nothing.
        {{SdfPath::AbsoluteRootPath(), SdfPath("/World/A"), SdfPath("/B")}, {SdfPath("/World/A"), SdfPath("/B")}},
        {{SdfPath::AbsoluteRootPath()}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReduceToTopLevelPaths(c.input), c.expected);
    }
}

// Each test starts from a fresh stage with /World/A/B and /World/Cube, plus a folder for the files
// that other stages reference.
class PrimEditing : public ::testing::Test {
protected:
    void SetUp() override
    {
        _stage.DefinePrim(kWorldPath, TfToken("Xform"));
        // Defining the nested path also creates /World/A, which the tests copy and delete as a
        // subtree.
        _stage.DefinePrim(SdfPath("/World/A/B"), TfToken("Xform"));
        _stage.DefinePrim(SdfPath("/World/Cube"), TfToken("Cube"));
    }

    // A stage whose /World/Ref comes from a file by reference; its child
    // Inner has no opinion in the stage's layer.
    usd::Stage _StageWithReferencedPrim(bool innerInactiveInFile)
    {
        // The two variants need different file names: USD shares an open layer by its identifier,
        // so reusing one name could hand the second stage the first one's content.
        const auto file = WriteUsda(_dir / (innerInactiveInFile ? "inactive.usda" : "active.usda"),
                                    std::string("def Xform \"Ref\" {\n  def Cube \"Inner\" (\n    active = ") +
                                        (innerInactiveInFile ? "false" : "true") + "\n  ) {}\n}\n");
        usd::Stage stage = usd::Stage::CreateInMemory();
        // The stage's layer holds only an over with the reference. The type and the child Inner
        // come from the file.
        stage.OverridePrim(SdfPath("/World/Ref")).GetReferences().AddReference(file.string(), SdfPath("/Ref"));
        return stage;
    }

    tavik::testing::TempDirectory _dir;
    usd::Stage _stage = usd::Stage::CreateInMemory();
};

TEST_F(PrimEditing, DeleteRemovesTopLevelPrimsOnly)
{
    tavik::testing::LogRecorder log;
    // /World/A/B is covered by its parent and /World/Gone does not exist, so three requested paths
    // yield a count of 1 and a single message.
    EXPECT_EQ(DeleteStagePrims(_stage, {SdfPath("/World/A"), SdfPath("/World/A/B"), SdfPath("/World/Gone")}), 1u);
    EXPECT_EQ(Texts(log.Take()), std::vector<std::string>{"Delete: removed /World/A"});
    EXPECT_FALSE(_stage.GetPrimAtPath(SdfPath("/World/A")).IsValid());
    // The composed check alone would not tell whether a spec stays behind, so the layer is asked
    // as well.
    EXPECT_FALSE(_stage.GetRootLayer()->GetPrimAtPath(SdfPath("/World/A")));
    EXPECT_TRUE(_stage.GetPrimAtPath(SdfPath("/World/Cube")).IsValid());

    EXPECT_EQ(DeleteStagePrims(_stage, {SdfPath("/World/Gone")}), 0u);
    EXPECT_EQ(DeleteStagePrims(usd::Stage(), {SdfPath("/World/Cube")}), 0u);
    // Deletes that find nothing, or have no stage, leave no message.
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(PrimEditing, DeleteDeactivatesReferencedPrimsAndReportsThoseAlreadyInactive)
{
    tavik::testing::LogRecorder log;
    const usd::Stage active = _StageWithReferencedPrim(false);
    // Inner has no spec in this layer that could be removed, so the delete has to author an
    // inactive opinion over it. The prim therefore stays valid but is no longer active.
    EXPECT_EQ(DeleteStagePrims(active, {SdfPath("/World/Ref/Inner")}), 1u);
    EXPECT_EQ(Texts(log.Take()), std::vector<std::string>{"Delete: removed /World/Ref/Inner"});
    const usd::Prim inner = active.GetPrimAtPath(SdfPath("/World/Ref/Inner"));
    ASSERT_TRUE(inner.IsValid());
    EXPECT_FALSE(inner.IsActive());

    // Deleting it again, or a prim inactive in its file, changes nothing in
    // the layer, yet is reported and counted like any delete.
    const std::string deleted = testing::LayerText(active.GetRootLayer());
    EXPECT_EQ(DeleteStagePrims(active, {SdfPath("/World/Ref/Inner")}), 1u);
    EXPECT_EQ(testing::LayerText(active.GetRootLayer()), deleted);
    const usd::Stage inactive = _StageWithReferencedPrim(true);
    const std::string before = testing::LayerText(inactive.GetRootLayer());
    EXPECT_EQ(DeleteStagePrims(inactive, {SdfPath("/World/Ref/Inner")}), 1u);
    // One message comes from repeating the delete on the first stage and one from the prim that
    // its file already marks inactive.
    EXPECT_EQ(Texts(log.Take()),
              (std::vector<std::string>{"Delete: removed /World/Ref/Inner", "Delete: removed /World/Ref/Inner"}));
    EXPECT_EQ(testing::LayerText(inactive.GetRootLayer()), before);
}

TEST_F(PrimEditing, CopyOfNothingIsEmptyAndPastesNothing)
{
    tavik::testing::LogRecorder log;
    const CopiedPrims copied = CopyStagePrims(_stage, {SdfPath("/World/Gone"), SdfPath()});
    // A copy that found nothing has a null layer and no root paths, and pasting it must cope with
    // both.
    EXPECT_FALSE(copied.layer);
    EXPECT_TRUE(copied.rootPaths.empty());
    EXPECT_TRUE(PasteStagePrims(_stage, copied).empty());
    EXPECT_TRUE(CopyStagePrims(usd::Stage(), {SdfPath("/World/Cube")}).rootPaths.empty());
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(PrimEditing, CopyFlattensComposedContentWithoutSessionOpinions)
{
    const usd::Stage stage = _StageWithReferencedPrim(false);
    {
        // The edit context lasts only for this block. When it ends, the stage's edit target
        // returns to the root layer, so only this one prim is authored in the session layer.
        usd::EditContext session(stage, usd::EditTarget(stage.GetSessionLayer()));
        stage.DefinePrim(SdfPath("/World/Ref/SessionOnly"));
    }
    // Inner lies below Ref, so the copy has a single root and Inner travels inside it.
    const CopiedPrims copied = CopyStagePrims(stage, {SdfPath("/World/Ref"), SdfPath("/World/Ref/Inner")});
    ASSERT_TRUE(copied.layer);
    EXPECT_EQ(copied.rootPaths, Paths{SdfPath("/World/Ref")});
    // The source stage's own layer has no opinion on Inner, so finding a typed spec here shows
    // that the referenced content was flattened into the copy.
    const pxr::SdfPrimSpecHandle inner = copied.layer->GetPrimAtPath(SdfPath("/World/Ref/Inner"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->GetTypeName(), TfToken("Cube"));
    EXPECT_FALSE(copied.layer->GetPrimAtPath(SdfPath("/World/Ref/SessionOnly")));
    EXPECT_FALSE(copied.layer->GetPrimAtPath(SdfPath("/World/Cube")));
}

TEST_F(PrimEditing, PasteIntoTheSourceStageGetsNumberedSiblings)
{
    const CopiedPrims copied = CopyStagePrims(_stage, {SdfPath("/World/Cube")});
    tavik::testing::LogRecorder log;
    EXPECT_EQ(PasteStagePrims(_stage, copied), Paths{SdfPath("/World/Cube_1")});
    // The same copy can be pasted repeatedly. Cube_1 is now taken by the first paste, so the
    // counter moves on to 2.
    EXPECT_EQ(PasteStagePrims(_stage, copied), Paths{SdfPath("/World/Cube_2")});
    EXPECT_EQ(Texts(log.Take()), (std::vector<std::string>{"Paste: /World/Cube -> /World/Cube_1",
                                                           "Paste: /World/Cube -> /World/Cube_2"}));
    EXPECT_EQ(_stage.GetPrimAtPath(SdfPath("/World/Cube_2")).GetTypeName(), TfToken("Cube"));
}

TEST_F(PrimEditing, PasteFallsBackToWorldAndDefinesIt)
{
    _stage.DefinePrim(SdfPath("/World/Sub/Deep"), TfToken("Sphere"));
    _stage.DefinePrim(SdfPath("/Top"), TfToken("Xform"));
    const CopiedPrims copied =
        CopyStagePrims(_stage, {SdfPath("/World/Cube"), SdfPath("/World/Sub/Deep"), SdfPath("/Top")});
    ASSERT_EQ(copied.rootPaths.size(), 3u);

    // This stage lacks /World and /World/Sub. Deep loses its missing parent and lands directly
    // under /World, while Top stays at the root because its parent is the pseudo-root, which
    // exists on every stage.
    usd::Stage empty = usd::Stage::CreateInMemory();
    EXPECT_EQ(PasteStagePrims(empty, copied), (Paths{SdfPath("/World/Cube"), SdfPath("/World/Deep"), SdfPath("/Top")}));
    EXPECT_EQ(empty.GetPrimAtPath(kWorldPath).GetTypeName(), TfToken("Xform"));
    // Pasting creates /World when needed but does not make it the default prim, unlike importing a
    // file.
    EXPECT_FALSE(empty.GetDefaultPrim().IsValid());
    EXPECT_EQ(empty.GetPrimAtPath(SdfPath("/World/Deep")).GetTypeName(), TfToken("Sphere"));
    // On the second paste /Top is taken, and the suffix is added at the root level, not under
    // /World.
    EXPECT_EQ(PasteStagePrims(empty, copied).back(), SdfPath("/Top_1"));
}

TEST_F(PrimEditing, EachPastedRootSeesThoseBeforeIt)
{
    // Roots of one paste land as if pasted one after the other: the same
    // name twice gets a suffix, and a parent made by an earlier root (with
    // its copied children) is used.
    _stage.DefinePrim(SdfPath("/X/A/B"), TfToken("Xform"));
    _stage.DefinePrim(SdfPath("/P/Cube"), TfToken("Cube"));
    _stage.DefinePrim(SdfPath("/World/A/C"), TfToken("Xform"));
    const CopiedPrims copied = CopyStagePrims(
        _stage, {SdfPath("/X/A"), SdfPath("/World/A/B"), SdfPath("/World/A/C"), SdfPath("/P/Cube"), SdfPath("/World/Cube")});
    ASSERT_EQ(copied.rootPaths.size(), 5u);

    usd::Stage other = usd::Stage::CreateInMemory();
    other.DefinePrim(kWorldPath, TfToken("Xform"));
    // Traced in order: /X is missing, so /X/A lands at /World/A and brings B along. /World/A/B
    // then finds its parent present but the name taken, giving B_1, while C is free. /P is missing
    // too, so its Cube takes /World/Cube and the last root becomes Cube_1. Placing all roots
    // before copying any would give other paths.
    EXPECT_EQ(PasteStagePrims(other, copied), (Paths{SdfPath("/World/A"), SdfPath("/World/A/B_1"), SdfPath("/World/A/C"),
                                                     SdfPath("/World/Cube"), SdfPath("/World/Cube_1")}));
    for (const char* path : {"/World/A/B", "/World/A/B_1", "/World/A/C", "/World/Cube", "/World/Cube_1"}) {
        EXPECT_TRUE(other.GetPrimAtPath(SdfPath(path)).IsValid()) << path;
    }
}

TEST_F(PrimEditing, PasteRebindsInsideTheCopyAndKeepsOutsideTargets)
{
    _stage.DefinePrim(SdfPath("/World/Looks/Outside"), TfToken("Material"));
    _stage.DefinePrim(SdfPath("/World/Asset/Mesh"), TfToken("Mesh"));
    _stage.DefinePrim(SdfPath("/World/Asset/Inside"), TfToken("Material"));
    _stage.DefinePrim(SdfPath("/World/Mesh2"), TfToken("Mesh"));
    _stage.DefinePrim(SdfPath("/World/Mat2"), TfToken("Material"));
    // Authors a non-custom relationship with one target. Relationship names are parameters so that
    // a material binding and an arbitrary relationship can be compared.
    const auto bind = [&](const char* mesh, const char* rel, const char* material) {
        _stage.GetPrimAtPath(SdfPath(mesh)).CreateRelationship(TfToken(rel), false).SetTargets({SdfPath(material)});
    };
    bind("/World/Asset/Mesh", "material:binding", "/World/Asset/Inside");
    bind("/World/Asset/Mesh", "other", "/World/Looks/Outside");
    bind("/World/Mesh2", "material:binding", "/World/Mat2");

    const CopiedPrims copied = CopyStagePrims(_stage, {SdfPath("/World/Asset"), SdfPath("/World/Mesh2"),
                                                       SdfPath("/World/Mat2")});
    const Paths pasted = PasteStagePrims(_stage, copied);
    ASSERT_EQ(pasted, (Paths{SdfPath("/World/Asset_1"), SdfPath("/World/Mesh2_1"), SdfPath("/World/Mat2_1")}));

    const auto targets = [&](const char* mesh, const char* rel) {
        pxr::SdfPathVector out;
        _stage.GetPrimAtPath(SdfPath(mesh)).GetRelationship(TfToken(rel)).GetTargets(&out);
        return out;
    };
    // The target lies within the copied Asset subtree, so it follows the copy to Asset_1.
    EXPECT_EQ(targets("/World/Asset_1/Mesh", "material:binding"), pxr::SdfPathVector{SdfPath("/World/Asset_1/Inside")});
    // Looks/Outside was not copied, so its path must stay as it was.
    EXPECT_EQ(targets("/World/Asset_1/Mesh", "other"), pxr::SdfPathVector{SdfPath("/World/Looks/Outside")});
    // Separate roots are copied one by one: no rebinding between them.
    EXPECT_EQ(targets("/World/Mesh2_1", "material:binding"), pxr::SdfPathVector{SdfPath("/World/Mat2")});
}

TEST_F(PrimEditing, CopyIsDetachedFromLaterEditsAndPastesIntoAnotherStage)
{
    const CopiedPrims copied = CopyStagePrims(_stage, {SdfPath("/World/A")});
    // Removing the source right after copying shows that the copy holds its own content and does
    // not read from the stage at paste time.
    DeleteStagePrims(_stage, {SdfPath("/World/A")});
    usd::Stage other = usd::Stage::CreateInMemory();
    other.DefinePrim(kWorldPath, TfToken("Xform"));
    EXPECT_EQ(PasteStagePrims(other, copied), Paths{SdfPath("/World/A")});
    EXPECT_TRUE(other.GetPrimAtPath(SdfPath("/World/A/B")).IsValid());
    // The earlier delete freed the name, so the prim returns to its old path without a suffix.
    EXPECT_EQ(PasteStagePrims(_stage, copied), Paths{SdfPath("/World/A")});
}

TEST_F(PrimEditing, PasteAndDeleteStepsUndoToTheExactText)
{
    const usd::Stage stage = _StageWithReferencedPrim(false);
    ui::functions::Clipboard history(15);
    // The history is given its stage before the first recorded edit, and the original text is
    // taken after this call, so any change it made would not count as a difference.
    history.SetStage(stage);
    const std::string original = testing::LayerText(stage.GetRootLayer());
    const CopiedPrims copied = CopyStagePrims(stage, {SdfPath("/World/Ref")});
    // The recorded function reports whether it changed anything: here, whether at least one prim
    // was pasted.
    ASSERT_TRUE(history.Record("Paste", [&] { return !PasteStagePrims(stage, copied).empty(); }));
    const std::string pasted = testing::LayerText(stage.GetRootLayer());
    ASSERT_TRUE(history.Record("Delete", [&] {
        // Mixes both kinds of delete in one step: Inner is deactivated because it comes from the
        // file, while Ref_1 was pasted into this layer and is removed. One undo must reverse both.
        return DeleteStagePrims(stage, {SdfPath("/World/Ref/Inner"), SdfPath("/World/Ref_1")}) == 2;
    }));
    EXPECT_FALSE(stage.GetPrimAtPath(SdfPath("/World/Ref/Inner")).IsActive());

    // Undo runs newest first, so the text returns to the pasted state and then to the original.
    // Comparing the full layer text also catches leftover specs that the composed stage would not
    // show.
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(testing::LayerText(stage.GetRootLayer()), pasted);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(testing::LayerText(stage.GetRootLayer()), original);
    EXPECT_TRUE(stage.GetPrimAtPath(SdfPath("/World/Ref/Inner")).IsActive());
    EXPECT_FALSE(stage.GetPrimAtPath(SdfPath("/World/Ref_1")).IsValid());
}

} // namespace
} // namespace tavik::scene
