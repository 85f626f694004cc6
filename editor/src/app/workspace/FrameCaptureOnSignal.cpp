/*
 * Turns SIGUSR1 into PNG files by comparing two counters: the handler raises g_requests, and the
 * main thread raises _served as it answers. Install sets the folder and the starting count, Arm
 * asks the device for a frame when the counters differ, and Write stores it. Arm and Write do
 * nothing while the folder is empty.
 */
#include "app/workspace/FrameCaptureOnSignal.h"

#include "logging/Logger.h"
#include "render/VulkanDevice.h"
#include "render/capture/FrameCapture.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>

namespace tavik::app {
namespace {

std::atomic<unsigned> g_requests{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "the signal handler needs a lock-free counter");

extern "C" void OnCaptureSignal(int) { g_requests.fetch_add(1, std::memory_order_relaxed); }

} // namespace

void FrameCaptureOnSignal::Install()
{
    char const* folder = std::getenv("TAVIK_CAPTURE_DIR");
    if (!folder || !*folder)
        return;
    _folder = folder;
    _served = g_requests.load();
    struct sigaction action {};
    action.sa_handler = OnCaptureSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGUSR1, &action, nullptr) != 0) {
        logging::Logger::Log("Capture: cannot install the SIGUSR1 handler", logging::LogLevel::Warning);
        _folder.clear();
        return;
    }
    logging::Logger::Log("Capture: SIGUSR1 writes frames to " + _folder.string(), logging::LogLevel::Info);
}

void FrameCaptureOnSignal::Arm(render::VulkanDevice& device)
{
    // An armed request must reach Write before another is made.
    if (_folder.empty() || _armed || g_requests.load(std::memory_order_relaxed) == _served)
        return;
    if (!device.CanReadBackSwapchain()) {
        logging::Logger::Log("Capture: the swapchain cannot be read back", logging::LogLevel::Warning);
        // Drops all waiting requests, so the warning is not logged again on each frame.
        _served = g_requests.load();
        return;
    }
    device.RequestFrameCapture();
    _armed = true;
}

void FrameCaptureOnSignal::Write(render::VulkanDevice& device)
{
    if (!_armed)
        return;
    _armed = false;
    // Counted one at a time and before the write: two signals between frames give frame-1 and then
    // frame-2, and a failed write is not retried.
    ++_served;
    std::filesystem::path const path = _folder / ("frame-" + std::to_string(_served) + ".png");
    std::filesystem::path const partial = _folder / ("frame-" + std::to_string(_served) + ".png.part");
    try {
        render::FrameCapture const capture = render::TakeCapturedFrame(device);
        std::error_code error;
        // The comma runs the rename and then tests its error code, so either failure leads to the
        // cleanup.
        if (!render::WritePng(capture, partial) || (std::filesystem::rename(partial, path, error), error)) {
            std::filesystem::remove(partial, error);
            logging::Logger::Log("Capture: cannot write " + path.string(), logging::LogLevel::Warning);
            return;
        }
        logging::Logger::Log("Capture: wrote " + path.string(), logging::LogLevel::Info);
    } catch (std::exception const& failure) {
        logging::Logger::Log(std::string("Capture: ") + failure.what(), logging::LogLevel::Warning);
    }
}

} // namespace tavik::app
