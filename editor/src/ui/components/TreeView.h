#pragma once

#include "ui/components/ComponentHost.h"
#include "ui/components/ComponentNode.h"
#include "ui/components/TreeItemModel.h"

#include <pxr/gf/vec4f.h>

#include <string_view>
#include <vector>

namespace tavik::ui {

// The look of a tree view, read from its TreeView prim when built.
struct TreeViewStyle {
    float rowHeight = 22.0f;        // also the header height
    float indentation = 14.0f;      // per Depth level in indentByDepth columns
    float minIndentedWidth = 64.0f; // width indentation never eats into
    float scrollSpeed = 20.0f;      // pixels per wheel unit
    bool showColumnHeader = true;
    float headerFontSize = 13.0f;
    pxr::GfVec4f headerColor{1.0f, 1.0f, 1.0f, 1.0f};
    pxr::GfVec4f headerTextColor{1.0f, 1.0f, 1.0f, 1.0f};
    pxr::GfVec4f dividerColor{1.0f, 1.0f, 1.0f, 1.0f};
    pxr::GfVec4f hoverColor{1.0f, 1.0f, 1.0f, 1.0f};
    pxr::GfVec4f selectedColor{1.0f, 1.0f, 1.0f, 1.0f};
    pxr::GfVec4f searchMatchColor{1.0f, 1.0f, 1.0f, 1.0f};
    pxr::GfVec4f activeSearchMatchColor{1.0f, 1.0f, 1.0f, 1.0f};
    bool followTail = false; // stay at the bottom while rows are added
};

// The virtualised row list of a TreeView component, owned by its node. Only
// the rows in view are laid out and drawn; one set of cell nodes (the
// node's TableColumn children) serves every row. Row clicks activate the
// node (or a cell component) with the row id. Scroll state persists between
// frames; geometry is recomputed by every Layout. Main thread only.
class TreeView {
public:
    explicit TreeView(TreeViewStyle style);

    const TreeViewStyle& GetStyle() const { return _style; }

    void Layout(ComponentHost& panel, ComponentNode& node, const TreeItemModel* model);
    void Draw(ComponentHost& panel, ComponentNode& node, const TreeItemModel* model, float cursorX, float cursorY);
    bool OnMouseButton(ComponentHost& panel, ComponentNode& node, const TreeItemModel* model, int button, int action,
                       int mods, float x, float y);
    // A positive delta scrolls towards the top.
    void OnScroll(const TreeItemModel* model, double delta);
    // Brings the row of that id into view; an unknown id changes nothing.
    void ScrollTo(const TreeItemModel& model, std::string_view id);
    void ScrollToTop();
    void ScrollToBottom();

    float GetScrollOffset() const { return _scrollOffset; }
    bool IsFollowingBottom() const { return _followingBottom; }
    const Bounds& GetHeaderBounds() const { return _headerBounds; }
    const Bounds& GetBodyBounds() const { return _bodyBounds; }
    const std::vector<Bounds>& GetColumnBounds() const { return _columnBounds; }
    float MaxScroll(const TreeItemModel* model) const { return _MaxScroll(model); }
    int RowAt(const TreeItemModel* model, float y) const { return _RowAt(model, y); }

private:
    Bounds _LayoutCell(ComponentHost& panel, ComponentNode& column, std::size_t columnIndex,
                       const TreeItemModel* model, std::size_t row);
    float _MaxScroll(const TreeItemModel* model) const;
    float _RowTop(std::size_t row) const;
    int _RowAt(const TreeItemModel* model, float y) const;
    void _ClampScroll(const TreeItemModel* model);

    TreeViewStyle _style;
    float _scrollOffset = 0.0f;
    bool _followingBottom = true;
    Bounds _headerBounds;
    Bounds _bodyBounds;
    std::vector<ComponentNode*> _columns; // visible TableColumn children, rebuilt by every Layout
    std::vector<Bounds> _columnBounds;
};

} // namespace tavik::ui
