/*
 * Finds the running program's path through the proc file system and reads whole files into memory.
 */
#include "FileUtilities.h"

#include <fstream>
#include <iostream>
#include <stdexcept>

namespace vyncore {

std::filesystem::path executablePath()
{
    try {
        return std::filesystem::read_symlink("/proc/self/exe");
    } catch (const std::filesystem::filesystem_error& error) {
        std::cerr << "Failed to get executable path: " << error.what() << std::endl;
        return {};
    }
}

std::vector<char> readFile(const std::filesystem::path& path, bool binary)
{
    const std::ios::openmode mode = binary ? (std::ios::in | std::ios::binary | std::ios::ate)
                                           : (std::ios::in | std::ios::ate);
    std::ifstream file(path, mode);
    if (!file.is_open()) {
        throw std::runtime_error("Failed to open file: " + path.string());
    }
    // The stream was opened at its end, so the position is the size. A failed tellg gives -1,
    // which is treated as an empty file.
    const std::streamsize size = file.tellg();
    std::vector<char> bytes(static_cast<size_t>(size > 0 ? size : 0));
    file.seekg(0);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Drops the zero-filled tail if fewer bytes arrived than the size promised.
    bytes.resize(static_cast<size_t>(file.gcount()));
    if (!binary) {
        bytes.push_back('\0');
    }
    return bytes;
}

} // namespace vyncore
