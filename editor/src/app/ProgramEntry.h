#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace tavik::app {

// The command line's one request that needs no editor: exactly one argument,
// exactly "--version". Then nothing is logged and no window is made.
bool IsVersionRequest(const std::vector<std::string_view>& arguments);

// The "TavikZuro 0.4.0" version line, without a newline.
std::string_view VersionLine();

// main's guarded region: logs the start-up line ("===== TavikZuro 0.4.0
// startup =====") and returns what `runEditor` returns, with OpenUSD's
// diagnostics going to the log while it runs. An exception that
// escapes either is logged at error level as "TavikZuro failed: <what>" (or
// "TavikZuro failed with an unknown error"), printed once more to standard
// error, and gives exit code 1. Main thread, once.
int RunGuarded(const std::function<int()>& runEditor);

} // namespace tavik::app
