#pragma once
// Turns Slang's reflection of one linked entry point into a ShaderInterface.
// Called by SlangSession::compileEntryPoint right after SPIR-V generation,
// with the program the SPIR-V came from. Stateless; runs on the caller's
// thread.

#include "ShaderInterface.h"

#include <slang.h>

namespace vyncore {

// Reflects entry point 0 of `program` for target 0 (SPIR-V). Accepts
// descriptors, one push-constant block and specialization constants (ignored);
// every other parameter is a problem. All per-parameter problems are gathered
// and thrown together as std::runtime_error "Cannot reflect entry point
// '<name>':" with one indented line each. Throws at once "Slang program has no
// entry point layout" and "Unsupported Slang stage <n>". Does not take
// ownership of `program`.
ShaderInterface reflectEntryPoint(slang::IComponentType& program);

} // namespace vyncore
