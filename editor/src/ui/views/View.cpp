/*
 * Implements the split tree, in which _direction alone decides whether a node is a leaf or a
 * split. UpdateLayout passes rectangles down from the root and stores one in each node and leaf
 * panel, and the hit tests read those stored bounds. The structural edits move or replace nodes
 * without computing new rectangles, so UpdateLayout must follow them before hit tests match the
 * tree again. Edits also destroy panels and nodes, which ends the life of raw pointers obtained
 * earlier.
 */
#include "ui/views/View.h"

#include "ui/panels/Panel.h"
#include "ui/panels/PanelRegistry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavik::ui {

namespace {

std::unique_ptr<View> NewLeaf() { return std::make_unique<View>(); }

} // namespace

View::View() : _panel(std::make_unique<Panel>()) {}

// Teardown order: second subtree, first subtree, then the panel.
View::~View()
{
    _second.reset();
    _first.reset();
    _panel.reset();
}

// Defaulted here, where Panel is a complete type. The move copies _direction but empties the
// pointers, so a moved-from leaf has no panel and a moved-from split no children; hence the null
// checks below.
View::View(View&&) noexcept = default;
View& View::operator=(View&&) noexcept = default;

float View::_NormalizeSplitRatio(float ratio)
{
    // NaN would pass both comparisons below unchanged. Infinities also become 0.5 instead of being
    // clamped.
    if (!std::isfinite(ratio))
        return 0.5f;
    if (ratio < 0.05f)
        return 0.05f;
    if (ratio > 0.95f)
        return 0.95f;
    return ratio;
}

bool View::ContainsPoint(double x, double y) const
{
    if (!IsLeaf() || !_panel)
        return false;
    VkRect2D const& b = _panel->GetBounds();
    double const left = b.offset.x, top = b.offset.y;
    // Half-open, so adjoining leaves never both match: with left 0 and width 700, x = 700 belongs
    // to the neighbour. Doubles also keep a negative offset from wrapping when an unsigned extent
    // is added.
    return left <= x && top <= y && x < left + double(b.extent.width) && y < top + double(b.extent.height);
}

View* View::FindViewAt(double x, double y)
{
    return const_cast<View*>(std::as_const(*this).FindViewAt(x, y));
}

View const* View::FindViewAt(double x, double y) const
{
    if (IsLeaf())
        return ContainsPoint(x, y) ? this : nullptr;
    if (_first)
        if (View const* hit = _first->FindViewAt(x, y))
            return hit;
    return _second ? _second->FindViewAt(x, y) : nullptr;
}

View* View::FindSplitAt(double x, double y, double thickness)
{
    if (IsLeaf())
        return nullptr;
    // Children are asked before this node, so an inner divider wins where two bands overlap.
    for (View* child : {_first.get(), _second.get()})
        if (child)
            if (View* hit = child->FindSplitAt(x, y, thickness))
                return hit;
    // The band is centred on the unrounded border: width 1000 from x = 0, ratio 0.7 and thickness
    // 8 give about 696 up to, but not including, 704.
    double const half = 0.5 * thickness;
    double const bx = _bounds.offset.x, by = _bounds.offset.y;
    double const bw = _bounds.extent.width, bh = _bounds.extent.height;
    if (_direction == SplitDirection::SideBySide) {
        double const d = bx + bw * double(_ratio);
        return (d - half <= x && x < d + half && by <= y && y < by + bh) ? this : nullptr;
    }
    double const d = by + bh * double(_ratio);
    return (d - half <= y && y < d + half && bx <= x && x < bx + bw) ? this : nullptr;
}

void View::CollectActivePanels(std::vector<Panel*>& panels)
{
    if (IsLeaf()) {
        // Restoring a missing panel gives every leaf an entry, so later panels keep their
        // positions in the list. The const overload can't do this and skips such a leaf.
        if (!_panel)
            _panel = std::make_unique<Panel>();
        panels.push_back(_panel.get());
        return;
    }
    if (_first)
        _first->CollectActivePanels(panels);
    if (_second)
        _second->CollectActivePanels(panels);
}

void View::CollectActivePanels(std::vector<Panel const*>& panels) const
{
    if (IsLeaf()) {
        if (_panel)
            panels.push_back(_panel.get());
        return;
    }
    if (_first)
        static_cast<View const&>(*_first).CollectActivePanels(panels);
    if (_second)
        static_cast<View const&>(*_second).CollectActivePanels(panels);
}

std::vector<Panel*> View::GetActivePanels()
{
    std::vector<Panel*> panels;
    CollectActivePanels(panels);
    return panels;
}

void View::UpdateLayout(VkRect2D const& rect)
{
    _bounds = rect;
    if (IsLeaf()) {
        if (!_panel)
            _panel = std::make_unique<Panel>();
        _panel->SetBounds(rect);
        return;
    }
    // Must run before the ratio and both children are used below.
    _EnsureSplitInvariant();
    VkRect2D first = rect, second = rect;
    if (_direction == SplitDirection::SideBySide) {
        long const rounded = std::lroundf(float(rect.extent.width) * _ratio);
        // The second child takes the remainder, so no pixel is lost or shared: width 1001 at ratio
        // 0.7 gives 701 and 300. The cap at the full width keeps that subtraction from wrapping.
        std::uint32_t const w1 = std::min<std::uint32_t>(std::uint32_t(std::max(rounded, 0L)), rect.extent.width);
        first.extent.width = w1;
        second.offset.x = rect.offset.x + std::int32_t(w1);
        second.extent.width = rect.extent.width - w1;
    } else {
        long const rounded = std::lroundf(float(rect.extent.height) * _ratio);
        std::uint32_t const h1 = std::min<std::uint32_t>(std::uint32_t(std::max(rounded, 0L)), rect.extent.height);
        first.extent.height = h1;
        second.offset.y = rect.offset.y + std::int32_t(h1);
        second.extent.height = rect.extent.height - h1;
    }
    _first->UpdateLayout(first);
    _second->UpdateLayout(second);
}

bool View::SetSplitRatio(float ratio)
{
    if (IsLeaf())
        return false;
    _ratio = _NormalizeSplitRatio(ratio);
    return true;
}

bool View::SetPanel(std::unique_ptr<Panel> panel)
{
    if (!IsLeaf())
        return false;
    if (!panel)
        panel = std::make_unique<Panel>();
    panel->SetBounds(_bounds);
    // Destroys the previous panel, so its render resources must have been released by now.
    _panel = std::move(panel);
    return true;
}

// Neither view may lie inside the other, or a subtree would end up owning itself. Swapped panels
// keep their old bounds until the next UpdateLayout.
void View::SwapWith(View& other)
{
    std::swap(_panel, other._panel);
    std::swap(_direction, other._direction);
    std::swap(_ratio, other._ratio);
    std::swap(_first, other._first);
    std::swap(_second, other._second);
}

std::pair<View*, View*> View::Split(SplitDirection direction, float ratio)
{
    if (!IsLeaf() || direction == SplitDirection::None)
        return {nullptr, nullptr};
    _direction = direction;
    _ratio = _NormalizeSplitRatio(ratio);
    // The old panel is destroyed, not handed to a child; both new leaves start with zero bounds.
    _panel.reset();
    _first = NewLeaf();
    _second = NewLeaf();
    return {_first.get(), _second.get()};
}

bool View::CollapseToFirstChild()
{
    if (IsLeaf() || !_first)
        return false;
    // Both children move into locals so that `first` stays alive while its contents replace this
    // node's. A split of (A, B) where A splits into (C, D) becomes a split of (C, D); if A is a
    // leaf, this node becomes one. _bounds stays.
    std::unique_ptr<View> first = std::move(_first);
    std::unique_ptr<View> second = std::move(_second);
    second.reset();
    _panel = std::move(first->_panel);
    _direction = first->_direction;
    _ratio = first->_ratio;
    _first = std::move(first->_first);
    _second = std::move(first->_second);
    return true;
}

bool View::InsertViewAtSplitBorderPreferLargerSide()
{
    if (IsLeaf() || !_first || !_second)
        return false;
    bool const sideBySide = _direction == SplitDirection::SideBySide;
    auto const size = [&](View const& v) { return sideBySide ? v._bounds.extent.width : v._bounds.extent.height; };
    // Compares sizes along the split axis from the last layout; a tie picks the second child.
    bool const chooseFirst = size(*_first) > size(*_second);
    std::unique_ptr<View>& chosen = chooseFirst ? _first : _second;

    auto node = std::make_unique<View>();
    // A new View starts as a leaf with a panel, which a split must not hold.
    node->_panel.reset();
    node->_direction = _direction;
    node->_ratio = 0.5f;
    node->_bounds = VkRect2D{};
    // The new leaf goes on the side facing the old border. With children 700 and 300 wide, the
    // first becomes a split of itself and the new leaf, 350 each after the next layout.
    if (chooseFirst) {
        node->_first = std::move(chosen);
        node->_second = NewLeaf();
    } else {
        node->_first = NewLeaf();
        node->_second = std::move(chosen);
    }
    chosen = std::move(node);
    return true;
}

// Restores what a split needs: no panel, a ratio in 0.05 to 0.95 and two children.
void View::_EnsureSplitInvariant()
{
    if (IsLeaf())
        return;
    _panel.reset();
    _ratio = _NormalizeSplitRatio(_ratio);
    if (!_first)
        _first = NewLeaf();
    if (!_second)
        _second = NewLeaf();
}

namespace {

void BuildInto(View& view, LayoutDesc const& desc)
{
    if (desc.IsLeaf()) {
        // An empty result from CreatePanel becomes a plain panel in SetPanel.
        view.SetPanel(CreatePanel(desc.panelType));
        return;
    }
    auto [first, second] = view.Split(desc.direction, desc.ratio);
    if (first && second) {
        BuildInto(*first, desc.children[0]);
        BuildInto(*second, desc.children[1]);
    }
}

} // namespace

View BuildViewTree(LayoutDesc const& desc)
{
    View view;
    BuildInto(view, desc);
    return view;
}

} // namespace tavik::ui
