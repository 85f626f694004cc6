#pragma once
// The delegate's cache folder, where the pipeline cache file
// (kPipelineCacheFileName, PipelineCacheFile.h) lives. The render delegate
// asks for it when it chooses the engine's pipeline cache path; any thread.
// The delegate's HdTavikCacheDirectory (hydra) applies the
// HD_TAVIK_SHADER_CACHE override on top of this rule.

#include <filesystem>

namespace vyncore {

// "hdtavik" in the user's cache folder: the first of $XDG_CACHE_HOME (only
// when absolute), $LOCALAPPDATA and $HOME/.cache that is set and not empty.
// An empty path (no disk cache) when none is.
std::filesystem::path userCacheDirectory();

} // namespace vyncore
