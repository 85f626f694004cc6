/*
 * Turns the texts a user stored for a renderer's settings into typed values and back, and pushes
 * the result into a running engine. Descriptors published by a renderer live in a process-wide
 * list, while overrides are read from the settings store on each call and not cached here. A
 * stored text goes through LoadOverrides and ParseValue on its way to an engine; a new one goes
 * through ParseValue and FormatValue on its way to the store, which therefore holds normalised
 * text. Where no usable override exists, the descriptor's default takes its place.
 */
#include "hydra/RendererSettings.h"

#include "hydra/TavikHydraEngine.h"
#include "services/Settings.h"

#include <cctype>
#include <charconv>
#include <utility>

namespace tavik::app::renderer_settings {

using pxr::TfToken;
using pxr::VtValue;
using Kind = TavikHydraRendererSetting::Kind;

namespace {

// The vector keeps the order of first publication, which PublishedRenderers returns. Lookups walk
// it from the front, and nothing is removed from it.
std::vector<std::pair<TfToken, std::vector<TavikHydraRendererSetting>>>& Registry()
{
    static std::vector<std::pair<TfToken, std::vector<TavikHydraRendererSetting>>> registry;
    return registry;
}

std::string OverridesKey(const TfToken& rendererId) { return "viewport.rendererSettings." + rendererId.GetString(); }

// Replaces the whole stored list, so callers pass the complete map from LoadOverrides, not just
// the entry they changed. Map iteration gives the sorted order.
void StoreOverrides(Settings& settings, const TfToken& rendererId, const std::map<std::string, std::string>& overrides)
{
    std::vector<std::string> list;
    list.reserve(overrides.size());
    for (const auto& [name, value] : overrides) {
        list.push_back(name + "=" + value);
    }
    settings.SetStringList(OverridesKey(rendererId), std::move(list));
}

// The result points into the caller's text and lives no longer than it.
std::string_view Trimmed(std::string_view text)
{
    // isspace is undefined for negative values, and a plain char may be negative for non-ASCII
    // bytes, hence the cast here and in Folded.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

std::string Folded(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

// Reads `text` completely as a T; a leading "+" is dropped first.
template <class T, class... Format>
std::optional<T> ReadNumber(std::string_view text, Format... format)
{
    // from_chars accepts neither leading blanks nor a plus sign, so both are taken off first: "
    // +12 " is read as 12.
    text = Trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    T value{};
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, format...);
    // The stop test rejects trailing text such as "12px"; error covers text that is no number as
    // well as one outside T's range.
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

const char* Phrase(const TavikHydraRendererSetting& setting)
{
    switch (setting.kind) {
    case Kind::Flag: return "expects true or false";
    case Kind::Integer:
        // The type held by the default decides, as in ParseValue, so the phrase matches what the
        // parser accepts.
        return setting.defaultValue.IsHolding<unsigned int>() ? "expects a whole number >= 0" : "expects a whole number";
    case Kind::Float: return "expects a number";
    case Kind::String: return "is not one of its choices";
    }
    return "";
}

// Looks up by the setting's key, not its name. A stored text that does not parse for the setting
// counts as no override, so callers fall back to the default.
std::optional<VtValue> ParsedOverride(const std::map<std::string, std::string>& overrides,
                                      const TavikHydraRendererSetting& setting)
{
    auto found = overrides.find(setting.key.GetString());
    return found == overrides.end() ? std::nullopt : ParseValue(setting, found->second);
}

} // namespace

void PublishDescriptors(const TfToken& rendererId, std::vector<TavikHydraRendererSetting> descriptors)
{
    for (auto& [id, list] : Registry()) {
        if (id == rendererId) {
            list = std::move(descriptors);
            return;
        }
    }
    Registry().emplace_back(rendererId, std::move(descriptors));
}

std::vector<TfToken> PublishedRenderers()
{
    std::vector<TfToken> ids;
    for (const auto& [id, list] : Registry()) {
        ids.push_back(id);
    }
    return ids;
}

std::vector<TavikHydraRendererSetting> Descriptors(const TfToken& rendererId)
{
    for (const auto& [id, list] : Registry()) {
        if (id == rendererId) {
            return list;
        }
    }
    return {};
}

std::string FormatValue(const VtValue& value)
{
    if (value.IsHolding<bool>()) {
        return value.UncheckedGet<bool>() ? "true" : "false";
    }
    if (value.IsHolding<int>()) {
        return std::to_string(value.UncheckedGet<int>());
    }
    if (value.IsHolding<unsigned int>()) {
        return std::to_string(value.UncheckedGet<unsigned int>());
    }
    if (value.IsHolding<float>()) {
        // to_chars without a precision writes the shortest digits that read back as the same
        // float, so 0.1f becomes "0.1" and nothing is lost between storing and loading.
        char buffer[64];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value.UncheckedGet<float>());
        return error == std::errc() ? std::string(buffer, end) : std::string();
    }
    if (value.IsHolding<std::string>()) {
        return value.UncheckedGet<std::string>();
    }
    return std::string();
}

const std::vector<std::string>& Choices(const TavikHydraRendererSetting& setting)
{
    static const std::vector<std::string> none;
    static const std::vector<std::string> shadowModes = {"Off", "PCF", "PCSS", "RTX"};
    return setting.kind == Kind::String && setting.key == "tavik:shadowMode" ? shadowModes : none;
}

std::optional<VtValue> ParseValue(const TavikHydraRendererSetting& setting, std::string_view text)
{
    switch (setting.kind) {
    case Kind::Flag: {
        // Case and surrounding blanks do not matter: " ON " yields true.
        const std::string word = Folded(Trimmed(text));
        if (word == "1" || word == "on" || word == "yes" || word == "true") {
            return VtValue(true);
        }
        if (word == "0" || word == "no" || word == "off" || word == "false") {
            return VtValue(false);
        }
        return std::nullopt;
    }
    case Kind::Integer:
        // The default's type picks the parser, so the result has the same type and SetOverride can
        // compare the two.
        if (setting.defaultValue.IsHolding<unsigned int>()) {
            // from_chars for unsigned types takes no sign: "-1" stops at once.
            if (auto value = ReadNumber<unsigned int>(text)) {
                return VtValue(*value);
            }
            return std::nullopt;
        }
        if (auto value = ReadNumber<int>(text)) {
            return VtValue(*value);
        }
        return std::nullopt;
    case Kind::Float:
        if (auto value = ReadNumber<float>(text, std::chars_format::general)) {
            return VtValue(*value);
        }
        return std::nullopt;
    case Kind::String: {
        const std::vector<std::string>& choices = Choices(setting);
        if (choices.empty()) {
            // Free text is kept exactly as given, blanks included, unlike the other kinds.
            return VtValue(std::string(text));
        }
        const std::string word = Folded(Trimmed(text));
        for (const std::string& choice : choices) {
            if (Folded(choice) == word) {
                // Returns the list's spelling rather than the user's: " rtx" becomes "RTX".
                return VtValue(choice);
            }
        }
        return std::nullopt;
    }
    }
    return std::nullopt;
}

std::map<std::string, std::string> LoadOverrides(Settings& settings, const TfToken& rendererId)
{
    std::map<std::string, std::string> overrides;
    // Splits at the first equals sign, so a value may contain more of them: "a=b=c" gives key "a"
    // and value "b=c". Entries without a sign, or with nothing before it, are skipped, and a later
    // entry for the same key replaces an earlier one.
    for (const std::string& entry : settings.GetStringList(OverridesKey(rendererId))) {
        const size_t equals = entry.find('=');
        if (entry.empty() || equals == std::string::npos || equals == 0) {
            continue;
        }
        overrides[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return overrides;
}

VtValue CurrentValue(Settings& settings, const TfToken& rendererId, const TavikHydraRendererSetting& setting)
{
    const std::optional<VtValue> stored = ParsedOverride(LoadOverrides(settings, rendererId), setting);
    return stored ? *stored : setting.defaultValue;
}

bool SetOverride(Settings& settings, const TfToken& rendererId, const TavikHydraRendererSetting& setting,
                 std::string_view text, std::string* error)
{
    const std::optional<VtValue> value = ParseValue(setting, text);
    if (!value) {
        if (error != nullptr) {
            *error = Phrase(setting);
        }
        return false;
    }
    std::map<std::string, std::string> overrides = LoadOverrides(settings, rendererId);
    // Compared after parsing, so spelling does not matter: with a default of true, "YES" removes
    // the override. As defaults are not stored, the setting follows the descriptor if its default
    // changes.
    if (*value == setting.defaultValue) {
        overrides.erase(setting.key.GetString());
    } else {
        // Stores the normalised text instead of the input: " +8 " is kept as "8".
        overrides[setting.key.GetString()] = FormatValue(*value);
    }
    StoreOverrides(settings, rendererId, overrides);
    return true;
}

void ClearOverride(Settings& settings, const TfToken& rendererId, const TfToken& key)
{
    std::map<std::string, std::string> overrides = LoadOverrides(settings, rendererId);
    // Skips the write when the key had no override.
    if (overrides.erase(key.GetString()) > 0) {
        StoreOverrides(settings, rendererId, overrides);
    }
}

void ClearOverrides(Settings& settings, const TfToken& rendererId)
{
    std::map<std::string, std::string> overrides = LoadOverrides(settings, rendererId);
    // Removes just the keys named by the published descriptors. Entries for other keys stay in the
    // store, as does the whole list if the renderer has published nothing in this process.
    for (const TavikHydraRendererSetting& setting : Descriptors(rendererId)) {
        overrides.erase(setting.key.GetString());
    }
    StoreOverrides(settings, rendererId, overrides);
}

void ApplyToEngine(Settings& settings, hydra::TavikHydraEngine& engine, const TfToken& rendererId)
{
    const std::map<std::string, std::string> overrides = LoadOverrides(settings, rendererId);
    // Walks the engine's own list, not the published descriptors; rendererId serves to pick the
    // overrides, so it must name the renderer the engine is running.
    for (const TavikHydraRendererSetting& setting : engine.GetRendererSettingsList()) {
        const std::optional<VtValue> stored = ParsedOverride(overrides, setting);
        // The default is pushed as well, so a cleared override is undone in a running engine. The
        // comparison below avoids setting a value that is already in force.
        const VtValue desired = stored ? *stored : setting.defaultValue;
        if (engine.GetRendererSetting(setting.key) != desired) {
            engine.SetRendererSetting(setting.key, desired);
        }
    }
}

// The forms from here on pass the editor's store to the functions above and add no behaviour of
// their own.
std::map<std::string, std::string> LoadOverrides(const TfToken& rendererId)
{
    return LoadOverrides(Settings::Get(), rendererId);
}
VtValue CurrentValue(const TfToken& rendererId, const TavikHydraRendererSetting& setting)
{
    return CurrentValue(Settings::Get(), rendererId, setting);
}
bool SetOverride(const TfToken& rendererId, const TavikHydraRendererSetting& setting, std::string_view text,
                 std::string* error)
{
    return SetOverride(Settings::Get(), rendererId, setting, text, error);
}
void ClearOverride(const TfToken& rendererId, const TfToken& key) { ClearOverride(Settings::Get(), rendererId, key); }
void ClearOverrides(const TfToken& rendererId) { ClearOverrides(Settings::Get(), rendererId); }
void ApplyToEngine(hydra::TavikHydraEngine& engine, const TfToken& rendererId)
{
    ApplyToEngine(Settings::Get(), engine, rendererId);
}

} // namespace tavik::app::renderer_settings
