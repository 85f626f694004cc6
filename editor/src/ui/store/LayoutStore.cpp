/*
 * Keeps the panel layout in a USD layer and ties each panel to a prim in it. Open composes the
 * layout layer over the panel templates and directs edits to the layout layer. RestorePanelTypes
 * then gives the view's leaves the stored panel types, SyncPanels defines the slot prims and has
 * the panels build their components from them, and Save writes the layer out. Panels and prims are
 * matched by slot number alone. Failures are logged and mostly turn saving off, so a layout that
 * was not fully understood does not replace the file.
 */
#include "ui/store/LayoutStore.h"

#include "logging/Logger.h"
#include "services/FileLocations.h"
#include "ui/panels/Panel.h"
#include "ui/panels/PanelRegistry.h"
#include "ui/schema/Tokens.h"
#include "ui/store/SlotPrims.h"
#include "ui/views/View.h"
#include "usd/Error.h"

#include <pxr/sdf/primSpec.h>
#include <pxr/tf/errorMark.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

namespace tavik::app {

namespace {

using logging::LogLevel;
using logging::Logger;
using pxr::SdfPath;

void Warn(std::string const& text) { Logger::Log(text, LogLevel::Warning); }

// Sdf reports a parse failure through Tf errors as well as through the
// empty result; the store reports it once itself.
pxr::SdfLayerRefPtr QuietFindOrOpen(std::filesystem::path const& path)
{
    // Clear drops only the errors raised since the mark was set; earlier ones stay for their own
    // handlers.
    pxr::TfErrorMark mark;
    pxr::SdfLayerRefPtr layer = pxr::SdfLayer::FindOrOpen(path.string());
    mark.Clear();
    return layer;
}

// Depth first, first child first: the slot order of CollectActivePanels.
void CollectLeaves(ui::View& view, std::vector<ui::View*>& leaves)
{
    // Only leaves take a slot number, and a missing child takes none. The position in this list
    // becomes n in PanelPrimPath(n), so changing the walk order would hand stored types to the
    // wrong leaves.
    if (view.IsLeaf()) {
        leaves.push_back(&view);
        return;
    }
    if (view.GetFirst())
        CollectLeaves(*view.GetFirst(), leaves);
    if (view.GetSecond())
        CollectLeaves(*view.GetSecond(), leaves);
}

} // namespace

void LayoutStore::Open() { Open(UserConfigDirectory() / "layout.usda", PanelTemplatesFile()); }

void LayoutStore::Open(std::filesystem::path const& layout, std::filesystem::path const& templates)
{
    // Emptied first, so that an early return leaves no stage from an earlier Open; SyncPanels
    // stops on an empty one.
    _stage = usd::Stage();
    // Save does nothing while this path is empty, so setting it is what allows saving again after
    // an earlier failure.
    _layoutPath = layout;

    auto const* tokens = ui::schema::Tokens();
    bool registered = false;
    // Missing schemas only cause a warning; the layout still opens.
    try {
        registered = usd::HasConcretePrimDefinition(tokens->Panel);
    } catch (usd::Error const&) {
        registered = false;
    }
    if (!registered)
        Warn("Layout: the tavikUI schemas are not registered (missing " + (ExecutableDirectory() / "usd" / "tavikUI").string() +
             "); panel prims are untyped to USD");

    _layoutLayer = nullptr;
    std::error_code error;
    // Three outcomes: a missing file is a normal first start and may be saved later, a failed
    // query counts as unreadable without trying to open it, and otherwise the file is opened.
    // Not-found can come with an error code too, so it is ruled out before the error counts.
    std::filesystem::file_status const status = std::filesystem::status(layout, error);
    bool const missing = status.type() == std::filesystem::file_type::not_found;
    bool const queryFailed = error && !missing;
    if (!missing) {
        if (!queryFailed)
            _layoutLayer = QuietFindOrOpen(layout);
        if (!_layoutLayer) {
            // The unreadable file stays untouched: nothing writes until the next Open.
            Warn("Layout: cannot read " + layout.string() + ". Using temporary defaults, saving disabled.");
            _DisableSaving();
        }
    }
    // Reached for a missing file and for an unreadable one; only the latter has turned saving off.
    if (!_layoutLayer)
        _layoutLayer = pxr::SdfLayer::CreateAnonymous("layout.usda");

    _templatesLayer = QuietFindOrOpen(templates);
    if (!_templatesLayer) {
        Warn("Layout: cannot read the panel templates " + templates.string());
        _DisableSaving();
        return;
    }

    pxr::SdfLayerRefPtr root = pxr::SdfLayer::CreateAnonymous("layoutRoot.usda");
    // Earlier sublayers are stronger in USD, so values in the layout override those of the
    // templates.
    root->SetSubLayerPaths({_layoutLayer->GetIdentifier(), _templatesLayer->GetIdentifier()});

    bool composed = false;
    try {
        _stage = usd::Stage::Open(pxr::SdfLayerHandle(root), {AssetDirectory().string()}, usd::Stage::LoadAll);
        // Composition errors turn saving off but keep the stage, so panels can still be built from
        // what did compose.
        composed = _stage && _stage.GetCompositionErrors().empty();
    } catch (usd::Error const&) {
        _stage = usd::Stage();
    }
    if (!composed) {
        Warn("Layout: composition failed. Saving disabled.");
        _DisableSaving();
    }
    if (_stage) {
        try {
            // A new stage edits its root layer by default. That one is anonymous here and Save
            // does not write it, so panel edits would be lost without this.
            _stage.SetEditTarget(_stage.GetEditTargetForLocalLayer(pxr::SdfLayerHandle(_layoutLayer)));
        } catch (usd::Error const&) {
            Warn("Layout: composition failed. Saving disabled.");
            _DisableSaving();
            _stage = usd::Stage();
        }
    }
}

void LayoutStore::Save()
{
    if (!_layoutLayer || _layoutPath.empty())
        return;
    std::filesystem::path const parent = _layoutPath.parent_path();
    // A bare file name has no parent, so there is no directory to create.
    if (!parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error) {
            Warn("Layout: cannot create directory for " + _layoutPath.string() + ": " + error.message());
            return;
        }
    }
    bool written = false;
    {
        pxr::TfErrorMark mark;
        // A layer made when there was no file stays anonymous: every save exports it whole.
        written = _layoutLayer->IsAnonymous() ? _layoutLayer->Export(_layoutPath.string(), std::string(), {})
                                              : _layoutLayer->Save(false);
        mark.Clear();
    }
    if (!written)
        Warn("Layout: cannot write " + _layoutPath.string());
}

// The last element of the template path that a slot inherits is its panel type. This reads the
// layout layer directly and needs no composed stage. A slot without such an inherit keeps the
// panel it has.
void LayoutStore::RestorePanelTypes(ui::View& view) const
{
    if (!_layoutLayer)
        return;
    std::vector<ui::View*> leaves;
    CollectLeaves(view, leaves);
    for (std::size_t n = 0; n < leaves.size(); ++n) {
        SdfPath const found = store::FindTemplateInherit(_layoutLayer->GetPrimAtPath(store::PanelPrimPath(n)));
        if (found.IsEmpty())
            continue;
        pxr::TfToken const type = found.GetNameToken();
        ui::Panel const* current = leaves[n]->GetPanel();
        // A panel already of the stored type is kept, along with its state, rather than replaced
        // by a new one.
        if (current && current->GetPanelType() == type)
            continue;
        // When no panel comes back for a stored type, the leaf keeps its current one.
        if (std::unique_ptr<ui::Panel> panel = ui::CreatePanel(type))
            leaves[n]->SetPanel(std::move(panel));
    }
}

// Gives each active panel a slot prim that inherits the template of its type, then lets the panel
// build from it. With `only` set, the other panels are skipped but still counted, so the slot
// number stays right.
void LayoutStore::SyncPanels(ui::View& view, ui::Panel* only)
{
    std::vector<ui::Panel*> panels;
    view.CollectActivePanels(panels);
    if (!_stage)
        return;

    auto const* tokens = ui::schema::Tokens();
    std::vector<ui::PanelTypeOption> options;
    usd::Prim layoutRoot;
    try {
        options = ui::CollectPanelTypes(_stage.GetPrimAtPath(store::TemplatesRootPath()));
        // Defined only when there are templates to offer, so a failed template lookup adds nothing
        // to the layout.
        if (!options.empty())
            layoutRoot = _stage.DefinePrim(store::LayoutRootPath());
    } catch (usd::Error const&) {
        layoutRoot = usd::Prim();
    }
    if (options.empty() || !layoutRoot) {
        _DisableSaving();
        return;
    }

    for (std::size_t n = 0; n < panels.size(); ++n) {
        ui::Panel* panel = panels[n];
        if (!panel || (only && panel != only))
            continue;
        pxr::TfToken const type = panel->GetPanelType();
        bool const offered = std::any_of(options.begin(), options.end(),
                                         [&](ui::PanelTypeOption const& option) { return option.type == type; });
        if (!offered) {
            _DisableSaving(); // the registry already warned about the template
            continue;
        }
        SdfPath const primPath = store::PanelPrimPath(n);
        SdfPath const templatePath = store::TemplatesRootPath().AppendChild(type);
        // Looked up in the layout layer, not on the stage, so only what the layout itself holds
        // decides whether the slot is reused.
        pxr::SdfPrimSpecHandle spec = _layoutLayer->GetPrimAtPath(primPath);
        SdfPath found = store::FindTemplateInherit(spec);
        // When a slot changes type, its whole prim goes first; otherwise overrides stored for the
        // old type would apply to the new one. `found` is then emptied so that the new inherit
        // gets added below.
        if (store::SlotShowsOtherType(spec, found, templatePath, type)) {
            bool removed = false;
            try {
                removed = _stage.RemovePrim(primPath);
            } catch (usd::Error const&) {
                removed = false;
            }
            if (!removed) {
                _DisableSaving();
                continue;
            }
            found = SdfPath();
        }

        usd::Prim prim;
        bool initialised = false;
        try {
            prim = _stage.DefinePrim(primPath, tokens->Panel);
            // An inactive prim counts as a failure, since USD does not compose its children.
            initialised = prim && prim.IsActive();
        } catch (usd::Error const&) {
            initialised = false;
        }
        // Skipped when the slot already inherits the right template, so repeated syncs do not
        // author it again.
        if (initialised && found != templatePath)
            initialised = store::AddTemplateInherit(_layoutLayer->GetPrimAtPath(primPath), templatePath);
        if (!initialised) {
            Warn("Layout: cannot initialize " + primPath.GetString() + ". Saving disabled.");
            _DisableSaving();
            // One failed slot does not stop the rest from being built.
            continue;
        }
        panel->BuildComponents(prim, options);
    }

    // Leftover slots are cleared only by a full sync with saving on. A sync of one panel leaves
    // them alone.
    if (only || _layoutPath.empty())
        return;
    pxr::SdfPrimSpecHandle layoutSpec = _layoutLayer->GetPrimAtPath(store::LayoutRootPath());
    if (!layoutSpec)
        return;
    // Collected first: nothing is removed while the children are walked.
    std::vector<SdfPath> stale;
    for (pxr::SdfPrimSpecHandle const& child : layoutSpec->GetNameChildren())
        if (store::IsStalePanelPrim(child, panels.size()))
            stale.push_back(child->GetPath());
    for (SdfPath const& path : stale) {
        try {
            _stage.RemovePrim(path);
        } catch (usd::Error const&) {
            // a slot that cannot go stays; it is harmless until reused
        }
    }
}

} // namespace tavik::app
