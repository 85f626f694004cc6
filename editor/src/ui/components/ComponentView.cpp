/*
 * Lays out, draws and routes input for a panel's component nodes. Layout evaluates the bindings
 * and writes effectiveVisible, bounds and rowBounds, which drawing and input then read, so it has
 * to run before them. A Repeater has one set of child nodes for all its rows: they are bound and
 * placed again for each row when drawing and when pressed, and afterwards hold the state of the
 * last row handled. Drawing and input do not walk the children of a tree view, which gets its own
 * calls. Nodes with z of 1 or more form an overlay layer that is offered presses before the rest.
 */
#include "ui/components/ComponentView.h"

#include "ui/components/ComponentPainter.h"
#include "ui/components/TreeItemModel.h"
#include "ui/components/TreeView.h"
#include "ui/schema/Tokens.h"
#include "ui/widgets/Checkbox.h"
#include "ui/widgets/DropdownButton.h"
#include "ui/widgets/Slider.h"

#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec4f.h>
#include <pxr/vt/array.h>

#include <algorithm>
#include <string>

namespace tavik::ui {

using pxr::TfToken;
using pxr::VtValue;

namespace {

// Sections: binding evaluation · measuring · layout · drawing · input.

// ---- Binding evaluation -----------------------------------------------------

VtValue Fetch(const Binding& binding, const BindingContext& context)
{
    // Sources other than the panel read the context's model row. An empty result means there was
    // nothing to read: no panel, no model, or a row past the end, such as row 3 of 3.
    // EvaluateBindings then takes the fallback.
    const auto* t = schema::Tokens();
    if (binding.source == t->panel) {
        return context.panel ? context.panel->GetProperty(binding.name) : VtValue();
    }
    if (context.model && context.row < context.model->RowCount()) {
        return context.model->Data(static_cast<std::size_t>(context.row), binding.name);
    }
    return {};
}

VtValue Compare(const Binding& binding, const VtValue& value)
{
    // Compares as text, so a bool matches the literals "true" and "false". With literal "play" and
    // negate set, the token "play" gives false and "stop" gives true. Other types, and an empty
    // value, stay empty even under negate: missing data does not count as "not equal" but leads to
    // the fallback.
    std::string text;
    if (value.IsHolding<std::string>()) {
        text = value.UncheckedGet<std::string>();
    } else if (value.IsHolding<TfToken>()) {
        text = value.UncheckedGet<TfToken>().GetString();
    } else if (value.IsHolding<bool>()) {
        text = value.UncheckedGet<bool>() ? "true" : "false";
    } else {
        return {};
    }
    const bool equal = text == binding.literal;
    return VtValue(binding.negate ? !equal : equal);
}

VtValue Coerce(VtValue value, const VtValue& fallback)
{
    // EvaluateBindings accepts a value only if its type is exactly the fallback's, so these near
    // matches are converted first: token to string, float or int to double. Other pairs pass
    // unchanged; an int for a float target, for instance, ends in the fallback.
    if (fallback.IsHolding<std::string>() && value.IsHolding<TfToken>()) {
        return VtValue(value.UncheckedGet<TfToken>().GetString());
    }
    if (fallback.IsHolding<double>()) {
        if (value.IsHolding<float>()) {
            return VtValue(static_cast<double>(value.UncheckedGet<float>()));
        }
        if (value.IsHolding<int>()) {
            return VtValue(static_cast<double>(value.UncheckedGet<int>()));
        }
    }
    return value;
}

// The chosen value as T; the type's default when the schema typed the target otherwise.
template <class T>
T As(const VtValue& value)
{
    return value.IsHolding<T>() ? value.UncheckedGet<T>() : T();
}

void Apply(ComponentNode& node, const TfToken& target, const VtValue& value)
{
    const auto* t = schema::Tokens();
    // Null for nodes without a widget. dynamic_cast then gives null as well, so the branches below
    // need no check of their own.
    BaseElement* widget = node.widget.get();
    if (target == t->text || target == t->label) {
        node.text = As<std::string>(value);
        // The widget keeps its own copy of the label, so it has to change together with node.text.
        if (auto* button = dynamic_cast<Button*>(widget)) {
            button->label = node.text;
        } else if (auto* box = dynamic_cast<Checkbox*>(widget)) {
            box->label = node.text;
        }
    } else if (target == t->options) {
        if (auto* dropdown = dynamic_cast<DropdownButton*>(widget)) {
            const auto options = As<pxr::VtArray<std::string>>(value);
            dropdown->options.assign(options.begin(), options.end());
        }
    } else if (target == t->offsetMin) {
        node.rect.offsetMin = As<pxr::GfVec2f>(value);
    } else if (target == t->offsetMax) {
        node.rect.offsetMax = As<pxr::GfVec2f>(value);
    } else if (target == t->preferredSize) {
        node.preferredSize = As<pxr::GfVec2f>(value);
    } else if (target == t->value || target == t->minimum || target == t->maximum) {
        if (auto* slider = dynamic_cast<Slider*>(widget)) {
            // The enclosing test admits three targets, so the last arm can only be maximum.
            double& field = target == t->value ? slider->value : target == t->minimum ? slider->minimum : slider->maximum;
            field = As<double>(value);
        }
    } else if (target == t->color) {
        node.color = As<pxr::GfVec4f>(value);
    } else if (target == t->visible) {
        // A binding can hide a node, never show one authored invisible.
        node.effectiveVisible = As<bool>(value) && node.visible;
    } else if (target == t->checked) {
        if (auto* box = dynamic_cast<Checkbox*>(widget)) {
            box->checked = As<bool>(value);
        }
    } else if (target == t->expanded) {
        node.expanded = As<bool>(value);
    } else if (target == t->enabled) {
        node.enabled = As<bool>(value);
    }
}

bool IsNeverHit(const ComponentNode& node)
{
    // DrawNodes asks this too, so these types are skipped when drawing as well as when hit
    // testing.
    const auto* t = schema::Tokens();
    return node.type == t->TableColumn || node.type == t->ContextMenu;
}

bool IsInteractive(const ComponentNode& node) { return node.effectiveVisible && node.enabled && !IsNeverHit(node); }

bool IsRepeater(const ComponentNode& node) { return node.type == schema::Tokens()->Repeater; }

// ---- Measuring --------------------------------------------------------------

int RepeaterAxis(const ComponentNode& node) { return node.vertical ? 1 : 0; }

// One extent per model row on the Repeater's main axis: the largest of its
// visible children.
std::vector<float> RepeaterRowExtents(ComponentHost& panel, ComponentNode& node)
{
    // The rows share the child nodes, so bindings are evaluated for a row right before its
    // children are measured; afterwards the children hold the last row's values. Without a model
    // there are no rows. A row whose children are all hidden still counts, with extent 0.
    std::vector<float> rows;
    const TreeItemModel* model = panel.GetModel(node.name);
    if (!model) {
        return rows;
    }
    const std::size_t count = model->RowCount();
    rows.reserve(count);
    for (std::size_t row = 0; row < count; ++row) {
        const BindingContext context{&panel, model, row};
        float extent = 0.0f;
        for (ComponentNode& child : node.children) {
            EvaluateBindings(child, context);
            if (child.effectiveVisible) {
                extent = std::max(extent, MeasureExtent(panel, child, RepeaterAxis(node), context));
            }
        }
        rows.push_back(extent);
    }
    return rows;
}

// Across its main axis a Repeater is as large as its largest row's children.
float RepeaterCrossExtent(ComponentHost& panel, ComponentNode& node, int axis)
{
    // The model is tested in the loop condition, so a Repeater without one measures 0. Like
    // RepeaterRowExtents, this leaves the children bound to the last row.
    const TreeItemModel* model = panel.GetModel(node.name);
    float extent = 0.0f;
    for (std::size_t row = 0; model && row < model->RowCount(); ++row) {
        const BindingContext context{&panel, model, row};
        for (ComponentNode& child : node.children) {
            EvaluateBindings(child, context);
            if (child.effectiveVisible) {
                extent = std::max(extent, MeasureExtent(panel, child, axis, context));
            }
        }
    }
    return extent;
}

// Gaps lie between items only: 3 items at spacing 4 need 8, one item needs none. The test also
// keeps count - 1 from wrapping round at 0.
float Spacings(std::size_t count, float spacing) { return count >= 2 ? static_cast<float>(count - 1) * spacing : 0.0f; }

// ---- Layout -----------------------------------------------------------------

void LayoutChildren(ComponentHost& panel, ComponentNode& node, const BindingContext& context);

// A drop-down whose options are a model's rows reads them again on every
// layout, so the list is never older than the rows.
void FillOptionsFromModel(const ComponentHost& panel, const ComponentNode& node, DropdownButton& dropdown)
{
    // With no source, or with panelTypes, the drop-down keeps the options it already has.
    if (node.optionsSource.IsEmpty() || node.optionsSource == schema::Tokens()->panelTypes) {
        return;
    }
    // Cleared before the model is looked up, so a model that has gone leaves an empty list and not
    // old rows.
    dropdown.options.clear();
    dropdown.optionIds.clear();
    const TreeItemModel* model = panel.GetModel(node.optionsSource);
    for (std::size_t row = 0; model && row < model->RowCount(); ++row) {
        const pxr::VtValue label = model->Data(row, node.optionsField);
        // A label that is not a string still adds an empty entry. options and optionIds have to
        // stay the same length, because onSelect uses one index for both.
        dropdown.options.push_back(label.IsHolding<std::string>() ? label.UncheckedGet<std::string>() : std::string());
        dropdown.optionIds.emplace_back(model->RowId(row));
    }
}

void PlaceWidget(const ComponentHost& panel, ComponentNode& node)
{
    // The node must have a widget. Layout runs this each time it places the node, so the widget's
    // bounds, the popup area and the options taken from a model follow the panel.
    node.widget->SetBounds(node.bounds);
    if (auto* dropdown = dynamic_cast<DropdownButton*>(node.widget.get())) {
        dropdown->SetPopupArea(panel.GetPopupArea());
        FillOptionsFromModel(panel, node, *dropdown);
    }
}

// A row is never longer than its repeater, and the rows move back (towards
// the repeater's start) until the first row whose follow field is true ends
// inside it: that row is always whole in view, the ones before it give way.
void LayoutRepeaterRows(ComponentHost& panel, ComponentNode& node)
{
    // Takes two passes, as the shift is known only after the followed row is reached. Take size
    // 100, three rows of 40, spacing 10 and row 2 followed: it starts at 100 and ends at 140, so
    // the shift is 40 and the rows start at -40, 10 and 60. The last one ends exactly at 100.
    std::vector<float> rows = RepeaterRowExtents(panel, node);
    const float start = node.vertical ? node.bounds.y : node.bounds.x;
    const float size = node.vertical ? node.bounds.height : node.bounds.width;
    // Also serves as the search flag: it is null when no row is to be followed and is set to null
    // once the first one is found.
    const TreeItemModel* model = node.followField.IsEmpty() ? nullptr : panel.GetModel(node.name);
    float shift = 0.0f;
    float cursor = start;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // With no size to fit into, the rows keep their measured extents; capping them would make
        // all of them 0.
        if (size > 0.0f) {
            rows[row] = std::min(rows[row], size);
        }
        const pxr::VtValue followed = model ? model->Data(row, node.followField) : pxr::VtValue();
        if (followed.IsHolding<bool>() && followed.UncheckedGet<bool>()) {
            // Never negative, so a followed row that already fits does not move the rows forward.
            shift = std::max(0.0f, cursor + rows[row] - (start + size));
            model = nullptr; // the first such row only
        }
        cursor += rows[row] + node.spacing;
    }
    node.rowBounds.clear();
    node.rowBounds.reserve(rows.size());
    cursor = start - shift;
    for (float extent : rows) {
        node.rowBounds.push_back(node.vertical ? Bounds{node.bounds.x, cursor, node.bounds.width, extent}
                                               : Bounds{cursor, node.bounds.y, extent, node.bounds.height});
        cursor += extent + node.spacing;
    }
}

void LayoutLinear(ComponentHost& panel, ComponentNode& node, int axis, const BindingContext& context)
{
    // Places the children one after another along `axis` (0 for x, 1 for y) and gives each the
    // full content size across it; a child's own rect is not used. The first pass binds the
    // children and measures those of fixed size, the second shares out what is left and places
    // them. Padding is left, top, right, bottom.
    const Bounds& b = node.bounds;
    const pxr::GfVec4f& pad = node.padding;
    const Bounds content{b.x + pad[0], b.y + pad[1], std::max(0.0f, b.width - pad[0] - pad[2]),
                         std::max(0.0f, b.height - pad[1] - pad[3])};
    const float mainSize = axis == 0 ? content.width : content.height;
    const float start = axis == 0 ? content.x : content.y;

    std::size_t visibleCount = 0;
    std::size_t fillerCount = 0;
    float fixedTotal = 0.0f;
    for (ComponentNode& child : node.children) {
        EvaluateBindings(child, context);
        if (!child.effectiveVisible) {
            ReleaseWidgets(child);
            continue;
        }
        ++visibleCount;
        // A filling child is not measured along the main axis; its size comes from the space left
        // over.
        if (axis == 0 ? child.fillWidth : child.fillHeight) {
            ++fillerCount;
        } else {
            // Kept on the child so that the second pass need not measure it again.
            child.mainExtent = MeasureExtent(panel, child, axis, context);
            fixedTotal += child.mainExtent;
        }
    }
    const float spacingTotal = Spacings(visibleCount, node.spacing);
    // Example: main size 300, 100 taken by fixed children, three visible children with spacing 10,
    // two of them filling. Each filler gets (300 - 100 - 20) / 2 = 90. If the fixed children
    // already need more than there is, the fillers get 0.
    const float fillerExtent =
        fillerCount == 0 ? 0.0f : std::max(0.0f, mainSize - fixedTotal - spacingTotal) / static_cast<float>(fillerCount);

    float cursor = start;
    const float end = start + mainSize;
    for (ComponentNode& child : node.children) {
        if (!child.effectiveVisible) {
            continue;
        }
        float extent = (axis == 0 ? child.fillWidth : child.fillHeight) ? fillerExtent : child.mainExtent;
        if (axis == 0) {
            // A row hides what starts at or past its end and cuts what straddles it.
            if (cursor >= end) {
                // Drawing and input skip the child through this flag. The next EvaluateBindings
                // sets it afresh, so the child comes back when there is room.
                child.effectiveVisible = false;
                ReleaseWidgets(child);
                continue;
            }
            // With the cursor at 80 and the end at 100, a child of 50 is cut to 20.
            extent = std::min(extent, end - cursor);
            child.bounds = {cursor, content.y, extent, content.height};
        } else {
            // A column places everything, even below its content area.
            child.bounds = {content.x, cursor, content.width, extent};
        }
        // A disabled child only loses its press or open list; it is still placed, and drawn.
        if (!child.enabled) {
            ReleaseWidgets(child);
        }
        if (child.widget) {
            PlaceWidget(panel, child);
        }
        LayoutChildren(panel, child, context);
        cursor += extent + node.spacing;
    }
}

void LayoutChildren(ComponentHost& panel, ComponentNode& node, const BindingContext& context)
{
    const auto* t = schema::Tokens();
    // Recurses through LayoutLinear and ComponentView::Layout. A Repeater gets just its row bounds
    // here, since its shared children have no single position; they are placed when a row is drawn
    // or pressed. The types not named here place their children by their rects.
    if (node.type == t->ColumnLayout) {
        LayoutLinear(panel, node, 1, context);
    } else if (node.type == t->RowLayout) {
        LayoutLinear(panel, node, 0, context);
    } else if (node.treeView) {
        node.treeView->Layout(panel, node, panel.GetModel(node.name));
    } else if (node.type == t->Repeater) {
        LayoutRepeaterRows(panel, node);
    } else {
        ComponentView::Layout(panel, node.children, node.bounds, context);
    }
}

// ---- Drawing ----------------------------------------------------------------

void HoverRow(ComponentHost& panel, std::vector<ComponentNode>& nodes)
{
    // Rows share their widgets, so what a widget knows of the cursor dates from another row.
    // Sending the position again after a row is laid out makes it fit this one.
    ComponentView::CursorPos(panel, nodes, panel.GetCursorLocalX(), panel.GetCursorLocalY());
}

void DrawNodes(ComponentHost& panel, std::vector<ComponentNode>& nodes, const std::vector<std::size_t>& order,
               ComponentView::Pass pass, const Bounds* clip, float inheritedZ)
{
    using Pass = ComponentView::Pass;
    // A node's layer follows the larger of its own z and the one it inherits: a child with z 0
    // under a parent with z 2 belongs to the overlay. The walk goes on into the children even when
    // the node itself is not part of the pass, because a child can have a higher z than its
    // parent.
    for (std::size_t index : order) {
        ComponentNode& node = nodes[index];
        if (!node.effectiveVisible || IsNeverHit(node)) {
            continue;
        }
        const float z = std::max(node.z, inheritedZ);
        if ((pass == Pass::Base && z < 1.0f) || (pass == Pass::Overlay && z >= 1.0f) || pass == Pass::All) {
            ComponentPainter::Draw(panel, node, clip);
        } else if (pass == Pass::Popups) {
            // In this pass only drop-downs that are open draw.
            if (auto* dropdown = dynamic_cast<DropdownButton*>(node.widget.get()); dropdown && dropdown->IsOpen()) {
                dropdown->Draw(panel);
            }
        }
        if (IsRepeater(node)) {
            const TreeItemModel* model = panel.GetModel(node.name);
            if (!model) {
                continue;
            }
            Bounds rowClip = clip ? Intersect(node.bounds, *clip) : node.bounds;
            // For areas that do not meet, Intersect returns a corner that can lie outside the
            // node, so an empty clip is moved to the node's own corner. The negated test also
            // catches NaN sizes.
            if (!(rowClip.width > 0.0f && rowClip.height > 0.0f)) {
                rowClip = {node.bounds.x, node.bounds.y, 0.0f, 0.0f};
            }
            // The model can have changed since the last layout; rows without bounds from that
            // layout are left out.
            for (std::size_t row = 0; row < model->RowCount() && row < node.rowBounds.size(); ++row) {
                // The order matters: the shared children take on this row's values and bounds,
                // then its hover state, and only then are drawn. The next round overwrites them.
                ComponentView::Layout(panel, node.children, node.rowBounds[row], {&panel, model, row});
                HoverRow(panel, node.children);
                DrawNodes(panel, node.children, node.childDrawOrder, pass, &rowClip, z);
            }
        } else if (!node.treeView) {
            // A tree view's children are not drawn here; the painter hands the node to the tree
            // view itself.
            DrawNodes(panel, node.children, node.childDrawOrder, pass, clip, z);
        }
    }
}

// ---- Input ------------------------------------------------------------------

// Visits interactive nodes in tree order; tree views and Repeaters handle
// their own rows. The visitor returns true to stop.
bool ForEachInteractive(std::vector<ComponentNode>& nodes, const std::function<bool(ComponentNode&)>& visitor)
{
    // A hidden or disabled node cuts off its whole subtree. The result is true only if a visitor
    // stopped the walk.
    for (ComponentNode& node : nodes) {
        if (!IsInteractive(node)) {
            continue;
        }
        if (visitor(node)) {
            return true;
        }
        if (!node.treeView && !IsRepeater(node) && ForEachInteractive(node.children, visitor)) {
            return true;
        }
    }
    return false;
}

bool PressRepeater(ComponentHost& panel, ComponentNode& node, int button, int action, int mods, float x, float y)
{
    const TreeItemModel* model = panel.GetModel(node.name);
    // Rows react to button 0 with action 1 only; other presses are left to the nodes below.
    if (button != 0 || action != 1 || !model) {
        return false;
    }
    for (std::size_t row = 0; row < model->RowCount() && row < node.rowBounds.size(); ++row) {
        if (!node.rowBounds[row].Contains(x, y)) {
            continue;
        }
        // An owned copy, so the id still holds if the command changes the model's rows.
        const std::string id(model->RowId(row));
        // The shared children still hold whichever row was handled last, so they are bound and
        // placed for the pressed row before the hit test.
        ComponentView::Layout(panel, node.children, node.rowBounds[row], {&panel, model, row});
        if (ComponentNode* hit = ComponentView::HitCommand(node.children, node.childDrawOrder, x, y, node.bounds)) {
            hit->Activate(id, mods);
            return true;
        }
        // No child took the press, so it goes to the Repeater's own command with the row's id.
        // Without such a command the press counts as not taken and may reach something below.
        node.Activate(id, mods);
        return static_cast<bool>(node.command);
    }
    return false;
}

bool PressAt(ComponentHost& panel, std::vector<ComponentNode>& nodes, const std::vector<std::size_t>& order, int button,
             int action, int mods, float x, float y, float inheritedZ, bool overlayLayer)
{
    const auto* t = schema::Tokens();
    // Goes through the draw order backwards, so what was painted last is asked first, and asks a
    // node's children before the node. Each call serves one layer, but nodes of the other layer
    // are still entered, as their children may belong to this one.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        ComponentNode& node = nodes[*it];
        if (!node.effectiveVisible || IsNeverHit(node)) {
            continue;
        }
        const float z = std::max(node.z, inheritedZ);
        const bool inLayer = (z >= 1.0f) == overlayLayer;
        const bool inside = node.bounds.Contains(x, y);
        // The children are not tried either. A disabled node with nothing to click, such as a
        // plain container, lets the press through.
        if (!node.enabled) {
            // A disabled control swallows the press without acting.
            if (inLayer && inside && (node.command || node.widget || node.treeView || IsRepeater(node))) {
                return true;
            }
            continue;
        }
        if (!node.treeView && !IsRepeater(node) &&
            PressAt(panel, node.children, node.childDrawOrder, button, action, mods, x, y, z, overlayLayer)) {
            return true;
        }
        // Tested after the children, which may lie outside a parent of no size; only the node
        // itself cannot be hit.
        if (!inLayer || !(node.bounds.width > 0.0f && node.bounds.height > 0.0f)) {
            continue;
        }
        if (node.treeView) {
            if (inside &&
                node.treeView->OnMouseButton(panel, node, panel.GetModel(node.name), button, action, mods, x, y)) {
                return true;
            }
            // A press the tree view declines goes on to the nodes below and not to a command on
            // this node.
            continue;
        }
        if (IsRepeater(node)) {
            if (inside && PressRepeater(panel, node, button, action, mods, x, y)) {
                return true;
            }
            continue;
        }
        if (node.type == t->SearchField && !node.widget) {
            // The panel places the search bar from the node's y and width, so this has to come
            // before asking whether the bar contains the point. A press on the bar is taken
            // whatever the button, but only button 0 closes the search.
            panel.LayoutSearchBar(node.bounds.y, node.bounds.width);
            if (panel.SearchBarContains(x, y)) {
                if (button == 0 && action == 1 && panel.SearchBarHitClose(x, y)) {
                    panel.CloseSearch();
                }
                return true;
            }
        }
        if (node.widget) {
            if (node.widget->Contains(x, y)) {
                // The widget learns the position before the press, since OnMouseButton carries
                // none. The node's command is not run from here; the widget's callback does that.
                node.widget->OnCursorPos(x, y);
                node.widget->OnMouseButton(button, action, mods);
                return true;
            }
            continue;
        }
        if (node.command && inside) {
            // Other buttons are taken too, but run nothing. The empty id says that no row is
            // involved.
            if (button == 0) {
                node.Activate({}, mods);
            }
            return true;
        }
    }
    return false;
}

} // namespace

// Areas that do not meet give size 0, never a negative one: x from 0 to 10 and from 20 to 30 give
// left 20, right 10 and width 0.
Bounds Intersect(const Bounds& a, const Bounds& b)
{
    const float left = std::max(a.x, b.x);
    const float top = std::max(a.y, b.y);
    const float right = std::min(a.Right(), b.Right());
    const float bottom = std::min(a.Bottom(), b.Bottom());
    return {left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)};
}

bool WidgetInClip(const Bounds& b, const Bounds& clip)
{
    // The widget must fit across the clip, but down it only has to start inside. In a clip from 0
    // to 100, a widget at y 90 with height 20 passes, while one at y -5 or y 100 does not. The
    // slack absorbs rounding.
    constexpr float kSlack = 0.01f;
    return b.x >= clip.x - kSlack && b.Right() <= clip.Right() + kSlack && b.y >= clip.y - kSlack && b.y < clip.Bottom();
}

void EvaluateBindings(ComponentNode& node, const BindingContext& context)
{
    // Starts again from the authored value, so a node hidden for one row or by a full RowLayout
    // can show again. With several bindings on `visible`, the last one applied decides. The other
    // targets are not reset and keep their last value when nothing is applied.
    node.effectiveVisible = node.visible;
    for (const Binding& binding : node.bindings) {
        VtValue value = Fetch(binding, context);
        if (binding.hasComparison) {
            value = Compare(binding, value);
        }
        value = Coerce(std::move(value), binding.fallback);
        // A missing value or one of another type is replaced by the fallback. If that is empty
        // too, the target is left alone.
        const VtValue& chosen =
            (!value.IsEmpty() && value.GetType() == binding.fallback.GetType()) ? value : binding.fallback;
        if (!chosen.IsEmpty()) {
            Apply(node, binding.target, chosen);
        }
    }
    // Comes after the loop because a binding may have changed node.enabled.
    if (node.widget) {
        node.widget->SetEnabled(node.enabled);
    }
}

float MeasureExtent(ComponentHost& panel, ComponentNode& node, int axis, const BindingContext& context)
{
    const auto* t = schema::Tokens();
    // Axis 0 is width, 1 is height. An authored size above 0 wins over measuring for every type.
    if (node.preferredSize[axis] > 0.0f) {
        return node.preferredSize[axis];
    }
    if (node.type == t->Label) {
        // A label's height depends on its font size alone: 13 gives 17.
        return axis == 1 ? node.fontSize + 4.0f
                         : panel.MeasureTextWidth(node.text, node.fontSize, node.mono ? render::Font::Mono : render::Font::Ui);
    }
    if (node.type == t->Button) {
        const auto* button = dynamic_cast<const Button*>(node.widget.get());
        // Buttons have no natural height, so one without a preferredSize measures 0 here.
        if (axis == 1 || !button) {
            return 0.0f;
        }
        if (!button->label.empty()) {
            // A label 40 wide with an icon gives 16 + 40 + 18 = 74.
            return 16.0f + panel.MeasureTextWidth(button->label, 14.0f, render::Font::Ui) +
                   (button->icon.empty() ? 0.0f : 18.0f);
        }
        return button->icon.empty() ? 0.0f : 30.0f;
    }
    if (node.type == t->ColumnLayout || node.type == t->RowLayout) {
        // Along the layout's own direction the children and gaps add up; across it the largest
        // child counts. Children that fill are measured like the others here, unlike in
        // LayoutLinear.
        const int mainAxis = node.type == t->ColumnLayout ? 1 : 0;
        float sum = 0.0f;
        float largest = 0.0f;
        std::size_t count = 0;
        for (ComponentNode& child : node.children) {
            EvaluateBindings(child, context);
            if (!child.effectiveVisible) {
                continue;
            }
            const float extent = MeasureExtent(panel, child, axis, context);
            sum += extent;
            largest = std::max(largest, extent);
            ++count;
        }
        const float padding = axis == 0 ? node.padding[0] + node.padding[2] : node.padding[1] + node.padding[3];
        return (axis == mainAxis ? sum + Spacings(count, node.spacing) : largest) + padding;
    }
    if (node.type == t->Repeater) {
        if (axis != RepeaterAxis(node)) {
            return RepeaterCrossExtent(panel, node, axis);
        }
        const std::vector<float> rows = RepeaterRowExtents(panel, node);
        float sum = 0.0f;
        for (float row : rows) {
            sum += row;
        }
        return sum + Spacings(rows.size(), node.spacing);
    }
    // In other types only children stretched over the whole axis (anchors 0 and 1) count. Their
    // insets are added back: a child of 50 with offsets 5 and -5 needs a parent of 60.
    float largest = 0.0f;
    for (ComponentNode& child : node.children) {
        EvaluateBindings(child, context);
        if (!child.effectiveVisible || child.rect.anchorMin[axis] != 0.0f || child.rect.anchorMax[axis] != 1.0f) {
            continue;
        }
        largest = std::max(largest, MeasureExtent(panel, child, axis, context) + child.rect.offsetMin[axis] -
                                        child.rect.offsetMax[axis]);
    }
    return largest;
}

// Ends what a widget has under way when its node is hidden or disabled: an open list is closed and
// a release of button 0 is sent, so it does not stay pressed. It covers the whole subtree, because
// the walks of the input code no longer reach the nodes below. Layout repeats this on every run
// while the node stays that way.
void ReleaseWidgets(ComponentNode& node)
{
    if (auto* dropdown = dynamic_cast<DropdownButton*>(node.widget.get())) {
        dropdown->Close();
    }
    if (node.widget) {
        node.widget->OnMouseButton(0, 0, 0);
    }
    for (ComponentNode& child : node.children) {
        ReleaseWidgets(child);
    }
}

void ComponentView::Layout(ComponentHost& panel, std::vector<ComponentNode>& nodes, const Bounds& parent,
                           const BindingContext& context)
{
    const auto* t = schema::Tokens();
    for (ComponentNode& node : nodes) {
        // Has to come first, since bindings can change the offsets and the visibility used below.
        // A TableColumn gets its bindings evaluated but no bounds.
        EvaluateBindings(node, context);
        if (node.type == t->TableColumn) {
            continue;
        }
        node.bounds = node.rect.Resolve(parent);
        if (!node.effectiveVisible || !node.enabled) {
            ReleaseWidgets(node);
        }
        // The children of a hidden node keep their old bounds and flags; drawing and input stop at
        // the node and do not see them.
        if (!node.effectiveVisible) {
            continue;
        }
        if (node.widget) {
            PlaceWidget(panel, node);
        }
        LayoutChildren(panel, node, context);
    }
}

void ComponentView::Draw(ComponentHost& panel, std::vector<ComponentNode>& nodes, const std::vector<std::size_t>& order,
                         Pass pass, const Bounds* clip)
{
    // Starting at 0 means that a negative z counts as 0 when the layer is chosen; among siblings
    // it still sorts by its own value.
    DrawNodes(panel, nodes, order, pass, clip, 0.0f);
}

void ComponentView::CursorPos(ComponentHost& panel, std::vector<ComponentNode>& nodes, float x, float y)
{
    const auto* t = schema::Tokens();
    ForEachInteractive(nodes, [&](ComponentNode& node) {
        if (node.widget) {
            node.widget->OnCursorPos(x, y);
        } else if (node.type == t->SearchField) {
            panel.LayoutSearchBar(node.bounds.y, node.bounds.width);
            panel.SearchBarCursorPos(x, y);
        }
        // Never stops the walk: widgets the cursor has left must hear of the move too, or they
        // would keep their hover state.
        return false;
    });
}

bool ComponentView::Scroll(ComponentHost& panel, std::vector<ComponentNode>& nodes, float x, float y, double delta)
{
    // The first tree view under the cursor in tree order takes the scroll, whatever its z.
    return ForEachInteractive(nodes, [&](ComponentNode& node) {
        if (!node.treeView || !node.bounds.Contains(x, y)) {
            return false;
        }
        node.treeView->OnScroll(panel.GetModel(node.name), delta);
        return true;
    });
}

// A walk of its own, because ForEachInteractive needs nodes it may change. Drop-downs inside
// Repeater rows are not looked at.
bool ComponentView::HasOpenDropdown(const std::vector<ComponentNode>& nodes)
{
    // The interactive nodes ForEachInteractive visits.
    for (const ComponentNode& node : nodes) {
        if (!IsInteractive(node)) {
            continue;
        }
        if (const auto* dropdown = dynamic_cast<const DropdownButton*>(node.widget.get()); dropdown && dropdown->IsOpen()) {
            return true;
        }
        if (!node.treeView && !IsRepeater(node) && HasOpenDropdown(node.children)) {
            return true;
        }
    }
    return false;
}

bool ComponentView::MouseButton(ComponentHost& panel, std::vector<ComponentNode>& nodes,
                                const std::vector<std::size_t>& order, int button, int action, int mods, float x,
                                float y)
{
    // An open drop-down list takes every click, wherever it lands.
    bool taken = ForEachInteractive(nodes, [&](ComponentNode& node) {
        auto* dropdown = dynamic_cast<DropdownButton*>(node.widget.get());
        if (!dropdown || !dropdown->IsOpen()) {
            return false;
        }
        // The position goes first, as the list has to know where the click landed. A release is
        // taken here as well and does not reach the code below.
        dropdown->OnCursorPos(x, y);
        dropdown->OnMouseButton(button, action, mods);
        return true;
    });
    if (taken) {
        return true;
    }
    if (action == 0) {
        // Ends presses and drags everywhere; the panel still sees the release.
        ForEachInteractive(nodes, [&](ComponentNode& node) {
            if (node.widget) {
                node.widget->OnMouseButton(button, 0, 0);
            }
            return false;
        });
        return false;
    }
    // The overlay layer is tried across the whole tree before the base layer, so a node with z 1
    // deep inside one branch still comes before a base node in another.
    return PressAt(panel, nodes, order, button, action, mods, x, y, 0.0f, true) ||
           PressAt(panel, nodes, order, button, action, mods, x, y, 0.0f, false);
}

ComponentNode* ComponentView::HitCommand(std::vector<ComponentNode>& nodes, const std::vector<std::size_t>& order,
                                         float x, float y, const Bounds& clip)
{
    // Looks for the topmost node with a command, in the same order as PressAt, but returns it so
    // that the caller can activate it with a row id. Tree views and nested Repeaters are passed
    // over. A disabled node hides its children from the search but can be the hit itself, so the
    // press stops at it.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        ComponentNode& node = nodes[*it];
        if (!node.effectiveVisible || IsNeverHit(node) || node.treeView) {
            continue;
        }
        const bool repeater = IsRepeater(node);
        if (node.enabled && !repeater) {
            if (ComponentNode* hit = HitCommand(node.children, node.childDrawOrder, x, y, clip)) {
                return hit;
            }
        }
        if (repeater || !node.command || !(node.bounds.width > 0.0f && node.bounds.height > 0.0f) ||
            !node.bounds.Contains(x, y) || !clip.Contains(x, y)) {
            continue;
        }
        // A widget that sticks out at the sides or above the clip cannot be hit, even where the
        // point is on its visible part.
        if (node.widget && !WidgetInClip(node.bounds, clip)) {
            continue;
        }
        return &node;
    }
    return nullptr;
}

} // namespace tavik::ui
