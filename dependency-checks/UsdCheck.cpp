// OpenUSD: usd-core's Usd through the editor's access layer. A mesh survives
// .usda and .usdc, and the plug-in registry lists the schema plug-ins.
#include "scripting/PythonHost.h"
#include "testsupport/TempDirectory.h"
#include "usd/Stage.h"

#include <pxr/gf/vec3f.h>
#include <pxr/sdf/fileFormat.h>
#include <pxr/plug/plugin.h>
#include <pxr/plug/registry.h>
#include <pxr/vt/array.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace pxr;

// Brings up the interpreter once, before the first test of the suite. The tests run no script
// themselves, but they use USD from the Python package.
class OpenUsd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tavik::scripting::PythonHost::Get().InitializeInterpreterOnly();
        ASSERT_TRUE(tavik::scripting::PythonHost::Get().IsInitialized());
    }
};

TEST_F(OpenUsd, MeshPointsSurviveUsdaAndUsdc)
{
    tavik::testing::TempDirectory folder;
    const VtVec3fArray written{GfVec3f(0, 0, 0), GfVec3f(1, 0, 0), GfVec3f(0, 1, 0)};
    for (const char* extension : {".usda", ".usdc"}) {
        const std::string file = (folder.Path() / (std::string("mesh") + extension)).string();
        {
            // The stage lives only in this block, so its hold on the layer is gone before the file
            // is reopened.
            tavik::usd::Stage stage = tavik::usd::Stage::CreateNew(file);
            tavik::usd::Prim mesh = stage.DefinePrim(SdfPath("/Tri"), TfToken("Mesh"));
            // IsA succeeds only if the Mesh schema is registered. That schema also supplies the
            // points attribute, which is why it can be set without being created.
            ASSERT_TRUE(mesh.IsA(TfToken("Mesh")));
            ASSERT_TRUE(mesh.GetAttribute(TfToken("points")).Set(written));
            stage.Save();
        }
        // The saved layer may still be in the registry; reopen from disk.
        SdfLayerHandle cached = SdfLayer::Find(file);
        if (cached) {
            // Passing true forces a read even if the layer looks unchanged. Without it the
            // comparison could pass on data still in memory, never testing the file.
            cached->Reload(true);
        }
        tavik::usd::Stage reopened = tavik::usd::Stage::Open(file);
        VtVec3fArray read;
        ASSERT_TRUE(reopened.GetPrimAtPath(SdfPath("/Tri")).GetAttribute(TfToken("points")).Get(&read)) << extension;
        EXPECT_EQ(read, written) << extension;
        // Adding 1 skips the dot, so ".usdc" becomes the format id "usdc". This shows that the
        // extension really selected the text or the binary format.
        EXPECT_EQ(reopened.GetRootLayer()->GetFileFormat()->GetFormatId(),
                  TfToken(extension + 1)) << extension;
    }
}

TEST_F(OpenUsd, PluginRegistryListsTheSchemaPluginsOfUsdCore)
{
    // Symbolic links are resolved here and in the plug-in path, so the two compare as text. The
    // closing slash keeps a sibling such as "pxr2" from matching, and rfind with position 0 tests
    // only the start of the string: 0 on a match, npos otherwise.
    const std::string pxrDir = std::filesystem::canonical(TAVIK_PXR_PYTHON_DIR).string() + "/pxr/";
    for (const char* name : {"sdf", "usd", "usdGeom", "usdShade", "usdLux"}) {
        PlugPluginPtr plugin = PlugRegistry::GetInstance().GetPluginWithName(name);
        ASSERT_TRUE(plugin) << name;
        // Plug found it beside the library it loaded: usd-core's pxr package.
        EXPECT_EQ(std::filesystem::weakly_canonical(plugin->GetResourcePath()).string().rfind(pxrDir, 0), 0u)
            << plugin->GetResourcePath() << " is not under " << pxrDir;
    }
}
