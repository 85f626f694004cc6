// What the access layer promises beyond single calls: one OpenUSD in the
// process, OpenUSD's own messages for bad input, and the editor's schema
// plug-in known to Usd.
#include "usd/Stage.h"
#include "usd/tests/UsdTestEnvironment.h"

#include "services/FileLocations.h"
#include "scripting/PythonHost.h"
#include "testsupport/TempDirectory.h"

#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/layer.h>
#include <pxr/sdf/primSpec.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace tavik::usd {
namespace {

using pxr::SdfPath;
using pxr::TfToken;

std::string RunPython(const std::string& source)
{
    const scripting::RunResult run = scripting::PythonHost::Get().Run(source, "check.py");
    std::string text;
    for (const scripting::OutputChunk& chunk : run.output) {
        text += chunk.text;
    }
    EXPECT_TRUE(run.ok) << text;
    return text;
}

TEST(OneOpenUsd, NoModularLibraryAndOneTbbAreMapped)
{
    // Load every binding module first, so whatever they pull in is mapped.
    RunPython("from pxr import Usd, UsdGeom, UsdShade, UsdLux, UsdSkel, UsdUtils, UsdRender, Sdr, Sdf, Tf, Work\n");
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> tbb;
    std::set<std::string> usd;
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.find('/');
        if (slash == std::string::npos) {
            continue;
        }
        const std::filesystem::path file = line.substr(slash);
        const std::string name = file.filename().string();
        EXPECT_EQ(name.find("libPxr"), std::string::npos) << "modular OpenUSD library mapped: " << file;
        // Debian's oneTBB 12 (libtbb.so.12) comes with OpenImageIO, the
        // delegate's texture decoder; it shares no symbols or state with
        // OpenUSD's TBB 2020 (libtbb.so.2 and its bundled copies), so only
        // that one is counted: a second TBB 2020 is still refused.
        bool const oneTbb = name.rfind("libtbb.so.12", 0) == 0;
        if (name.rfind("libtbb", 0) == 0 && !oneTbb) {
            tbb.insert(std::filesystem::canonical(file).string());
        }
        if (name.rfind("libusd_ms", 0) == 0) {
            usd.insert(std::filesystem::canonical(file).string());
        }
    }
    EXPECT_EQ(tbb.size(), 1u) << "TBB libraries mapped: " << ::testing::PrintToString(tbb);
    EXPECT_EQ(usd.size(), 1u) << ::testing::PrintToString(usd);
}

TEST(OneOpenUsd, PythonsPxrIsUsdCores)
{
    const std::string text = RunPython("import os, pxr, importlib.metadata as md\n"
                                       "dist = md.distribution('usd-core')\n"
                                       "init = os.path.realpath(pxr.__file__)\n"
                                       "files = {os.path.realpath(dist.locate_file(f)) for f in dist.files}\n"
                                       "print(init in files)\n");
    EXPECT_EQ(text, "True\n");
}

TEST(OneOpenUsd, NativeAndPythonShareOneRegistryOfPlugins)
{
    // The editor's schema plug-in was registered natively before Usd loaded;
    // Python's registry is the same one.
    EXPECT_EQ(RunPython("from pxr import Plug\nprint(bool(Plug.Registry().GetPluginWithName('tavikUI')))\n"), "True\n");
}

// Bad files through Stage::Open: OpenUSD's message, nothing opened.
TEST(BadInput, FilesThatAreNotUsableStagesGiveOpenUsdsMessage)
{
    tavik::testing::TempDirectory folder;
    const std::filesystem::path dir = folder.Path();
    std::filesystem::create_directory(dir / "folder.usda");
    std::ofstream(dir / "text.usda") << "this is not a layer\n";
    std::ofstream(dir / "text.usdc") << "#usda 1.0\n";
    std::ofstream(dir / "notes.txt") << "notes\n";
    std::ofstream(dir / "plain") << "x";
    {
        Stage good = Stage::CreateInMemory();
        good.DefinePrim(SdfPath("/A"), TfToken("Xform"));
        for (int i = 0; i < 50; ++i) {
            good.DefinePrim(SdfPath("/A/B" + std::to_string(i)), TfToken("Mesh"));
        }
        ASSERT_TRUE(good.Export((dir / "whole.usdc").string()));
    }
    const auto size = std::filesystem::file_size(dir / "whole.usdc");
    std::filesystem::copy_file(dir / "whole.usdc", dir / "truncated.usdc");
    std::filesystem::resize_file(dir / "truncated.usdc", size / 2);

    struct Case {
        const char* name;
        const char* expected; // part of OpenUSD's message
    };
    const Case cases[] = {
        {"missing.usda", "Failed to open layer @"},
        {"plain/inside.usda", "Failed to open layer @"},
        {"folder.usda", "Failed to open layer @"},
        {"text.usda", "is not a valid usda layer"},
        {"text.usdc", "Failed to open layer @"},
        {"truncated.usdc", "Failed to open layer @"},
        {"notes.txt", "Failed to open layer @"},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        try {
            Stage::Open(path);
            ADD_FAILURE() << c.name << " opened";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << c.name << ": " << error.what();
        }
    }
    // The interpreter is left clean: the next call works.
    EXPECT_TRUE(Stage::Open((dir / "whole.usdc").string()).GetPrimAtPath(SdfPath("/A/B49")).IsValid());
}

TEST(BadInput, FailedWritesAndRefusedValuesLeaveTheStageAsItWas)
{
    tavik::testing::TempDirectory folder;
    Stage stage = Stage::CreateInMemory();
    Prim prim = stage.DefinePrim(SdfPath("/P"), TfToken("Xform"));
    Attribute size = prim.CreateAttribute(TfToken("size"), pxr::SdfValueTypeNames->Double);
    ASSERT_TRUE(size.Set(2.0));
    std::string before;
    ASSERT_TRUE(stage.ExportToString(&before));

    std::filesystem::create_directory(folder.Path() / "taken.usda");
    EXPECT_THROW(stage.Export((folder.Path() / "taken.usda").string()), Error);
    EXPECT_THROW(size.Set(std::string("big")), Error);
    EXPECT_THROW(stage.DefinePrim(SdfPath("relative/path")), Error);
    try {
        prim.ApplyAPI(TfToken("NoSuchSchemaAPI"));
        ADD_FAILURE() << "an unknown schema was applied";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(),
                     "ApplyAPI: Cannot find a valid schema for the provided schema identifier 'NoSuchSchemaAPI'");
    }
    int wrongType = 0;
    EXPECT_THROW(size.Get(&wrongType), Error);

    std::string after;
    ASSERT_TRUE(stage.ExportToString(&after));
    EXPECT_EQ(after, before);
}

// Each concrete type of the editor's UI schema, defined on a stage, has the
// fallbacks of its schema layer: Usd's schema registry knows the plug-in.
TEST(UiSchemaPlugin, EveryComponentTypeIsKnownToUsd)
{
    const std::filesystem::path schemaFile = app::ExecutableDirectory() / "usd" / "tavikUI" / "generatedSchema.usda";
    pxr::SdfLayerRefPtr schema = pxr::SdfLayer::FindOrOpen(schemaFile.string());
    ASSERT_TRUE(schema) << schemaFile;
    Stage stage = Stage::CreateInMemory();
    int checked = 0;
    for (const pxr::SdfPrimSpecHandle& type : schema->GetRootPrims()) {
        const TfToken typeName = type->GetNameToken();
        Prim prim = stage.DefinePrim(SdfPath("/" + typeName.GetString()), typeName);
        EXPECT_TRUE(prim.IsA(typeName)) << typeName;
        pxr::SdfAttributeSpecHandle fallback;
        for (const pxr::SdfAttributeSpecHandle& attribute : type->GetAttributes()) {
            if (attribute->HasDefaultValue()) {
                fallback = attribute;
                break;
            }
        }
        ASSERT_TRUE(fallback) << typeName << " has no attribute with a fallback";
        pxr::VtValue value;
        ASSERT_TRUE(prim.GetAttribute(fallback->GetNameToken()).Get(&value)) << typeName << "." << fallback->GetName();
        EXPECT_EQ(value, fallback->GetDefaultValue()) << typeName << "." << fallback->GetName();
        ++checked;
    }
    EXPECT_EQ(checked, 19);
}

} // namespace
} // namespace tavik::usd
