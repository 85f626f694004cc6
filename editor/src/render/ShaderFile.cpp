#include "render/ShaderFile.h"

#include <fstream>
#include <stdexcept>

namespace tavik::render {

std::vector<std::uint32_t> ReadSpirvFile(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        throw std::runtime_error("Failed to open shader file: " + path.string());
    }
    std::streamoff const size = file.tellg();
    // A module is a whole number of 32-bit words; anything else would make the
    // driver read past the buffer.
    if (size <= 0 || size % 4 != 0) {
        throw std::runtime_error("Failed to read shader file: " + path.string());
    }
    std::vector<std::uint32_t> words(static_cast<std::size_t>(size) / 4);
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(words.data()), size)) {
        throw std::runtime_error("Failed to read shader file: " + path.string());
    }
    return words;
}

} // namespace tavik::render
