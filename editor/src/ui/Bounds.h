#pragma once

namespace tavik {

// A rectangle in panel-local logical pixels (origin at the panel's top-left
// corner, y downwards): what panels draw with and what component layout
// produces. Plain data, shared by the panel base and the component library.
struct Bounds {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

} // namespace tavik
