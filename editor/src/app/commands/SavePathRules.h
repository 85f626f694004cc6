#pragma once

#include "usd/Stage.h"

#include <pxr/sdf/layer.h>

#include <string>

// The rules a stage write follows: the name a save completes, the files a
// stage must not be written over, and the write itself. Main thread (they
// read the stage); no state.
namespace tavik::app {

// The default extension a save appends.
inline constexpr char kDefaultStageExtension[] = ".usda";

// `path` with ".usda" appended when its file name has no extension; a name
// ending in a dot ("scene.") counts as having one.
std::string CompleteSavePath(const std::string& path);

// Whether writing to `path` would overwrite a file the stage itself uses:
// one of its used layers (layer stack, references, payloads, clips) whose
// real path leads to the same file, through relative paths and symbolic
// links alike. Layers without a file (anonymous ones) are skipped, and so is
// the whole check when `path` cannot be made canonical.
bool StageUsesFile(const usd::Stage& stage, const std::string& path);

// Exports the layer to a temporary file beside `path` (same extension, so the
// same file format) and renames it over `path`, so that a failed write never
// leaves a half-written file and never harms the file already there. On
// failure returns false with OpenUSD's or the file system's reason in
// `reason` (when given) and removes the temporary file.
bool ExportLayerReplacing(const pxr::SdfLayerHandle& layer, const std::string& path, std::string* reason = nullptr);

} // namespace tavik::app
