/*
 * Takes the place of a real drawing surface in tests: the overridden draw calls append their
 * arguments to a list and paint nothing, and a test then checks the entries. Rectangles, texts and
 * images go to separate lists, so order is kept within a kind but not between kinds.
 */
#pragma once

#include "ui/widgets/DrawSurface.h"

#include <string>
#include <vector>

namespace tavik::ui::test {

// A DrawSurface (or a surface-derived interface) that keeps what was drawn,
// in call order, and measures text as half the size per byte (monospace
// 0.6), so widths are exact numbers.
template <class Base>
class Recording : public Base {
public:
    struct Image {
        std::filesystem::path path;
        float x, y, width, height;
        render::Color tint;
    };

    void Draw(float x, float y, float width, float height, const render::Color& color) override
    {
        rects.push_back({x, y, width, height, color});
    }
    using Base::Draw;
    using Base::DrawText;
    void DrawText(std::string_view text, float x, float y, float size, const render::Color& color,
                  render::Font font) override
    {
        // The view is copied into a string, since its characters need not outlive the call.
        texts.push_back({std::string(text), x, y, size, color, font});
    }
    void DrawImage(const std::filesystem::path& path, float x, float y, float width, float height,
                   const render::Color& tint) override
    {
        images.push_back({path, x, y, width, height, tint});
    }
    float MeasureTextWidth(std::string_view text, float size, render::Font font) const override
    {
        // Four bytes at size 14 measure 28, or 33.6 in Mono; a multi-byte character counts once
        // per byte.
        return static_cast<float>(text.size()) * size * (font == render::Font::Mono ? 0.6f : 0.5f);
    }

    void Clear()
    {
        rects.clear();
        texts.clear();
        images.clear();
    }

    std::vector<render::RectCommand> rects;
    std::vector<render::TextCommand> texts;
    std::vector<Image> images;
};

using RecordingSurface = Recording<DrawSurface>;

// Exact comparison suits colours passed through unchanged, as palette constants are; computed ones
// could differ by rounding.
inline bool SameColor(const render::Color& a, const render::Color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

} // namespace tavik::ui::test
