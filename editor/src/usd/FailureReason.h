#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavik::usd {

// OpenUSD's reason in the message of a failed open (its errors joined by
// "; "), for a line that already names the file: without the closing
// "Failed to open layer @...@", which says nothing more, and each part
// clipped, since a parse error quotes the rest of the line and a file may
// be one line long. The whole message (clipped) when nothing else is left.
std::string FailureReason(std::string_view message);

// At most `limit` bytes of `text`, not cutting a UTF-8 sequence, with "..."
// when it was longer.
std::string ClippedMessage(std::string_view text, std::size_t limit);

} // namespace tavik::usd
