#pragma once

// The viewport's tool, navigation mode and drag handle, shared by the panel,
// its camera and gizmo maths and their tests.

#include <pxr/tf/token.h>

#include <array>
#include <cstdint>

namespace tavik::ui {

enum class ViewportTool : int32_t { Select = 0, Move = 1, Rotate = 2, Scale = 3 };

enum class ViewportNavigationMode : int32_t { Editor = 0, Ego = 1 };

// None: no handle; Free: a drag started on a prim, with no handle.
enum class TransformAxis : int32_t { None = 0, Free = 1, X = 2, Y = 3, Z = 4 };

struct ViewportToolToken {
    ViewportTool tool;
    pxr::TfToken name;
};

// {select "select", move "move", rotate "rotate", scale "scale"}, built on
// first use (thread-safe). The "selectTool" command and the "activeTool"
// property use these names.
std::array<ViewportToolToken, 4> const& ViewportToolTokens();

} // namespace tavik::ui
