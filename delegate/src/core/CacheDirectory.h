#pragma once
// The delegate's cache folder, where the pipeline cache file
// (kPipelineCacheFileName, PipelineCacheFile.h) lives. The render delegate
// asks for it when it chooses the engine's pipeline cache path; any thread.
//
// TODO(hydra): the HD_TAVIK_SHADER_CACHE override (a folder of its own, or
// "0"/empty to switch disk caches off) belongs to the delegate's resource
// paths and is not built here.

#include <filesystem>

namespace vyncore {

// "hdtavik" in the user's cache folder: the first of $XDG_CACHE_HOME,
// $LOCALAPPDATA and $HOME/.cache that is set and not empty. An empty path
// (no disk cache) when none is.
std::filesystem::path userCacheDirectory();

} // namespace vyncore
