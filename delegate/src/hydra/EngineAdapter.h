#pragma once
// HdTavikEngineAdapter: the delegate's single owner of the engine — its
// Vulkan context, the engine's two-slot command ring, the vynengine::Renderer
// and the converted vynengine::Scene. Created by the renderer on the first frame or
// pick, destroyed with it.
//
// Services: one-off submissions (SubmitImmediate), one frame into the four
// AOV buffers (Render), CPU read-back of an engine image (Readback), ray
// picks (Pick), scene conversion (Sync) and statistics (GetStats). All on the
// renderer's thread, never two at once; the engine's own workers run inside.

#include "EngineSceneConversion.h"
#include "SceneSnapshot.h"
#include "VulkanHost.h"

#include <vynengine/CommandRing.h>
#include <vynengine/Frame.h>
#include <vynengine/Renderer.h>

#include <pxr/vt/dictionary.h>

#include <vulkan/vulkan_core.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace vyncore {
class Context;
class Texture;
} // namespace vyncore

namespace vynengine::material {
class EngineShaderStore;
}

namespace pxr {

class HdTavikRenderBuffer;

// The engine's construction parameters, read from the environment.
struct HdTavikEngineSettings {
    uint64_t geometryWorkers = 1;  // min(concurrency, HD_TAVIK_GEOMETRY_WORKERS or 8)
    uint64_t materialWorkers = 1;  // min(concurrency, 4)
    bool watchShaders = false;     // HD_TAVIK_WATCH_SHADERS non-empty, not starting with '0'
    bool dumpShaders = false;      // HD_TAVIK_DUMP_SHADERS set
};
// `concurrency` is the thread count (0 counts as 1).
HdTavikEngineSettings HdTavikReadEngineSettings(unsigned concurrency);

class HdTavikEngineAdapter final {
public:
    // Throws what the resource lookup, the context ("No Vulkan physical
    // device supports all necessary features. ") or the engine throws;
    // nothing is left behind. `resources` is the plug-in's resources folder
    // (engine shaders, MaterialX libraries). With a host device (and
    // TAVIK_FORCE_STAGING unset) the engine uses the host's GPU and shares
    // AOV images with it; a failed attach warns "TAVIK copies outputs
    // through the CPU for this HgiVulkan host: %s" and copies through the CPU.
    // A host device that says what it was created with and holds what the
    // engine needs is adopted instead: the engine makes no device and its
    // AOV images are the host's to sample (SharesHostDevice).
    // `openGLHost`: the host draws with OpenGL; while an OpenGL context is
    // current the engine then takes that context's GPU and never the host's
    // Vulkan device.
    explicit HdTavikEngineAdapter(std::filesystem::path const& resources,
                                  HdTavikRendererCreateInfo const* host = nullptr, bool openGLHost = false);
    ~HdTavikEngineAdapter();
    HdTavikEngineAdapter(HdTavikEngineAdapter const&) = delete;
    HdTavikEngineAdapter& operator=(HdTavikEngineAdapter const&) = delete;

    // Records, submits and waits; the ring does not advance.
    void SubmitImmediate(std::function<void(VkCommandBuffer)> const& record, bool bufferCopy);
    // One frame into colour, depth, primId and instanceId (all non-null with
    // a current texture); the request's projection is flipped to Vulkan's y.
    void Render(vynengine::FrameRequest request, std::array<HdTavikRenderBuffer*, 4> const& buffers);
    // Mip 0, layer 0 of the image, tightly packed, into `out`.
    void Readback(vyncore::Texture& texture, std::span<uint8_t> out);
    std::vector<vynengine::PickHit> Pick(glm::vec3 const& origin, glm::vec3 const& direction,
                                         std::set<std::string> const& candidates, glm::mat4 const* frustum,
                                         vynengine::CullStyle cullStyle,
                                         std::vector<glm::vec4> const& clipPlanes) const;
    // Converts what changed and brings the engine up to the snapshot, with
    // the Python lock released and a fresh image provider.
    void Sync(HdTavikSceneSnapshot const& snapshot);
    // The adapter's counters, then every engine statistic ("tavik" keys).
    void GetStats(VtDictionary* out) const;

    std::shared_ptr<vyncore::Context> const& GetContext() const { return _context; }
    // The host attachment; null when AOVs are copied through the CPU.
    HdTavikVulkanHost* VulkanHost() const { return _vulkanHost.get(); }
    // "no HgiVulkan host", "shared" or the attach failure.
    std::string const& VulkanHostSharing() const { return _vulkanHostSharing; }
    // The engine renders on the host's own device (no device of its own).
    bool SharesHostDevice() const { return _sharesHostDevice; }
    // "shared" or why the host's device was not adopted.
    std::string const& HostDeviceSharing() const { return _hostDeviceSharing; }
    vynengine::Renderer& GetEngine() { return *_renderer; }
    vynengine::Renderer const& GetEngine() const { return *_renderer; }
    vynengine::Scene const& GetScene() const { return _converter.Scene(); }
    // The request of the last Render, kept whether or not it recorded;
    // null before the first.
    vynengine::FrameRequest const* GetLastFrameRequest() const { return _lastRequest.get(); }

    // Ring slot (0 or 1) of the next Render; render buffers allocate into it.
    uint32_t FrameIndex() const { return _ring->FrameIndex(); }

private:
    // The host attachment's part of one frame: its images taken before the
    // engine's commands, given back after, and its semaphores.
    vynengine::FrameHandOver _HostHandOver(std::array<HdTavikRenderBuffer*, 4> const& buffers,
                                           std::vector<HdTavikVulkanHost::Image*>& acquired);

    std::unique_ptr<HdTavikVulkanHost> _vulkanHost;
    std::string _vulkanHostSharing = "no HgiVulkan host";
    uint64_t _vulkanHostFrames = 0;
    bool _sharesHostDevice = false;
    std::string _hostDeviceSharing = "the host gave no Vulkan device";
    std::shared_ptr<vyncore::Context> _context;
    std::shared_ptr<vynengine::material::EngineShaderStore> _shaderStore;
    std::unique_ptr<vynengine::Renderer> _renderer;
    HdTavikEngineSceneConverter _converter;
    std::unique_ptr<vynengine::CommandRing> _ring;

public:
    // Render buffers count the host images they create here.
    uint64_t sharedImageImports = 0;

private:
    std::unique_ptr<vynengine::FrameRequest> _lastRequest;
};

} // namespace pxr
