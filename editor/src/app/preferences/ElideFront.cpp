#include "app/preferences/ElideFront.h"

namespace tavik::ui {
namespace {

constexpr float kTextSize = 14.0f;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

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
        if (IsContinuationByte(text[start]))
            continue;
        std::string candidate = "..." + std::string(text.substr(start));
        if (fits(candidate))
            return candidate;
    }
    return "...";
}

} // namespace tavik::ui
