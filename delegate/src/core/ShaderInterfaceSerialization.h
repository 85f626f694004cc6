#pragma once
// The compact binary form ("VSIF", version 1) of a ShaderInterface. The
// material shader cache stores it after each entry point's SPIR-V words and
// reads it back when it loads a cache file; nothing else uses these bytes.
// Stateless; safe on any thread.
//
// Layout: little-endian u32 words, strings as a u32 byte count plus the bytes,
// nothing aligned: magic "VSIF", version 1, entry point, stage, parameter
// count, parameter records {name, set, binding, descriptorType, count, used},
// push-constant flag, and when non-zero the block {name, size, used, field
// count, fields {name, offset, size}}.

#include "ShaderInterface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vyncore {

std::vector<uint8_t> writeShaderInterface(const ShaderInterface& interface);

// Reads an interface from exactly `size` bytes. The bytes are disk input:
// every count is checked against the bytes that remain before anything is
// allocated for it. Throws std::runtime_error "Truncated shader interface",
// "Not a shader interface of this version" (magic or version) or "Trailing
// data after shader interface"; no partial interface escapes.
ShaderInterface readShaderInterface(const uint8_t* data, size_t size);

} // namespace vyncore
