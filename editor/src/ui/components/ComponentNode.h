#pragma once

#include "ui/components/Binding.h"
#include "ui/components/CommandArgs.h"
#include "ui/widgets/BaseElement.h"
#include "ui/widgets/Bounds.h"

#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec4f.h>
#include <pxr/tf/token.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::ui {

class TreeView;

// A rectangle anchored in its parent: corners as fractions of the parent's
// size plus pixel offsets. All zero resolves to an empty rectangle at the
// parent's top-left corner (such a node gets a size only from a row or column).
struct RectSpec {
    pxr::GfVec2f anchorMin{0.0f, 0.0f};
    pxr::GfVec2f anchorMax{0.0f, 0.0f};
    pxr::GfVec2f offsetMin{0.0f, 0.0f};
    pxr::GfVec2f offsetMax{0.0f, 0.0f};

    // Width and height not above 0 (or NaN) become 0.
    Bounds Resolve(const Bounds& parent) const;
};

// One component, built from a component prim by ComponentTree::Build and
// owned by value by its parent's vector: it moves whenever that vector
// grows, so callbacks never hold a node's address, only copies of `command`
// and the heap address of `widget`. Fields up to childDrawOrder are set once
// when built (bindings overwrite some of them on every layout); the runtime
// fields at the end are written by ComponentView. Main thread only.
struct ComponentNode {
    ComponentNode();
    ~ComponentNode();
    ComponentNode(ComponentNode&&) noexcept;
    ComponentNode& operator=(ComponentNode&&) noexcept;
    ComponentNode(const ComponentNode&) = delete;
    ComponentNode& operator=(const ComponentNode&) = delete;

    pxr::TfToken name;
    pxr::TfToken type; // empty for an untyped prim
    RectSpec rect;
    pxr::GfVec2f preferredSize{0.0f, 0.0f};
    bool fillWidth = false;
    bool fillHeight = false;
    float z = 0.0f;
    bool visible = true;
    std::function<void(CommandArgs)> command; // runs the component's command through the panel
    pxr::TfToken commandName;                 // that command's token; empty without one
    std::vector<Binding> bindings;
    pxr::GfVec4f color{0.0f, 0.0f, 0.0f, 0.0f};
    pxr::GfVec4f borderColor{0.0f, 0.0f, 0.0f, 0.0f};
    float borderWidth = 0.0f;
    pxr::GfVec4f hoverColor{0.0f, 0.0f, 0.0f, 0.0f};
    pxr::GfVec4f disabledColor{0.0f, 0.0f, 0.0f, 0.0f};
    std::string text; // a Label's "text", every other type's "label"
    float fontSize = 13.0f;
    bool mono = false;
    pxr::TfToken alignment; // "left", "center", "right"
    pxr::TfToken elide;     // "right", "left", "none", "hide"
    float spacing = 0.0f;
    pxr::GfVec4f padding{0.0f, 0.0f, 0.0f, 0.0f}; // left, top, right, bottom
    bool expanded = false;
    std::string expandedText;
    std::string collapsedText;
    std::filesystem::path expandedIcon;
    std::filesystem::path collapsedIcon;
    bool enabled = true;
    pxr::TfToken optionsSource; // "panelTypes": the panel fills a drop-down with its panel types; else a model's name
    pxr::TfToken optionsField;  // with a model as the options source: the row field naming an option
    pxr::TfToken followField;   // a Repeater's bool row field whose first true row is kept in view
    bool vertical = false;
    float width = 0.0f;
    bool indentByDepth = false;
    bool selectsRow = true;
    std::unique_ptr<BaseElement> widget;
    std::unique_ptr<TreeView> treeView;
    std::vector<ComponentNode> children;
    std::vector<std::size_t> childDrawOrder; // children sorted stably by z

    // Runtime, written by layout.
    bool effectiveVisible = true;
    Bounds bounds;
    float mainExtent = 0.0f;
    std::vector<Bounds> rowBounds; // one rectangle per Repeater row

    // Runs the command with `text` and the modifier bits; nothing when the
    // node has no command or is hidden or disabled.
    void Activate(std::string_view text, int modifiers) const;
};

} // namespace tavik::ui
