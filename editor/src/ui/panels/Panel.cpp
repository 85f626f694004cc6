/*
 * Base behaviour shared by the editor's panels: a component tree built from a prim, commands
 * looked up by name, input dispatch, search, and the lists of draw commands. Input enters through
 * the Dispatch functions, which lay the components out and offer the event to them or to the open
 * search before the virtual handlers. Draw fills the command lists, RecordRenderCommands hands
 * them to the device, and ResetCommands must empty them before the next Draw. Callers and
 * components work in logical units local to the panel, while the bounds and the stored commands
 * are in pixels.
 */
#include "ui/panels/Panel.h"

#include "render/VulkanDevice.h"
#include "ui/components/ComponentView.h"
#include "ui/panels/PanelRegistry.h"
#include "ui/panels/PrimValues.h"
#include "ui/schema/Tokens.h"
#include "ui/widgets/DropdownButton.h"

#include <algorithm>
#include <cmath>

namespace tavik::ui {

namespace {

// Used when there is no component tree, and so no layout to take colours from.
constexpr render::Color kMissingLayoutFill{0.11f, 0.12f, 0.15f, 1.0f};
constexpr render::Color kMissingLayoutText{0.90f, 0.55f, 0.50f, 1.0f};

// The extent is unsigned, so a negative size must become 0: -1 would otherwise wrap to 4294967295.
std::uint32_t ClampSize(int size) { return size < 0 ? 0u : std::uint32_t(size); }

} // namespace

// --- Construction -------------------------------------------------------------

Panel::Panel() { _BindBaseCommands(); }

// Goes through the integer SetBounds, so negative sizes are clamped. The constructor that takes a
// VkRect2D stores it unchanged.
Panel::Panel(int x, int y, int width, int height)
{
    SetBounds(x, y, width, height);
    _BindBaseCommands();
}

Panel::Panel(VkRect2D const& bounds) : _bounds(bounds) { _BindBaseCommands(); }

Panel::~Panel() = default;

// Called by every constructor, so these commands exist before a derived constructor binds its own.
// Binding one of the same names later replaces the handler.
void Panel::_BindBaseCommands()
{
    auto const* t = schema::Tokens();
    // The handlers capture this. They are kept in the panel's own _commands map and so end with
    // it.
    BindCommand(t->selectPanelType, [this](CommandArgs const& args) { _SelectPanelType(args); });
    BindCommand(t->openSearch, [this](CommandArgs const&) { OpenSearch(); });
}

// --- Identity and bindings -----------------------------------------------------

pxr::TfToken Panel::GetPanelType() const { return schema::Tokens()->EmptyPanel; }

// Answers the properties all panels have. A name it does not know gives an empty value, so an
// override can handle its own names and pass the rest on here.
pxr::VtValue Panel::GetProperty(pxr::TfToken const& property) const
{
    auto const* t = schema::Tokens();
    if (property == t->title)
        return pxr::VtValue(_title);
    if (property == t->searchOpen)
        return pxr::VtValue(IsSearchOpen());
    if (property == t->supportsSearch)
        return pxr::VtValue(SupportsSearch());
    return pxr::VtValue();
}

// The base panel has no rows to offer.
TreeItemModel const* Panel::GetModel(pxr::TfToken const&) const { return nullptr; }

// --- Render resources ------------------------------------------------------------

void Panel::ReleaseRenderResources(render::VulkanDevice& device)
{
    // The handle is cleared afterwards, so a second call frees nothing, and a later
    // EnsureRenderResources allocates a new buffer and runs the ready hook again.
    if (_commandBuffer != VK_NULL_HANDLE)
        device.FreeSecondaryCommandBuffer(_commandBuffer);
    _commandBuffer = VK_NULL_HANDLE;
    // Without a device the panel still works: the scale falls back to 1, text measures 0 wide and
    // images are not drawn.
    _device = nullptr;
}

void Panel::EnsureRenderResources(render::VulkanDevice& device)
{
    // Stored on every call, also when the buffer already exists.
    _device = &device;
    if (_commandBuffer != VK_NULL_HANDLE)
        return;
    _commandBuffer = device.AllocateSecondaryCommandBuffer();
    // Runs once per allocated buffer, not once per frame, because of the early return above.
    OnRenderResourcesReady(device);
}

void Panel::OnRenderResourcesReady(render::VulkanDevice&) {}
void Panel::RenderContent(render::VulkanDevice&) {}

void Panel::RecordRenderCommands(render::VulkanDevice& device)
{
    // Popup commands are not passed on here. They sit in _popupCommands, in window coordinates,
    // apart from the lists clipped to this panel.
    device.RecordPanelCommands(_commandBuffer, _rectCommands, _textCommands, _imageCommands, GetViewport(),
                               GetScissor());
}

// --- Shared editor state -----------------------------------------------------------

void Panel::SetStage(usd::Stage stage)
{
    // No comparison with the stage held so far: setting the same stage again still makes the
    // search results stale.
    _stage = std::move(stage);
    InvalidateSearchResults();
}

// Only marks the results as stale. Searching again waits for the next Draw or the next change of
// the query.
void Panel::OnStageContentsChanged() { InvalidateSearchResults(); }

void Panel::SetPlaybackState(std::shared_ptr<scene::PlaybackState> playbackState)
{
    _playbackState = std::move(playbackState);
}

void Panel::SetClipboard(std::shared_ptr<functions::Clipboard> clipboard) { _clipboard = std::move(clipboard); }

// Reads and clears in one step, so an edit is reported to one caller once.
bool Panel::TakeStageEdited() { return std::exchange(_stageEdited, false); }

void Panel::SetCursorCaptureCallback(std::function<void(bool)> callback)
{
    _cursorCaptureCallback = std::move(callback);
}

void Panel::NotifyCursorCaptureChanged(bool capture)
{
    // The callback is optional, and calling an empty std::function would throw.
    if (_cursorCaptureCallback)
        _cursorCaptureCallback(capture);
}

// --- Frame -------------------------------------------------------------------------

void Panel::Draw()
{
    if (_components.IsEmpty()) {
        // Draw multiplies by the scale, so the pixel size is divided by it first to fill the panel
        // exactly.
        float const s = _Scale();
        Draw(0.0f, 0.0f, float(GetWidth()) / s, float(GetHeight()) / s, kMissingLayoutFill);
        DrawText("Panel layout missing (panels.usda or usd/tavikUI)", 8.0f, 8.0f, 13.0f, kMissingLayoutText);
        return;
    }
    // Comes before everything else in the frame, since both the search reveal and the drawing
    // below work with the current layout.
    LayoutComponents();
    // Content changes since the last frame are caught up here, before drawing, so the frame shows
    // the new matches.
    if (_search.NeedsRefresh())
        RefreshSearchResults();
    // The commands are kept in call order: components first, then the panel's own content, then
    // overlays on top of both. Popups come last and are moved out to their own lists.
    auto& roots = _components.Roots();
    ComponentView::Draw(*this, roots, _components.DrawOrder(), ComponentView::Pass::Base, nullptr);
    DrawContent();
    ComponentView::Draw(*this, roots, _components.DrawOrder(), ComponentView::Pass::Overlay, nullptr);
    _DrawPopupLayer();
}

// Draws the popups like other components and then moves what they added into _popupCommands. The
// counts taken first mark where the popup commands begin.
void Panel::_DrawPopupLayer()
{
    std::size_t const rects = _rectCommands.size();
    std::size_t const texts = _textCommands.size();
    std::size_t const images = _imageCommands.size();
    ComponentView::Draw(*this, _components.Roots(), _components.DrawOrder(), ComponentView::Pass::Popups, nullptr);
    // The commands are already in pixels, so the panel's offset is added without scaling: with an
    // offset of 300, a rectangle at x = 10 moves to 310.
    float const dx = float(_bounds.offset.x);
    float const dy = float(_bounds.offset.y);
    auto const move = [&](auto& from, std::size_t first, auto& to) {
        for (auto it = from.begin() + std::ptrdiff_t(first); it != from.end(); ++it) {
            it->x += dx;
            it->y += dy;
            to.push_back(std::move(*it));
        }
        // Cuts off the moved-out tail, so the popups are not also drawn with the panel. The
        // commands before it stay untouched.
        from.resize(first);
    };
    move(_rectCommands, rects, _popupCommands.rects);
    move(_textCommands, texts, _popupCommands.texts);
    move(_imageCommands, images, _popupCommands.images);
}

void Panel::OnComponentsBuilt() {}
void Panel::DrawContent() {}
void Panel::OnTick(double) {}

// --- Virtual input handlers -------------------------------------------------------------

void Panel::OnCursorPos(double x, double y)
{
    _cursorLocalX = ToLocalX(x);
    _cursorLocalY = ToLocalY(y);
}

bool Panel::OnMouseButton(int, int, int) { return false; }
bool Panel::SeesEveryPress() const { return false; }

void Panel::OnScroll(double yoffset)
{
    // Bounds may have changed since the last frame, and the scroll must reach the component that
    // is under the cursor now.
    LayoutComponents();
    ComponentView::Scroll(*this, _components.Roots(), _cursorLocalX, _cursorLocalY, yoffset);
}

void Panel::OnKey(int, int, int) {}
void Panel::OnChar(unsigned int) {}
// An open search takes characters, whichever panel it belongs to.
bool Panel::WantsTextInput() const { return IsSearchOpen(); }
bool Panel::HandleHeaderMouseButton(int, int, int) { return false; }

// --- Geometry ---------------------------------------------------------------------------

void Panel::SetBounds(int x, int y, int width, int height)
{
    // Position and size are in window pixels. Nothing is laid out here; that happens with the next
    // Draw or input event.
    _bounds = VkRect2D{{x, y}, {ClampSize(width), ClampSize(height)}};
}

void Panel::SetBounds(VkRect2D const& bounds) { _bounds = bounds; }

float Panel::GetContentScale() const { return _device ? _device->GetContentScale() : 1.0f; }

// Never below 1, so a reported scale of 0.5 counts as 1 and the divisions by it cannot meet a
// zero.
float Panel::_Scale() const { return std::max(1.0f, GetContentScale()); }

// Logical width: 900 pixels at a scale of 1.5 are 600 units.
float Panel::GetContentWidth() const { return float(GetWidth()) / _Scale(); }
float Panel::GetContentHeight() const { return float(GetHeight()) / _Scale(); }

float Panel::GetContentTop() const
{
    // Without components there is no laid-out header or search row, so the top is computed from
    // the stored header height. Otherwise the value is the one from the last LayoutComponents.
    if (_components.IsEmpty())
        return _headerHeight + (IsSearchOpen() ? functions::SearchBar::kHeight : 0.0f);
    return _contentTop;
}

// From window pixels to logical panel units: with an offset of 300 and a scale of 2, x = 500
// becomes 100.
float Panel::ToLocalX(double x) const { return (float(x) - float(_bounds.offset.x)) / _Scale(); }
float Panel::ToLocalY(double y) const { return (float(y) - float(_bounds.offset.y)) / _Scale(); }

VkViewport Panel::GetViewport() const
{
    return VkViewport{float(_bounds.offset.x), float(_bounds.offset.y), float(_bounds.extent.width),
                      float(_bounds.extent.height), 0.0f, 1.0f};
}

// --- Drawing ------------------------------------------------------------------------------

void Panel::Draw(float x, float y, float width, float height, render::Color const& color)
{
    // Scales logical units to pixels, so callers must not scale beforehand.
    float const s = _Scale();
    render::RectCommand command;
    command.x = x * s;
    command.y = y * s;
    command.width = width * s;
    command.height = height * s;
    command.color = color;
    command.param0 = 1.0f;
    command.param1 = 0.0f;
    _rectCommands.push_back(command);
}

// Stored as given: a caller of this overload supplies pixels and does its own scaling.
void Panel::Draw(render::RectCommand const& command) { _rectCommands.push_back(command); }

void Panel::DrawText(std::string_view text, float x, float y, float size, render::Color const& color,
                     render::Font font)
{
    float const s = _Scale();
    // The text is copied, since the view may have expired by the time the commands are recorded.
    _textCommands.push_back(render::TextCommand{std::string(text), x * s, y * s, size * s, color, font});
}

void Panel::DrawImage(std::filesystem::path const& path, float x, float y, float width, float height,
                      render::Color const& tint)
{
    // Also the case before the first EnsureRenderResources: the image is left out of this frame
    // and can appear in a later one.
    if (!_device || width <= 0.0f || height <= 0.0f)
        return;
    float const s = _Scale();
    float const w = width * s;
    float const h = height * s;
    // Rounded up to whole pixels, so 10.2 asks for 11, while the command below keeps the exact
    // size.
    std::uint32_t const handle =
        _device->AcquireImage(path, std::uint32_t(std::ceil(w)), std::uint32_t(std::ceil(h)));
    // Handle 0 means that there is no image to draw, so no command is added.
    if (handle == 0)
        return;
    _imageCommands.push_back(render::ImageCommand{handle, x * s, y * s, w, h, tint});
}

float Panel::MeasureTextWidth(std::string_view text, float size, render::Font font) const
{
    // Takes the unscaled size, unlike the command from DrawText. Without a device the result is 0,
    // so a layout that depends on text width differs from the one on screen.
    return _device ? _device->MeasureTextWidth(text, size, font) : 0.0f;
}

// Draw only appends, so without this call each frame would be stacked on the one before. The popup
// lists are emptied as well.
void Panel::ResetCommands()
{
    _rectCommands.clear();
    _textCommands.clear();
    _imageCommands.clear();
    _popupCommands.Clear();
}

void Panel::AppendCommands(render::DrawLists const& commands)
{
    // Added behind what is already there, neither scaled nor shifted, so the lists must hold
    // pixels in this panel's coordinates.
    _rectCommands.insert(_rectCommands.end(), commands.rects.begin(), commands.rects.end());
    _textCommands.insert(_textCommands.end(), commands.texts.begin(), commands.texts.end());
    _imageCommands.insert(_imageCommands.end(), commands.images.begin(), commands.images.end());
}

bool Panel::HasOpenPopup() const { return ComponentView::HasOpenDropdown(_components.Roots()); }

Bounds Panel::GetPopupArea() const
{
    // An area without width or height counts as not set and gives empty bounds.
    if (_popupArea.extent.width == 0 || _popupArea.extent.height == 0)
        return {};
    float const s = _Scale();
    // The position loses the panel's offset and is scaled, while the size is only scaled. Popups
    // may reach past the panel, so the result can lie outside its content.
    return {ToLocalX(_popupArea.offset.x), ToLocalY(_popupArea.offset.y), float(_popupArea.extent.width) / s,
            float(_popupArea.extent.height) / s};
}

// --- Replacement ------------------------------------------------------------------------------

std::unique_ptr<Panel> Panel::TakeRequestedPanelReplacement()
{
    // Turns a choice made in the panel-type dropdown into a new panel, or returns null when there
    // is nothing to replace.
    if (!_requestedPanelType)
        return nullptr;
    pxr::TfToken const type = *_requestedPanelType;
    // Cleared before the panel is made, so a type that the registry cannot create is not tried
    // again on each call.
    _requestedPanelType.reset();
    if (type == GetPanelType())
        return nullptr;
    std::unique_ptr<Panel> panel = CreatePanel(type);
    if (!panel)
        return nullptr;
    // The new panel takes over the shared editor state. Bounds, components and the cursor capture
    // callback are not carried over here, so the caller has to supply them.
    panel->SetStage(_stage);
    panel->SetPlaybackState(_playbackState);
    panel->SetClipboard(_clipboard);
    return panel;
}

// --- Commands -----------------------------------------------------------------------------------

void Panel::BindCommand(pxr::TfToken const& command, std::function<void(CommandArgs const&)> handler)
{
    // One handler per name: binding again replaces the earlier one.
    _commands[command] = std::move(handler);
}

void Panel::RunCommand(pxr::TfToken const& command, CommandArgs const& args)
{
    auto const it = _commands.find(command);
    // A command without a handler is ignored, so a layout may name commands that this panel does
    // not have.
    if (it != _commands.end() && it->second)
        it->second(args);
}

bool Panel::CanRunCommand(pxr::TfToken const& command) const
{
    auto const it = _commands.find(command);
    // Tells whether RunCommand would reach a handler. BuildContextMenu uses it to disable entries
    // that would do nothing.
    return it != _commands.end() && it->second;
}

void Panel::_SelectPanelType(CommandArgs const& args)
{
    int const i = args.optionIndex;
    // The index comes from the dropdown, where -1 means no choice. _panelTypes has the same order
    // as the labels, so the index fits both.
    if (i < 0 || std::size_t(i) >= _panelTypes.size())
        return;
    if (_panelTypes[std::size_t(i)] == GetPanelType())
        return;
    // Only noted here. This handler runs from a component of this very panel, and replacing the
    // panel now would destroy it in the middle of its own call.
    _requestedPanelType = _panelTypes[std::size_t(i)];
}

// Can be called again with another prim: the title, the type list and the component tree are all
// replaced.
void Panel::BuildComponents(usd::Prim const& prim, std::vector<PanelTypeOption> const& options)
{
    auto const* t = schema::Tokens();
    // A prim without a display name, or with an empty one, falls back to the type's name.
    _title = ReadDefaultValue<std::string>(prim, t->displayName).value_or(std::string());
    if (_title.empty())
        _title = GetPanelType().GetString();

    // Types and labels are filled in step, so that option i of the dropdown stands for
    // _panelTypes[i].
    _panelTypes.clear();
    std::vector<std::string> labels;
    for (PanelTypeOption const& option : options) {
        _panelTypes.push_back(option.type);
        labels.push_back(option.displayName);
    }

    // The dispatch outlives no panel: the tree that holds it is this panel's member.
    _components = ComponentTree::Build(prim, [this](pxr::TfToken const& command, CommandArgs const& args) {
        // The handler is looked up when the command runs, so commands bound after the components
        // were built still work.
        RunCommand(command, args);
    });
    _components.ForEach([&](ComponentNode& node) {
        if (node.optionsSource != t->panelTypes)
            return;
        // The node may carry another kind of widget, or none. The cast then gives null and the
        // node is left alone.
        if (auto* dropdown = dynamic_cast<DropdownButton*>(node.widget.get()))
            dropdown->options = labels;
    });
    // Done before the hook, so an override of OnComponentsBuilt can already read component bounds.
    LayoutComponents();
    OnComponentsBuilt();
}

void Panel::LayoutComponents()
{
    if (_components.IsEmpty())
        return;
    // The roots share the whole panel, in logical units. The binding context names this panel as
    // the source of property values and no row.
    ComponentView::Layout(*this, _components.Roots(), Bounds{0.0f, 0.0f, GetContentWidth(), GetContentHeight()},
                          BindingContext{this, nullptr, 0});
    // Starts from 0 each time, so content moves to the top when neither header nor search row is
    // visible. _headerHeight keeps its last value in that case.
    _contentTop = 0.0f;
    if (ComponentNode const* header = _components.Find("Root/Header"); header && header->effectiveVisible) {
        _headerHeight = header->bounds.height;
        _contentTop = header->bounds.y + header->bounds.height;
    }
    // The larger value wins: a header ending at 32 and a search row from 32 to 60 give 60, while a
    // search row that ends within the header changes nothing.
    if (ComponentNode const* search = _components.Find("Root/Search"); search && search->effectiveVisible)
        _contentTop = std::max(_contentTop, search->bounds.y + search->bounds.height);
}

Bounds Panel::GetComponentBounds(std::string_view path) const
{
    ComponentNode const* node = _components.Find(path);
    // An unknown path and a hidden component both give empty bounds, so callers cannot tell the
    // two apart.
    return (node && node->effectiveVisible) ? node->bounds : Bounds{};
}

// --- Dispatch ---------------------------------------------------------------------------------------

void Panel::DispatchCursorPos(double x, double y)
{
    // Stored before anything reacts, because mouse buttons and scrolling carry no position and use
    // this one.
    _cursorLocalX = ToLocalX(x);
    _cursorLocalY = ToLocalY(y);
    LayoutComponents();
    ComponentView::CursorPos(*this, _components.Roots(), _cursorLocalX, _cursorLocalY);
    // The handler gets the original window position, not the local one.
    OnCursorPos(x, y);
}

bool Panel::DispatchMouseButton(int button, int action, int mods)
{
    LayoutComponents();
    // A panel that wants every press sees it before the components do, but not while a dropdown is
    // open, whose clicks belong to it. Action 1 is a press; releases take the usual way.
    bool const first = action == 1 && SeesEveryPress() && !ComponentView::HasOpenDropdown(_components.Roots());
    bool const used = first && OnMouseButton(button, action, mods);
    if (ComponentView::MouseButton(*this, _components.Roots(), _components.DrawOrder(), button, action, mods,
                                   _cursorLocalX, _cursorLocalY))
        return true;
    // The handler must not see the same press twice, so when it went first its earlier answer is
    // returned.
    return first ? used : OnMouseButton(button, action, mods);
}

void Panel::DispatchKey(int key, int action, int mods)
{
    // An open search takes all keys; OnKey gets them only while it is closed.
    if (!_search.IsOpen()) {
        OnKey(key, action, mods);
        return;
    }
    switch (_search.HandleKey(key, action, mods)) {
    case functions::SearchKeyResult::QueryChanged:
        RefreshSearchResults();
        break;
    case functions::SearchKeyResult::ActiveChanged:
        // The matches are unchanged and just the active one moved, so revealing it is enough.
        // There is none when nothing matches.
        if (std::string const* active = _search.ActiveId())
            RevealSearchMatch(*active);
        break;
    case functions::SearchKeyResult::Closed:
        // Drops the collected candidates, so the next search starts from the content as it is
        // then.
        _searchNarrowing.Reset();
        // The search row is gone: the content moves up at once.
        LayoutComponents();
        break;
    default:
        break;
    }
}

void Panel::DispatchChar(unsigned int codepoint)
{
    if (!_search.IsOpen()) {
        OnChar(codepoint);
        return;
    }
    // A character that does not change the query causes no new search.
    if (_search.AppendCodepoint(codepoint))
        RefreshSearchResults();
}

bool Panel::BuildContextMenu(float, float y, std::vector<ContextMenuItem>& items)
{
    // The header and the search row have no context menu. The value is the one from the last
    // layout, since the layout below runs after this check.
    if (y < GetContentTop())
        return false;
    LayoutComponents();
    auto const* t = schema::Tokens();
    ComponentNode const* menu = _components.Find("ContextMenu");
    // The menu is part of the component tree, so its visibility and its enabled state follow the
    // layout like those of other components.
    if (menu && menu->effectiveVisible && menu->enabled) {
        for (ComponentNode const& child : menu->children) {
            if (child.type != t->MenuItem || !child.effectiveVisible)
                continue;
            ContextMenuItem item;
            item.label = child.text;
            // Captures a copy of the command and not the node, since the entry may be chosen after
            // the tree has been rebuilt.
            item.action = [command = child.command] {
                if (command)
                    command(CommandArgs{});
            };
            // An entry that names a command nobody bound is still shown, but disabled.
            item.enabled = child.enabled && bool(child.command) && CanRunCommand(child.commandName);
            items.push_back(std::move(item));
        }
    }
    // items is not cleared here, so entries that the caller had put in count as well.
    return !items.empty();
}

// --- Search ----------------------------------------------------------------------------------------------

bool Panel::SupportsSearch() const { return true; }
void Panel::CollectSearchCandidates(std::vector<functions::SearchCandidate>&) {}
// Null means that this panel keeps no list of its own; RefreshSearchResults passes the collecting
// function along with it.
std::vector<functions::SearchCandidate> const* Panel::KeptSearchCandidates() { return nullptr; }

bool Panel::MatchesSearch(functions::SearchCandidate const& candidate, std::string_view query) const
{
    // Compares the candidate's text. An override can match on more than that.
    return functions::MatchesQuery(candidate.text, query);
}

void Panel::RevealSearchMatch(std::string const&) {}

void Panel::OpenSearch()
{
    // Makes the openSearch command harmless for panels that turn search off.
    if (!SupportsSearch())
        return;
    _search.Open();
    _searchNarrowing.Reset();
    // The search row has just become visible and pushes the content down. Laying out now lets
    // GetContentTop answer correctly before the next frame.
    LayoutComponents();
}

void Panel::CloseSearch()
{
    _search.Close();
    _searchNarrowing.Reset();
    // The row is gone, so the content moves back up at once.
    LayoutComponents();
}

void Panel::RefreshSearchResults()
{
    if (!_search.IsOpen())
        return;
    // A refresh the search asked for follows a change of the content: the
    // candidates and the last matches are stale.
    if (_search.NeedsRefresh())
        _searchNarrowing.Reset();
    // Stays empty for an empty query, so SetMatches below then clears the matches.
    std::vector<std::string> ids;
    if (!_search.Query().empty()) {
        // Lets a longer query work on what was gathered for the shorter one, instead of walking
        // the content at each typed character.
        std::vector<functions::SearchCandidate> const& candidates = _searchNarrowing.Candidates(
            KeptSearchCandidates(),
            [this](std::vector<functions::SearchCandidate>& collected) { CollectSearchCandidates(collected); });
        std::vector<uint32_t> const& matches = _searchNarrowing.Match(
            candidates, _search.Query(),
            [this](functions::SearchCandidate const& candidate, std::string_view query) {
                return MatchesSearch(candidate, query);
            });
        ids.reserve(matches.size());
        // The matches are indices into candidates, so the ids are copied out in candidate order,
        // which decides what the next match is.
        for (uint32_t index : matches)
            ids.push_back(candidates[index].id);
    }
    // Reveals only when SetMatches asks for it, so a refresh does not by itself pull the view back
    // to the active match.
    if (_search.SetMatches(std::move(ids)))
        if (std::string const* active = _search.ActiveId())
            RevealSearchMatch(*active);
}

} // namespace tavik::ui
