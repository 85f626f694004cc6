#pragma once

#include "ui/views/LayoutDesc.h"

#include <vulkan/vulkan.h>

#include <memory>
#include <utility>
#include <vector>

namespace tavik::ui {

class Panel;

// A node of the binary split tree that divides the window below the menu
// bar among panels. A leaf owns one panel; a split owns two children and no
// panel. The workspace owns the root, lays it out on resize and after every
// edit, and releases the render resources of panels before an edit destroys
// them (views never do). Main thread only; bounds are window pixels.
class View {
public:
    View(); // a leaf with a plain panel, ratio 0.5, zero bounds
    ~View();
    View(View&&) noexcept;
    View& operator=(View&&) noexcept;
    View(View const&) = delete;
    View& operator=(View const&) = delete;

    bool IsLeaf() const { return _direction == SplitDirection::None; }
    SplitDirection GetSplitDirection() const { return _direction; }
    float GetSplitRatio() const { return _ratio; }
    VkRect2D const& GetBounds() const { return _bounds; }
    Panel* GetPanel() { return _panel.get(); }
    Panel const* GetPanel() const { return _panel.get(); }
    View* GetFirst() { return _first.get(); }
    View* GetSecond() { return _second.get(); }

    // A leaf with a panel whose bounds hold the point (left/top edges in).
    bool ContainsPoint(double x, double y) const;
    // The leaf under a point; on a shared border the second child.
    View* FindViewAt(double x, double y);
    View const* FindViewAt(double x, double y) const;
    // The deepest split whose divider band of `thickness` holds the point.
    View* FindSplitAt(double x, double y, double thickness);

    // Depth first, first child first: the order the layout store's slots follow.
    void CollectActivePanels(std::vector<Panel*>& panels);
    void CollectActivePanels(std::vector<Panel const*>& panels) const;
    std::vector<Panel*> GetActivePanels();

    void UpdateLayout(VkRect2D const& rect);
    bool SetSplitRatio(float ratio); // false on a leaf; no layout
    // On a leaf: takes the panel (a plain one for an empty pointer) and
    // gives it the view's bounds; false on a split.
    bool SetPanel(std::unique_ptr<Panel> panel);
    void SwapWith(View& other); // panel, direction, ratio, children; bounds stay
    // Turns a leaf into a split of two plain leaves; the old panel goes.
    std::pair<View*, View*> Split(SplitDirection direction, float ratio);
    bool CollapseToFirstChild();
    bool InsertViewAtSplitBorderPreferLargerSide();

private:
    void _EnsureSplitInvariant();
    static float _NormalizeSplitRatio(float ratio);
    friend struct ViewTestAccess;

    VkRect2D _bounds{};
    std::unique_ptr<Panel> _panel;
    SplitDirection _direction = SplitDirection::None;
    float _ratio = 0.5f;
    std::unique_ptr<View> _first;
    std::unique_ptr<View> _second;
};

// The view tree of a description; leaves whose type cannot be made keep a plain panel.
View BuildViewTree(LayoutDesc const& desc);

} // namespace tavik::ui

namespace tavik::app {

// The default window: viewport (left 70 %) and properties over the upper
// 80 %, playback across the lower 20 %.
ui::LayoutDesc MakeSceneLayout();

} // namespace tavik::app
