/*
 * Answers a host's two questions before rendering: whether the plug-in can run, and which scene
 * data and settings it works with. The first answer depends on the argument alone. The second is a
 * dictionary filled from the render setting descriptors and fixed entries.
 */
#include "Plugin.h"

#include "RenderSettings.h"

#include <pxr/tf/envSetting.h>
#include <pxr/tf/token.h>
#include <pxr/vt/array.h>
#include <pxr/vt/types.h>

namespace pxr {

// Registered at library load with the other settings of the plug-in; the
// renderer reads it when it makes its engine.
TF_DEFINE_ENV_SETTING(HD_TAVIK_GEOMETRY_WORKERS, 0, "Geometry sync concurrency including the renderer thread (0 = automatic)");

bool HdTavikPlugin::IsSupported(bool gpuEnabled, std::string* reason)
{
    if (gpuEnabled) {
        return true;
    }
    if (reason) {
        *reason = "TAVIK requires GPU rendering";
    }
    return false;
}

VtDictionary const& HdTavikPlugin::GetDescription()
{
    // Initialisation of a local static runs once even when threads race here, and later calls
    // return the same object.
    static VtDictionary const description = [] {
        VtDictionary settings;
        for (HdTavikRenderSettingDescriptor const& descriptor : HdTavikGetRenderSettingDescriptors()) {
            // Keyed by setting name, so a repeated key would keep the last default.
            settings[descriptor.key.GetString()] = descriptor.defaultValue;
        }
        VtTokenArray const mtlx{TfToken("mtlx")};
        VtDictionary out;
        out["materialBindingPurpose"] = TfToken();
        out["materialRenderContexts"] = mtlx;
        out["renderSettingsNamespaces"] = VtTokenArray{TfToken("tavik")};
        out["primvarFilteringNeeded"] = false;
        out["shaderSourceTypes"] = mtlx;
        out["coordSysSupported"] = false;
        out["motionBlurSupport"] = false;
        out["cameraMotionBlurSupport"] = false;
        out["renderSettingDescriptors"] = settings;
        return out;
    }();
    return description;
}

} // namespace pxr
