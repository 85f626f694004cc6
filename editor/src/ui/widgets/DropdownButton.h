#pragma once

#include "ui/widgets/Button.h"

#include <string>
#include <vector>

namespace tavik::ui {

// A button that opens a list of options directly below it, or directly
// above it when the area the list may use has no room below and more above.
// The popup lies outside the bounds, so the owner draws an open one last
// (over everything, on its own opaque fill) and offers it every click first.
class DropdownButton : public Button {
public:
    bool Contains(float x, float y) const override;
    void Draw(DrawSurface& panel) const override;
    void OnCursorPos(float x, float y) override;

    void Close();
    bool IsOpen() const { return _open; }
    int GetHoveredOption() const { return _hoveredOption; }
    Bounds GetPopupBounds() const { return _PopupBounds(); }
    // Where the list may lie, in the button's coordinates (the owner's
    // window); a rectangle without size sets no limit.
    void SetPopupArea(Bounds const& area) { _popupArea = area; }

    std::vector<std::string> options;
    // The row ids of the options when they are a model's rows, else empty.
    std::vector<std::string> optionIds;
    // The list's width; a list wider than the button ends at its right edge
    // (moved left no further than the popup area's left edge).
    float popupWidth = 0.0f;
    std::function<void(int)> onSelect;

protected:
    void _OnLeftPress() override;

private:
    int _OptionIndexAt(float x, float y) const;
    Bounds _PopupBounds() const;

    Bounds _popupArea;
    bool _open = false;
    int _hoveredOption = -1;
};

} // namespace tavik::ui
