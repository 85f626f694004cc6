#pragma once

#include "ui/components/ComponentNode.h"
#include "usd/Prim.h"
#include "usd/PrimSnapshot.h"

#include <functional>
#include <string_view>
#include <vector>

namespace tavik::ui {

// Runs a command token with its arguments; the panel passes one that calls
// its RunCommand.
using CommandDispatch = std::function<void(const pxr::TfToken&, const CommandArgs&)>;

// A panel's components, built from the children of its composed layout
// prim. The panel builds one in BuildComponents (when the layout store syncs
// the panels) and replaces it whole on the next build; the tree never
// observes the stage. Main thread only.
class ComponentTree {
public:
    ComponentTree() = default;
    ComponentTree(ComponentTree&&) noexcept = default;
    ComponentTree& operator=(ComponentTree&&) noexcept = default;

    // One trip reads the prim's subtree; an invalid prim gives an empty tree
    // (nothing logged), a subtree Usd cannot read an empty tree and a
    // warning. Problems of component prims are "Panel component " warnings;
    // the component is still built.
    static ComponentTree Build(const usd::Prim& root, const CommandDispatch& dispatch);
    // The same from children already read.
    static ComponentTree Build(const std::vector<usd::PrimSnapshot>& children, const CommandDispatch& dispatch);

    std::vector<ComponentNode>& Roots() { return _roots; }
    const std::vector<ComponentNode>& Roots() const { return _roots; }
    const std::vector<std::size_t>& DrawOrder() const { return _drawOrder; }

    // "Root/PrimTree": names segment by segment, byte for byte; a trailing
    // "/" is ignored, an empty segment finds nothing. Null when absent.
    ComponentNode* Find(std::string_view path);
    const ComponentNode* Find(std::string_view path) const;

    // Depth first, a node before its children, in stored (not draw) order.
    void ForEach(const std::function<void(ComponentNode&)>& visitor);
    bool IsEmpty() const { return _roots.empty(); }

private:
    std::vector<ComponentNode> _roots;
    std::vector<std::size_t> _drawOrder;
};

// Indices of `nodes` sorted stably by z, lowest (painted first) first.
std::vector<std::size_t> ComputeDrawOrder(const std::vector<ComponentNode>& nodes);

} // namespace tavik::ui
