/*
 * Picks a Vulkan device, builds the engine's command ring and renderer on it, and passes scene,
 * frame, pick and read-back requests on to them. The constructor first tries to adopt the host's
 * own device, then a separate device on the host's GPU, and otherwise makes one itself. Sync must
 * have filled the converter's scene before Render has anything new to draw. Render keeps the
 * request and runs it through the ring, with callbacks that take the host's images before the
 * engine's commands and give them back afterwards. The renderer's own submissions also go through
 * the ring, so the two are tied in lifetime.
 */
#include "EngineAdapter.h"

#include "EngineShaderStore.h"
#include "EngineStats.h"
#include "GLContext.h"
#include "HostDeviceContext.h"
#include "SharedImage.h"
#include "PythonLock.h"
#include "RenderBuffer.h"
#include "ResourcePaths.h"
#include "TextureDecoding.h"

#include <vynengine/DeviceContext.h>
#include <vynengine/VynMaterialSystem.h>

#include <pxr/tf/diagnostic.h>
#include <pxr/work/threadLimits.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace pxr {

// Neither worker count exceeds the thread count: 16 threads with no variable set give 8 geometry
// and 4 material workers, 2 threads give 2 and 2.
HdTavikEngineSettings HdTavikReadEngineSettings(unsigned concurrency)
{
    uint64_t const n = std::max(1u, concurrency);
    HdTavikEngineSettings out;
    // HD_TAVIK_GEOMETRY_WORKERS: geometry sync concurrency including the
    // renderer thread (0 = automatic).
    char const* workers = std::getenv("HD_TAVIK_GEOMETRY_WORKERS");
    // strtol gives 0 for text without a leading number, so an unset variable, "abc", "0" and "-3"
    // all end at the 8 below, while "12x" counts as 12.
    long requested = workers ? std::strtol(workers, nullptr, 10) : 0;
    if (requested < 1) {
        requested = 8;
    }
    out.geometryWorkers = std::min<uint64_t>(n, static_cast<uint64_t>(requested));
    out.materialWorkers = std::min<uint64_t>(n, 4);
    char const* watch = std::getenv("HD_TAVIK_WATCH_SHADERS");
    out.watchShaders = watch && watch[0] != '\0' && watch[0] != '0';
    // Being set is enough here: an empty value or "0" also turns dumping on, unlike the watch
    // switch above.
    out.dumpShaders = std::getenv("HD_TAVIK_DUMP_SHADERS") != nullptr;
    return out;
}

HdTavikEngineAdapter::HdTavikEngineAdapter(std::filesystem::path const& resources,
                                           HdTavikRendererCreateInfo const* host, bool openGLHost)
{
    std::vector<std::string> const deviceExtensions = {"VK_KHR_external_memory_fd", "VK_KHR_external_semaphore_fd"};
    // An OpenGL host without a current context counts as not having one, so the Vulkan sharing
    // below may still be tried.
    bool const hasGL = openGLHost && HdTavikGLContext::HasCurrent();
    // Any value, also empty, forces CPU copies.
    if (host && !hasGL && !std::getenv("TAVIK_FORCE_STAGING")) {
        // On failure the call returns null and leaves its reason in _hostDeviceSharing, which the
        // warning below prints.
        _context = HdTavikMakeHostDeviceContext(*host, deviceExtensions, _hostDeviceSharing);
        _sharesHostDevice = static_cast<bool>(_context);
        if (_sharesHostDevice) {
            _hostDeviceSharing = "shared";
        } else {
            // A host that does not list its enabled features falls back without a warning.
            if (host->enabledDeviceFeatures) {
                TF_WARN("TAVIK renders on a device of its own: %s", _hostDeviceSharing.c_str());
            }
            _vulkanHost = HdTavikVulkanHost::Create(*host);
        }
    } else if (host) {
        _hostDeviceSharing = hasGL ? "the host draws with OpenGL" : "staging forced";
    }
    vynengine::DeviceFilter filter;
    if (_vulkanHost) {
        // The raw pointer is enough because _vulkanHost is reset only after the context has been
        // made.
        filter = [attachment = _vulkanHost.get()](VkPhysicalDevice device, vyncore::VolkInstanceTable const& table) {
            return attachment->MatchesDevice(device, table);
        };
    } else if (openGLHost) {
        filter = &HdTavikSharedImage::MatchesCurrentGL;
    }
    // Skipped for an adopted host device, where the filter goes unused.
    if (!_context) {
        _context = vynengine::CreateDeviceContext(deviceExtensions, filter, "TAVIK");
    }
    if (_vulkanHost) {
        std::string error;
        // Attaching needs the finished context. A failure is not fatal: the attachment is dropped,
        // and its null pointer is what later selects the CPU copies.
        if (_vulkanHost->Attach(_context, error)) {
            _vulkanHostSharing = "shared";
        } else {
            _vulkanHostSharing = error;
            _vulkanHost.reset();
            TF_WARN("TAVIK copies outputs through the CPU for this HgiVulkan host: %s", error.c_str());
        }
    }
    // Made before the renderer, whose two submit callbacks below go through it; its two slots
    // match framesInFlight.
    _ring = std::make_unique<vynengine::CommandRing>(_context, 2);

    HdTavikEngineSettings const settings = HdTavikReadEngineSettings(WorkGetConcurrencyLimit());
    std::filesystem::path const cache = HdTavikCacheDirectory();
    vynengine::RendererCreateInfo info;
    info.context = _context;
    info.shaderDirectory = (resources / "engine-shaders").string();
    // The engine's shaders as the build compiled them, while their sources stay.
    _shaderStore = std::make_shared<vynengine::material::EngineShaderStore>(info.shaderDirectory);
    vynengine::material::EngineShaderStore::Install(*_context, _shaderStore);
    info.framesInFlight = 2;
    // Both submit callbacks capture this and use _ring, so they work only while the adapter and
    // its ring live. SubmitImmediate has waited for the work by the time it returns, leaving only
    // zeros to hand back.
    info.submitUpload = [this](std::function<void(VkCommandBuffer)> const& record) {
        SubmitImmediate(record, false);
        return std::pair<uint64_t, double>(0, 0.0);
    };
    info.geometryWorkers = settings.geometryWorkers;
    info.submitImmediate = [this](std::function<void(VkCommandBuffer)> const& record) {
        SubmitImmediate(record, true);
        return std::pair<uint64_t, double>(0, 0.0);
    };
    // 128 * 1024 * 1024 bytes, or 128 MiB.
    info.uploadBudgetBytes = 134217728;
    info.materialLibrary = (resources / "materialx").string();
    info.shaderCompileThreads = 1;
    info.materialGenerationThreads = settings.materialWorkers;
    // Without a cache directory both cache paths stay empty; joining them anyway would give
    // relative names such as "pipelines.bin" in the working directory.
    info.pipelineCachePath = cache.empty() ? std::string() : (cache / "pipelines.bin").string();
    info.shaderDumpDirectory = settings.dumpShaders ? HdTavikDumpDirectory().string() : std::string();
    info.spirvCacheDirectory = cache.empty() ? std::string() : (cache / "spirv").string();
    info.watchShaders = settings.watchShaders;
    // Works on info, so it has to come before info is moved into the renderer.
    vynengine::UseVynMaterialSystem(info);
    try {
        _renderer = std::make_unique<vynengine::Renderer>(std::move(info));
    } catch (...) {
        // The destructor's body does not run for a constructor that throws, so the ring is let go
        // here while the context is still held.
        _ring.reset();
        throw;
    }
}

HdTavikEngineAdapter::~HdTavikEngineAdapter()
{
    // The ring waits for the queue and lets go of the frames' objects before
    // the engine that made them.
    _ring.reset();
    _renderer.reset();
    // By member order the attachment would go only after _context, which is declared later;
    // resetting it here ends it while the adapter still holds the context.
    _vulkanHost.reset();
}

void HdTavikEngineAdapter::SubmitImmediate(std::function<void(VkCommandBuffer)> const& record, bool bufferCopy)
{
    _ring->SubmitImmediate(record, bufferCopy);
}

// acquire fills the list that the other three callbacks read, so it has to run first. They hold
// references to the caller's buffers and list and must not be called once Render has returned.
// Without a host attachment the hand-over stays empty.
vynengine::FrameHandOver HdTavikEngineAdapter::_HostHandOver(std::array<HdTavikRenderBuffer*, 4> const& buffers,
                                                             std::vector<HdTavikVulkanHost::Image*>& acquired)
{
    vynengine::FrameHandOver handOver;
    if (!_vulkanHost) {
        return handOver;
    }
    handOver.acquire = [this, &buffers, &acquired](VkCommandBuffer cmd, size_t index) {
        if (HdTavikVulkanHost::Image* image = buffers[index]->GetCurrentHostImage().get()) {
            _vulkanHost->Acquire(cmd, *image);
            acquired.push_back(image);
        }
    };
    handOver.release = [this, &acquired](VkCommandBuffer cmd) {
        for (HdTavikVulkanHost::Image* image : acquired) {
            _vulkanHost->Release(cmd, *image);
        }
    };
    // The host's semaphores only when the host signalled its half: waiting
    // on a semaphore nobody signals would hang the engine's queue.
    auto hostFrame = std::make_shared<bool>(false);
    // The flag is shared so that endSubmit knows what beginSubmit did, even if the callbacks are
    // copied. A frame that acquired no host image goes without semaphores.
    handOver.beginSubmit = [this, &acquired, hostFrame] {
        *hostFrame = !acquired.empty() && _vulkanHost->BeginFrame(acquired) == VK_SUCCESS;
        return *hostFrame ? std::pair(_vulkanHost->EngineWaitSemaphore(), _vulkanHost->EngineSignalSemaphore())
                          : std::pair<VkSemaphore, VkSemaphore>(VK_NULL_HANDLE, VK_NULL_HANDLE);
    };
    handOver.endSubmit = [this, &acquired, hostFrame](VkResult submitted) {
        if (!*hostFrame) {
            return;
        }
        // A failed engine submission signals nothing: the host must not wait.
        if (submitted == VK_SUCCESS && _vulkanHost->EndFrame(acquired) == VK_SUCCESS) {
            // Counts only frames in which the engine's submission and the host's second half both
            // succeeded.
            ++_vulkanHostFrames;
        } else if (submitted != VK_SUCCESS) {
            // The host's signal was not consumed; it must not be sent again.
            _vulkanHost->BlockFrames();
        }
        if (_vulkanHost->FramesBlocked()) {
            _vulkanHostSharing = "host frame semaphores failed; images are no longer synchronised with the host";
        }
    };
    return handOver;
}

void HdTavikEngineAdapter::Render(vynengine::FrameRequest frame, std::array<HdTavikRenderBuffer*, 4> const& buffers)
{
    // Kept after the call for inspection; moved, not copied.
    _lastRequest = std::make_unique<vynengine::FrameRequest>(std::move(frame));
    vynengine::FrameRequest& request = *_lastRequest;
    for (int column = 0; column < 4; ++column) {
        // Negates row 1 of the column-major matrix, so a clip-space y of 0.5 becomes -0.5.
        // GetLastFrameRequest therefore returns the flipped projection.
        request.projection[column][1] = -request.projection[column][1];
    }
    std::array<std::shared_ptr<vyncore::Texture>, 4> outputs;
    for (size_t i = 0; i < 4; ++i) {
        outputs[i] = buffers[i]->GetCurrentTexture();
    }
    // Declared here so that it outlives RenderFrame, during which the hand-over's callbacks refer
    // to it.
    std::vector<HdTavikVulkanHost::Image*> acquired;
    _ring->RenderFrame(*_renderer, request, outputs, _HostHandOver(buffers, acquired));
}

void HdTavikEngineAdapter::Readback(vyncore::Texture& texture, std::span<uint8_t> out)
{
    _ring->Readback(texture, out);
}

std::vector<vynengine::PickHit> HdTavikEngineAdapter::Pick(glm::vec3 const& origin, glm::vec3 const& direction,
                                                           std::set<std::string> const& candidates,
                                                           glm::mat4 const* frustum,
                                                           vynengine::CullStyle cullStyle,
                                                           std::vector<glm::vec4> const& clipPlanes) const
{
    return _renderer->Pick(origin, direction, candidates, frustum, cullStyle, clipPlanes);
}

void HdTavikEngineAdapter::Sync(HdTavikSceneSnapshot const& snapshot)
{
    _converter.Convert(snapshot);
    vynengine::ImageProvider const provider = HdTavikMakeImageProvider();
    // Starts after the conversion and lasts to the end of the call; a lock still held would block
    // any engine worker that needs Python while the engine syncs.
    HdTavikPythonUnlockScope const unlocked;
    _renderer->Sync(_converter.Scene(), provider);
}

// Adds to the caller's dictionary without clearing it. Counters are cast to int64_t because a
// VtValue keeps the exact type it was given, and readers have to ask for that type.
void HdTavikEngineAdapter::GetStats(VtDictionary* out) const
{
    (*out)["tavikBufferSlotWaitMs"] = VtValue(_ring->BufferSlotWaitMs());
    (*out)["tavikBufferFenceWaitMs"] = VtValue(_ring->BufferFenceWaitMs());
    (*out)["tavikRenderSlotWaits"] = VtValue(static_cast<int64_t>(_ring->RenderSlotWaits()));
    (*out)["tavikSharedImageImports"] = VtValue(static_cast<int64_t>(sharedImageImports));
    (*out)["tavikVulkanHostSharing"] = VtValue(_vulkanHostSharing);
    (*out)["tavikVulkanHostFrames"] = VtValue(static_cast<int64_t>(_vulkanHostFrames));
    (*out)["tavikDynamicRendering"] = VtValue(true);
    (*out)["tavikOwnsVulkanDevice"] = VtValue(!_sharesHostDevice);
    (*out)["tavikHostDeviceSharing"] = VtValue(_hostDeviceSharing);
    (*out)["tavikVulkanDevice"] = VtValue(vynengine::DeviceName(*_context));
    (*out)["tavikEngineShadersPrecompiled"] = VtValue(static_cast<int64_t>(_shaderStore->Found()));
    (*out)["tavikEngineShadersCompiled"] = VtValue(static_cast<int64_t>(_shaderStore->Compiled()));
    HdTavikPublishEngineStats(_renderer->GetStats(), out);
}

} // namespace pxr
