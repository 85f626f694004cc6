#pragma once

#include <pxr/sdf/path.h>

namespace tavik::scene {

// "/World": the default root prim of the editor's scenes. Made by static
// initialisation before main runs; read-only afterwards, from any thread.
extern const pxr::SdfPath kWorldPath;

} // namespace tavik::scene
