#pragma once

#include "render/DrawCommands.h"
#include "ui/widgets/Bounds.h"
#include "ui/components/CommandArgs.h"
#include "ui/components/ComponentHost.h"
#include "ui/components/ComponentTree.h"
#include "ui/panels/ContextMenuItem.h"
#include "ui/panels/PanelTypeOption.h"
#include "ui/search/PanelSearch.h"
#include "ui/search/SearchBar.h"
#include "ui/search/SearchNarrowing.h"
#include "usd/Prim.h"
#include "usd/Stage.h"

#include <pxr/tf/token.h>
#include <pxr/vt/value.h>
#include <vulkan/vulkan.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavik::render {
class VulkanDevice;
}
namespace tavik::scene {
class PlaybackState;
}
namespace tavik::ui::functions {
class Clipboard;
}

namespace tavik::ui {

class TreeItemModel;

// Base of every panel of the editor window, and a plain panel itself (type
// "EmptyPanel"). A leaf of the view tree owns it; the layout store gives it
// its components (BuildComponents); the workspace hands it input, ticks it,
// lets it draw into its three draw lists and records them into its own
// secondary command buffer. Main thread only; no locks.
//
// Units: bounds and cursor positions passed in are window pixels; everything
// drawn and all component geometry are panel-local logical pixels, one being
// s = max(1, content scale) window pixels (s = 1 without a renderer).
class Panel : public ComponentHost {
public:
    Panel();
    Panel(int x, int y, int width, int height); // negative sizes become 0
    explicit Panel(VkRect2D const& bounds);
    virtual ~Panel();

    Panel(Panel const&) = delete;
    Panel& operator=(Panel const&) = delete;

    // --- Identity and bindings -------------------------------------------
    virtual pxr::TfToken GetPanelType() const;
    // Answers "title", "searchOpen" and "supportsSearch" (bindings
    // "panel.<property>"); an empty value for anything else. Overrides answer
    // their own tokens and pass the rest here.
    pxr::VtValue GetProperty(pxr::TfToken const& property) const override;
    // The list model a component names by token; none in the base.
    TreeItemModel const* GetModel(pxr::TfToken const& model) const override;

    // --- Render resources (the workspace, once per frame / at shutdown) ---
    virtual void ReleaseRenderResources(render::VulkanDevice& device);
    // Remembers the renderer; allocates the command buffer and calls
    // OnRenderResourcesReady only when there is none yet.
    void EnsureRenderResources(render::VulkanDevice& device);
    VkCommandBuffer GetCommandBuffer() const { return _commandBuffer; }

    // --- Shared editor state (the workspace, when the active panels change)
    virtual void SetStage(usd::Stage stage);
    virtual void OnStageContentsChanged();
    virtual void SetPlaybackState(std::shared_ptr<scene::PlaybackState> playbackState);
    virtual void SetClipboard(std::shared_ptr<functions::Clipboard> clipboard);
    usd::Stage GetStage() const { return _stage; }
    std::shared_ptr<scene::PlaybackState> const& GetPlaybackState() const { return _playbackState; }
    std::shared_ptr<functions::Clipboard> const& GetClipboard() const { return _clipboard; }

    // --- Frame ------------------------------------------------------------
    virtual void OnRenderResourcesReady(render::VulkanDevice& device);
    // Off-screen work before the frame begins (the viewport's Hydra render).
    virtual void RenderContent(render::VulkanDevice& device);
    // Records the three draw lists into the begun secondary command buffer.
    virtual void RecordRenderCommands(render::VulkanDevice& device);
    // Called after ResetCommands: components in passes Base, then
    // DrawContent, then Overlay and Popups; a notice when there are none.
    virtual void Draw();

    // --- Input (virtual handlers; the workspace calls the Dispatch* below) -
    virtual void OnCursorPos(double x, double y);
    virtual bool OnMouseButton(int button, int action, int mods);
    // True for a panel whose focus follows every press inside it: a left
    // press then reaches OnMouseButton before the components act on it
    // (unless a drop-down list is open), also when a component takes it.
    virtual bool SeesEveryPress() const;
    virtual void OnScroll(double yoffset); // scrolls the tree view under the cursor
    virtual void OnKey(int key, int action, int mods);
    virtual void OnChar(unsigned int codepoint);
    virtual void OnTick(double seconds);
    // Entries of the "ContextMenu" component at a point below the header.
    virtual bool BuildContextMenu(float x, float y, std::vector<ContextMenuItem>& items);
    virtual bool WantsTextInput() const;

    // --- Search (overridden by searchable panels) -------------------------
    virtual bool SupportsSearch() const;
    virtual void CollectSearchCandidates(std::vector<functions::SearchCandidate>& candidates);
    // A panel that keeps its candidates hands them out here so a keystroke
    // reads them in place instead of copying them; null collects instead.
    virtual std::vector<functions::SearchCandidate> const* KeptSearchCandidates();
    virtual bool MatchesSearch(functions::SearchCandidate const& candidate, std::string_view query) const;
    virtual void RevealSearchMatch(std::string const& id);

    // --- Components ---------------------------------------------------------
    virtual void OnComponentsBuilt();
    // The derived panel's own drawing, between the Base and Overlay passes.
    virtual void DrawContent();

    // --- Geometry -----------------------------------------------------------
    void SetBounds(int x, int y, int width, int height); // negative sizes become 0
    void SetBounds(VkRect2D const& bounds);
    int GetX() const { return _bounds.offset.x; }
    int GetY() const { return _bounds.offset.y; }
    unsigned int GetWidth() const { return _bounds.extent.width; }
    unsigned int GetHeight() const { return _bounds.extent.height; }
    VkRect2D const& GetBounds() const { return _bounds; }
    float GetContentScale() const; // unlimited; 1 without a renderer
    float GetContentWidth() const;
    float GetContentHeight() const;
    // Logical y below the header and the open search row.
    float GetContentTop() const;
    float ToLocalX(double x) const;
    float ToLocalY(double y) const;
    float GetCursorLocalX() const override { return _cursorLocalX; }
    float GetCursorLocalY() const override { return _cursorLocalY; }
    VkViewport GetViewport() const;
    VkRect2D GetScissor() const { return _bounds; }
    ComponentTree& GetComponents() { return _components; }
    ComponentTree const& GetComponents() const { return _components; }

    // --- Drawing (logical pixels; scaled by s when queued) ------------------
    // Draw(Bounds), DrawBorder and the font-0 DrawText come from DrawSurface.
    using DrawSurface::Draw;
    using DrawSurface::DrawText;
    void Draw(float x, float y, float width, float height, render::Color const& color) override;
    void Draw(render::RectCommand const& command); // queued unchanged
    void DrawText(std::string_view text, float x, float y, float size, render::Color const& color,
                  render::Font font) override;
    // Rasterised at the rounded-up pixel size; nothing without a renderer or
    // when the file cannot be loaded.
    void DrawImage(std::filesystem::path const& path, float x, float y, float width, float height,
                   render::Color const& tint) override;
    // The renderer's measure; 0 without a renderer.
    float MeasureTextWidth(std::string_view text, float size, render::Font font) const override;
    void ResetCommands(); // keeps the capacity
    std::vector<render::RectCommand> const& GetRectCommands() const { return _rectCommands; }
    std::vector<render::TextCommand> const& GetTextCommands() const { return _textCommands; }
    // For drawing code that appends already-scaled commands in bulk (the graph drawing).
    std::vector<render::RectCommand>& GetRectCommands() { return _rectCommands; }
    std::vector<render::TextCommand>& GetTextCommands() { return _textCommands; }
    std::vector<render::ImageCommand> const& GetImageCommands() const { return _imageCommands; }
    // The open drop-down lists of the last Draw, moved out of the lists above
    // into window pixels: the workspace records them after every panel, so
    // they lie over the neighbouring panels and over this panel's own text.
    render::DrawLists const& GetPopupCommands() const { return _popupCommands; }
    // Appends finished commands unchanged (a host that draws other panels' popups).
    void AppendCommands(render::DrawLists const& commands);
    bool HasOpenPopup() const;
    // The window rectangle (window pixels) open drop-down lists may use; the
    // workspace gives it every frame. Without one a list always opens below.
    void SetPopupArea(VkRect2D const& area) { _popupArea = area; }
    Bounds GetPopupArea() const override;

    // --- Edits, capture, replacement ------------------------------------------
    void NotifyStageEdited() { _stageEdited = true; }
    bool TakeStageEdited(); // the workspace, every frame
    void SetCursorCaptureCallback(std::function<void(bool)> callback);
    void NotifyCursorCaptureChanged(bool capture);
    // The panel chosen in the header's type dropdown, made once per request;
    // the workspace puts it in this panel's place.
    std::unique_ptr<Panel> TakeRequestedPanelReplacement();
    // The graph panels call it first in their OnMouseButton.
    bool HandleHeaderMouseButton(int button, int action, int mods);

    // --- Commands and dispatch ----------------------------------------------
    // Derived constructors bind their commands; a second bind replaces.
    void BindCommand(pxr::TfToken const& command, std::function<void(CommandArgs const&)> handler);
    // An unbound token does nothing.
    void RunCommand(pxr::TfToken const& command, CommandArgs const& args);
    // Whether running the command now would act: it is bound, and overrides
    // add what it needs (a selection to delete). Context-menu entries of
    // commands that cannot act are disabled.
    virtual bool CanRunCommand(pxr::TfToken const& command) const;
    // The layout store, whenever the panels change: the tree from the
    // composed slot prim and the options of the panel-type dropdown.
    void BuildComponents(usd::Prim const& prim, std::vector<PanelTypeOption> const& options);
    void LayoutComponents();
    // The laid-out rectangle of a visible component, else all zero.
    Bounds GetComponentBounds(std::string_view path) const;
    void DispatchCursorPos(double x, double y);
    bool DispatchMouseButton(int button, int action, int mods);
    void DispatchKey(int key, int action, int mods);
    void DispatchChar(unsigned int codepoint);

    // --- Search state ---------------------------------------------------------
    void OpenSearch();
    void CloseSearch() override;
    bool IsSearchOpen() const { return _search.IsOpen(); }
    void InvalidateSearchResults() { _search.Invalidate(); }
    void RefreshSearchResults();
    bool IsSearchMatch(std::string const& id) const { return _search.IsMatch(id); }
    bool IsActiveSearchMatch(std::string const& id) const { return _search.IsActive(id); }
    functions::PanelSearch const& GetSearch() const { return _search; }
    functions::SearchBar const& GetSearchBar() const { return _searchBar; }
    // The search row as the SearchField component hosts it.
    void LayoutSearchBar(float top, float width) override { _searchBar.Layout(top, width); }
    void SearchBarCursorPos(float x, float y) override { _searchBar.OnCursorPos(x, y); }
    bool SearchBarContains(float x, float y) const override { return _searchBar.Contains(x, y); }
    bool SearchBarHitClose(float x, float y) const override { return _searchBar.HitClose(x, y); }
    void DrawSearchBar() override { _searchBar.Draw(*this, _search); }

    std::string const& GetTitle() const { return _title; }

    // Written by the workspace at the start of every frame.
    bool focused = false;

protected:
    // For panels that build no components (BuildComponents sets the title
    // from the template otherwise).
    void SetTitle(std::string title) { _title = std::move(title); }

private:
    void _BindBaseCommands();
    void _SelectPanelType(CommandArgs const& args);
    float _Scale() const;
    void _DrawPasses();
    void _DrawPopupLayer();

    usd::Stage _stage;
    std::shared_ptr<scene::PlaybackState> _playbackState;
    std::shared_ptr<functions::Clipboard> _clipboard;
    std::string _title = "Panel";
    float _headerHeight = 28.0f;
    VkRect2D _bounds{};
    render::VulkanDevice* _device = nullptr; // not owned; set by EnsureRenderResources
    VkCommandBuffer _commandBuffer = VK_NULL_HANDLE;
    std::vector<render::RectCommand> _rectCommands;
    std::vector<render::TextCommand> _textCommands;
    std::vector<render::ImageCommand> _imageCommands;
    render::DrawLists _popupCommands;
    VkRect2D _popupArea{};
    ComponentTree _components;
    float _contentTop = 0.0f;
    std::unordered_map<pxr::TfToken, std::function<void(CommandArgs const&)>, pxr::TfToken::HashFunctor> _commands;
    functions::PanelSearch _search;
    functions::SearchNarrowing _searchNarrowing;
    functions::SearchBar _searchBar;
    std::vector<pxr::TfToken> _panelTypes;
    std::optional<pxr::TfToken> _requestedPanelType;
    std::function<void(bool)> _cursorCaptureCallback;
    bool _stageEdited = false;
    float _cursorLocalX = -1.0f;
    float _cursorLocalY = -1.0f;
};

} // namespace tavik::ui
