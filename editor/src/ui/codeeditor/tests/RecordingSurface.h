/*
 * Stands in for a real drawing surface so that tests can look at what was drawn. Filled rectangles
 * and text runs land in two public lists in call order, so the order between a rectangle and a
 * text is not kept. Images leave no trace.
 */
#pragma once

#include "ui/widgets/DrawSurface.h"

#include <string>
#include <vector>

namespace tavik::ui::functions::test {

// Keeps what is drawn; measures every character as `charWidth` wide
// (0: a surface that cannot measure, like a panel without a renderer).
class RecordingSurface final : public DrawSurface {
public:
    struct Rect {
        float x, y, width, height;
        render::Color color;
    };
    struct Text {
        std::string text;
        float x, y;
        render::Color color;
        render::Font font;
    };

    explicit RecordingSurface(float charWidth) : _charWidth(charWidth) {}

    void Draw(float x, float y, float width, float height, const render::Color& color) override
    {
        rects.push_back(Rect{x, y, width, height, color});
    }
    using DrawSurface::Draw;
    using DrawSurface::DrawText;
    void DrawText(std::string_view text, float x, float y, float, const render::Color& color, render::Font font) override
    {
        // Copies the characters, since the view may point into a string that dies after the call.
        texts.push_back(Text{std::string(text), x, y, color, font});
    }
    void DrawImage(const std::filesystem::path&, float, float, float, float, const render::Color&) override {}
    float MeasureTextWidth(std::string_view text, float, render::Font) const override
    {
        // Counts bytes: at a width of 7, a two-byte UTF-8 character measures 14.
        return _charWidth * static_cast<float>(text.size());
    }
    void Clear()
    {
        rects.clear();
        texts.clear();
    }

    std::vector<Rect> rects;
    std::vector<Text> texts;

private:
    float _charWidth;
};

} // namespace tavik::ui::functions::test
