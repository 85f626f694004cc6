#pragma once

// A texture whose four corners differ, so that a flipped or mirrored
// mapping shows: 8 x 8 pixels in four solid quadrants, top-left red,
// top-right green, bottom-left blue, bottom-right yellow (rows top first,
// as the file stores them), and the corner a shaded pixel shows.

#include "render/capture/FrameCapture.h"
#include "hydra/tests/AovPictures.h"

#include <array>
#include <filesystem>
#include <string>

namespace tavik::hydra::test {

enum class CardCorner { TopLeft, TopRight, BottomLeft, BottomRight, None };

inline const char* CornerName(CardCorner corner)
{
    static const char* const names[] = {"top-left (red)", "top-right (green)", "bottom-left (blue)",
                                        "bottom-right (yellow)", "no corner"};
    return names[static_cast<int>(corner)];
}

inline bool WriteTestCard(const std::filesystem::path& path)
{
    static const std::array<std::array<uint8_t, 3>, 4> colours = {
        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}}};
    render::FrameCapture card;
    card.width = card.height = 8;
    card.pixels.resize(8 * 8 * 4);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const auto& c = colours[(y < 4 ? 0 : 2) + (x < 4 ? 0 : 1)];
            uint8_t* p = card.pixels.data() + (y * 8 + x) * 4;
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    }
    return render::WritePng(card, path);
}

// Which quadrant colour a lit pixel of the card shows, by its dominant
// channels (lighting scales them alike).
inline CardCorner CornerAt(const TavikHydraAovImage& colour, int x, int y)
{
    const float r = ColourChannel(colour, x, y, 0);
    const float g = ColourChannel(colour, x, y, 1);
    const float b = ColourChannel(colour, x, y, 2);
    if (r > 3 * b && g > 3 * b && r < 2 * g && g < 2 * r) {
        return CardCorner::BottomRight;
    }
    if (r > 3 * g && r > 3 * b) {
        return CardCorner::TopLeft;
    }
    if (g > 3 * r && g > 3 * b) {
        return CardCorner::TopRight;
    }
    if (b > 3 * r && b > 3 * g) {
        return CardCorner::BottomLeft;
    }
    return CardCorner::None;
}

} // namespace tavik::hydra::test
