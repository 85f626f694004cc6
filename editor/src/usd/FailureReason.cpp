/*
 * Shortens OpenUSD's error text for display by splitting it at "; ", dropping redundant parts and
 * clipping the rest.
 */
#include "usd/FailureReason.h"

namespace tavik::usd {

namespace {

constexpr std::string_view kLayerFailure = "Failed to open layer";
constexpr std::size_t kPartLimit = 300;

} // namespace

std::string ClippedMessage(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) {
        return std::string(text);
    }
    std::size_t end = limit;
    // Steps back over UTF-8 continuation bytes: for "aé" (3 bytes) and limit 2, text[2] is one, so
    // `end` becomes 1 and the result is "a...".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(text.substr(0, end)) + "...";
}

std::string FailureReason(std::string_view message)
{
    std::string reason;
    std::string first;
    while (!message.empty()) {
        const std::size_t end = message.find("; ");
        std::string_view part = message.substr(0, end);
        while (!part.empty() && (part.back() == '\n' || part.back() == ' ')) {
            part.remove_suffix(1);
        }
        // Kept as the fallback for when the filter below drops every part.
        if (first.empty()) {
            first = ClippedMessage(part, kPartLimit);
        }
        if (!part.empty() && part.substr(0, kLayerFailure.size()) != kLayerFailure) {
            reason += (reason.empty() ? "" : "; ") + ClippedMessage(part, kPartLimit);
        }
        // Skips the two separator bytes; without a separator the emptied view ends the loop.
        message = end == std::string_view::npos ? std::string_view() : message.substr(end + 2);
    }
    return reason.empty() ? first : reason;
}

} // namespace tavik::usd
