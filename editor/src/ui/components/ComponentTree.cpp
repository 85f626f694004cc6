/*
 * Builds a panel's component nodes from prim snapshots and finds them again by path. Each snapshot
 * is read once, top down: its attributes become node fields, some types also get a widget whose
 * callbacks run the node's command, and the children follow with flags saying whether they sit in
 * a tree view or a row delegate. Each sibling list gets its draw order once it is complete,
 * because the order holds indices into that list. When building from a stage prim, the whole
 * subtree is read before the first node is made, so a failed read gives an empty tree and not half
 * of one.
 */
#include "ui/components/ComponentTree.h"

#include "logging/Logger.h"
#include "ui/components/AttributeReading.h"
#include "ui/components/TreeView.h"
#include "ui/schema/Tokens.h"
#include "ui/widgets/Checkbox.h"
#include "ui/widgets/DropdownButton.h"
#include "ui/widgets/Slider.h"

#include <pxr/vt/array.h>

#include <algorithm>
#include <numeric>

namespace tavik::ui {

using pxr::GfVec2f;
using pxr::GfVec4f;
using pxr::TfToken;

namespace {

// Any comparison with NaN is false, so NaN ends up at the limit; std::max(value, limit) would pass
// the NaN on.
float AboveOr(float value, float limit) { return value > limit ? value : limit; } // NaN gives the limit

void Warn(const usd::PrimSnapshot& prim, const char* problem)
{
    // `problem` follows the path directly, so callers start it with their own ": ".
    logging::Logger::Log("Panel component " + prim.path.GetString() + problem, logging::LogLevel::Warning);
}

// The node command: the panel's dispatch with the component's command token;
// every route fills `argument` from "commandArgument".
std::function<void(CommandArgs)> MakeCommand(const CommandDispatch& dispatch, TfToken command, TfToken argument)
{
    // Captures copies, so the command stays usable after the snapshot and the caller's dispatch
    // are gone. Whatever argument the caller set is overwritten.
    return [dispatch, command = std::move(command), argument = std::move(argument)](CommandArgs args) {
        args.argument = argument;
        dispatch(command, args);
    };
}

// A widget callback's arguments: the modifiers of the widget's last press.
CommandArgs WidgetArgs(const BaseElement* widget)
{
    // The other fields keep their defaults; each callback then sets the one its widget produces.
    CommandArgs args;
    args.modifiers = widget->GetPressModifiers();
    return args;
}

// Returns null for types that have no widget. node.command and node.text must already be set,
// because both are copied here. The callbacks hold a raw pointer to the widget that stores them;
// the widget is on the heap, so the pointer survives moves of the node.
std::unique_ptr<BaseElement> MakeElement(const usd::PrimSnapshot& prim, const ComponentNode& node)
{
    const auto* t = schema::Tokens();
    // A copy and not a reference to node.command: the node is moved into its parent's list after
    // this, which would leave a reference dangling.
    std::function<void(CommandArgs)> command = node.command;
    auto fillButton = [&](Button& button) {
        button.label = node.text;
        button.icon = ReadAssetPath(prim, t->icon);
    };
    if (node.type == t->DropdownButton) {
        auto dropdown = std::make_unique<DropdownButton>();
        fillButton(*dropdown);
        for (const std::string& option : ReadAttribute(prim, t->options, pxr::VtArray<std::string>())) {
            dropdown->options.push_back(option);
        }
        dropdown->popupWidth = ReadAttribute(prim, t->popupWidth, 0.0f);
        dropdown->onSelect = [command, widget = dropdown.get()](int index) {
            if (command) {
                CommandArgs args = WidgetArgs(widget);
                args.optionIndex = index;
                // Options made from model rows hand over the row's id, as a click on the row would.
                if (index >= 0 && static_cast<std::size_t>(index) < widget->optionIds.size()) {
                    // Options authored on the prim have no entries in optionIds, so the range
                    // check skips them and args.text keeps its default.
                    args.text = widget->optionIds[static_cast<std::size_t>(index)];
                }
                command(args);
            }
        };
        return dropdown;
    }
    if (node.type == t->Button) {
        auto button = std::make_unique<Button>();
        fillButton(*button);
        button->onClick = [command, widget = button.get()] {
            if (command) {
                command(WidgetArgs(widget));
            }
        };
        return button;
    }
    if (node.type == t->Checkbox) {
        auto box = std::make_unique<Checkbox>();
        box->label = node.text;
        box->checked = ReadAttribute(prim, t->checked, false);
        box->onToggle = [command, widget = box.get()](bool state) {
            if (command) {
                CommandArgs args = WidgetArgs(widget);
                args.checked = state;
                command(args);
            }
        };
        return box;
    }
    if (node.type == t->Slider) {
        auto slider = std::make_unique<Slider>();
        slider->minimum = ReadAttribute(prim, t->minimum, 0.0);
        slider->maximum = ReadAttribute(prim, t->maximum, 1.0);
        slider->value = ReadAttribute(prim, t->value, 0.0);
        slider->onChange = [command, widget = slider.get()](double value) {
            if (command) {
                CommandArgs args = WidgetArgs(widget);
                args.value = value;
                command(args);
            }
        };
        return slider;
    }
    return nullptr;
}

// Defaults come from a default-constructed style, so they are kept in TreeViewStyle alone. Three
// sizes are clamped: a rowHeight of 0.5 becomes 1, and an indentation of -4 becomes 0.
TreeViewStyle ReadTreeViewStyle(const usd::PrimSnapshot& prim)
{
    const auto* t = schema::Tokens();
    const TreeViewStyle d;
    TreeViewStyle style;
    style.rowHeight = AboveOr(ReadAttribute(prim, t->rowHeight, d.rowHeight), 1.0f);
    style.indentation = AboveOr(ReadAttribute(prim, t->indentation, d.indentation), 0.0f);
    style.minIndentedWidth = AboveOr(ReadAttribute(prim, t->minIndentedWidth, d.minIndentedWidth), 0.0f);
    style.scrollSpeed = ReadAttribute(prim, t->scrollSpeed, d.scrollSpeed);
    style.showColumnHeader = ReadAttribute(prim, t->showColumnHeader, d.showColumnHeader);
    style.headerFontSize = ReadAttribute(prim, t->headerFontSize, d.headerFontSize);
    style.headerColor = ReadAttribute(prim, t->headerColor, d.headerColor);
    style.headerTextColor = ReadAttribute(prim, t->headerTextColor, d.headerTextColor);
    style.dividerColor = ReadAttribute(prim, t->dividerColor, d.dividerColor);
    style.hoverColor = ReadAttribute(prim, t->hoverColor, d.hoverColor);
    style.selectedColor = ReadAttribute(prim, t->selectedColor, d.selectedColor);
    style.searchMatchColor = ReadAttribute(prim, t->searchMatchColor, d.searchMatchColor);
    style.activeSearchMatchColor = ReadAttribute(prim, t->activeSearchMatchColor, d.activeSearchMatchColor);
    style.followTail = ReadAttribute(prim, t->followTail, d.followTail);
    return style;
}

// Builds a node and, by recursion, its subtree. The command and the text have to be read before
// MakeElement, which copies them into the widget.
ComponentNode BuildNode(const usd::PrimSnapshot& prim, const CommandDispatch& dispatch, bool parentIsTreeView,
                        bool inRowDelegate)
{
    const auto* t = schema::Tokens();
    ComponentNode node;
    node.name = prim.name;
    node.type = prim.typeName;

    const GfVec2f zero2(0.0f, 0.0f);
    const GfVec4f zero4(0.0f, 0.0f, 0.0f, 0.0f);
    node.rect.anchorMin = ReadAttribute(prim, t->anchorMin, zero2);
    node.rect.anchorMax = ReadAttribute(prim, t->anchorMax, zero2);
    node.rect.offsetMin = ReadAttribute(prim, t->offsetMin, zero2);
    node.rect.offsetMax = ReadAttribute(prim, t->offsetMax, zero2);
    node.preferredSize = ReadAttribute(prim, t->preferredSize, zero2);
    node.fillWidth = ReadAttribute(prim, t->fillWidth, false);
    node.fillHeight = ReadAttribute(prim, t->fillHeight, false);
    node.z = ReadAttribute(prim, t->z, 0.0f);
    node.visible = ReadAttribute(prim, t->visible, true);

    const TfToken command = ReadAttribute(prim, t->command, TfToken());
    // Without a token or a dispatch node.command stays an empty function. Input code tests for
    // that to decide whether a node can take a click.
    if (!command.IsEmpty() && dispatch) {
        node.command = MakeCommand(dispatch, command, ReadAttribute(prim, t->commandArgument, TfToken()));
        node.commandName = command;
    }
    node.bindings = ParseBindings(prim, inRowDelegate);

    node.color = ReadAttribute(prim, t->color, zero4);
    node.borderColor = ReadAttribute(prim, t->borderColor, zero4);
    node.borderWidth = ReadAttribute(prim, t->borderWidth, 0.0f);
    // A TreeView's hoverColor goes into its style through ReadTreeViewStyle, so it is not also set
    // on the node.
    if (node.type != t->TreeView) {
        node.hoverColor = ReadAttribute(prim, t->hoverColor, zero4);
    }
    node.disabledColor = ReadAttribute(prim, t->disabledColor, zero4);
    node.mono = ReadAttribute(prim, t->font, TfToken()) == t->mono;
    node.vertical = ReadAttribute(prim, t->orientation, TfToken()) == t->vertical;
    // Labels author `text`, other types `label`. Both end up in node.text, as they do when a
    // binding changes either one.
    node.text = ReadAttribute(prim, node.type == t->Label ? t->text : t->label, std::string());

    node.fontSize = ReadAttribute(prim, t->fontSize, 13.0f);
    node.alignment = ReadAttribute(prim, node.type == t->TableColumn ? t->headerAlignment : t->alignment, t->left);
    node.elide = ReadAttribute(prim, t->elide, t->right);
    node.spacing = ReadAttribute(prim, t->spacing, 0.0f);
    node.padding = ReadAttribute(prim, t->padding, zero4);
    node.expanded = ReadAttribute(prim, t->expanded, false);
    node.expandedText = ReadAttribute(prim, t->expandedText, std::string("v"));
    node.collapsedText = ReadAttribute(prim, t->collapsedText, std::string(">"));
    node.expandedIcon = ReadAssetPath(prim, t->expandedIcon);
    node.collapsedIcon = ReadAssetPath(prim, t->collapsedIcon);
    node.enabled = ReadAttribute(prim, t->enabled, true);
    node.optionsSource = ReadAttribute(prim, t->optionsSource, TfToken());
    node.optionsField = ReadAttribute(prim, t->optionsField, t->title);
    node.followField = ReadAttribute(prim, t->followField, TfToken());
    // Negative and NaN widths become 0.
    node.width = AboveOr(ReadAttribute(prim, t->width, 0.0f), 0.0f);
    node.indentByDepth = ReadAttribute(prim, t->indentByDepth, false);
    node.selectsRow = ReadAttribute(prim, t->selectsRow, true);

    if (node.type == t->TextField) {
        // Only the widget is missing: the node stays in the tree with its fields, its bindings and
        // its children.
        Warn(prim, ": TextField has no widget yet and is skipped");
    } else if (node.type == t->TreeView) {
        node.treeView = std::make_unique<TreeView>(ReadTreeViewStyle(prim));
    } else if (node.type == t->TableColumn) {
        if (!parentIsTreeView) {
            // The misplaced column is still kept as a node, but the view leaves out TableColumns
            // when it draws and hit tests.
            Warn(prim, ": a TableColumn is only used inside a TreeView");
        }
    } else {
        node.widget = MakeElement(prim, node);
    }

    // Once set, the flag holds for the whole subtree: in TableColumn > RowLayout > Label, both the
    // RowLayout and the Label get true, which tells ParseBindings that they are in a row delegate.
    const bool childrenInRowDelegate = inRowDelegate || node.type == t->TableColumn || node.type == t->Repeater;
    const bool isTreeView = node.type == t->TreeView;
    node.children.reserve(prim.children.size());
    for (const usd::PrimSnapshot& child : prim.children) {
        node.children.push_back(BuildNode(child, dispatch, isTreeView, childrenInRowDelegate));
    }
    // Must come after the loop, as the order has one index per child.
    node.childDrawOrder = ComputeDrawOrder(node.children);
    return node;
}

// Walks one level per segment. For "Root/PrimTree" the first round finds Root and goes on in its
// children with "PrimTree"; the second has no rest left and returns the match. "Root/" also leaves
// no rest and gives Root, while "Root//" leaves "/", whose first segment is empty, and gives null.
// An empty path gives null, and among siblings of the same name the first one wins.
ComponentNode* FindIn(std::vector<ComponentNode>& roots, std::string_view path)
{
    std::vector<ComponentNode>* level = &roots;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        auto found = std::find_if(level->begin(), level->end(),
                                  [&](const ComponentNode& node) { return node.name.GetString() == segment; });
        if (segment.empty() || found == level->end()) {
            return nullptr;
        }
        if (rest.empty()) {
            return &*found;
        }
        level = &found->children;
        path = rest;
    }
    return nullptr;
}

// The visitor must not add or remove nodes in the list that holds its node, since the loop is
// still walking that list.
void ForEachIn(std::vector<ComponentNode>& nodes, const std::function<void(ComponentNode&)>& visitor)
{
    for (ComponentNode& node : nodes) {
        visitor(node);
        ForEachIn(node.children, visitor);
    }
}

} // namespace

// Sorts indices, so the nodes stay where they are. For z values 1, 0, 0 the result is 1, 2, 0:
// equal z keeps the stored order, and the later sibling is painted over the earlier one.
std::vector<std::size_t> ComputeDrawOrder(const std::vector<ComponentNode>& nodes)
{
    std::vector<std::size_t> order(nodes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return nodes[a].z < nodes[b].z; });
    return order;
}

ComponentTree ComponentTree::Build(const usd::Prim& root, const CommandDispatch& dispatch)
{
    if (!root.IsValid()) {
        return {};
    }
    std::vector<usd::PrimSnapshot> children;
    try {
        children = usd::ReadChildSnapshots(root);
    } catch (const usd::Error& error) {
        // A layout Usd cannot read leaves the panel without components, not the editor down.
        logging::Logger::Log("Panel component " + root.GetPath().GetString() + ": " + error.what(),
                             logging::LogLevel::Warning);
        return {};
    }
    return Build(children, dispatch);
}

ComponentTree ComponentTree::Build(const std::vector<usd::PrimSnapshot>& children, const CommandDispatch& dispatch)
{
    ComponentTree tree;
    tree._roots.reserve(children.size());
    for (const usd::PrimSnapshot& child : children) {
        // A root has no TreeView as its parent and is not inside a row delegate.
        tree._roots.push_back(BuildNode(child, dispatch, false, false));
    }
    tree._drawOrder = ComputeDrawOrder(tree._roots);
    return tree;
}

ComponentNode* ComponentTree::Find(std::string_view path) { return FindIn(_roots, path); }

const ComponentNode* ComponentTree::Find(std::string_view path) const
{
    // The cast lets both overloads share one search. FindIn changes nothing, and the result is
    // const again on return.
    return FindIn(const_cast<std::vector<ComponentNode>&>(_roots), path);
}

void ComponentTree::ForEach(const std::function<void(ComponentNode&)>& visitor) { ForEachIn(_roots, visitor); }

} // namespace tavik::ui
