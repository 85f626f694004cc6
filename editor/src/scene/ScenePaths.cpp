/*
 * Defines the shared path once; other files' static initialisers must not read it.
 */
#include "scene/ScenePaths.h"

namespace tavik::scene {

const pxr::SdfPath kWorldPath("/World");

} // namespace tavik::scene
