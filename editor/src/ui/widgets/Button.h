#pragma once

#include "ui/widgets/BaseElement.h"

#include <filesystem>
#include <functional>
#include <string>

namespace tavik::ui {

// A push button: fires onClick on a left press while hovered.
class Button : public BaseElement {
public:
    Button();

    void Draw(DrawSurface& panel) const override;

    std::filesystem::path icon; // empty for none
    render::Color iconColor{0.95f, 0.97f, 0.98f, 1.0f};
    std::string label;
    std::function<void()> onClick;

protected:
    void _OnLeftPress() override;
};

} // namespace tavik::ui
