/*
 * Copies the engine's map of double statistics into typed dictionary entries; the new name decides
 * only where a value lands, while its type is chosen from the engine's original key.
 */
#include "EngineStats.h"

#include <cctype>
#include <cstdint>

namespace pxr {

std::string HdTavikPublishedStatKey(std::string const& engineKey)
{
    std::string key = "tavik" + engineKey;
    if (!engineKey.empty()) {
        // Index 5 is the first character after "tavik".
        key[5] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[5])));
    }
    return key;
}

void HdTavikPublishEngineStats(std::map<std::string, double> const& engineStats, VtDictionary* out)
{
    for (auto const& [key, value] : engineStats) {
        std::string const published = HdTavikPublishedStatKey(key);
        if (key == "surfaceMeshes") {
            (*out)[published] = VtValue(static_cast<int>(value));
        } else if (key.size() >= 2 && key.compare(key.size() - 2, 2, "Ms") == 0) {
            (*out)[published] = VtValue(value);
        } else {
            (*out)[published] = VtValue(static_cast<int64_t>(value));
        }
    }
}

} // namespace pxr
