#pragma once
// The delegate's ten render settings: the immutable descriptor table (the
// single source of their keys, labels and defaults) and their resolution
// into the values every frame request carries.
//
// Who calls it: the renderer lists the table for the host and resolves the
// settings once whenever a host setting or the active render-settings record
// changed; any thread may read the table.

#include <pxr/tf/token.h>
#include <pxr/vt/dictionary.h>
#include <pxr/vt/value.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pxr {

struct HdTavikRenderSettingDescriptor {
    std::string name;   // label shown to users
    TfToken key;        // "tavik:..."
    VtValue defaultValue;
};
using HdTavikRenderSettingDescriptorList = std::vector<HdTavikRenderSettingDescriptor>;

// The ten entries in their fixed order; built on the first call and never
// changed afterwards (the same object every call).
HdTavikRenderSettingDescriptorList const& HdTavikGetRenderSettingDescriptors();

// Host settings as the renderer keeps them.
using HdTavikHostSettings = std::unordered_map<TfToken, VtValue, TfToken::HashFunctor>;

// The resolved frame-setting values copied into every frame request.
struct HdTavikResolvedSettings {
    bool enableCulling = true;
    bool enableSSAO = true;
    bool enableIndirectLight = false;
    int32_t shadowMode = 1;          // 0 off, 1 PCF, 2 PCSS, 3 ray traced
    bool enableCameraLight = true;
    bool enableTAA = false;
    bool domeBackground = true;
    float metersPerUnit = 1.0f;
    float ssaoDistance = 1.0f;
    std::string primaryLight;
};

// "off" 0, "pcss" 2, "rtx" 3, anything else 1; trimmed and ASCII lower-cased.
int32_t HdTavikParseShadowMode(std::string const& text);

// Looks every key up first in the record's settings (may be null), then in
// the host settings; the first place holding a key decides, even with a
// value of the wrong type (which then gives the fallback). `warn(key, text)`
// is told about values the frame cannot use as they stand (a metersPerUnit
// of 0 or below falls back to 1); the caller posts each key once.
HdTavikResolvedSettings HdTavikResolveRenderSettings(
    VtDictionary const* recordSettings, HdTavikHostSettings const& hostSettings,
    std::function<void(std::string const& key, std::string const& text)> const& warn);

} // namespace pxr
