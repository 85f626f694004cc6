#pragma once

#include "render/DrawCommands.h"
#include "ui/widgets/Bounds.h"

#include <filesystem>
#include <string_view>

// What widgets and components draw on: the drawing calls of a panel, in
// panel-local logical pixels. `ui::Panel` implements it by queueing render
// commands scaled to window pixels; tests implement it by recording. Called
// on the main thread while a panel draws.
namespace tavik::ui {

class DrawSurface {
public:
    virtual ~DrawSurface() = default;

    // A filled rectangle.
    virtual void Draw(float x, float y, float width, float height, const render::Color& color) = 0;
    void Draw(const Bounds& bounds, const render::Color& color)
    {
        Draw(bounds.x, bounds.y, bounds.width, bounds.height, color);
    }
    // Four rectangles: top, bottom, left, right, each through Draw.
    void DrawBorder(const Bounds& bounds, float thickness, const render::Color& color);

    // Text placed exactly where it is told: no measuring, clipping or eliding.
    virtual void DrawText(std::string_view text, float x, float y, float size, const render::Color& color,
                          render::Font font) = 0;
    void DrawText(std::string_view text, float x, float y, float size, const render::Color& color)
    {
        DrawText(text, x, y, size, color, render::Font::Ui);
    }
    virtual void DrawImage(const std::filesystem::path& path, float x, float y, float width, float height,
                           const render::Color& tint) = 0;

    // Width of `text` in logical pixels at `size`; 0 when nothing can measure.
    virtual float MeasureTextWidth(std::string_view text, float size, render::Font font) const = 0;
};

inline void DrawSurface::DrawBorder(const Bounds& b, float t, const render::Color& color)
{
    Draw(b.x, b.y, b.width, t, color);
    Draw(b.x, b.y + b.height - t, b.width, t, color);
    Draw(b.x, b.y, t, b.height, color);
    Draw(b.x + b.width - t, b.y, t, b.height, color);
}

} // namespace tavik::ui
