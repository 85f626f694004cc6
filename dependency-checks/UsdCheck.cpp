// OpenUSD core: author a mesh-like prim spec in an in-memory layer, export it
// as text, read it back, and ask the plug-in registry for its plug-ins.
#include <pxr/plug/plugin.h>
#include <pxr/plug/registry.h>
#include <pxr/vt/array.h>
#include <pxr/gf/vec3f.h>
#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/layer.h>
#include <pxr/sdf/primSpec.h>
#include <pxr/sdf/schema.h>
#include <pxr/sdf/types.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace pxr;

TEST(OpenUsd, MeshPointsSurviveTextRoundTrip)
{
    SdfLayerRefPtr layer = SdfLayer::CreateAnonymous("check.usda");
    SdfPrimSpecHandle prim = SdfPrimSpec::New(layer->GetPseudoRoot(), "Tri", SdfSpecifierDef, "Mesh");
    ASSERT_TRUE(prim);
    SdfAttributeSpecHandle points = SdfAttributeSpec::New(prim, "points", SdfValueTypeNames->Point3fArray);
    ASSERT_TRUE(points);
    const VtVec3fArray written{GfVec3f(0, 0, 0), GfVec3f(1, 0, 0), GfVec3f(0, 1, 0)};
    points->SetDefaultValue(VtValue(written));

    std::string text;
    ASSERT_TRUE(layer->ExportToString(&text));
    EXPECT_NE(text.find("def Mesh \"Tri\""), std::string::npos) << text;

    SdfLayerRefPtr reread = SdfLayer::CreateAnonymous("reread.usda");
    ASSERT_TRUE(reread->ImportFromString(text));
    SdfAttributeSpecHandle back = reread->GetAttributeAtPath(SdfPath("/Tri.points"));
    ASSERT_TRUE(back);
    VtValue value = back->GetDefaultValue();
    ASSERT_TRUE(value.IsHolding<VtVec3fArray>());
    EXPECT_EQ(value.UncheckedGet<VtVec3fArray>(), written);
}

TEST(OpenUsd, PluginRegistryListsSdfFromUsdCore)
{
    PlugPluginPtr sdf = PlugRegistry::GetInstance().GetPluginWithName("sdf");
    ASSERT_TRUE(sdf) << "usd-core's plugInfo.json files were not found";
    // Plug found it beside the library it loaded: usd-core's pxr package.
    const std::string runtime = std::filesystem::canonical(TAVIK_PXR_PYTHON_DIR).string() + "/pxr/";
    EXPECT_EQ(std::filesystem::weakly_canonical(sdf->GetResourcePath()).string().rfind(runtime, 0), 0u)
        << sdf->GetResourcePath() << " is not under " << runtime;
}
