#pragma once
// The engine's shader sources, for the tests that build passes from them
// (the test program defines TAVIK_ENGINE_SHADER_SOURCE_DIR).

#include <string>

namespace vynengine {

inline const std::string kShaders = TAVIK_ENGINE_SHADER_SOURCE_DIR;

} // namespace vynengine
