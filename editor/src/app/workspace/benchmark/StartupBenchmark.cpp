// editor_startup_benchmark: the editor's start-up to its first presented
// frame and to the first frame that shows the viewport's rendered stage (the
// presented frames are read back until the viewport's centre, where the
// start-up mesh sits, differs from its background beside it), the
// resident memory then, the process's CPU over ten idle seconds (and the
// frames the viewport's renderer drew meanwhile), and its CPU time per frame
// when idle and while a divider is dragged, on whatever Vulkan device the
// environment gives (the software device here) and a private Xvfb display
// (services/benchmarks/PrivateDisplay.h).
// Prints the figures and their ratio to the goals (start-up 3 s cold, that is
// without Mesa's shader cache, and 1.2 s warm; 400 MB; 3 ms per frame); not
// a test. Run it with a fresh HOME for a cold start.
//
//   editor_startup_benchmark [--frames N] [--pictures DIR]
// With --pictures, the first presented frame and the first rendered one are
// written there as PNG files.
#include "app/ProgramEntry.h"
#include "app/workspace/EditorApplication.h"
#include "app/workspace/ShaderWarmup.h"
#include "hydra/benchmarks/ProcessStatus.h"
#include "render/capture/FrameCapture.h"
#include "services/benchmarks/PrivateDisplay.h"
#include "ui/views/View.h"
#include "viewport/Viewport.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr double kColdStartupGoalSeconds = 3.0;
constexpr double kWarmStartupGoalSeconds = 1.2;
constexpr double kFrameGoalMilliseconds = 3.0;
constexpr double kMemoryGoalMegabytes = 400.0;
constexpr double kIdleSeconds = 10.0;

double Seconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Seconds since this process was started by the kernel (10 ms resolution).
double SecondsSinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    double const startTicks = std::stod(field);
    return Seconds(CLOCK_BOOTTIME) - startTicks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Resident memory of this process in megabytes (VmRSS).
double ResidentMegabytes() { return tavik::hydra::bench::ProcessStatusMiB("VmRSS"); }

tavik::ui::Viewport* FindViewport(tavik::app::Workspace& workspace)
{
    for (tavik::ui::Panel* panel : workspace.GetActivePanels())
        if (auto* viewport = dynamic_cast<tavik::ui::Viewport*>(panel))
            return viewport;
    return nullptr;
}

struct FrameCost {
    double wallMs = 0;
    double mainThreadCpuMs = 0;
    double processCpuMs = 0;
};

template <typename PerFrame>
FrameCost Measure(tavik::app::EditorApplication& app, int frames, PerFrame&& perFrame)
{
    double const wall = Seconds(CLOCK_MONOTONIC);
    double const thread = Seconds(CLOCK_THREAD_CPUTIME_ID);
    double const process = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (int i = 0; i < frames; ++i) {
        perFrame(i);
        app.Step();
    }
    double const n = frames;
    return {(Seconds(CLOCK_MONOTONIC) - wall) * 1e3 / n, (Seconds(CLOCK_THREAD_CPUTIME_ID) - thread) * 1e3 / n,
            (Seconds(CLOCK_PROCESS_CPUTIME_ID) - process) * 1e3 / n};
}

// The viewport shows the rendered mesh: its centre differs from the
// background at a tenth of its width in from either side, on the same row
// (the start-up mesh is framed in the middle; the backdrop varies by height).
bool ViewportShowsMesh(tavik::render::FrameCapture const& frame, VkRect2D const& viewport)
{
    auto const at = [&](std::uint32_t x) {
        return frame.At(std::min(x, frame.width - 1), std::min(viewport.offset.y + viewport.extent.height / 2,
                                                               frame.height - 1));
    };
    auto const differs = [](tavik::render::FrameCapture::Rgba a, tavik::render::FrameCapture::Rgba b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 24;
    };
    std::uint32_t const left = viewport.offset.x;
    std::uint32_t const width = viewport.extent.width;
    auto const centre = at(left + width / 2);
    return differs(centre, at(left + width / 10)) && differs(centre, at(left + width - width / 10));
}

// Steps with the presented frame read back; the last frame read.
tavik::render::FrameCapture StepAndReadBack(tavik::app::EditorApplication& app)
{
    tavik::render::VulkanDevice& device = app.GetWorkspace().GetDevice();
    device.RequestFrameCapture();
    app.Step();
    return tavik::render::TakeCapturedFrame(device);
}

void Print(char const* what, FrameCost const& cost)
{
    std::printf("%-24s wall %7.3f ms  main-thread CPU %7.3f ms (%.2f x goal)  process CPU %7.3f ms\n", what,
                cost.wallMs, cost.mainThreadCpuMs, cost.mainThreadCpuMs / kFrameGoalMilliseconds, cost.processCpuMs);
}

} // namespace

int main(int argc, char** argv)
{
    if (int const status = tavik::app::bench::RunOnPrivateDisplay(argv); status >= 0)
        return status;
    int frames = 300;
    std::filesystem::path pictures;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0)
            frames = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--pictures") == 0)
            pictures = argv[i + 1];
    }

    double const mainStart = Seconds(CLOCK_MONOTONIC);
    bool const warm = tavik::app::MesaShaderCacheFilled();
    double const startupGoal = warm ? kWarmStartupGoalSeconds : kColdStartupGoalSeconds;
    std::printf("start-up %s (goal %.1f s)\n", warm ? "warm: Mesa's shader cache is filled" : "cold: no Mesa shader cache",
                startupGoal);
    return tavik::app::RunGuarded([&] {
        tavik::app::EditorApplication app;
        tavik::render::FrameCapture frame = StepAndReadBack(app);
        double const sinceMain = Seconds(CLOCK_MONOTONIC) - mainStart;
        double const sinceExec = SecondsSinceProcessStart();
        std::printf("start-up to the first presented frame: %.3f s since exec (%.2f x goal), %.3f s since main\n",
                    sinceExec, sinceExec / startupGoal, sinceMain);
        if (!pictures.empty())
            tavik::render::WritePng(frame, pictures / "first-presented.png");

        tavik::ui::Viewport* viewport = FindViewport(app.GetWorkspace());
        int steps = 0;
        bool shown = false;
        while (viewport && !(shown = viewport->IsHydraOutputReady() && ViewportShowsMesh(frame, viewport->GetBounds())) &&
               steps < 10000) {
            frame = StepAndReadBack(app);
            ++steps;
        }
        double const rendered = SecondsSinceProcessStart();
        if (!pictures.empty())
            tavik::render::WritePng(frame, pictures / "first-rendered.png");
        if (shown)
            std::printf("start-up to the first frame with the rendered stage: %.3f s since exec (%.2f x goal), "
                        "%d frames after the first (each read back)\n",
                        rendered, rendered / startupGoal, steps);
        else
            std::printf("start-up: the viewport showed no rendered stage after %d frames\n", steps);
        double const resident = ResidentMegabytes();
        std::printf("resident memory after start-up: %.0f MB (%.2f x goal)\n", resident,
                    resident / kMemoryGoalMegabytes);
        std::fflush(stdout); // the start-up figures stand even when a profiler ends the run here

        Measure(app, 20, [](int) {}); // settle: glyphs and images made on first use
        // Until the renderer's image is final (materials, accumulation).
        for (int i = 0; viewport && i < 2000; ++i) {
            uint64_t const before = viewport->GetRenderedFrameCount();
            Measure(app, 5, [](int) {});
            if (viewport->GetRenderedFrameCount() == before)
                break;
        }
        uint64_t const framesBefore = viewport ? viewport->GetRenderedFrameCount() : 0;
        double const idleWall = Seconds(CLOCK_MONOTONIC);
        double const idleProcess = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        int idleIterations = 0;
        while (Seconds(CLOCK_MONOTONIC) - idleWall < kIdleSeconds) {
            app.Step();
            ++idleIterations;
        }
        double const idleCores =
            (Seconds(CLOCK_PROCESS_CPUTIME_ID) - idleProcess) / (Seconds(CLOCK_MONOTONIC) - idleWall);
        std::printf("idle for %.0f s: process CPU %.2f of one core, %d loop iterations, %llu engine frames rendered\n",
                    kIdleSeconds, idleCores, idleIterations,
                    static_cast<unsigned long long>(viewport ? viewport->GetRenderedFrameCount() - framesBefore : 0));
        Print("idle frame", Measure(app, frames, [](int) {}));

        // The root divider (the playback bar's top edge, a stacked split).
        tavik::app::Workspace& workspace = app.GetWorkspace();
        tavik::ui::View& root = workspace.GetRootView();
        VkRect2D const b = root.GetBounds();
        bool const sideBySide = root.GetSplitDirection() == tavik::ui::SplitDirection::SideBySide;
        double const x0 = b.offset.x + (sideBySide ? b.extent.width * root.GetSplitRatio() : b.extent.width * 0.5);
        double const y0 = b.offset.y + (sideBySide ? b.extent.height * 0.5 : b.extent.height * root.GetSplitRatio());
        workspace.OnCursorPos(x0, y0);
        workspace.OnMouseButton(0, 1, 0);
        FrameCost const drag = Measure(app, frames, [&](int i) {
            double const offset = 80.0 * std::sin(i * 0.05);
            workspace.OnCursorPos(sideBySide ? x0 + offset : x0, sideBySide ? y0 : y0 + offset);
        });
        workspace.OnMouseButton(0, 0, 0);
        Print("frame dragging a divider", drag);
        std::printf("divider ratio after the drag: %.3f\n", root.GetSplitRatio());
        // File > Exit, as a user would, then the normal shutdown.
        workspace.OnCursorPos(20, 10);
        workspace.OnMouseButton(0, 1, 0);
        workspace.OnCursorPos(20, 26 + 24 * 5 + 12);
        workspace.OnMouseButton(0, 1, 0);
        return app.Run();
    });
}
