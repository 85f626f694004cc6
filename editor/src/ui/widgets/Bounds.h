#pragma once

// A rectangle of the panel drawing API and of component layout, in
// panel-local logical pixels (origin at the panel's top-left corner).
namespace tavik {

struct Bounds {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    float Right() const { return x + width; }
    float Bottom() const { return y + height; }
    // Closed test: every edge counts as inside.
    bool Contains(float px, float py) const { return px >= x && px <= x + width && py >= y && py <= y + height; }
};

} // namespace tavik
