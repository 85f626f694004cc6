// hdTavikShaderWarmup <plug-in resource folder>
// Renders one small frame of a lit sphere with the delegate's default frame
// settings on a device of its own, then exits. Its only product is the
// driver's disk shader cache: a software driver compiles each pass's
// draw-time code at its first draw, so a host that starts this while it
// builds its window finds much of its first frame's code compiled already.
// Exit status 0 when the frame was rendered (or the device is no software
// one), 1 when it failed, 2 on misuse.

#include "BenchmarkDevice.h"
#include "DemoScene.h"
#include "DemoShapes.h"
#include "FrameOutputs.h"

#include "Context.h"
#include "EngineShaderStore.h"
#include "PhysicalDevice.h"
#include "vynengine/VynMaterialSystem.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace {

constexpr uint32_t kSize = 64;

vynengine::Scene WarmupScene()
{
    vynengine::Scene scene;
    vynengine::SceneMesh& mesh = scene.meshes["/sphere"];
    mesh.geometry = vynengine::demo::MakeSphere(1.0f, 8, 16);
    mesh.primId = 0;
    mesh.version = 1;
    scene.meshesVersion = 1;
    return scene;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vynengine;
    if (argc != 2) {
        std::fprintf(stderr, "usage: hdTavikShaderWarmup <plug-in resource folder>\n");
        return 2;
    }
    try {
        const std::filesystem::path resources = argv[1];
        benchmarks::BenchmarkDevice device;
        // Other drivers compile at pipeline creation: nothing to gain.
        if (device.Context()->physicalDevice().properties().properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU) {
            return 0;
        }
        RendererCreateInfo info;
        info.context = device.Context();
        info.shaderDirectory = (resources / "engine-shaders").string();
        // The build's compiled shaders, as the plug-in reads them.
        material::EngineShaderStore::Install(
            *device.Context(), std::make_shared<material::EngineShaderStore>(info.shaderDirectory));
        info.submitUpload = device.Submit();
        info.geometryWorkers = 1;
        info.materialLibrary = (resources / "materialx").string();
        info.shaderCompileThreads = 1;
        info.materialGenerationThreads = 1;
        UseVynMaterialSystem(info);
        Renderer renderer(std::move(info));
        renderer.Sync(WarmupScene(), {});

        demo::FrameOutputs outputs(device.Context(), kSize, kSize);
        // The delegate's default render settings.
        FrameRequest request;
        demo::SetCamera(request, {0.0f, 0.0f, 4.0f}, {0.0f, 0.0f, 0.0f}, 0.8f, 1.0f);
        request.enableCulling = true;
        request.enableSSAO = true;
        request.shadowMode = 1;
        request.enableCameraLight = true;
        request.domeBackground = true;
        outputs.Fill(request);
        RecordResult result;
        device.Submit()([&](VkCommandBuffer cmd) { result = renderer.Record(cmd, request, 0); });
        outputs.Take(result);
        // The submission is waited for; reading back makes sure every draw ran.
        outputs.ReadColor(device.Submit());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "hdTavikShaderWarmup: %s\n", error.what());
        return 1;
    }
    return 0;
}
