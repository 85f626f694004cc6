#pragma once
// The engine's statistics as the delegate publishes them: every key gets the
// "tavik" prefix with its first letter upper-cased, counts become int64
// ("tavikSurfaceMeshes" an int), keys ending in "Ms" stay milliseconds as
// doubles. Called by the engine adapter when the host asks for statistics.

#include <pxr/vt/dictionary.h>

#include <map>
#include <string>

namespace pxr {

std::string HdTavikPublishedStatKey(std::string const& engineKey);

// Assigns every engine entry into `out`, replacing entries of the same key.
void HdTavikPublishEngineStats(std::map<std::string, double> const& engineStats, VtDictionary* out);

} // namespace pxr
