/*
 * Shortens a label by measuring candidate strings, ellipsis included, until the longest one that
 * fits is known. The search counts bytes and may stop inside a character, so both modes then step
 * back to a character boundary.
 */
#include "render/TextElision.h"

#include "render/Utf8.h"

namespace tavik::render {

namespace {

constexpr std::string_view kEllipsis = "...";

// The largest byte count in [0, text size] for which `fits` holds, assuming
// it holds for 0 and is monotonic.
template <class Fits>
std::size_t LongestFitting(std::size_t size, Fits const& fits)
{
    std::size_t lo = 0;
    std::size_t hi = size;
    while (lo < hi) {
        // Rounding up guarantees progress: with lo 3 and hi 4 the candidate is 4, whereas 3 would
        // leave lo unchanged and loop forever.
        std::size_t const candidate = (lo + hi + 1) / 2;
        if (fits(candidate)) {
            lo = candidate;
        } else {
            hi = candidate - 1;
        }
    }
    return lo;
}

} // namespace

std::string ElideText(std::string_view text, float width, MeasureText const& measure, ElideMode mode)
{
    if (text.empty() || measure(text) <= width + 0.5f || mode == ElideMode::None) {
        return std::string(text);
    }
    if (mode == ElideMode::Hide || measure(kEllipsis) > width) {
        return {};
    }
    if (mode == ElideMode::Left) {
        std::size_t count = LongestFitting(text.size(), [&](std::size_t n) {
            return measure(std::string(kEllipsis) + std::string(text.substr(text.size() - n))) <= width;
        });
        // Dropping bytes from the front of the tail skips the rest of a split character.
        while (count > 0 && IsUtf8ContinuationByte(text[text.size() - count])) {
            --count;
        }
        return std::string(kEllipsis) + std::string(text.substr(text.size() - count));
    }
    std::size_t cut = LongestFitting(text.size(), [&](std::size_t n) {
        return measure(std::string(text.substr(0, n)) + std::string(kEllipsis)) <= width;
    });
    // At cut equal to the size there is no next byte to inspect, so the bound is tested before the
    // read.
    while (cut > 0 && cut < text.size() && IsUtf8ContinuationByte(text[cut])) {
        --cut;
    }
    return std::string(text.substr(0, cut)) + std::string(kEllipsis);
}

} // namespace tavik::render
