#pragma once
// Hashes and key texts shared by material generation and the shader cache:
// the shader id of a generated text, the toolchain key and cache file names.
// Pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace vynengine::material {

// 64-bit FNV-1a over the bytes of `text`; the empty text gives the offset basis.
uint64_t Fnv1a64(std::string_view text);

// Exactly 16 lowercase hexadecimal digits, zero-padded.
std::string FormatKey(uint64_t key);

} // namespace vynengine::material
