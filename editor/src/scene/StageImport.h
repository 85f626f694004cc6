#pragma once

#include "usd/Stage.h"

#include <pxr/sdf/path.h>

#include <string>

namespace tavik::scene {

// Adds a USD file to the open stage by reference: a new Xform under /World
// named after the file's stem (unique among its siblings) references the
// file's content, and carries the transform that places that content in world
// space turned Y up (undoing /World's own transform). /World is defined when
// missing, and made the default prim when the stage has none. Returns the new
// prim's path, or the empty path when the stage is null, the file cannot be
// opened (nothing is authored then) or the Xform cannot be made. Logs
// nothing; the workspace calls it on the main thread inside its "Import" step.
pxr::SdfPath ImportIntoStage(const usd::Stage& stage, const std::string& filePath);

} // namespace tavik::scene
