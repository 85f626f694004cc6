/*
 * Places a component's rectangle inside its parent and runs its command. The special members are
 * defined here because destroying the owned tree view needs its complete type.
 */
#include "ui/components/ComponentNode.h"

#include "ui/components/TreeView.h"
#include "ui/widgets/Checkbox.h"

#include <cmath>

namespace tavik::ui {

namespace {
float PositiveOrZero(float value) { return value > 0.0f ? value : 0.0f; } // NaN too
} // namespace

Bounds RectSpec::Resolve(const Bounds& parent) const
{
    // With a parent at x 100 and 200 wide, anchors 0.5 and 1 and offsets 10 and -10 give left 210,
    // right 290 and width 80.
    const float left = parent.x + anchorMin[0] * parent.width + offsetMin[0];
    const float top = parent.y + anchorMin[1] * parent.height + offsetMin[1];
    const float right = parent.x + anchorMax[0] * parent.width + offsetMax[0];
    const float bottom = parent.y + anchorMax[1] * parent.height + offsetMax[1];
    return {left, top, PositiveOrZero(right - left), PositiveOrZero(bottom - top)};
}

// Out of line: TreeView is incomplete in the header.
ComponentNode::ComponentNode() = default;
ComponentNode::~ComponentNode() = default;
ComponentNode::ComponentNode(ComponentNode&&) noexcept = default;
ComponentNode& ComponentNode::operator=(ComponentNode&&) noexcept = default;

void ComponentNode::Activate(std::string_view argumentText, int modifiers) const
{
    if (!command || !effectiveVisible || !enabled) {
        return;
    }
    CommandArgs args;
    args.text = argumentText;
    // The box's state is flipped by its own press, not here.
    if (const auto* box = dynamic_cast<const Checkbox*>(widget.get())) {
        // Passes the state the box is about to take, so an unchecked box reports true.
        args.checked = !box->checked;
    }
    args.modifiers = modifiers;
    command(args);
}

} // namespace tavik::ui
