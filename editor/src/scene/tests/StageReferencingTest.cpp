// Referencing a source stage's content into another stage, on the real Usd.
#include "scene/StageReferencing.h"
#include "scene/ScenePaths.h"
#include "scene/tests/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavik::scene {
namespace {

using pxr::SdfPath;
using pxr::TfToken;
using testing::PrependedReferences;

constexpr char kIdentifier[] = "/assets/source.usda";

usd::Stage SourceWithDefaultPrim()
{
    usd::Stage source = usd::Stage::CreateInMemory();
    source.DefinePrim(SdfPath("/Mesh"), TfToken("Mesh"));
    source.DefinePrim(SdfPath("/Other"), TfToken("Xform"));
    source.SetDefaultPrim(source.GetPrimAtPath(SdfPath("/Mesh")));
    return source;
}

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

TEST(ReferenceStageContent, DefaultPrimIsReferencedUnderTheGivenOrItsOwnName)
{
    const usd::Stage source = SourceWithDefaultPrim();
    const std::pair<TfToken, SdfPath> cases[] = {{TfToken(), SdfPath("/World/Mesh")},
                                                 {TfToken("Content"), SdfPath("/World/Content")}};
    for (const auto& [name, expectedPath] : cases) {
        usd::Stage target = usd::Stage::CreateInMemory();
        ReferenceStageContent(source, target, kWorldPath, name, kIdentifier);

        const std::vector<pxr::SdfReference> refs = PrependedReferences(target.GetRootLayer(), expectedPath);
        ASSERT_EQ(refs.size(), 1u) << expectedPath;
        EXPECT_EQ(refs[0].GetAssetPath(), kIdentifier);
        EXPECT_EQ(refs[0].GetPrimPath(), SdfPath("/Mesh"));
        EXPECT_TRUE(refs[0].GetLayerOffset().IsIdentity());
        // Only the default prim: the other root stays out.
        EXPECT_EQ(target.GetPrimAtPath(kWorldPath).GetAllChildrenNames(),
                  std::vector<TfToken>{expectedPath.GetNameToken()});
        EXPECT_EQ(target.GetPrimAtPath(expectedPath).GetSpecifier(), pxr::SdfSpecifierOver);
    }
}

TEST(ReferenceStageContent, WithoutDefaultPrimOnlyDefinedConcreteRootsAreReferenced)
{
    usd::Stage source = usd::Stage::CreateInMemory();
    source.DefinePrim(SdfPath("/A"), TfToken("Xform"));
    source.CreateClassPrim(SdfPath("/B"));
    source.OverridePrim(SdfPath("/C"));
    source.DefinePrim(SdfPath("/D"), TfToken("Xform")).SetActive(false);

    usd::Stage target = usd::Stage::CreateInMemory();
    ReferenceStageContent(source, target, kWorldPath, TfToken("Ignored"), kIdentifier);

    EXPECT_EQ(target.GetPrimAtPath(kWorldPath).GetAllChildrenNames(),
              (std::vector<TfToken>{TfToken("A"), TfToken("D")}));
    for (const char* name : {"A", "D"}) {
        const auto refs = PrependedReferences(target.GetRootLayer(), kWorldPath.AppendChild(TfToken(name)));
        ASSERT_EQ(refs.size(), 1u) << name;
        EXPECT_EQ(refs[0].GetPrimPath(), SdfPath::AbsoluteRootPath().AppendChild(TfToken(name)));
    }
}

TEST(ReferenceStageContent, NoQualifyingRootAuthorsNothing)
{
    usd::Stage source = usd::Stage::CreateInMemory();
    source.CreateClassPrim(SdfPath("/OnlyAClass"));
    // A default prim naming nothing counts as none.
    source.GetRootLayer()->SetDefaultPrim(TfToken("Missing"));
    usd::Stage target = usd::Stage::CreateInMemory();
    ReferenceStageContent(source, target, kWorldPath, TfToken(), kIdentifier);
    EXPECT_FALSE(target.GetRootLayer()->GetPrimAtPath(kWorldPath));
}

TEST(ReferenceStageContent, NewReferenceFollowsThoseAlreadyPrepended)
{
    const usd::Stage source = SourceWithDefaultPrim();
    usd::Stage target = usd::Stage::CreateInMemory();
    target.OverridePrim(SdfPath("/World/Mesh")).GetReferences().AddReference("/earlier.usda", SdfPath("/E"));
    ReferenceStageContent(source, target, kWorldPath, TfToken(), kIdentifier);

    const auto refs = PrependedReferences(target.GetRootLayer(), SdfPath("/World/Mesh"));
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].GetAssetPath(), "/earlier.usda");
    EXPECT_EQ(refs[1].GetAssetPath(), kIdentifier);
}

} // namespace
} // namespace tavik::scene
