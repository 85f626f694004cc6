#pragma once

#include "ui/widgets/Button.h"

#include <string>
#include <vector>

namespace tavik::ui {

// A button that opens a list of options directly below it. The popup lies
// outside the bounds, so the owner draws an open one last and offers it
// every click first.
class DropdownButton : public Button {
public:
    bool Contains(float x, float y) const override;
    void Draw(DrawSurface& panel) const override;
    void OnCursorPos(float x, float y) override;

    void Close();
    bool IsOpen() const { return _open; }
    int GetHoveredOption() const { return _hoveredOption; }
    Bounds GetPopupBounds() const { return _PopupBounds(); }

    std::vector<std::string> options;
    std::function<void(int)> onSelect;

protected:
    void _OnLeftPress() override;

private:
    int _OptionIndexAt(float x, float y) const;
    Bounds _PopupBounds() const;

    bool _open = false;
    int _hoveredOption = -1;
};

} // namespace tavik::ui
