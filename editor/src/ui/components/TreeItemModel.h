#pragma once

#include <pxr/tf/token.h>
#include <pxr/vt/value.h>

#include <cstddef>
#include <string_view>

// The row source of Repeater and TreeView components. Panels implement it
// (log lines, the stage outline, ...) and hand it out through GetModel, keyed
// by the component's name. Rows are read again on every layout and draw, on
// the main thread; a model must not change while a frame is drawn.
namespace tavik::ui {

class TreeItemModel {
public:
    virtual ~TreeItemModel() = default;

    virtual std::size_t RowCount() const = 0;
    // The row's identity, owned by the model: the text argument of row
    // commands and the key of TreeView::ScrollTo.
    virtual std::string_view RowId(std::size_t row) const = 0;
    // Nesting depth, 0 for a flat list.
    virtual int Depth(std::size_t row) const = 0;
    // The row's value for a role; empty when the model has none. A tree view
    // reads the bool roles "selected", "searchMatch" and "activeSearchMatch".
    virtual pxr::VtValue Data(std::size_t row, const pxr::TfToken& role) const = 0;
};

} // namespace tavik::ui
