// vynengine_demo <output.png> <width> <height> <shadow mode 0-3>
// Renders the built-in scene (DemoScene.h) on the first Vulkan device and
// writes the colour image as a PNG, then prints the engine's statistics.
// For people looking at the engine's images, not for CI.

#include "BenchmarkDevice.h"
#include "DemoScene.h"
#include "FrameOutputs.h"

#include "DeviceRequirements.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

namespace {

constexpr const char* kUsage = "usage: vynengine_demo <output.png> <width> <height> <shadow mode 0-3>\n"
                               "  shadow modes: 0 none, 1 PCF, 2 PCSS, 3 ray traced\n";

// A whole decimal number in [low, high], else -1.
long ParseNumber(const char* text, long low, long high)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high ? value : -1;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vynengine;
    if (argc != 5) {
        std::cerr << kUsage;
        return 2;
    }
    const long width = ParseNumber(argv[2], 1, 8192), height = ParseNumber(argv[3], 1, 8192);
    const long mode = ParseNumber(argv[4], 0, 3);
    if (width < 0 || height < 0 || mode < 0) {
        std::cerr << "vynengine_demo: width and height must be 1 to 8192 and the shadow mode 0 to 3\n" << kUsage;
        return 2;
    }
    try {
        // Ray tracing is asked for before the device exists; a device
        // without it renders mode 3 with shadow maps and says so.
        vyncore::requestRayTracing();
        benchmarks::BenchmarkDevice device;
        RendererCreateInfo info;
        info.context = device.Context();
        info.shaderDirectory = TAVIK_ENGINE_SHADER_BUILD_DIR;
        info.submitUpload = device.Submit();
        info.geometryWorkers = 2;
        Renderer renderer(std::move(info));

        const Scene scene = demo::MakeDemoScene();
        renderer.Sync(scene, demo::MakeDemoImageProvider());
        demo::FrameOutputs outputs(device.Context(), uint32_t(width), uint32_t(height));
        FrameRequest request;
        demo::SetDemoCamera(request, scene, uint32_t(width), uint32_t(height));
        request.shadowMode = int32_t(mode);
        request.enableSSAO = true;
        request.enableIndirectLight = true;
        // Temporal accumulation turns the per-frame light samples of soft
        // shadows into smooth penumbrae.
        request.enableTAA = true;
        constexpr int kFrames = 32;
        for (int frame = 0; frame < kFrames; ++frame) {
            outputs.Fill(request);
            RecordResult result;
            device.Submit()([&](VkCommandBuffer cmd) { result = renderer.Record(cmd, request, frame % 2); });
            outputs.Take(result);
        }
        demo::WritePng(argv[1], outputs.ReadColor(device.Submit()), outputs.Width(), outputs.Height());
        std::printf("wrote %s (%ld x %ld, shadow mode %ld, %d frames)\n", argv[1], width, height, mode, kFrames);
        for (const auto& [name, value] : renderer.GetStats()) {
            std::printf("  %-36s %.6g\n", name.c_str(), value);
        }
    } catch (const std::exception& error) {
        std::cerr << "vynengine_demo: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
