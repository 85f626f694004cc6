#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Byte-level rules the code editor and its Python colouring share.
namespace tavik::ui::functions {

// isalnum in the C locale, "_", and every byte of 0x80 or above.
inline bool IsWordByte(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

inline bool IsSpaceByte(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Bytes of the character at `position`: a well-formed UTF-8 sequence (not
// overlong, at most U+10FFFF, no surrogate), else 1. `position` < size.
std::size_t CharacterLength(std::string_view text, std::size_t position);

// Visual column after a character that starts at visual column `column`.
inline std::int32_t NextVisualColumn(char byte, std::int32_t column)
{
    return byte == '\t' ? (column / 4 + 1) * 4 : column + 1;
}

} // namespace tavik::ui::functions
