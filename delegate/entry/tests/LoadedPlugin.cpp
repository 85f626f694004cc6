/*
 * Reaches the plug-in's function table through OpenUSD's registry once per process, then makes
 * each renderer call of the shared helpers through it. The fixture creates and destroys its
 * renderer that way, and the camera helper drives one it is given. Diagnostics stands apart,
 * listening to the process-wide diagnostic manager.
 */
#include "LoadedPlugin.h"

#include <pxr/plug/plugin.h>
#include <pxr/plug/registry.h>
#include <pxr/tf/type.h>

#include <dlfcn.h>

#include <stdexcept>

using namespace pxr;

namespace hdtavik_test {

HdTavikEntryTable const& Table()
{
    static HdTavikEntryTable const* const table = []() -> HdTavikEntryTable const* {
        PlugRegistry& registry = PlugRegistry::GetInstance();
        registry.RegisterPlugins(HDTAVIK_TEST_PLUGIN_DIR);
        TfType const type = TfType::FindByName("HdTavikPlugin");
        PlugPluginPtr const plugin = type.IsUnknown() ? PlugPluginPtr() : registry.GetPluginForType(type);
        JsValue const symbol = registry.GetDataFromPluginMetaData(type, "tavikEntry");
        if (!plugin || !plugin->Load() || !symbol.IsString()) {
            return nullptr;
        }
        // RTLD_NOLOAD yields a handle only for a library already mapped, so Load() has to succeed
        // first.
        void* library = dlopen(plugin->GetPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        auto get = library ? reinterpret_cast<HdTavikGetEntryTableFn>(dlsym(library, symbol.GetString().c_str()))
                           : nullptr;
        return get ? get(HDTAVIK_ENTRY_VERSION) : nullptr;
    }();
    // A null result is cached too: after one failed lookup each later call throws again without
    // retrying.
    if (!table) {
        throw std::runtime_error("libhdTavik's table is not reachable");
    }
    return *table;
}

Diagnostics::Diagnostics()
{
    TfDiagnosticMgr::GetInstance().AddDelegate(this);
}

Diagnostics::~Diagnostics()
{
    TfDiagnosticMgr::GetInstance().RemoveDelegate(this);
    // Errors left on the mark would be reported once the last mark goes away.
    _errors.Clear();
}

std::vector<std::string> Diagnostics::Errors() const
{
    std::vector<std::string> texts;
    for (auto it = _errors.GetBegin(); it != _errors.GetEnd(); ++it) {
        texts.push_back(it->GetCommentary());
    }
    return texts;
}

bool LookThroughOrthographicCamera(pxr::HdTavikRendererHandle* renderer, pxr::SdfPath const& path, float aperture)
{
    pxr::HdTavikCameraInput camera;
    camera.transform.SetTranslate(pxr::GfVec3d(0.0, 0.0, 10.0));
    camera.projection = pxr::TfToken("orthographic");
    camera.horizontalAperture = aperture;
    camera.verticalAperture = aperture;
    pxr::HdTavikPrimInput const record = camera;
    // The camera prim goes in before it is selected by path; if SetPrim fails, SetCamera is not
    // called.
    return Table().SetPrim(renderer, &path, &record, nullptr) && Table().SetCamera(renderer, &path);
}

void RendererTest::SetUp()
{
    pxr::HdTavikRendererCreateInfo info;
    _renderer = Table().CreateRenderer(&info);
    ASSERT_NE(_renderer, nullptr);
}

// Runs even when SetUp's assertion failed, and then passes null.
void RendererTest::TearDown() { Table().DestroyRenderer(_renderer); }

} // namespace hdtavik_test
