// Referencing a source stage's content into another stage, on the real Usd.
#include "scene/StageReferencing.h"
#include "scene/ScenePaths.h"
#include "scene/tests/SceneTestSupport.h"

#include <gtest/gtest.h>

#include "testsupport/TempDirectory.h"

#include <filesystem>

namespace tavik::scene {
namespace {

using pxr::SdfPath;
using pxr::TfToken;
using testing::PrependedReferences;

// The source stages are exported here, so the references they get resolve.
class Referencing : public ::testing::Test {
protected:
    // Export writes a copy to disk and leaves the source on its anonymous in-memory layer, which
    // is why the tests pass _identifier separately. Call this after the prims are authored, as
    // later edits do not reach the file.
    usd::Stage _Exported(const usd::Stage& source)
    {
        source.GetRootLayer()->Export(_identifier);
        return source;
    }
    // The second root, Other, is there to be left out: with a default prim set, it must not show
    // up in the target.
    usd::Stage _SourceWithDefaultPrim()
    {
        usd::Stage source = usd::Stage::CreateInMemory();
        source.DefinePrim(SdfPath("/Mesh"), TfToken("Mesh"));
        source.DefinePrim(SdfPath("/Other"), TfToken("Xform"));
        source.SetDefaultPrim(source.GetPrimAtPath(SdfPath("/Mesh")));
        return _Exported(source);
    }

    tavik::testing::TempDirectory _dir;
    // Members are initialised in the order of declaration, so this one has to stay below _dir,
    // whose path it uses.
    const std::string _identifier = (_dir / "source.usda").generic_string();
};

// A relative path is joined to the working directory and a doubled slash collapses, but dot
// segments and a trailing slash stay: '/a//b/./c.usd' becomes '/a/b/./c.usd'. An empty path stays
// empty and does not turn into the working directory.
TEST(MakeReferenceIdentifier, AbsoluteGenericFormWithoutNormalising)
{
    const std::string cwd = std::filesystem::current_path().generic_string();
    const std::pair<std::string, std::string> cases[] = {
        {"scene.usda", cwd + "/scene.usda"},
        {"sub/../scene.usda", cwd + "/sub/../scene.usda"},
        {"/a//b/./c.usd", "/a/b/./c.usd"},
        {"/a/b/", "/a/b/"},
        {"/", "/"},
        {"", ""},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(MakeReferenceIdentifier(path), expected) << "path '" << path << "'";
    }
}

TEST_F(Referencing, DefaultPrimIsReferencedUnderTheGivenOrItsOwnName)
{
    const usd::Stage source = _SourceWithDefaultPrim();
    // An empty name token means the default prim's own name, so Mesh goes to /World/Mesh. A given
    // name replaces it, as with /World/Content.
    const std::pair<TfToken, SdfPath> cases[] = {{TfToken(), SdfPath("/World/Mesh")},
                                                 {TfToken("Content"), SdfPath("/World/Content")}};
    for (const auto& [name, expectedPath] : cases) {
        usd::Stage target = usd::Stage::CreateInMemory();
        ReferenceStageContent(source, target, kWorldPath, name, _identifier);

        const std::vector<pxr::SdfReference> refs = PrependedReferences(target.GetRootLayer(), expectedPath);
        ASSERT_EQ(refs.size(), 1u) << expectedPath;
        EXPECT_EQ(refs[0].GetAssetPath(), _identifier);
        EXPECT_EQ(refs[0].GetPrimPath(), SdfPath("/Mesh"));
        EXPECT_TRUE(refs[0].GetLayerOffset().IsIdentity());
        // Only the default prim: the other root stays out.
        EXPECT_EQ(target.GetPrimAtPath(kWorldPath).GetAllChildrenNames(),
                  std::vector<TfToken>{expectedPath.GetNameToken()});
        // The over takes its type from the referenced prim.
        EXPECT_EQ(target.GetPrimAtPath(expectedPath).GetTypeName(), TfToken("Mesh"));
        // The specifier is read from the layer's own spec, because the composed prim takes its
        // definition from the referenced Mesh and would not show that the target holds just an
        // over.
        EXPECT_EQ(target.GetRootLayer()->GetPrimAtPath(expectedPath)->GetSpecifier(), pxr::SdfSpecifierOver);
    }
}

TEST_F(Referencing, WithoutDefaultPrimOnlyDefinedConcreteRootsAreReferenced)
{
    usd::Stage source = usd::Stage::CreateInMemory();
    source.DefinePrim(SdfPath("/A"), TfToken("Xform"));
    source.CreateClassPrim(SdfPath("/B"));
    source.OverridePrim(SdfPath("/C"));
    // Being inactive does not disqualify a root: D is still defined and not abstract, so it is
    // referenced like A.
    source.DefinePrim(SdfPath("/D"), TfToken("Xform")).SetActive(false);
    _Exported(source);

    usd::Stage target = usd::Stage::CreateInMemory();
    // The given name applies to a default prim. Here two roots qualify and could not share one
    // path, so each keeps its own name and 'Ignored' must not appear.
    ReferenceStageContent(source, target, kWorldPath, TfToken("Ignored"), _identifier);

    EXPECT_EQ(target.GetPrimAtPath(kWorldPath).GetAllChildrenNames(),
              (std::vector<TfToken>{TfToken("A"), TfToken("D")}));
    for (const char* name : {"A", "D"}) {
        const auto refs = PrependedReferences(target.GetRootLayer(), kWorldPath.AppendChild(TfToken(name)));
        ASSERT_EQ(refs.size(), 1u) << name;
        EXPECT_EQ(refs[0].GetPrimPath(), SdfPath::AbsoluteRootPath().AppendChild(TfToken(name)));
    }
}

TEST_F(Referencing, NoQualifyingRootAuthorsNothing)
{
    usd::Stage source = usd::Stage::CreateInMemory();
    source.CreateClassPrim(SdfPath("/OnlyAClass"));
    // A default prim naming nothing counts as none.
    source.GetRootLayer()->SetDefaultPrim(TfToken("Missing"));
    // The source is not exported in this test, since no reference is expected that would have to
    // resolve.
    usd::Stage target = usd::Stage::CreateInMemory();
    ReferenceStageContent(source, target, kWorldPath, TfToken(), _identifier);
    // Not even an over for World may be left behind. The layer is asked directly, so an empty spec
    // would be noticed too.
    EXPECT_FALSE(target.GetRootLayer()->GetPrimAtPath(kWorldPath));
}

TEST_F(Referencing, NewReferenceFollowsThoseAlreadyPrepended)
{
    const usd::Stage source = _SourceWithDefaultPrim();
    usd::Stage target = usd::Stage::CreateInMemory();
    const std::string earlier = (_dir / "earlier.usda").generic_string();
    // The earlier file has to exist on disk with /E in it, so that the first reference resolves.
    // The chain creates, defines and saves it in one statement.
    usd::Stage::CreateNew(earlier).DefinePrim(SdfPath("/E")).GetStage().Save();
    // AddReference appends to the prepended list by default, the same list that
    // PrependedReferences reads and the new reference must join.
    target.OverridePrim(SdfPath("/World/Mesh")).GetReferences().AddReference(earlier, SdfPath("/E"));
    ReferenceStageContent(source, target, kWorldPath, TfToken(), _identifier);

    const auto refs = PrependedReferences(target.GetRootLayer(), SdfPath("/World/Mesh"));
    ASSERT_EQ(refs.size(), 2u);
    // Order is strength in a reference list: the first entry wins where both have an opinion.
    // Placing the new one last keeps it from overriding content that was already there.
    EXPECT_EQ(refs[0].GetAssetPath(), earlier);
    EXPECT_EQ(refs[1].GetAssetPath(), _identifier);
}

} // namespace
} // namespace tavik::scene
