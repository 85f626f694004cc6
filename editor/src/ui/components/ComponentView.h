#pragma once

#include "ui/components/ComponentHost.h"
#include "ui/components/ComponentNode.h"

#include <cstdint>
#include <vector>

namespace tavik::ui {

class TreeItemModel;

// The source of binding values for one evaluation: the panel's own layout
// uses {panel, null, 0}; a Repeater row or a tree-view cell {panel, model, row}.
struct BindingContext {
    const ComponentHost* panel = nullptr;
    const TreeItemModel* model = nullptr;
    std::uint64_t row = 0;
};

// Makes a component tree live: evaluates bindings, lays nodes out, paints
// them in passes and routes the mouse. Stateless: everything lives in the
// nodes, their widgets and tree views, and the panel. The panel lays its
// roots out in (0, 0, content width, content height) before every draw and
// every mouse event it dispatches; nothing is cached between frames. All
// coordinates are panel-local logical pixels. Main thread only.
class ComponentView {
public:
    enum class Pass : std::int32_t {
        Base = 0,    // effective z below 1
        Overlay = 1, // effective z 1 or more
        Popups = 2,  // open drop-downs only, over everything before
        All = 3,
    };

    static void Layout(ComponentHost& panel, std::vector<ComponentNode>& nodes, const Bounds& parent,
                       const BindingContext& context);
    static void Draw(ComponentHost& panel, std::vector<ComponentNode>& nodes, const std::vector<std::size_t>& order,
                     Pass pass, const Bounds* clip);
    // GLFW button, action and modifier bits; true when a component took it.
    // A release reaches every widget and is never reported as taken.
    static bool MouseButton(ComponentHost& panel, std::vector<ComponentNode>& nodes,
                            const std::vector<std::size_t>& order, int button, int action, int mods, float x, float y);
    static void CursorPos(ComponentHost& panel, std::vector<ComponentNode>& nodes, float x, float y);
    // Whether a drop-down list is open (it takes the next click wherever it lands).
    static bool HasOpenDropdown(const std::vector<ComponentNode>& nodes);
    // Scrolls the first tree view under the point; true when one did.
    static bool Scroll(ComponentHost& panel, std::vector<ComponentNode>& nodes, float x, float y, double delta);
    // The topmost node with a command under the point, inside `clip`.
    static ComponentNode* HitCommand(std::vector<ComponentNode>& nodes, const std::vector<std::size_t>& order, float x,
                                     float y, const Bounds& clip);
};

// Exposed for the tree view and for tests.
void EvaluateBindings(ComponentNode& node, const BindingContext& context);
float MeasureExtent(ComponentHost& panel, ComponentNode& node, int axis, const BindingContext& context);
// Hides the node's subtree from input: closes drop-downs, ends presses and drags.
void ReleaseWidgets(ComponentNode& node);
// A widget is drawn and hit inside a clip only when its left, right and top
// edges lie within it (0.01 px of slack) and its top above the clip's bottom.
bool WidgetInClip(const Bounds& bounds, const Bounds& clip);
// The overlap of two rectangles; an empty overlap has zero width or height.
Bounds Intersect(const Bounds& a, const Bounds& b);

} // namespace tavik::ui
