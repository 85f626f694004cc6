// Opening files upright in a wrapper stage, and the start-up stage.
#include "scene/StageOpening.h"
#include "scene/ScenePaths.h"
#include "scene/StageReferencing.h"
#include "scene/tests/SceneTestSupport.h"

#include "services/FileLocations.h"
#include "testsupport/TempDirectory.h"
#include "usd/geom/Metrics.h"
#include "usd/geom/Xformable.h"

#include <pxr/gf/vec3d.h>

#include <gtest/gtest.h>

#include <cmath>

namespace tavik::scene {
namespace {

using pxr::SdfPath;
using pxr::TfToken;
using testing::PrependedReferences;
using testing::WriteUsda;

// The text names no default prim itself; tests add one through the metadata argument of WriteUsda.
// Where Box turns up then shows how the roots were mapped: /World/Content/Box when Geo is the
// default prim, /World/Geo/Box when there is none.
constexpr char kCube[] = "def Xform \"Geo\" {\n  def Cube \"Box\" {}\n}\n";

// The opened stage reports Y for each of the three files, so the file's own axis shows in the ops
// on World alone. A file without upAxis is handled like a Y file and gets no op.
TEST(OpenStageForYUpViewport, UpAxisGivesOneRotationOnWorldOnlyForZUp)
{
    tavik::testing::TempDirectory dir;
    struct Case {
        const char* metadata;
        bool zUp;
    } const cases[] = {{"upAxis = \"Z\"", true}, {"upAxis = \"Y\"", false}, {"", false}};
    for (const Case& c : cases) {
        // Each case overwrites the same path, so the stage has to stay local to the loop body: USD
        // shares open layers by identifier, and a layer still held from the previous case could
        // bring back its old metadata.
        const auto file = WriteUsda(dir / "scene.usda", kCube, c.metadata);
        const usd::Stage stage = OpenStageForYUpViewport(file.string());
        ASSERT_TRUE(stage) << c.metadata;
        EXPECT_EQ(usd::geom::GetStageUpAxis(stage), TfToken("Y")) << c.metadata;

        const usd::geom::Xformable world(stage.GetPrimAtPath(kWorldPath));
        const std::vector<usd::geom::XformOp> ops = world.GetOrderedXformOps();
        // This has to be an ASSERT, because ops[0] is read next and an empty vector would be
        // indexed out of range.
        ASSERT_EQ(ops.size(), c.zUp ? 1u : 0u) << c.metadata;
        if (c.zUp) {
            EXPECT_EQ(ops[0].GetOpName(), TfToken("xformOp:rotateX"));
            EXPECT_EQ(ops[0].GetPrecision(), usd::geom::XformOp::PrecisionDouble);
            EXPECT_FALSE(ops[0].IsInverseOp());
            pxr::VtValue angle;
            ASSERT_TRUE(ops[0].Get(&angle));
            // UncheckedGet does not test the held type, so the check for double must stop the test
            // first. It agrees with the double precision expected of the op above.
            ASSERT_TRUE(angle.IsHolding<double>());
            EXPECT_EQ(angle.UncheckedGet<double>(), kZUpToYUpRotateXDegrees);
            // The file's +Z ends up along the viewport's +Y.
            const pxr::GfVec3d up = world.GetLocalTransformation().Transform(pxr::GfVec3d(0, 0, 1));
            // A turn of -90 degrees about X takes (0, 0, 1) to (0, 1, 0). The tolerance absorbs
            // the rounding in the sine and cosine, which do not come out as exact zeros and ones.
            EXPECT_NEAR(up[0], 0, 1e-12);
            EXPECT_NEAR(up[1], 1, 1e-12);
            EXPECT_NEAR(up[2], 0, 1e-12);
        }
    }
}

TEST(OpenStageForYUpViewport, CrateFileIsOpenedLikeText)
{
    tavik::testing::TempDirectory dir;
    // Both this tag and the export path below end in .usdc, and Sdf picks the binary format by
    // that extension.
    const pxr::SdfLayerRefPtr layer = pxr::SdfLayer::CreateAnonymous("crate.usdc");
    pxr::SdfPrimSpec::New(layer, "Body", pxr::SdfSpecifierDef, "Sphere");
    layer->SetDefaultPrim(TfToken("Body"));
    // Stage metadata such as upAxis is a field of the layer's pseudo-root, hence the absolute root
    // path. No stage is needed to author it.
    layer->SetField(SdfPath::AbsoluteRootPath(), TfToken("upAxis"), pxr::VtValue(TfToken("Z")));
    const std::string file = (dir / "crate.usdc").string();
    ASSERT_TRUE(layer->Export(file));

    const usd::Stage stage = OpenStageForYUpViewport(file);
    ASSERT_TRUE(stage);
    // Sphere is the type of the file's default prim, so finding it on Content shows that the
    // reference into the binary file resolved.
    EXPECT_EQ(stage.GetPrimAtPath(SdfPath("/World/Content")).GetTypeName(), TfToken("Sphere"));
    EXPECT_EQ(usd::geom::Xformable(stage.GetPrimAtPath(kWorldPath)).GetOrderedXformOps().size(), 1u);
}

// Two mappings are covered: a default prim arrives as the one child Content, whatever its name,
// while a file without one has its defined roots placed under World by their own names.
TEST(OpenStageForYUpViewport, ContentIsReferencedUnderWorld)
{
    tavik::testing::TempDirectory dir;
    const auto withDefault = WriteUsda(dir / "with.usda", kCube, "defaultPrim = \"Geo\"");
    const usd::Stage stage = OpenStageForYUpViewport(withDefault.string());
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage.GetDefaultPrim().GetPath(), kWorldPath);
    const auto refs = PrependedReferences(stage.GetRootLayer(), SdfPath("/World/Content"));
    ASSERT_EQ(refs.size(), 1u);
    // The reference holds the absolute identifier, not the path as passed, so the expected value
    // goes through the same function. StageReferencingTest.cpp checks the form that function
    // gives.
    EXPECT_EQ(refs[0].GetAssetPath(), MakeReferenceIdentifier(withDefault.string()));
    EXPECT_EQ(refs[0].GetPrimPath(), SdfPath("/Geo"));
    EXPECT_TRUE(stage.GetPrimAtPath(SdfPath("/World/Content/Box")).IsValid());

    // The added class and over are roots as well, but neither is a defined, concrete prim. World
    // must therefore end up with Geo as its single child.
    const auto without = WriteUsda(dir / "without.usda", std::string(kCube) + "class \"Base\" {}\nover \"Extra\" {}\n");
    const usd::Stage roots = OpenStageForYUpViewport(without.string());
    ASSERT_TRUE(roots);
    EXPECT_EQ(roots.GetPrimAtPath(kWorldPath).GetAllChildrenNames(), std::vector<TfToken>{TfToken("Geo")});
    EXPECT_TRUE(roots.GetPrimAtPath(SdfPath("/World/Geo/Box")).IsValid());

    // Root prims that only a sublayer defines count like the file's own.
    WriteUsda(dir / "part.usda", "def Xform \"FromSub\" {}\nover \"Geo\" {\n  def Sphere \"Ball\" {}\n}\n");
    // The sublayer path is relative to the layer that names it, so part.usda has to lie in the
    // same directory. It defines FromSub and adds Ball to the Geo that the file itself defines.
    const auto layered = WriteUsda(dir / "layered.usda", kCube, "subLayers = [@./part.usda@]");
    const usd::Stage composed = OpenStageForYUpViewport(layered.string());
    ASSERT_TRUE(composed);
    // The comparison depends on order. USD composes child names from the weaker layer up, so
    // FromSub and Geo come from part.usda first and the file's own Geo adds no further name.
    EXPECT_EQ(composed.GetPrimAtPath(kWorldPath).GetAllChildrenNames(),
              (std::vector<TfToken>{TfToken("FromSub"), TfToken("Geo")}));
    // Ball exists in the sublayer alone, so its presence under World shows that the reference
    // brings in the file with its sublayers composed.
    EXPECT_TRUE(composed.GetPrimAtPath(SdfPath("/World/Geo/Ball")).IsValid());
}

TEST(OpenStageForYUpViewport, ModelsOfTheFileStayModelsUnderWorld)
{
    // A component at the file's root, or below a group default prim, is a
    // model of the opened stage too: World is a group.
    tavik::testing::TempDirectory dir;
    const std::string component = "def Xform \"Pot\" (\n  kind = \"component\"\n)\n{\n}\n";
    struct Case {
        const char* file;
        std::string body;
        const char* metadata;
        SdfPath model;
    };
    // USD counts a prim as a model only if its parent is a group, and so on up to the root. In the
    // second case Content gets the kind group from Set through the reference, which keeps the
    // chain World, Content, Pot unbroken.
    const Case cases[] = {
        {"roots.usda", component, "", SdfPath("/World/Pot")},
        {"set.usda", "def Xform \"Set\" (\n  kind = \"group\"\n)\n{\n" + component + "}\n",
         "defaultPrim = \"Set\"", SdfPath("/World/Content/Pot")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const usd::Stage stage = OpenStageForYUpViewport(WriteUsda(dir / c.file, c.body, c.metadata).string());
        ASSERT_TRUE(stage);
        EXPECT_TRUE(stage.GetPrimAtPath(kWorldPath).IsGroup());
        EXPECT_TRUE(stage.GetPrimAtPath(c.model).IsModel());
    }
    EXPECT_TRUE(CreateDefaultStage().GetPrimAtPath(kWorldPath).IsGroup()) << "imports land under a group too";
}

TEST(OpenStageForYUpViewport, TimelineIsCopiedAndFramesPerSecondDefaultsTo30)
{
    tavik::testing::TempDirectory dir;
    // The flags say whether a value is expected to be authored at all; start and end are compared
    // only with range set, timeCodesPerSecond only with tcps set. The fps value is compared in
    // each case.
    struct Case {
        const char* metadata;
        bool range;
        double start, end, fps;
        bool tcps;
        double timeCodesPerSecond;
    } const cases[] = {
        {"", false, 0, 0, 30, false, 0},
        {"timeCodesPerSecond = 48", false, 0, 0, 30, true, 48},
        {"startTimeCode = 1\nendTimeCode = 48\nframesPerSecond = 24", true, 1, 48, 24, false, 0},
    };
    for (const Case& c : cases) {
        const auto file = WriteUsda(dir / "timed.usda", kCube, c.metadata);
        const usd::Stage stage = OpenStageForYUpViewport(file.string());
        ASSERT_TRUE(stage) << c.metadata;
        const pxr::SdfLayerHandle root = stage.GetRootLayer();
        EXPECT_EQ(stage.HasAuthoredTimeCodeRange(), c.range) << c.metadata;
        if (c.range) {
            EXPECT_EQ(stage.GetStartTimeCode(), c.start);
            EXPECT_EQ(stage.GetEndTimeCode(), c.end);
        }
        // The getter alone would not do: Sdf returns a fallback of 24 for a missing
        // framesPerSecond, which equals the value in the third case. This check tells an authored
        // 24 from an absent one.
        EXPECT_TRUE(root->HasFramesPerSecond()) << c.metadata;
        EXPECT_EQ(root->GetFramesPerSecond(), c.fps) << c.metadata;
        // A missing timeCodesPerSecond stays missing. The two rates are also independent: in the
        // second case 48 is copied while framesPerSecond still becomes 30.
        EXPECT_EQ(root->HasTimeCodesPerSecond(), c.tcps) << c.metadata;
        if (c.tcps) {
            EXPECT_EQ(root->GetTimeCodesPerSecond(), c.timeCodesPerSecond);
        }
    }
}

TEST(OpenStageForYUpViewport, MetersPerUnitIsNotTakenOver)
{
    tavik::testing::TempDirectory dir;
    const auto file = WriteUsda(dir / "units.usda", kCube, "metersPerUnit = 1");
    const usd::Stage stage = OpenStageForYUpViewport(file.string());
    ASSERT_TRUE(stage);
    // The test asks whether a value is authored because the getter would answer with USD's
    // fallback when there is none. The file's 1 must not appear on the wrapper stage, unlike in
    // CreateDefaultStage, which does carry the asset's unit over.
    EXPECT_FALSE(usd::geom::StageHasAuthoredMetersPerUnit(stage));
}

TEST(OpenStageForYUpViewport, FilesThatDoNotOpenGiveNull)
{
    tavik::testing::TempDirectory dir;
    tavik::testing::WriteFile(dir / "broken.usda", "this is not USD\n");
    tavik::testing::WriteFile(dir / "notes.txt", "plain text\n");
    std::filesystem::create_directory(dir / "folder.usda");
    // Five different failures: no such file, a USD extension with content that does not parse, an
    // extension that is no USD format, a directory named like a layer, and an empty path. Each
    // must come back as a null stage.
    for (const std::filesystem::path& path :
         {dir / "missing.usda", dir / "broken.usda", dir / "notes.txt", dir / "folder.usda", std::filesystem::path()}) {
        EXPECT_FALSE(OpenStageForYUpViewport(path.string())) << path;
    }
}

TEST(OpenStageForYUpViewport, StagesAreIndependentAndTheFileStaysUntouched)
{
    tavik::testing::TempDirectory dir;
    const auto file = WriteUsda(dir / "shared.usda", kCube, "defaultPrim = \"Geo\"");
    // The bytes are kept from before the first opening, so a write by opening, editing or saving
    // would show up in the last comparison.
    const std::string before = tavik::testing::ReadFile(file);
    const usd::Stage first = OpenStageForYUpViewport(file.string());
    const usd::Stage second = OpenStageForYUpViewport(file.string());
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first == second);

    // Both stages reference the same file, whose layer USD shares between them. An edit that
    // landed in that layer would appear in the second stage too, so these edits must go into a
    // layer that belongs to the first stage.
    first.DefinePrim(SdfPath("/World/Content/Added"), TfToken("Xform"));
    first.GetPrimAtPath(SdfPath("/World/Content/Box")).SetActive(false);
    EXPECT_FALSE(second.GetPrimAtPath(SdfPath("/World/Content/Added")).IsValid());
    EXPECT_TRUE(second.GetPrimAtPath(SdfPath("/World/Content/Box")).IsActive());
    // Save writes the changed layers that have a file behind them. Had an edit reached
    // shared.usda, this call would put it on disk and the comparison below would fail.
    first.Save();
    EXPECT_EQ(tavik::testing::ReadFile(file), before);
}

TEST(CreateDefaultStage, ReferencesTheInstalledAsset)
{
    const std::filesystem::path asset = app::AssetDirectory() / kDefaultMeshFileName;
    ASSERT_TRUE(std::filesystem::exists(asset)) << asset << " was not made by the build";
    const usd::Stage stage = CreateDefaultStage();
    ASSERT_TRUE(stage);
    EXPECT_EQ(usd::geom::GetStageUpAxis(stage), TfToken("Y"));
    // The start-up stage differs here from an opened file's wrapper, which has World as its
    // default prim and an authored framesPerSecond.
    EXPECT_FALSE(stage.HasDefaultPrim());
    EXPECT_FALSE(stage.HasAuthoredTimeCodeRange());
    EXPECT_FALSE(stage.GetRootLayer()->HasFramesPerSecond());
    EXPECT_TRUE(usd::geom::Xformable(stage.GetPrimAtPath(kWorldPath)).GetOrderedXformOps().empty());

    const usd::Stage assetStage = usd::Stage::Open(asset.string());
    EXPECT_TRUE(usd::geom::StageHasAuthoredMetersPerUnit(stage));
    EXPECT_EQ(usd::geom::GetStageMetersPerUnit(stage), usd::geom::GetStageMetersPerUnit(assetStage));

    // The mesh keeps the name of the asset's default prim and is not called Content, so the
    // expected path is built from the asset stage.
    const SdfPath mesh = kWorldPath.AppendChild(assetStage.GetDefaultPrim().GetName());
    const auto refs = PrependedReferences(stage.GetRootLayer(), mesh);
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].GetAssetPath(), MakeReferenceIdentifier(asset.generic_string()));
    const usd::Prim prim = stage.GetPrimAtPath(mesh);
    ASSERT_TRUE(prim.IsValid());
    EXPECT_EQ(prim.GetTypeName(), TfToken("Mesh"));
    pxr::VtVec3fArray points;
    pxr::VtVec3fArray normals;
    // These reads are asserted because two failed ones would leave both arrays empty, and the size
    // comparison would then pass with 0 equal to 0.
    ASSERT_TRUE(prim.GetAttribute(TfToken("points")).Get(&points));
    ASSERT_TRUE(prim.GetAttribute(TfToken("normals")).Get(&normals));
    EXPECT_EQ(points.size(), normals.size());
    // The eight corners of a plain box would not be enough to pass.
    EXPECT_GT(points.size(), 8u);
}

TEST(CreateDefaultStage, MissingAssetLeavesAnEmptyWorld)
{
    tavik::testing::TempDirectory dir;
    // The path argument replaces the installed asset. The temporary directory has no such file, so
    // the stage comes back valid with just World in it.
    const usd::Stage stage = CreateDefaultStage(dir / kDefaultMeshFileName);
    ASSERT_TRUE(stage);
    EXPECT_EQ(usd::geom::GetStageUpAxis(stage), TfToken("Y"));
    EXPECT_TRUE(stage.GetPrimAtPath(kWorldPath).IsValid());
    EXPECT_TRUE(stage.GetPrimAtPath(kWorldPath).GetAllChildren().empty());
    // The unit is taken from the asset, so without one there is nothing to author.
    EXPECT_FALSE(usd::geom::StageHasAuthoredMetersPerUnit(stage));
}

TEST(UpAxisCorrection, RotatesZUpContentAndLeavesOthers)
{
    usd::Stage zUp = usd::Stage::CreateInMemory();
    usd::geom::SetStageUpAxis(zUp, TfToken("Z"));
    usd::Stage yUp = usd::Stage::CreateInMemory();
    usd::geom::SetStageUpAxis(yUp, TfToken("Y"));

    EXPECT_TRUE(IsZUpStage(zUp));
    EXPECT_FALSE(IsZUpStage(yUp));
    // A null stage counts as not Z-up and gets the identity below, so callers need no check of
    // their own before asking.
    EXPECT_FALSE(IsZUpStage(usd::Stage()));
    // The default constructor of a Gf matrix leaves its values undefined; SetDiagonal then writes
    // all sixteen of them, zeros included.
    pxr::GfMatrix4d identity;
    identity.SetDiagonal(1.0);
    EXPECT_EQ(GetUpAxisCorrection(yUp), identity);
    EXPECT_EQ(GetUpAxisCorrection(usd::Stage()), identity);

    const pxr::GfMatrix4d correction = GetUpAxisCorrection(zUp);
    // Gf multiplies row vectors from the left, so row 1 is where +Y goes, (0, 0, -1), and row 2 is
    // where +Z goes, (0, 1, 0).
    EXPECT_TRUE(pxr::GfIsClose(correction.GetRow(1), pxr::GfVec4d(0, 0, -1, 0), 1e-12));
    EXPECT_TRUE(pxr::GfIsClose(correction.GetRow(2), pxr::GfVec4d(0, 1, 0, 0), 1e-12));
    // Applying the matrix to a vector guards the convention as well: a transposed matrix would
    // send +Y to (0, 0, 1).
    EXPECT_TRUE(pxr::GfIsClose(correction.Transform(pxr::GfVec3d(0, 1, 0)), pxr::GfVec3d(0, 0, -1), 1e-12));
}

} // namespace
} // namespace tavik::scene
