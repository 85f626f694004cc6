#pragma once
// Elapsed wall time for the engine's statistics and slow-step reports.

#include <chrono>

namespace vynengine {

inline double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace vynengine
