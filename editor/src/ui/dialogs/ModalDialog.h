#pragma once

#include "ui/widgets/Bounds.h"
#include "ui/widgets/DrawSurface.h"

#include <filesystem>
#include <string_view>

namespace tavik::ui {

// Base of the window-centred modal dialogs (about, keyboard shortcuts,
// preferences): title bar with a close box, an optional fixed header strip,
// a body that may scroll, and a dimmed backdrop over the whole window. The
// workspace owns one of each, opens at most one at a time, gives it every
// event before the menus and panels, calls SetBounds on every resize and
// draws it last, on a host panel spanning the window. All coordinates are in
// that host's local space. Concrete dialogs supply the hooks below. Main
// thread only.
class ModalDialog {
public:
    static constexpr float kTitleHeight = 32.0f;
    static constexpr float kMargin = 24.0f;
    static constexpr float kWheelStep = 40.0f;

    virtual ~ModalDialog() = default;

    // Opens at the top of the content: _OnOpen runs before the layout.
    void Open(float windowWidth, float windowHeight);
    void Close(); // _OnClose when open
    bool IsOpen() const { return _open; }
    void SetBounds(float windowWidth, float windowHeight);

    void Draw(DrawSurface& host) const;
    void OnCursorPos(float x, float y);
    // Every button event is consumed while open; a left press on the close
    // box or outside the dialog closes it.
    bool OnMouseButton(int button, int action);
    // False when closed, else the dialog's own answer. Escape is the owner's.
    bool OnKey(int key, int action, int mods);
    void OnChar(unsigned codepoint);
    void OnScroll(double delta);

    Bounds GetBounds() const { return _DialogBounds(); }
    float GetScroll() const { return _scroll; }
    float GetMaxScroll() const { return _MaxScroll(); }
    Bounds GetBodyBounds() const { return _BodyBounds(); }

protected:
    virtual std::string_view _Title() const = 0;
    virtual float _PreferredWidth() const = 0;
    virtual float _ContentHeight() const = 0; // full height of the body content
    virtual void _DrawBody(DrawSurface& host) const = 0;
    virtual float _HeaderHeight() const { return 0.0f; }
    virtual void _DrawHeader(DrawSurface&, Bounds const&) const {}
    virtual float _BottomPadding() const { return 8.0f; }
    virtual bool _IsScrollable() const { return true; }
    virtual void _OnClick(float, float) {}
    virtual void _OnOpen() {}
    virtual void _OnClose() {}
    virtual bool _OnKey(int, int, int) { return false; }
    virtual void _OnChar(unsigned) {}

    // For a dialog whose content height changed while open.
    void _Relayout();
    Bounds _DialogBounds() const { return {_x, _y, _width, _height}; }
    Bounds _BodyBounds() const;
    float _ContentTop() const; // where the first content line is drawn
    bool _IsInBody(float top, float height) const; // the row lies wholly inside
    float _MaxScroll() const;
    Bounds _CloseBounds() const;
    void _DrawScrollbar(DrawSurface& host) const;
    // The pointer as last given to OnCursorPos (-1, -1 before any), for hover.
    float _PointerX() const { return _cursorX; }
    float _PointerY() const { return _cursorY; }

private:
    float _windowWidth = 0.0f;
    float _windowHeight = 0.0f;
    float _x = 0.0f;
    float _y = 0.0f;
    float _width = 0.0f;
    float _height = 0.0f;
    float _scroll = 0.0f;
    float _cursorX = -1.0f;
    float _cursorY = -1.0f;
    bool _open = false;
};

// The installed icon file `name` (AssetDirectory()/"icons"/name); the file
// is not checked.
std::filesystem::path IconPath(std::string_view name);

} // namespace tavik::ui
