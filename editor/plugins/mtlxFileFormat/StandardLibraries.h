#pragma once

#include <MaterialXCore/Document.h>

#include <filesystem>

namespace tavik::usd::mtlx {

// The MaterialX standard libraries, loaded once per process from the
// "libraries" folder of the plug-in's resources (found through the plug-in
// registry, so the plug-in can move with the editor) and shared read-only by
// every document read afterwards. Any thread; the first call loads under a
// lock. Throws std::runtime_error when the folder is missing or holds no node
// definitions, or MaterialX fails to parse a library file; a failed load is
// retried by the next call.
MaterialX::ConstDocumentPtr GetStandardLibraries();

// The folder GetStandardLibraries loads from.
std::filesystem::path GetStandardLibraryFolder();

} // namespace tavik::usd::mtlx
