// Orbiting frame rate of the viewport panel at 1280 x 720 on the device the
// UI renderer finds (the software one here): a generated stage of about
// 100k triangles, the panel driven like the workspace drives it (tick,
// render, record the composite, present) while a middle drag orbits.
// Prints the rate and the share of each frame spent in the panel's render.
// Not a test; it draws on a private Xvfb of its own
// (services/benchmarks/PrivateDisplay.h), so it needs Xvfb.
//
//   ui_viewport_orbit_benchmark [frames] [grid cells per side]

#include "render/VulkanDevice.h"
#include "scripting/PythonHost.h"
#include "services/FileLocations.h"
#include "services/PluginPathResolver.h"
#include "services/benchmarks/PrivateDisplay.h"
#include "usd/Stage.h"
#include "viewport/Viewport.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A wavy grid mesh of cells x cells quads (2 triangles each).
std::filesystem::path WriteGridStage(int cells)
{
    // The name is fixed, so each run overwrites the grid of the one before. The stream closes when
    // the function returns, so the file is complete by the time the caller opens the stage.
    std::filesystem::path const path = std::filesystem::temp_directory_path() / "tavik_viewport_orbit_benchmark.usda";
    std::ofstream out(path);
    out << "#usda 1.0\n(\n    upAxis = \"Y\"\n)\ndef Xform \"World\"\n{\n    def Mesh \"Grid\"\n    {\n";
    out << "        int[] faceVertexCounts = [";
    // One face count of 4 per quad, cells x cells of them; the index list below must hold four
    // times as many entries.
    for (int i = 0; i < cells * cells; ++i)
        out << (i ? ", 4" : "4");
    out << "]\n        int[] faceVertexIndices = [";
    bool first = true;
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            // Points are stored in rows of cells + 1, so the corner above a is a + cells + 1. With
            // cells = 4, x = 1 and y = 2, a is 11 and the quad is 11, 12, 17, 16.
            int const a = y * (cells + 1) + x;
            for (int v : {a, a + 1, a + cells + 2, a + cells + 1}) {
                out << (first ? "" : ", ") << v;
                first = false;
            }
        }
    out << "]\n        point3f[] points = [";
    first = true;
    for (int y = 0; y <= cells; ++y)
        for (int x = 0; x <= cells; ++x) {
            // Maps the grid index to -2..2 whatever the cell count: with 4 cells, x = 1 gives -1.
            // More cells make the mesh denser, not larger. Cells must be at least 1, which main
            // ensures.
            double const u = double(x) / cells * 4.0 - 2.0;
            double const v = double(y) / cells * 4.0 - 2.0;
            out << (first ? "" : ", ") << "(" << u << ", " << 0.2 * std::sin(3.0 * u) * std::cos(3.0 * v) << ", " << v
                << ")";
            first = false;
        }
    // Without "none" USD treats a mesh as a Catmull-Clark surface, and the triangle count printed
    // at the end would no longer describe what is drawn.
    out << "]\n        uniform token subdivisionScheme = \"none\"\n    }\n}\n";
    return path;
}

// Runs one whole frame and adds the time of RenderContent alone to *renderSeconds. The value
// accumulates, so the caller resets it where a new measurement begins.
void Frame(tavik::render::VulkanDevice& device, tavik::ui::Viewport& viewport, double* renderSeconds)
{
    // A fixed step keeps the panel's clock the same on fast and slow machines.
    viewport.OnTick(1.0 / 60.0);
    Clock::time_point const start = Clock::now();
    viewport.RenderContent(device);
    *renderSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    // No frame to record into: the composite is skipped, though the render above has already been
    // counted.
    if (!device.BeginFrame())
        return;
    viewport.ResetCommands();
    viewport.Draw();
    // The panel's secondary buffer is begun, filled and ended before it is executed, all inside
    // BeginRendering and EndRendering.
    device.BeginRendering();
    device.BeginSecondaryCommandBuffer(viewport.GetCommandBuffer());
    viewport.RecordRenderCommands(device);
    device.EndSecondaryCommandBuffer(viewport.GetCommandBuffer());
    device.ExecuteSecondaryCommandBuffer(viewport.GetCommandBuffer());
    device.EndRendering();
    device.EndFrame();
}

} // namespace

int main(int argc, char** argv)
{
    // A status of zero or more is this process's exit code; a negative one means the benchmark
    // goes on here.
    if (int const status = tavik::app::bench::RunOnPrivateDisplay(argv); status >= 0)
        return status;
    // atoi gives 0 for text that is not a number, which the lower bound turns into 1, so the
    // divisions by frames and cells further down stay defined.
    int const frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    int const cells = argc > 2 ? std::max(1, std::atoi(argv[2])) : 224; // 224^2 x 2 = 100352 triangles
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "ui_viewport_orbit_benchmark: run under an X server\n");
        return 1;
    }
    tavik::app::PluginPathResolver::Initialize();
    tavik::scripting::PythonHost::Get().InitializeInterpreterOnly();
    if (glfwInit() != GLFW_TRUE)
        return 1;
    // Vulkan draws to the window, so GLFW must not create an OpenGL context for it.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(1280, 720, "ui_viewport_orbit_benchmark", nullptr, nullptr);
    if (!window)
        return 1;
    int width = 0;
    int height = 0;
    // The size in pixels can differ from the 1280 x 720 asked for, so the device, the panel and
    // the drag all use this one.
    glfwGetFramebufferSize(window, &width, &height);
    int result = 0;
    {
        // This scope destroys the panel first and then the device, both before the window and GLFW
        // go away below.
        tavik::render::VulkanDevice device;
        device.Initialize(window, tavik::app::ShaderDirectory(), tavik::app::AssetDirectory() / "fonts",
                          std::uint32_t(width), std::uint32_t(height));
        tavik::ui::Viewport viewport;
        viewport.SetBounds(0, 0, width, height);
        viewport.SetStage(tavik::usd::Stage::Open(WriteGridStage(cells).string()));
        viewport.EnsureRenderResources(device);

        double renderSeconds = 0.0;
        Clock::time_point const openStart = Clock::now();
        Frame(device, viewport, &renderSeconds);
        double const firstFrame = std::chrono::duration<double>(Clock::now() - openStart).count();
        // Without an image there is nothing to time: the drag and the upload are skipped, but the
        // release and shutdown below still run.
        if (!viewport.IsHydraOutputReady()) {
            std::fprintf(stderr, "ui_viewport_orbit_benchmark: the first frame produced no image\n");
            result = 1;
        } else {
            // A middle drag across the view, a few pixels per frame.
            viewport.OnCursorPos(width / 2.0, height / 2.0);
            // Button 2 is GLFW's middle button. The cursor is placed first, so the drag starts at
            // the centre of the view.
            viewport.OnMouseButton(2, 1, 0);
            // Drops the first frame's render time, so the share printed below covers the orbit
            // frames only.
            renderSeconds = 0.0;
            Clock::time_point const start = Clock::now();
            for (int i = 1; i <= frames; ++i) {
                // Each position is computed from the start, not added up. At 1280 x 720, 60 frames
                // go from (640, 360) to (1000, 390), still inside the view.
                viewport.OnCursorPos(width / 2.0 + 6.0 * i, height / 2.0 + 0.5 * i);
                Frame(device, viewport, &renderSeconds);
            }
            double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
            viewport.OnMouseButton(2, 0, 0);
            std::printf("viewport orbit at %d x %d, %d triangles, %d frames\n", width, height, 2 * cells * cells, frames);
            std::printf("  first frame (open to image): %.1f ms\n", firstFrame * 1000.0);
            // With 60 frames in 3 seconds this prints 20.00 frames/s and 50.0 ms.
            std::printf("  orbit: %.2f frames/s (%.1f ms per frame)\n", frames / seconds, seconds / frames * 1000.0);
            std::printf("  panel render (engine + upload) share of a frame: %.2f\n", renderSeconds / seconds);
            // The last frame's GPU time per pass.
            for (auto const& [key, value] : viewport.GetRenderStats()) {
                // The size check comes first because the unsigned subtraction would wrap on a
                // shorter key, and IsHolding must pass before UncheckedGet, which does not check
                // the type.
                if (key.size() > 5 && key.compare(key.size() - 5, 5, "GpuMs") == 0 && value.IsHolding<double>())
                    std::printf("    %-22s %8.3f ms\n", key.c_str(), value.UncheckedGet<double>());
            }
        }
        // The staging upload alone, for a colour and a depth image of the
        // window's size (the formats the renderer reads back).
        if (result == 0) {
            // Four 16-bit floats take 8 bytes per pixel and a 32-bit depth takes 4: 7372800 and
            // 3686400 bytes at 1280 x 720. The cast makes the product a size_t from the start.
            std::vector<std::uint8_t> const colour(std::size_t(width) * height * 8, 0x3c);
            std::vector<std::uint8_t> const depth(std::size_t(width) * height * 4, 0x3f);
            std::uint32_t colourImage = 0;
            std::uint32_t depthImage = 0;
            int const uploads = 20;
            Clock::time_point const start = Clock::now();
            for (int i = 0; i < uploads; ++i) {
                // The handle returned by one upload is passed to the next, starting from 0, so
                // only the last ones need releasing.
                colourImage = device.UploadStagedImage(colourImage, std::uint32_t(width), std::uint32_t(height),
                                                       VK_FORMAT_R16G16B16A16_SFLOAT, std::size_t(width) * 8,
                                                       colour.data());
                depthImage = device.UploadStagedImage(depthImage, std::uint32_t(width), std::uint32_t(height),
                                                      VK_FORMAT_D32_SFLOAT, std::size_t(width) * 4, depth.data());
            }
            double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
            std::printf("  staging upload of colour (RGBA16F) and depth (D32): %.1f ms per frame\n",
                        seconds / uploads * 1000.0);
            device.ReleaseStagedImage(colourImage);
            device.ReleaseStagedImage(depthImage);
        }
        // The panel's resources belong to the device, so they are released before it shuts down.
        viewport.ReleaseRenderResources(device);
        device.Shutdown();
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return result;
}
