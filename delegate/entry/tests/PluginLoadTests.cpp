// libhdTavik loaded the way the editor loads it: OpenUSD's plug-in registry
// finds the type "HdTavikPlugin", PlugPlugin::Load opens the library and the
// table is resolved through the symbol the plug-in's metadata names. Then the
// fixture scene goes in through the table, and picks show what the renderer
// made of it. Rendering and read-back checks are the renderer's tests.

#include "EntryGuard.h"
#include "LoadedLibraries.h"
#include "SceneFixture.h"

#include "hdTavik/Entry.h"

#include <pxr/gf/frustum.h>
#include <pxr/plug/plugin.h>
#include <pxr/plug/registry.h>
#include <pxr/tf/diagnosticMgr.h>
#include <pxr/tf/errorMark.h>
#include <pxr/tf/type.h>

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace pxr;
using namespace hdtavik_test;
using testing::Contains;
using testing::HasSubstr;

namespace {

// Error texts posted while it lives, taken out of the error system after.
class ErrorTexts {
public:
    ~ErrorTexts() { _mark.Clear(); }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (auto it = _mark.GetBegin(); it != _mark.GetEnd(); ++it) {
            texts.push_back(it->GetCommentary());
        }
        return texts;
    }

private:
    TfErrorMark _mark;
};

// The plug-in as the editor resolves it, once per test binary.
struct LoadedPlugin {
    PlugPluginPtr plugin;
    JsValue entrySymbol;
    JsValue entryVersion;
    HdTavikGetEntryTableFn getTable = nullptr;
};

LoadedPlugin const& Loaded()
{
    static LoadedPlugin const loaded = [] {
        LoadedPlugin out;
        PlugRegistry& registry = PlugRegistry::GetInstance();
        registry.RegisterPlugins(HDTAVIK_TEST_PLUGIN_DIR);
        TfType const type = TfType::FindByName("HdTavikPlugin");
        if (type.IsUnknown()) {
            return out;
        }
        out.plugin = registry.GetPluginForType(type);
        out.entrySymbol = registry.GetDataFromPluginMetaData(type, "tavikEntry");
        out.entryVersion = registry.GetDataFromPluginMetaData(type, "tavikEntryVersion");
        if (!out.plugin || !out.plugin->Load() || !out.entrySymbol.IsString()) {
            return out;
        }
        // Already open: this only hands out the loaded library's handle.
        void* library = dlopen(out.plugin->GetPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library) {
            out.getTable = reinterpret_cast<HdTavikGetEntryTableFn>(dlsym(library, out.entrySymbol.GetString().c_str()));
        }
        return out;
    }();
    return loaded;
}

HdTavikEntryTable const& Table()
{
    HdTavikEntryTable const* table = Loaded().getTable ? Loaded().getTable(HDTAVIK_ENTRY_VERSION) : nullptr;
    if (!table) {
        throw std::runtime_error("libhdTavik's table is not reachable");
    }
    return *table;
}

TEST(PluginLoadTests, RegistryFindsTheRendererPluginAndItsTable)
{
    LoadedPlugin const& loaded = Loaded();
    TfType const type = TfType::FindByName("HdTavikPlugin");
    ASSERT_FALSE(type.IsUnknown());
    EXPECT_TRUE(type.IsA(TfType::FindByName("HdRendererPlugin")));
    ASSERT_TRUE(loaded.plugin);
    EXPECT_TRUE(loaded.plugin->IsLoaded());
    EXPECT_EQ(loaded.entrySymbol.GetString(), HDTAVIK_ENTRY_SYMBOL);
    EXPECT_EQ(loaded.entryVersion.GetInt(), int(HDTAVIK_ENTRY_VERSION));
    ASSERT_NE(loaded.getTable, nullptr);

    HdTavikEntryTable const& table = Table();
    EXPECT_EQ(table.version, HDTAVIK_ENTRY_VERSION);
    EXPECT_EQ(table.structSize, sizeof(HdTavikEntryTable));

    // A newer host and an older one (whose table lacks the later calls) alike.
    for (uint32_t const host : {HDTAVIK_ENTRY_VERSION + 1, HDTAVIK_ENTRY_VERSION - 1}) {
        ErrorTexts errors;
        EXPECT_EQ(loaded.getTable(host), nullptr);
        std::string const expected = "HdTavik entry: the host speaks version " + std::to_string(host) +
                                     ", the plug-in " + std::to_string(HDTAVIK_ENTRY_VERSION);
        EXPECT_THAT(errors.Texts(), Contains(expected));
    }
}

// The texture reader and the libraries behind it wait for the first texture:
// loading the plug-in alone maps none of them.
TEST(PluginLoadTests, TheImageReaderIsNotLoadedWithThePlugin)
{
    ASSERT_TRUE(Loaded().plugin && Loaded().plugin->IsLoaded());
    EXPECT_FALSE(IsLibraryLoaded("libhdTavikImageIO"));
    EXPECT_FALSE(IsLibraryLoaded("libOpenImageIO"));
}

TEST(PluginLoadTests, GpuRuleAndDescription)
{
    HdTavikEntryTable const& table = Table();
    HdTavikRendererCreateInfo info;
    std::string reason;
    EXPECT_TRUE(table.IsSupported(&info, &reason));
    EXPECT_TRUE(reason.empty());
    info.gpuEnabled = false;
    EXPECT_FALSE(table.IsSupported(&info, &reason));
    EXPECT_EQ(reason, "TAVIK requires GPU rendering");
    EXPECT_FALSE(table.IsSupported(&info, nullptr));
    EXPECT_FALSE(table.IsSupported(nullptr, nullptr)) << "no arguments: no GPU";
    {
        ErrorTexts errors;
        EXPECT_EQ(table.CreateRenderer(&info), nullptr);
        EXPECT_THAT(errors.Texts(), Contains(std::string("TAVIK requires GPU rendering")));
    }

    VtDictionary description;
    ASSERT_TRUE(table.GetDescription(&description));
    EXPECT_EQ(description["materialRenderContexts"], VtValue(VtTokenArray{TfToken("mtlx")}));
    EXPECT_EQ(description["renderSettingsNamespaces"], VtValue(VtTokenArray{TfToken("tavik")}));
    EXPECT_EQ(description["motionBlurSupport"], VtValue(false));
    VtDictionary const& settings = description["renderSettingDescriptors"].Get<VtDictionary>();
    EXPECT_EQ(settings.size(), 10u);
    EXPECT_EQ(settings.count("tavik:shadowMode"), 1u);
}

TEST(PluginLoadTests, NothingThrowsAcrossTheTable)
{
    // Not even what is no std::exception.
    ErrorTexts errors;
    EXPECT_FALSE(HdTavikGuarded("test", false, []() -> bool { throw 42; }));
    EXPECT_FALSE(HdTavikGuarded("test", false, []() -> bool { throw std::logic_error("broken"); }));
    EXPECT_THAT(errors.Texts(), Contains(std::string("HdTavik test failed: unknown exception")));
    EXPECT_THAT(errors.Texts(), Contains(std::string("HdTavik test failed: broken")));

    HdTavikEntryTable const& table = Table();
    SdfPath const path("/A");
    HdTavikPrimInput const record = HdTavikMeshInput{};
    EXPECT_FALSE(table.SetPrim(nullptr, &path, &record, nullptr));
    EXPECT_FALSE(table.Render(nullptr, nullptr));
    EXPECT_FALSE(table.GetStatistics(nullptr, nullptr));
    EXPECT_FALSE(table.GetAovImage(nullptr, nullptr, nullptr));
    EXPECT_FALSE(table.GetDefaultAovFormat(nullptr, nullptr, nullptr));
    EXPECT_FALSE(table.SetDomeLightCameraVisibility(nullptr, false));
}

class PluginSceneTests : public testing::Test {
protected:
    void SetUp() override
    {
        HdTavikRendererCreateInfo info;
        _renderer = Table().CreateRenderer(&info);
        ASSERT_NE(_renderer, nullptr);
    }
    void TearDown() override { Table().DestroyRenderer(_renderer); }

    void Feed()
    {
        for (FixturePrim const& prim : FixtureScene(FixtureTexture())) {
            ASSERT_TRUE(Table().SetPrim(_renderer, &prim.path, &prim.record, nullptr)) << prim.path;
        }
    }

    // A pick through the middle of the fixture camera's view.
    SdfPath PickCentre()
    {
        GfMatrix4d const camera = GfMatrix4d().SetRotate(GfRotation(GfVec3d(1, 0, 0), -15.0)) *
                                  GfMatrix4d().SetTranslate(GfVec3d(0.0, 4.0, 12.0));
        GfFrustum frustum;
        frustum.SetPerspective(1.0, 1.0, 0.1, 100.0);
        HdTavikPickRequest request;
        request.viewMatrix = camera.GetInverse();
        request.projectionMatrix = frustum.ComputeProjectionMatrix();
        std::vector<HdTavikPickHit> hits;
        EXPECT_TRUE(Table().Pick(_renderer, &request, &hits));
        return hits.empty() ? SdfPath() : hits.front().objectId;
    }

    int Stat(char const* key)
    {
        VtDictionary stats;
        EXPECT_TRUE(Table().GetStatistics(_renderer, &stats));
        auto const found = stats.find(key);
        return found != stats.end() && found->second.IsHolding<int>() ? found->second.UncheckedGet<int>() : -1;
    }

    HdTavikRendererHandle* _renderer = nullptr;
};

TEST_F(PluginSceneTests, FedSceneReachesTheRendererAtTheNextFrame)
{
    Feed();
    EXPECT_EQ(Stat("tavikMeshes"), 0) << "changes wait for the frame";
    EXPECT_EQ(PickCentre(), FixturePaths::Box());
    EXPECT_EQ(Stat("tavikMeshes"), 4);
    EXPECT_EQ(Stat("tavikMaterials"), 1);
    EXPECT_EQ(Stat("tavikLights"), 1);
    EXPECT_EQ(Stat("tavikCameras"), 1);
    EXPECT_EQ(Stat("tavikInstancers"), 1);

    // Moving the box out of the ray uncovers the plane; removing it too.
    HdTavikMeshInput moved = BoxMesh(GfVec3f(0.0f, 0.5f, 0.0f), 1.0f, 2);
    moved.transform.SetTranslate(GfVec3d(4.0, 0.0, 0.0));
    HdTavikPrimInput const record = moved;
    HdTavikLocatorSet const dirty{TfToken(HdTavikLocators::Transform)};
    SdfPath const box = FixturePaths::Box();
    ASSERT_TRUE(Table().SetPrim(_renderer, &box, &record, &dirty));
    EXPECT_EQ(PickCentre(), FixturePaths::Plane());
    ASSERT_TRUE(Table().RemovePrim(_renderer, &box));
    EXPECT_EQ(PickCentre(), FixturePaths::Plane());
    EXPECT_EQ(Stat("tavikMeshes"), 3);
}

TEST_F(PluginSceneTests, BadRecordsAreRefusedOrWarnedAndTheRestStays)
{
    Feed();
    {
        ErrorTexts errors;
        SdfPath const relative("Box");
        HdTavikPrimInput const record = HdTavikMeshInput{};
        EXPECT_FALSE(Table().SetPrim(_renderer, &relative, &record, nullptr));
        EXPECT_THAT(errors.Texts(), Contains(HasSubstr("'Box' is not an absolute prim path")));
    }
    HdTavikMeshInput bad = BoxMesh(GfVec3f(0.0f), 1.0f, 9);
    bad.primvars[0].value = VtValue(std::string("not points"));
    HdTavikPrimInput const record = bad;
    SdfPath const path("/World/Bad");
    ASSERT_TRUE(Table().SetPrim(_renderer, &path, &record, nullptr));

    struct Warnings : TfDiagnosticMgr::Delegate {
        void IssueError(TfError const&) override {}
        void IssueFatalError(TfCallContext const&, std::string const&) override {}
        void IssueStatus(TfStatus const&) override {}
        void IssueWarning(TfWarning const& warning) override { texts.push_back(warning.GetCommentary()); }
        std::vector<std::string> texts;
    } warnings;
    TfDiagnosticMgr::GetInstance().AddDelegate(&warnings);
    SdfPath const hit = PickCentre();
    TfDiagnosticMgr::GetInstance().RemoveDelegate(&warnings);
    EXPECT_EQ(hit, FixturePaths::Box()) << "the rest of the scene still syncs";
    EXPECT_EQ(Stat("tavikMeshes"), 5);
    EXPECT_THAT(warnings.texts, Contains(HasSubstr("HdTavik mesh /World/Bad: points hold string")));
}

TEST_F(PluginSceneTests, SettingsAndStatisticsThroughTheTable)
{
    std::vector<HdTavikSettingDescriptor> descriptors;
    ASSERT_TRUE(Table().GetSettingDescriptors(_renderer, &descriptors));
    ASSERT_EQ(descriptors.size(), 10u);
    TfToken const ssao("tavik:enableSSAO");
    EXPECT_NE(std::find_if(descriptors.begin(), descriptors.end(),
                           [&](HdTavikSettingDescriptor const& d) { return d.key == ssao; }),
              descriptors.end());
    VtValue const off(false);
    ASSERT_TRUE(Table().SetRenderSetting(_renderer, &ssao, &off));
    VtValue read;
    ASSERT_TRUE(Table().GetRenderSetting(_renderer, &ssao, &read));
    EXPECT_EQ(read, off);
    EXPECT_TRUE(Table().IsConverged(_renderer)) << "nothing rendered, nothing pending";
}

// Pending the engine's frame recording: until the engine draws frames,
// Render posts "TAVIK engine rendering failed: ... not built yet" and this
// test is skipped there; afterwards it checks the frame through the table.
TEST_F(PluginSceneTests, RendersTheFixtureAndReadsItBack)
{
    Feed();
    SdfPath const camera = FixturePaths::Camera();
    ASSERT_TRUE(Table().SetCamera(_renderer, &camera));
    ASSERT_TRUE(Table().SetAovSize(_renderer, 64, 64));
    bool rendered = false;
    {
        ErrorTexts errors;
        rendered = Table().Render(_renderer, nullptr);
        for (std::string const& text : errors.Texts()) {
            if (text.find("not built yet") != std::string::npos) {
                GTEST_SKIP() << "the engine does not record frames yet: " << text;
            }
        }
    }
    ASSERT_TRUE(rendered);

    HdTavikAovInfo info;
    TfToken const primId("primId");
    ASSERT_TRUE(Table().ReadAov(_renderer, &primId, nullptr, 0, &info)) << "a size query";
    ASSERT_EQ(info.width, 64u);
    ASSERT_EQ(info.height, 64u);
    EXPECT_EQ(info.format, VK_FORMAT_R32_SINT);
    std::vector<int32_t> ids(64 * 64);
    ASSERT_TRUE(Table().ReadAov(_renderer, &primId, ids.data(), ids.size() * sizeof(int32_t), &info));
    // Rows run bottom to top, as in Hydra's render buffers: row 0 is the
    // bottom of the view.
    auto id = [&](int x, int row) { return ids[static_cast<size_t>(row) * 64 + x]; };
    // The view's centre meets the box; its top looks past the plane; its
    // bottom meets the plane in front of the box.
    EXPECT_EQ(id(32, 32), 2);
    EXPECT_EQ(id(32, 63), -1) << "the top row looks past the plane";
    EXPECT_EQ(id(32, 0), 1) << "the bottom row meets the plane";

    std::vector<float> depth(64 * 64);
    TfToken const depthAov("depth");
    ASSERT_TRUE(Table().ReadAov(_renderer, &depthAov, depth.data(), depth.size() * sizeof(float), &info));
    // Depth grows away from the camera up to 1 where nothing is drawn. The
    // camera looks down at the scene, so the plane at the bottom of the view
    // is nearer than the box at its centre.
    EXPECT_LT(depth[32], depth[32 * 64 + 32]) << "the bottom row's plane is nearer than the box";
    EXPECT_LT(depth[32 * 64 + 32], 1.0f) << "the box has depth";
    EXPECT_FLOAT_EQ(depth[63 * 64 + 32], 1.0f) << "nothing at the top";

    std::vector<uint8_t> color(64 * 64 * 4);
    TfToken const colorAov("color");
    ASSERT_TRUE(Table().ReadAov(_renderer, &colorAov, color.data(), color.size(), &info));
    EXPECT_EQ(info.format, VK_FORMAT_R8G8B8A8_UNORM);
    // The colour itself is compared with a reference in the renderer entry
    // tests, once the sphere's material has finished.

    // Too little memory is refused, not overrun.
    ErrorTexts errors;
    EXPECT_FALSE(Table().ReadAov(_renderer, &colorAov, color.data(), color.size() - 1, &info));
}

} // namespace
