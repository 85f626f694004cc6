#pragma once

#include "usd/Stage.h"

#include <pxr/sdf/layer.h>

#include <filesystem>

namespace tavik::ui {
class Panel;
class View;
} // namespace tavik::ui

namespace tavik::app {

// Owns the layout stage: an anonymous root layer that sublayers the user's
// "layout.usda" (the edit target: one "Panel_<n>" prim per slot under
// "/Layout", each inheriting its type's template) over the read-only
// "panels.usda" ("/Templates"). The workspace opens it once, then calls
// SyncPanels after every change of the view tree and Save after edits and
// at shutdown. Problems are logged as "Layout: ..." warnings and switch
// saving off until the next Open; they never stop the editor. An unreadable
// user file is never written. Main thread only.
class LayoutStore {
public:
    LayoutStore() = default;
    LayoutStore(LayoutStore const&) = delete;
    LayoutStore& operator=(LayoutStore const&) = delete;

    // The user configuration folder's "layout.usda" over the installed templates.
    void Open();
    void Open(std::filesystem::path const& layout, std::filesystem::path const& templates);
    // Writes the user layer (export for a new file); nothing while disabled.
    void Save();
    // Gives each leaf of the view tree the panel type its slot was saved
    // with, so that the next SyncPanels keeps the user's choice instead of
    // replacing it by the default; a slot without a saved type, or with one
    // that cannot be made, keeps its panel. Call after Open, before SyncPanels.
    void RestorePanelTypes(ui::View& view) const;
    // Makes the slot prims match the view tree's panels and rebuilds their
    // components. With `only`, synchronises only that panel and removes nothing.
    void SyncPanels(ui::View& view, ui::Panel* only);

    bool IsSavingEnabled() const { return !_layoutPath.empty(); }
    usd::Stage const& GetStage() const { return _stage; }
    pxr::SdfLayerHandle GetLayoutLayer() const { return _layoutLayer; }

private:
    void _DisableSaving() { _layoutPath.clear(); }

    usd::Stage _stage;
    pxr::SdfLayerRefPtr _layoutLayer;
    pxr::SdfLayerRefPtr _templatesLayer;
    std::filesystem::path _layoutPath; // empty: saving disabled
};

} // namespace tavik::app
