#pragma once

#include <filesystem>

namespace tavik::ui {

// Before the settings file is handed to an outside editor: when its status
// says it does not exist, creates its folders and writes an empty JSON
// object ("{}" and a newline). A file whose status cannot be read (a loop of
// links, a name too long) is never written over. True when it wrote the
// file; failures are otherwise ignored (the outside editor reports them).
bool CreateSettingsFileIfMissing(const std::filesystem::path& file);

} // namespace tavik::ui
