#pragma once
// Where the Vulkan tests find their Slang shaders: the "shaders" folder of
// the test sources (TAVIK_TEST_SOURCE_DIR, set by the test registration).

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vyncore::testing {

inline std::filesystem::path shaderPath(const char* fileName)
{
    const char* sourceDir = std::getenv("TAVIK_TEST_SOURCE_DIR");
    if (sourceDir == nullptr) {
        throw std::runtime_error("TAVIK_TEST_SOURCE_DIR is not set; run the test through ctest");
    }
    return std::filesystem::path(sourceDir) / "shaders" / fileName;
}

} // namespace vyncore::testing
