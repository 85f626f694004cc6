#pragma once

#include "render/DrawCommands.h"

#include <pxr/gf/vec4f.h>

// Component colours are GfVec4f (as read from the prims); the renderer's are
// render::Color. A colour whose alpha is not above 0 is never drawn.
namespace tavik::ui {

inline render::Color ToColor(const pxr::GfVec4f& c) { return {c[0], c[1], c[2], c[3]}; }
inline bool IsDrawn(const pxr::GfVec4f& c) { return c[3] > 0.0f; }

} // namespace tavik::ui
