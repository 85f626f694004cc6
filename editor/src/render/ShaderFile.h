#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tavik::render {

// Reads a SPIR-V file into 32-bit words, the storage vkCreateShaderModule
// requires. Throws std::runtime_error "Failed to open shader file: <path>" when
// the file cannot be opened and "Failed to read shader file: <path>" when it
// cannot be read, is empty, or its size is not a multiple of 4 (not SPIR-V).
std::vector<std::uint32_t> ReadSpirvFile(std::filesystem::path const& path);

} // namespace tavik::render
