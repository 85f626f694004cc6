#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Plain records the Python host hands to the scripting panel.
namespace tavik::scripting {

// State of the Python virtual environment that scripts use.
enum class VenvState : std::int32_t {
    Unavailable = 0, // Python did not start, or nothing activated yet
    Creating = 1,    // the default venv is being created or updated
    Active = 2,      // a venv is active in the interpreter
    Failed = 3,      // no venv could be activated or created
};

// One piece of captured script output; neighbouring chunks of a result
// always differ in isError.
struct OutputChunk {
    std::int32_t isError = 0; // 1: written to standard error
    std::string text;         // UTF-8
};

struct RunResult {
    bool ok = false; // ran to its end, or exited with code None or 0
    std::vector<OutputChunk> output;
    double seconds = 0.0; // wall-clock duration, GIL wait included
};

} // namespace tavik::scripting
