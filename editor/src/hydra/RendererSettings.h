#pragma once

// The model behind the user's changes to a renderer's settings: the
// descriptors every activated renderer published (for this process), the
// user's overrides stored in the settings file under
// "viewport.rendererSettings.<renderer id>" as sorted "key=value" entries,
// the text form of values, and pushing the values into an engine. The
// viewport panel publishes and applies; the preferences dialog lists, sets
// and clears. Main thread only; the registry is not locked.
//
// Every function has a form over a given settings store (tests) and one over
// app::Settings::Get().

#include "hydra/RendererSetting.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::hydra {
class TavikHydraEngine;
}

namespace tavik::app {

class Settings;

namespace renderer_settings {

using hydra::TavikHydraRendererSetting;

// Replaces the renderer's descriptors, keeping its place in first-publication order.
void PublishDescriptors(const pxr::TfToken& rendererId, std::vector<TavikHydraRendererSetting> descriptors);
std::vector<pxr::TfToken> PublishedRenderers();
// A copy; empty when the renderer published none.
std::vector<TavikHydraRendererSetting> Descriptors(const pxr::TfToken& rendererId);

// "true"/"false", decimal integers, the shortest float text that reads
// back, strings as they are; empty for an empty value or any other type.
std::string FormatValue(const pxr::VtValue& value);
// Allowed values of a string setting ("tavik:shadowMode" only); empty
// when any text is allowed.
const std::vector<std::string>& Choices(const TavikHydraRendererSetting& setting);
// The value `text` denotes for the setting, or none.
std::optional<pxr::VtValue> ParseValue(const TavikHydraRendererSetting& setting, std::string_view text);

std::map<std::string, std::string> LoadOverrides(Settings& settings, const pxr::TfToken& rendererId);
pxr::VtValue CurrentValue(Settings& settings, const pxr::TfToken& rendererId, const TavikHydraRendererSetting& setting);
// Validates and stores one override (a value equal to the default removes
// it); false with the kind's phrase in `error` (may be null) when `text`
// does not parse, and nothing is written.
bool SetOverride(Settings& settings, const pxr::TfToken& rendererId, const TavikHydraRendererSetting& setting,
                 std::string_view text, std::string* error);
void ClearOverride(Settings& settings, const pxr::TfToken& rendererId, const pxr::TfToken& key);
void ClearOverrides(Settings& settings, const pxr::TfToken& rendererId);
// Sets every setting of the engine's renderer to its current value where
// the renderer's present value differs.
void ApplyToEngine(Settings& settings, hydra::TavikHydraEngine& engine, const pxr::TfToken& rendererId);

// The same over the editor's settings store.
std::map<std::string, std::string> LoadOverrides(const pxr::TfToken& rendererId);
pxr::VtValue CurrentValue(const pxr::TfToken& rendererId, const TavikHydraRendererSetting& setting);
bool SetOverride(const pxr::TfToken& rendererId, const TavikHydraRendererSetting& setting, std::string_view text,
                 std::string* error);
void ClearOverride(const pxr::TfToken& rendererId, const pxr::TfToken& key);
void ClearOverrides(const pxr::TfToken& rendererId);
void ApplyToEngine(hydra::TavikHydraEngine& engine, const pxr::TfToken& rendererId);

} // namespace renderer_settings
} // namespace tavik::app
