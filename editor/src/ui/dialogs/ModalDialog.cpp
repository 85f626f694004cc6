/*
 * Keeps a dialog's geometry, scroll offset and last pointer position, and updates them from window
 * size and input. Open and SetBounds compute the frame from the hooks' sizes; drawing, hit tests
 * and scroll limits then derive from that stored frame. Button events carry no position, so
 * OnCursorPos must have been called first. A changed content height needs _Relayout, or the frame
 * keeps its old height.
 */
#include "ui/dialogs/ModalDialog.h"

#include "services/FileLocations.h"
#include "ui/dialogs/DialogStyle.h"

#include <algorithm>

namespace tavik::ui {
namespace {

constexpr float kMinDrawableWidth = 36.0f;
constexpr float kMinDrawableHeight = 32.0f;
constexpr float kScrollbarWidth = 4.0f;
constexpr float kScrollbarInset = 8.0f; // its right edge 4 inside the frame
constexpr float kMinThumb = 16.0f;

float Positive(float value) { return value > 0.0f ? value : 0.0f; }

} // namespace

void ModalDialog::Open(float windowWidth, float windowHeight)
{
    _open = true;
    _scroll = 0.0f;
    // May change what the size hooks return, so it precedes SetBounds, which reads them.
    _OnOpen();
    SetBounds(windowWidth, windowHeight);
}

void ModalDialog::Close()
{
    if (_open)
        _OnClose();
    _open = false;
}

void ModalDialog::SetBounds(float windowWidth, float windowHeight)
{
    _windowWidth = windowWidth;
    _windowHeight = windowHeight;
    float const total = kTitleHeight + _HeaderHeight() + _ContentHeight() + _BottomPadding();
    // A window 60 wide leaves 60 - 48 = 12; one below 48 gives zero, not a negative size.
    _width = Positive(std::min(windowWidth - 2.0f * kMargin, _PreferredWidth()));
    _height = Positive(std::min(windowHeight - 2.0f * kMargin, total));
    _x = Positive((windowWidth - _width) * 0.5f);
    _y = Positive((windowHeight - _height) * 0.5f);
    // Last, because _MaxScroll reads the frame just stored; a taller window can lower the limit
    // and pull the offset back.
    _scroll = std::min(_MaxScroll(), std::max(0.0f, _scroll));
}

void ModalDialog::Draw(DrawSurface& host) const
{
    using namespace dialog_style;
    if (!_open)
        return;
    host.Draw(0.0f, 0.0f, _windowWidth, _windowHeight, kBackdrop);
    if (_width < kMinDrawableWidth || _height < kMinDrawableHeight)
        return;
    host.Draw(_x, _y, _width, _height, kBackground);
    host.Draw(_x, _y, _width, kTitleHeight, kTitleBackground);
    host.DrawText(_Title(), _x + 12.0f, _y + 8.5f, 15.0f, kTextColor);
    Bounds const close = _CloseBounds();
    if (close.Contains(_cursorX, _cursorY))
        host.Draw(close, kHover);
    host.DrawText("X", close.x + 8.0f, close.y + 5.0f, 14.0f, kTextColor);
    float const header = _HeaderHeight();
    // Left out unless it fits whole below the title.
    if (header > 0.0f && _height >= kTitleHeight + header)
        _DrawHeader(host, Bounds{_x, _y + kTitleHeight, _width, header});
    _DrawBody(host);
    _DrawScrollbar(host);
    host.DrawBorder(_DialogBounds(), 2.0f, kBorderColor);
}

void ModalDialog::OnCursorPos(float x, float y)
{
    _cursorX = x;
    _cursorY = y;
}

bool ModalDialog::OnMouseButton(int button, int action)
{
    if (!_open)
        return false;
    // Other buttons and releases have no effect here but are still reported as consumed.
    if (button != 0 || action != 1)
        return true;
    if (_CloseBounds().Contains(_cursorX, _cursorY) || !_DialogBounds().Contains(_cursorX, _cursorY))
        Close();
    else
        _OnClick(_cursorX, _cursorY);
    return true;
}

bool ModalDialog::OnKey(int key, int action, int mods) { return _open && _OnKey(key, action, mods); }

void ModalDialog::OnChar(unsigned codepoint)
{
    if (_open)
        _OnChar(codepoint);
}

void ModalDialog::OnScroll(double delta)
{
    if (!_open)
        return;
    // A negative delta moves down the content: -2 from the top gives 80 if the limit allows it.
    _scroll = std::min(_MaxScroll(), std::max(0.0f, _scroll - static_cast<float>(delta) * kWheelStep));
}

void ModalDialog::_Relayout()
{
    if (_open)
        SetBounds(_windowWidth, _windowHeight);
}

Bounds ModalDialog::_BodyBounds() const
{
    float const top = _y + kTitleHeight + _HeaderHeight();
    float const height = std::max(0.0f, _y + _height - _BottomPadding() - top);
    return {_x, top, _width, height};
}

float ModalDialog::_ContentTop() const { return _BodyBounds().y - _scroll; }

// Draw sets no clip, so bodies use this test to leave out rows that would spill over the frame.
bool ModalDialog::_IsInBody(float top, float height) const
{
    Bounds const body = _BodyBounds();
    return top >= body.y && top + height <= body.y + body.height;
}

float ModalDialog::_MaxScroll() const
{
    if (!_IsScrollable())
        return 0.0f;
    return std::max(0.0f, _ContentHeight() - _BodyBounds().height);
}

Bounds ModalDialog::_CloseBounds() const { return {_x + _width - 28.0f, _y + 4.0f, 24.0f, 24.0f}; }

void ModalDialog::_DrawScrollbar(DrawSurface& host) const
{
    float const maxScroll = _MaxScroll();
    // Also keeps the division by maxScroll below away from zero.
    if (!_IsScrollable() || maxScroll <= 0.0f)
        return;
    Bounds const body = _BodyBounds();
    float const visible = body.height;
    // The thumb covers the visible share: 688 of 948 gives 688 * 688 / 948, about 499. Its lower
    // end meets the body's bottom when _scroll equals maxScroll.
    float const thumb = std::max(kMinThumb, visible * visible / (maxScroll + visible));
    float const top = body.y + (_scroll / maxScroll) * (visible - thumb);
    host.Draw(_x + _width - kScrollbarInset, top, kScrollbarWidth, thumb, dialog_style::kScrollbarColor);
}

std::filesystem::path IconPath(std::string_view name) { return app::AssetDirectory() / "icons" / name; }

} // namespace tavik::ui
