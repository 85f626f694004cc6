#pragma once

#include <fstream>
#include <string>

namespace tavik::hydra::bench {

// One size field of /proc/self/status ("VmRSS", "RssAnon", "VmHWM", ...) in
// MiB; 0 when the field is missing. The benchmarks report memory with it.
inline double ProcessStatusMiB(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = key + ":";
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    return 0.0;
}

} // namespace tavik::hydra::bench
