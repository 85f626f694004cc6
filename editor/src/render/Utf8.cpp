/*
 * Turns UTF-8 bytes into code points, one per call, with the caller's position as the only state.
 * The lead byte fixes the length, the payload bits and the smallest legal value; the position
 * moves by the full length only after all checks pass.
 */
#include "render/Utf8.h"

namespace tavik::render {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
}

char32_t DecodeUtf8(std::string_view text, std::size_t& position)
{
    auto const lead = static_cast<unsigned char>(text[position]);
    if (lead < 0x80) {
        ++position;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++position;
        return kReplacement;
    }
    // Written as a subtraction because the position lies below the size, so it cannot wrap.
    if (text.size() - position < length) {
        ++position;
        return kReplacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        auto const next = static_cast<unsigned char>(text[position + i]);
        if ((next & 0xC0) != 0x80) {
            ++position;
            return kReplacement;
        }
        // E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // C0 80 yields 0, below the two-byte minimum 0x80, and is rejected as overlong.
    bool const invalid = value < minimum || (length >= 3 && (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)));
    if (invalid) {
        ++position;
        return kReplacement;
    }
    position += length;
    return value;
}

} // namespace tavik::render
