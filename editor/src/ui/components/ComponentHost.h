#pragma once

#include "ui/widgets/DrawSurface.h"

#include <pxr/tf/token.h>
#include <pxr/vt/value.h>

// What the component runtime needs of the panel that owns a component tree:
// its drawing calls, its bound properties and list models, its last cursor
// position and its search row. `ui::Panel` implements it; the component
// layout, painter and tree view call it on the main thread while the panel
// lays out, draws or dispatches input.
namespace tavik::ui {

class TreeItemModel;

class ComponentHost : public DrawSurface {
public:
    // The value of a "panel.<property>" binding; empty for an unknown name.
    virtual pxr::VtValue GetProperty(const pxr::TfToken& name) const = 0;
    // The model of the Repeater or TreeView component of that name; null for none.
    virtual const TreeItemModel* GetModel(const pxr::TfToken& name) const = 0;
    // The last cursor position given to the panel, panel-local; -1 when none.
    virtual float GetCursorLocalX() const = 0;
    virtual float GetCursorLocalY() const = 0;

    // The panel's search row, which a SearchField component hosts: placed at
    // `top` across `width`, then hovered, hit, drawn or closed.
    virtual void LayoutSearchBar(float top, float width) = 0;
    virtual void SearchBarCursorPos(float x, float y) = 0;
    virtual bool SearchBarContains(float x, float y) const = 0;
    virtual bool SearchBarHitClose(float x, float y) const = 0;
    virtual void DrawSearchBar() = 0;
    virtual void CloseSearch() = 0;

    // Where open drop-down lists may lie, panel-local (the window's area,
    // which reaches past the panel); a rectangle without size sets no limit.
    virtual Bounds GetPopupArea() const { return {}; }
};

} // namespace tavik::ui
