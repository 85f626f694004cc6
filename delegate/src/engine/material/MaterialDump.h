#pragma once
// Inspection dumps of converted MaterialX documents and generated shader
// text. Written by the delegate's material conversion (sync thread) and the
// shader cache's compile threads while dumping is on; any thread, no state.

#include <filesystem>
#include <string>
#include <string_view>

namespace vynengine::material {

// Writes `text` to `folder` / `name`, replacing a file of that name.
// Missing folders are created private to the user (0700). The text goes to a
// fresh temporary file that is renamed over the name, so a link planted at
// the name is replaced, never written through. `name` must be one path
// component. Throws std::runtime_error "<step> <path>: <reason>" on failure;
// callers turn that into a warning, never a failed material.
void WriteDumpFile(const std::filesystem::path& folder, const std::string& name, std::string_view text);

} // namespace vynengine::material
