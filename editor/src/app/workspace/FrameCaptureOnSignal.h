#pragma once

#include <filesystem>

namespace tavik::render {
class VulkanDevice;
}

namespace tavik::app {

// Pictures of the running editor for the program tests and for bug reports:
// when the environment names a folder in TAVIK_CAPTURE_DIR, each SIGUSR1
// asks for the next presented frame, which is written there as
// "frame-<n>.png" (n counting from 1; written under a temporary name, then
// renamed, so a reader never sees half a file) and logged as
// "Capture: wrote <path>". Without the variable nothing is installed. The
// workspace calls Arm before EndFrame and Write after it, on the main thread;
// the signal handler only bumps an atomic counter.
class FrameCaptureOnSignal {
public:
    void Install();
    void Arm(render::VulkanDevice& device);
    void Write(render::VulkanDevice& device);

private:
    std::filesystem::path _folder; // empty: off
    unsigned _served = 0;           // requests answered so far
    bool _armed = false;
};

} // namespace tavik::app
