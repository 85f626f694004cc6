#pragma once

#include <pxr/tf/token.h>

#include <cstdint>
#include <vector>

namespace tavik::ui {

// The axis of a split view.
enum class SplitDirection : std::int32_t {
    Stacked = 0,    // first child on top
    SideBySide = 1, // first child on the left
    None = 2,       // a leaf
};

// A description of a view tree: what the workspace builds its root view
// from (BuildViewTree). The ratio is kept as given; views normalise it.
struct LayoutDesc {
    SplitDirection direction = SplitDirection::None;
    float ratio = 0.5f;
    pxr::TfToken panelType; // a leaf's panel type; empty for a split
    std::vector<LayoutDesc> children;

    static LayoutDesc Leaf(pxr::TfToken const& panelType);
    static LayoutDesc Split(SplitDirection direction, float ratio, LayoutDesc first, LayoutDesc second);
    // A split with other than exactly two children counts as a leaf.
    bool IsLeaf() const;
};

} // namespace tavik::ui
