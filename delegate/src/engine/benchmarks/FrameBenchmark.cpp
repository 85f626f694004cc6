// vynengine_frame_benchmark: the engine's whole frame at 512 x 512 over a
// 200,000-triangle mesh against a bare indexed draw of the same mesh into
// one colour and one depth target, on the same device in the same run
// (goal: shadows off, SSAO and TAA on, the closed one-sided mesh drawn with
// back faces culled, at most 3x the bare draw culling back faces). Then the
// same frame with shadow maps and with ray-traced shadows, each with the
// per-pass GPU timers of the frame. Every frame is recorded, submitted and
// waited for; times are medians of the timed frames.

#include "BenchmarkDevice.h"
#include "DemoScene.h"
#include "DemoShapes.h"
#include "FrameOutputs.h"

#include "Buffer.h"
#include "Context.h"
#include "DeviceRequirements.h"
#include "DynamicRendering.h"
#include "Pipeline.h"
#include "PipelineDescs.h"
#include "Texture.h"

#include <glm/ext/matrix_transform.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <vector>

namespace {

using namespace vynengine;

constexpr uint32_t kSize = 512;
constexpr int kWarmUpFrames = 4;
constexpr int kTimedFrames = 16;

// Times the whole call, so with the blocking submit function it covers recording, submission and
// the wait for the GPU. The warm-up frames run first and are not counted, which keeps first-use
// costs out of the result.
double MedianMs(const std::function<void()>& frame)
{
    for (int i = 0; i < kWarmUpFrames; ++i) {
        frame();
    }
    std::vector<double> times;
    for (int i = 0; i < kTimedFrames; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        frame();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    // Only the middle element has to be in its sorted place, so a full sort is not needed. With 16
    // times, index 8 is the ninth smallest, the upper of the two middle values.
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// The bare draw: the mesh's positions and indices in device buffers, a
// pipeline with depth test, one RGBA8 and one D32 target.
class BareDraw {
public:
    BareDraw(const std::shared_ptr<vyncore::Context>& context, const SceneGeometry& mesh, VkCullModeFlags cullMode)
        : _context(context)
    {
        const auto upload = [&](const void* data, size_t bytes, VkBufferUsageFlags usage, const char* name) {
            auto buffer = context->createHostBuffer(bytes, usage, name);
            buffer->write(data, bytes);
            buffer->flush(0);
            return buffer;
        };
        // Positions are taken as three packed floats, 12 bytes each, which must agree with the
        // stride of the vertex binding below.
        _vertices = upload(mesh.positions.data(), mesh.positions.size() * 12, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                           "bare draw vertices");
        _indices = upload(mesh.triangles.data(), mesh.triangles.size() * 4, VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
                          "bare draw indices");
        // The triangle array has one element per index, not per triangle, so its size is the index
        // count; main divides the same size by 3 to print triangles.
        _indexCount = uint32_t(mesh.triangles.size());
        const auto target = [&](VkFormat format, VkImageUsageFlags usage) {
            return context->createTexture(VK_IMAGE_TYPE_2D, format, 0, usage, {kSize, kSize, 1}, 1, 1,
                                          VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false, VK_SAMPLE_COUNT_1_BIT,
                                          "bare draw target");
        };
        _color = target(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
        _depth = target(VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);

        const std::string shader = std::string(TAVIK_BENCHMARK_SHADER_DIR) + "/bare_draw.slang";
        const auto vertex = context->loadShaderModule(shader, VK_SHADER_STAGE_VERTEX_BIT, "vertexMain");
        const auto fragment = context->loadShaderModule(shader, VK_SHADER_STAGE_FRAGMENT_BIT, "fragmentMain");
        vyncore::GraphicsPipelineDesc desc;
        desc.vertex = vertex;
        desc.fragment = fragment;
        desc.dynamicStates = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        // The pipeline description stores only pointers to these two, so they must still exist
        // when the pipeline is created. Static storage covers that, and the values are the same
        // for every BareDraw.
        static const VkVertexInputBindingDescription binding{0, 12, VK_VERTEX_INPUT_RATE_VERTEX};
        static const VkVertexInputAttributeDescription attribute{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0};
        desc.vertexInput.vertexBindingDescriptionCount = 1;
        desc.vertexInput.pVertexBindingDescriptions = &binding;
        desc.vertexInput.vertexAttributeDescriptionCount = 1;
        desc.vertexInput.pVertexAttributeDescriptions = &attribute;
        desc.colorFormats = {VK_FORMAT_R8G8B8A8_UNORM};
        desc.depthFormat = VK_FORMAT_D32_SFLOAT;
        desc.depthTest = true;
        desc.depthWrite = true;
        desc.depthCompareOp = VK_COMPARE_OP_GREATER_OR_EQUAL; // reversed depth
        desc.cullMode = cullMode;
        _pipeline = vyncore::Pipeline::createGraphics(context.get(), desc, "Bare draw");
        // 64 bytes is one 4 x 4 float matrix, the amount Record pushes for the vertex stage.
        _pipeline->checkPushConstants(64);
    }

    // Expects a command buffer that is being recorded and has no rendering scope open, since it
    // begins and ends its own.
    void Record(VkCommandBuffer cmd, const glm::mat4& viewProjection)
    {
        _color->transitionLayout(cmd, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        _depth->transitionLayout(cmd, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
        const VkImageView view = _color->defaultView();
        // All zeros gives black and a depth of 0. Under the reversed, greater-or-equal test 0 is
        // the farthest value, so the first fragment at a pixel passes; a clear to 1 would reject
        // nearly everything.
        VkClearValue clears[2]{};
        vyncore::beginRendering(_context->vk(), cmd, {kSize, kSize}, &view, 1, _depth->defaultView(), clears, 2,
                                VK_ATTACHMENT_LOAD_OP_CLEAR, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED);
        _pipeline->bind(cmd);
        _pipeline->pushConstants(cmd, VK_SHADER_STAGE_VERTEX_BIT, 64, &viewProjection);
        const VkBuffer vertices = _vertices->buffer();
        const VkDeviceSize offset = 0;
        _context->vk().vkCmdBindVertexBuffers(cmd, 0, 1, &vertices, &offset);
        _context->vk().vkCmdBindIndexBuffer(cmd, _indices->buffer(), 0, VK_INDEX_TYPE_UINT32);
        // One draw of one instance covers the whole mesh: 200,000 triangles are 600,000 indices.
        _context->vk().vkCmdDrawIndexed(cmd, _indexCount, 1, 0, 0, 0);
        _context->vk().vkCmdEndRendering(cmd);
        // The next frame starts from the same layouts.
        _color->transitionLayout(cmd, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        _depth->transitionLayout(cmd, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    }

private:
    // Declared first, so this reference to the context is released last, after the pipeline,
    // textures and buffers made from it.
    std::shared_ptr<vyncore::Context> _context;
    std::shared_ptr<vyncore::Buffer> _vertices, _indices;
    uint32_t _indexCount = 0;
    std::shared_ptr<vyncore::Texture> _color, _depth;
    std::shared_ptr<vyncore::Pipeline> _pipeline;
};

} // namespace

int main()
{
    try {
        // Has to come before the device is created, because Vulkan fixes a device's extensions and
        // features at creation. Whether ray tracing was really obtained is printed later from
        // rayTracingEnabled.
        vyncore::requestRayTracing();
        benchmarks::BenchmarkDevice device;
        const auto context = device.Context();
        const SubmitFunction submit = device.Submit();

        Scene scene;
        // 250 by 400 cells of two triangles each make the 200,000 triangles.
        const std::shared_ptr<SceneGeometry> sphere = demo::MakeSphere(1.0f, 250, 400);
        SceneMesh& mesh = scene.meshes["/mesh"];
        mesh.geometry = sphere;
        mesh.version = 1;
        mesh.primId = 1;
        SceneLight& sun = scene.lights["/sun"];
        sun.kind = 0;
        // A distant light shines against its third column. This rotation turns that column from
        // (0, 0, 1) to about (-0.22, 0.73, 0.64), so the light falls downwards and away from the
        // camera's side.
        sun.transform = glm::rotate(glm::mat4(1.0f), glm::radians(-50.0f), glm::vec3(1.0f, 0.3f, 0.0f));
        sun.intensity = 3.0f;
        scene.meshesVersion = scene.lightsVersion = scene.materialsVersion = scene.transformsVersion = 1;

        RendererCreateInfo info;
        info.context = context;
        info.shaderDirectory = TAVIK_ENGINE_SHADER_BUILD_DIR;
        info.submitUpload = submit;
        info.geometryWorkers = 2;
        // info is moved from here and not used again; the local context pointer remains for the
        // outputs and the bare draws.
        Renderer renderer(std::move(info));
        renderer.Sync(scene, demo::MakeDemoImageProvider());

        demo::FrameOutputs outputs(context, kSize, kSize);
        FrameRequest request;
        demo::SetCamera(request, {0.0f, 0.8f, 2.6f}, {0.0f, 0.0f, 0.0f}, 0.9f, 1.0f);
        request.meshPaths = {"/mesh"};
        request.clearColor = glm::vec4(0.1f, 0.1f, 0.1f, 1.0f);
        request.enableCameraLight = false;
        request.enableSSAO = true;
        request.enableTAA = true;
        request.cullStyle = CullStyle::BackUnlessDoubleSided; // the sphere is closed and one-sided
        uint32_t frameIndex = 0;
        // Captures request by reference, so a change of shadowMode between measurements takes
        // effect without building another lambda. Outputs are filled in before recording and taken
        // over after it.
        const auto engineFrame = [&] {
            outputs.Fill(request);
            RecordResult result;
            // submit runs the callback before it returns, so result is filled in, and the GPU is
            // done, when Take reads it.
            submit([&](VkCommandBuffer cmd) { result = renderer.Record(cmd, request, frameIndex); });
            outputs.Take(result);
            // Alternates 0, 1, 0, 1 as the frame slot passed to Record, and carries on across the
            // variants.
            frameIndex ^= 1u;
        };

        // Back faces culled, as the engine draws the one-sided sphere (the
        // goal is to this one), and both faces for reference.
        const glm::mat4 viewProjection = request.projection * request.view;
        // Each measurement builds its own BareDraw, since the cull mode is baked into the
        // pipeline. It can be destroyed on return because each submission has been waited for.
        const auto bareMsWith = [&](VkCullModeFlags cullMode) {
            BareDraw bare(context, *sphere, cullMode);
            return MedianMs([&] { submit([&](VkCommandBuffer cmd) { bare.Record(cmd, viewProjection); }); });
        };
        const double bareMs = bareMsWith(VK_CULL_MODE_NONE);
        const double culledMs = bareMsWith(VK_CULL_MODE_BACK_BIT);
        std::printf("mesh: %zu triangles, %u x %u, %d timed frames each (median), %s\n", sphere->triangles.size() / 3,
                    kSize, kSize, kTimedFrames, context->rayTracingEnabled() ? "ray tracing on" : "no ray tracing");
        std::printf("bare indexed draw (1 colour + 1 depth target): %.3f ms both faces, %.3f ms back faces culled\n",
                    bareMs, culledMs);

        struct Variant {
            const char* name;
            int32_t shadowMode;
        };
        double shadowsOffMs = 0.0;
        // The variant without shadows must stay first: the others subtract its time to find what
        // the shadows add.
        for (const Variant& v : {Variant{"shadows off, SSAO on, TAA on", 0}, Variant{"PCF shadow maps", 1},
                                 Variant{"ray-traced shadows", 3}}) {
            request.shadowMode = v.shadowMode;
            const double ms = MedianMs(engineFrame);
            shadowsOffMs = v.shadowMode == 0 ? ms : shadowsOffMs;
            // The goal is judged only for shadows off and against the culled draw: 5.0 ms over a
            // bare 2.0 ms is 2.50x and met, and exactly 3x still counts as met.
            std::printf("engine frame, %s: %.3f ms = %.2fx the culled bare draw (%.2fx the two-faced one)%s\n",
                        v.name, ms, ms / culledMs, ms / bareMs,
                        v.shadowMode == 0 ? (ms / culledMs <= 3.0 ? "; goal <= 3x: met" : "; goal <= 3x: missed")
                                          : "");
            for (const auto& [key, value] : renderer.GetStats()) {
                // Picks the statistics whose names end in GpuMs. The length test comes first
                // because the subtraction is unsigned and would wrap for shorter keys; it also
                // leaves out a key that is nothing but the suffix.
                if (key.size() > 5 && key.compare(key.size() - 5, 5, "GpuMs") == 0) {
                    std::printf("    %-22s %8.3f ms  %5.2fx the culled bare draw\n", key.c_str(), value,
                                value / culledMs);
                }
            }
            if (v.shadowMode != 0) {
                // The ray-tracing structures and the trace have no timer of
                // their own; the frame's growth over shadows off shows them.
                std::printf("    %-22s %8.3f ms  %5.2fx the culled bare draw\n", "added by the shadows",
                            ms - shadowsOffMs, (ms - shadowsOffMs) / culledMs);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vynengine_frame_benchmark: %s\n", error.what());
        return 1;
    }
    // A missed goal is only printed. The exit code becomes 1 for an exception alone, so a script
    // has to read the output to notice a slow frame.
    return 0;
}
