#pragma once

#include <cstddef>
#include <string_view>

namespace tavik::render {

// Decodes the code point at byte position `position` of `text` and moves the
// position past it. Malformed input (a stray or truncated byte, an overlong
// form, a surrogate, a value above U+10FFFF) gives U+FFFD and moves one byte
// only, so decoding resumes at the next byte. Used by text measuring and
// text recording, which must agree byte for byte. `position` must be below
// text.size().
char32_t DecodeUtf8(std::string_view text, std::size_t& position);

// True for the second and later bytes of a UTF-8 sequence (10xxxxxx): a
// cut before one would split a character.
inline bool IsUtf8ContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace tavik::render
