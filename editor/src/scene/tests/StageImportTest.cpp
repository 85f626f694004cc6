// Importing a USD file into the open stage by reference.
#include "scene/StageImport.h"
#include "scene/ScenePaths.h"
#include "scene/StageOpening.h"
#include "scene/StageReferencing.h"
#include "scene/tests/SceneTestSupport.h"

#include "testsupport/TempDirectory.h"
#include "usd/geom/Xformable.h"

#include <pxr/gf/rotation.h>

#include <gtest/gtest.h>

namespace tavik::scene {
namespace {

using pxr::SdfPath;
using pxr::TfToken;
using testing::PrependedReferences;
using testing::WriteUsda;

// The child Box lets a test see that a reference really resolved, not merely that it was authored.
constexpr char kGeo[] = "def Xform \"Geo\" {\n  def Cube \"Box\" {}\n}\n";

class StageImport : public ::testing::Test {
protected:
    // Files differ only in name and up axis, so any difference between imports comes from those
    // two.
    std::filesystem::path _File(const char* name, const char* upAxis)
    {
        return WriteUsda(_dir / name, kGeo, std::string("defaultPrim = \"Geo\"\nupAxis = \"") + upAxis + "\"");
    }
    static std::vector<usd::geom::XformOp> _Ops(const usd::Stage& stage, const SdfPath& path)
    {
        return usd::geom::Xformable(stage.GetPrimAtPath(path)).GetOrderedXformOps();
    }
    static pxr::GfMatrix4d _Matrix(const usd::geom::XformOp& op)
    {
        pxr::VtValue value;
        // EXPECT is used because ASSERT returns without a value and so cannot compile in a
        // function that returns one.
        EXPECT_TRUE(op.Get(&value));
        return value.Get<pxr::GfMatrix4d>();
    }

    tavik::testing::TempDirectory _dir;
};

TEST_F(StageImport, EachImportGetsItsOwnPrimAndReference)
{
    const auto file = _File("scene.usda", "Y");
    usd::Stage stage = usd::Stage::CreateInMemory();
    usd::geom::Xform::Define(stage, kWorldPath);
    EXPECT_EQ(ImportIntoStage(stage, file.string()), SdfPath("/World/scene"));
    EXPECT_EQ(ImportIntoStage(stage, file.string()), SdfPath("/World/scene_1"));
    // The reference sits on a child named after the file's default prim, leaving the outer prim a
    // plain Xform that can carry a correcting transform.
    for (const char* path : {"/World/scene/Geo", "/World/scene_1/Geo"}) {
        const auto refs = PrependedReferences(stage.GetRootLayer(), SdfPath(path));
        ASSERT_EQ(refs.size(), 1u) << path;
        EXPECT_EQ(refs[0].GetAssetPath(), MakeReferenceIdentifier(file.string()));
        EXPECT_EQ(refs[0].GetPrimPath(), SdfPath("/Geo"));
        EXPECT_TRUE(stage.GetPrimAtPath(SdfPath(path).AppendChild(TfToken("Box"))).IsValid());
    }
    EXPECT_EQ(stage.GetPrimAtPath(SdfPath("/World/scene")).GetTypeName(), TfToken("Xform"));
    // The file and the stage are both Y-up here, so no transform op is written.
    EXPECT_TRUE(_Ops(stage, SdfPath("/World/scene")).empty());
}

TEST_F(StageImport, StemIsMadeAValidName)
{
    usd::Stage stage = usd::Stage::CreateInMemory();
    // Only the last extension is dropped, so a.b.usd leaves a.b and the dot becomes an underscore.
    // A leading digit is replaced, not prefixed: 1st becomes _st.
    const std::pair<const char*, const char*> cases[] = {
        {"a.b.usd", "/World/a_b"}, {"my scene.usda", "/World/my_scene"}, {"1st.usda", "/World/_st"}};
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(ImportIntoStage(stage, _File(name, "Y").string()), SdfPath(expected)) << name;
    }
}

TEST_F(StageImport, ZUpContentIsTurnedAndWorldTransformCancelled)
{
    const auto zUp = _File("z.usda", "Z");
    const auto yUp = _File("y.usda", "Y");
    // Turning by -90 degrees about X carries +Z onto +Y, which brings Z-up content upright in a
    // Y-up stage.
    const pxr::GfMatrix4d turn = pxr::GfMatrix4d().SetRotate(pxr::GfRotation(pxr::GfVec3d(1, 0, 0), -90));

    // Untransformed /World: a Z-up file gets the turn as one matrix op.
    usd::Stage plain = usd::Stage::CreateInMemory();
    usd::geom::Xform::Define(plain, kWorldPath);
    const SdfPath z = ImportIntoStage(plain, zUp.string());
    const auto ops = _Ops(plain, z);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].GetOpName(), TfToken("xformOp:transform"));
    EXPECT_TRUE(pxr::GfIsClose(_Matrix(ops[0]), turn, 1e-9));

    // /World turned by an opened Z-up file: a Y-up import gets the inverse,
    // a Z-up import lands within tolerance of the identity and gets no op.
    const usd::Stage opened = OpenStageForYUpViewport(zUp.string());
    ASSERT_TRUE(opened);
    const SdfPath y = ImportIntoStage(opened, yUp.string());
    const auto inverse = _Ops(opened, y);
    ASSERT_EQ(inverse.size(), 1u);
    // The turn on /World would tip Y-up content over. The inverse on the imported prim cancels it,
    // so the two together give the identity.
    EXPECT_TRUE(pxr::GfIsClose(_Matrix(inverse[0]), turn.GetInverse(), 1e-9));
    // The Z-up file needs the very turn that /World already applies, so the correction works out
    // as the identity and is left out.
    EXPECT_TRUE(_Ops(opened, ImportIntoStage(opened, zUp.string())).empty());
}

TEST_F(StageImport, MissingWorldIsDefinedAndBecomesDefaultPrimOnlyWithoutOne)
{
    const auto file = _File("scene.usda", "Y");
    // Has neither /World nor a default prim, so the import must supply both.
    usd::Stage bare = usd::Stage::CreateInMemory();
    ASSERT_FALSE(ImportIntoStage(bare, file.string()).IsEmpty());
    EXPECT_EQ(bare.GetPrimAtPath(kWorldPath).GetTypeName(), TfToken("Xform"));
    EXPECT_EQ(bare.GetDefaultPrim().GetPath(), kWorldPath);

    // An existing default prim is kept even though /World is still missing and has to be defined.
    usd::Stage withDefault = usd::Stage::CreateInMemory();
    withDefault.SetDefaultPrim(withDefault.DefinePrim(SdfPath("/Main")));
    ASSERT_FALSE(ImportIntoStage(withDefault, file.string()).IsEmpty());
    EXPECT_EQ(withDefault.GetDefaultPrim().GetPath(), SdfPath("/Main"));
}

TEST_F(StageImport, FailuresReturnTheEmptyPathAndAuthorNothing)
{
    tavik::testing::WriteFile(_dir / "broken.usda", "not USD at all\n");
    usd::Stage stage = usd::Stage::CreateInMemory();
    // Comparing the whole text shows that a failed import leaves nothing behind, not even a newly
    // defined /World.
    const std::string before = testing::LayerText(stage.GetRootLayer());
    for (const std::filesystem::path& path : {_dir / "missing.usda", _dir / "broken.usda"}) {
        EXPECT_TRUE(ImportIntoStage(stage, path.string()).IsEmpty()) << path;
    }
    EXPECT_EQ(testing::LayerText(stage.GetRootLayer()), before);
    // The file is valid here, so the empty result comes from the invalid stage alone.
    EXPECT_TRUE(ImportIntoStage(usd::Stage(), _File("scene.usda", "Y").string()).IsEmpty());
}

} // namespace
} // namespace tavik::scene
