/*
 * Describes the render settings and resolves them from two loosely typed sources into one plain
 * struct. Each key is looked up in the record settings first and in the host settings second, then
 * read by type; a value of the wrong type or out of range gives way to a default. The keys and
 * most defaults stand both in the descriptor table and in HdTavikResolveRenderSettings, so a
 * change to one needs the same change in the other.
 */
#include "RenderSettings.h"

#include <pxr/sdf/path.h>

#include <cctype>
#include <cmath>
#include <cstdio>

namespace pxr {

HdTavikRenderSettingDescriptorList const& HdTavikGetRenderSettingDescriptors()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The type inside each VtValue matters as well: the resolver reads switches only
    // as bool.
    static HdTavikRenderSettingDescriptorList const table = {
        {"GPU culling", TfToken("tavik:enableCulling"), VtValue(true)},
        {"Screen-space ambient occlusion", TfToken("tavik:enableSSAO"), VtValue(true)},
        {"Screen-space indirect light (one bounce)", TfToken("tavik:enableIndirectLight"), VtValue(false)},
        {"Screen-space occlusion and indirect light distance (meters)", TfToken("tavik:ssaoDistance"),
         VtValue(1.0f)},
        {"Shadow mode (Off, PCF, PCSS, RTX)", TfToken("tavik:shadowMode"), VtValue(std::string("PCF"))},
        {"Automatic camera light", TfToken("tavik:enableCameraLight"), VtValue(true)},
        {"Dome light background", TfToken("tavik:domeBackground"), VtValue(true)},
        {"Temporal anti-aliasing", TfToken("tavik:enableTAA"), VtValue(false)},
        {"Scene meters per unit (lighting)", TfToken("tavik:metersPerUnit"), VtValue(1.0f)},
        {"First scene light (empty = scene order)", TfToken("tavik:primaryLight"), VtValue(std::string())},
    };
    return table;
}

// Trims and lowercases before comparing, so "  RTX" followed by a newline gives 3. Empty, blank or
// unknown text ends at 1, the same result as the table's default "PCF".
int32_t HdTavikParseShadowMode(std::string const& text)
{
    size_t const first = text.find_first_not_of(" \n\t\r");
    size_t const last = text.find_last_not_of(" \n\t\r");
    std::string mode = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    for (char& c : mode) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can hold for non-ASCII bytes.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (mode == "off") {
        return 0;
    }
    if (mode == "pcss") {
        return 2;
    }
    if (mode == "rtx") {
        return 3;
    }
    return 1;
}

namespace {

// The value of `key` from the first place that holds it; null when none does.
VtValue const* _Lookup(char const* key, VtDictionary const* record, HdTavikHostSettings const& host)
{
    // The first place that has the key wins whatever type it holds: a string under tavik:enableTAA
    // in the record hides a proper bool from the host, and the setting falls to its default. The
    // pointer leads into the dictionary and lasts only as long as that entry.
    if (record) {
        auto const it = record->find(key);
        if (it != record->end()) {
            return &it->second;
        }
    }
    auto const it = host.find(TfToken(key));
    return it == host.end() ? nullptr : &it->second;
}

bool _Bool(VtValue const* value, bool fallback)
{
    // No conversion takes place: an integer 1 is not a bool and yields the fallback.
    return value && value->IsHolding<bool>() ? value->UncheckedGet<bool>() : fallback;
}

// A double (narrowed) or a float; anything else is no value.
bool _Float(VtValue const* value, float* out)
{
    if (value && value->IsHolding<double>()) {
        *out = static_cast<float>(value->UncheckedGet<double>());
        return true;
    }
    if (value && value->IsHolding<float>()) {
        *out = value->UncheckedGet<float>();
        return true;
    }
    // Leaves out untouched, so callers put their default there beforehand.
    return false;
}

} // namespace

HdTavikResolvedSettings HdTavikResolveRenderSettings(
    VtDictionary const* recordSettings, HdTavikHostSettings const& hostSettings,
    std::function<void(std::string const& key, std::string const& text)> const& warn)
{
    auto lookup = [&](char const* key) { return _Lookup(key, recordSettings, hostSettings); };
    HdTavikResolvedSettings out;
    out.enableCulling = _Bool(lookup("tavik:enableCulling"), true);
    out.enableSSAO = _Bool(lookup("tavik:enableSSAO"), true);
    out.enableIndirectLight = _Bool(lookup("tavik:enableIndirectLight"), false);
    out.enableCameraLight = _Bool(lookup("tavik:enableCameraLight"), true);
    out.enableTAA = _Bool(lookup("tavik:enableTAA"), false);
    out.domeBackground = _Bool(lookup("tavik:domeBackground"), true);

    VtValue const* shadow = lookup("tavik:shadowMode");
    // Accepts a string or a token. Other types, such as a number, leave the struct's initial mode
    // in place.
    if (shadow && shadow->IsHolding<std::string>()) {
        out.shadowMode = HdTavikParseShadowMode(shadow->UncheckedGet<std::string>());
    } else if (shadow && shadow->IsHolding<TfToken>()) {
        out.shadowMode = HdTavikParseShadowMode(shadow->UncheckedGet<TfToken>().GetString());
    }

    float metersPerUnit = 1.0f;
    if (_Float(lookup("tavik:metersPerUnit"), &metersPerUnit)) {
        // The engine's lighting divides by it: a scale that is not a positive
        // finite number would blacken or blow up the whole frame.
        if (!(std::isfinite(metersPerUnit) && metersPerUnit > 0.0f)) {
            // An empty callback is allowed; the value is corrected either way.
            if (warn) {
                char text[160];
                std::snprintf(text, sizeof(text),
                              "HdTavik: tavik:metersPerUnit %g is not a positive number; using 1",
                              static_cast<double>(metersPerUnit));
                warn("tavik:metersPerUnit", text);
            }
            metersPerUnit = 1.0f;
        }
    }
    out.metersPerUnit = metersPerUnit;

    float ssaoDistance = 1.0f;
    // Corrected without a warning: -2 becomes 1, as does a missing value.
    if (_Float(lookup("tavik:ssaoDistance"), &ssaoDistance) && !(std::isfinite(ssaoDistance) && ssaoDistance > 0.0f)) {
        ssaoDistance = 1.0f;
    }
    out.ssaoDistance = ssaoDistance;

    // The light may be given as a string, a path or a token, and each is reduced to its text.
    VtValue const* light = lookup("tavik:primaryLight");
    if (light && light->IsHolding<std::string>()) {
        out.primaryLight = light->UncheckedGet<std::string>();
    } else if (light && light->IsHolding<SdfPath>()) {
        out.primaryLight = light->UncheckedGet<SdfPath>().GetString();
    } else if (light && light->IsHolding<TfToken>()) {
        out.primaryLight = light->UncheckedGet<TfToken>().GetString();
    }
    return out;
}

} // namespace pxr
