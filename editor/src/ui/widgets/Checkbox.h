#pragma once

#include "ui/widgets/BaseElement.h"

#include <functional>
#include <string>

namespace tavik::ui {

// A check box with a label to its right; a hovered left press toggles it.
class Checkbox : public BaseElement {
public:
    Checkbox();

    void Draw(DrawSurface& panel) const override;
    Bounds GetBoxBounds() const;

    std::string label;
    bool checked = false;
    std::function<void(bool)> onToggle;

protected:
    void _OnLeftPress() override;
};

} // namespace tavik::ui
