#include "app/preferences/ElideFront.h"

#include "render/Utf8.h"

namespace tavik::ui {
namespace {

constexpr float kTextSize = 14.0f;

} // namespace

std::string ElideFront(const DrawSurface& surface, std::string_view text, float maxWidth)
{
    if (maxWidth <= 0.0f)
        return {};
    auto fits = [&](std::string_view candidate) {
        return surface.MeasureTextWidth(candidate, kTextSize, render::Font::Ui) <= maxWidth;
    };
    if (fits(text))
        return std::string(text);
    // Each start drops more of the head; the first candidate that fits keeps the longest tail.
    for (std::size_t start = 1; start < text.size(); ++start) {
        if (render::IsUtf8ContinuationByte(text[start]))
            continue;
        std::string candidate = "..." + std::string(text.substr(start));
        if (fits(candidate))
            return candidate;
    }
    return "...";
}

} // namespace tavik::ui
