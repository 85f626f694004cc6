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

#include <vynengine/VynMaterialSystem.h>

#include <Buffer.h>
#include <CommandQueueManager.h>
#include <Context.h>
#include <DeviceRequirements.h>
#include <Texture.h>

#include <pxr/tf/diagnostic.h>
#include <pxr/work/threadLimits.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace pxr {

namespace {

using Clock = std::chrono::steady_clock;

double _MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool _IsDepth(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_X8_D24_UNORM_PACK32:
    case VK_FORMAT_D32_SFLOAT:
    case VK_FORMAT_D16_UNORM_S8_UINT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
        return true;
    default:
        return false;
    }
}

} // namespace

HdTavikEngineSettings HdTavikReadEngineSettings(unsigned concurrency)
{
    uint64_t const n = std::max(1u, concurrency);
    HdTavikEngineSettings out;
    // HD_TAVIK_GEOMETRY_WORKERS: geometry sync concurrency including the
    // renderer thread (0 = automatic).
    char const* workers = std::getenv("HD_TAVIK_GEOMETRY_WORKERS");
    long requested = workers ? std::strtol(workers, nullptr, 10) : 0;
    if (requested < 1) {
        requested = 8;
    }
    out.geometryWorkers = std::min<uint64_t>(n, static_cast<uint64_t>(requested));
    out.materialWorkers = std::min<uint64_t>(n, 4);
    char const* watch = std::getenv("HD_TAVIK_WATCH_SHADERS");
    out.watchShaders = watch && watch[0] != '\0' && watch[0] != '0';
    out.dumpShaders = std::getenv("HD_TAVIK_DUMP_SHADERS") != nullptr;
    return out;
}

HdTavikEngineAdapter::HdTavikEngineAdapter(std::filesystem::path const& resources, HdTavikHostVulkanDevice const* host,
                                           bool openGLHost)
{
    std::vector<std::string> const deviceExtensions = {"VK_KHR_external_memory_fd", "VK_KHR_external_semaphore_fd"};
    bool const hasGL = openGLHost && HdTavikGLContext::HasCurrent();
    vyncore::requestRayTracing();
    // Any value, also empty, forces CPU copies.
    if (host && !hasGL && !std::getenv("TAVIK_FORCE_STAGING")) {
        _context = HdTavikMakeHostDeviceContext(*host, deviceExtensions, _hostDeviceSharing);
        _sharesHostDevice = static_cast<bool>(_context);
        if (_sharesHostDevice) {
            _hostDeviceSharing = "shared";
        } else {
            if (host->enabledFeatures) {
                TF_WARN("TAVIK renders on a device of its own: %s", _hostDeviceSharing.c_str());
            }
            _vulkanHost = HdTavikVulkanHost::Create(*host);
        }
    } else if (host) {
        _hostDeviceSharing = hasGL ? "the host draws with OpenGL" : "staging forced";
    }
    vyncore::Context::DeviceFilter filter;
    if (_vulkanHost) {
        filter = [attachment = _vulkanHost.get()](VkPhysicalDevice device, vyncore::VolkInstanceTable const& table) {
            return attachment->MatchesDevice(device, table);
        };
    } else if (openGLHost) {
        filter = &HdTavikSharedImage::MatchesCurrentGL;
    }
    if (!_context) {
        _context = std::make_shared<vyncore::Context>(0, std::vector<std::string>{}, std::vector<std::string>{},
                                                      deviceExtensions, VK_QUEUE_GRAPHICS_BIT, "TAVIK", 0, filter);
    }
    if (_vulkanHost) {
        std::string error;
        if (_vulkanHost->Attach(_context, error)) {
            _vulkanHostSharing = "shared";
        } else {
            _vulkanHostSharing = error;
            _vulkanHost.reset();
            TF_WARN("TAVIK copies outputs through the CPU for this HgiVulkan host: %s", error.c_str());
        }
    }
    _queue = std::make_unique<vyncore::CommandQueueManager>(
        *_context, _context->device(), 2, 2, _context->graphicsQueueFamily(), _context->graphicsQueue(),
        VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, "");

    HdTavikEngineSettings const settings = HdTavikReadEngineSettings(WorkGetConcurrencyLimit());
    std::filesystem::path const cache = HdTavikCacheDirectory();
    vynengine::RendererCreateInfo info;
    info.context = _context;
    info.shaderDirectory = (resources / "engine-shaders").string();
    // The engine's shaders as the build compiled them, while their sources stay.
    _shaderStore = std::make_shared<vynengine::material::EngineShaderStore>(info.shaderDirectory);
    vynengine::material::EngineShaderStore::Install(*_context, _shaderStore);
    info.framesInFlight = 2;
    info.submitUpload = [this](std::function<void(VkCommandBuffer)> const& record) {
        SubmitImmediate(record, false);
        return std::pair<uint64_t, double>(0, 0.0);
    };
    info.geometryWorkers = settings.geometryWorkers;
    info.submitImmediate = [this](std::function<void(VkCommandBuffer)> const& record) {
        SubmitImmediate(record, true);
        return std::pair<uint64_t, double>(0, 0.0);
    };
    info.uploadBudgetBytes = 134217728;
    info.materialLibrary = (resources / "materialx").string();
    info.shaderCompileThreads = 1;
    info.materialGenerationThreads = settings.materialWorkers;
    info.pipelineCachePath = cache.empty() ? std::string() : (cache / "pipelines.bin").string();
    info.shaderDumpDirectory = settings.dumpShaders ? HdTavikDumpDirectory().string() : std::string();
    info.spirvCacheDirectory = cache.empty() ? std::string() : (cache / "spirv").string();
    info.watchShaders = settings.watchShaders;
    vynengine::UseVynMaterialSystem(info);
    try {
        _renderer = std::make_unique<vynengine::Renderer>(std::move(info));
    } catch (...) {
        _queue.reset();
        throw;
    }
}

HdTavikEngineAdapter::~HdTavikEngineAdapter()
{
    _context->vk().vkQueueWaitIdle(_context->graphicsQueue());
    _frameLifetimes[1].reset();
    _frameLifetimes[0].reset();
    _queue.reset();
    _renderer.reset();
    _vulkanHost.reset();
}

void HdTavikEngineAdapter::SubmitImmediate(std::function<void(VkCommandBuffer)> const& record, bool bufferCopy)
{
    if (bufferCopy && _queue->isBusy()) {
        auto const start = Clock::now();
        _queue->waitUntilSubmitIsComplete();
        _bufferSlotWaitMs += _MsSince(start);
    }
    VkCommandBuffer const cmd = _queue->getCmdBufferToBegin().first;
    record(cmd);
    _queue->endCmdBuffer(cmd);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    _queue->submit(&submit);
    auto const start = Clock::now();
    _queue->waitUntilSubmitIsComplete();
    if (bufferCopy) {
        _bufferFenceWaitMs += _MsSince(start);
    }
}

void HdTavikEngineAdapter::_Barrier(VkCommandBuffer cmd, vyncore::Texture const& texture, VkImageLayout from,
                                    VkImageLayout to) const
{
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask =
        from == VK_IMAGE_LAYOUT_UNDEFINED ? 0 : (VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT);
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = texture.image();
    barrier.subresourceRange = {
        static_cast<VkImageAspectFlags>(_IsDepth(texture.format()) ? VK_IMAGE_ASPECT_DEPTH_BIT
                                                                   : VK_IMAGE_ASPECT_COLOR_BIT),
        0, 1, 0, 1};
    _context->vk().vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                                        0, nullptr, 0, nullptr, 1, &barrier);
}

void HdTavikEngineAdapter::Render(vynengine::FrameRequest frame, std::array<HdTavikRenderBuffer*, 4> const& buffers)
{
    // Kept after the call for inspection; moved, not copied.
    _lastRequest = std::make_unique<vynengine::FrameRequest>(std::move(frame));
    vynengine::FrameRequest& request = *_lastRequest;
    for (int column = 0; column < 4; ++column) {
        request.projection[column][1] = -request.projection[column][1];
    }
    if (_queue->isBusy()) {
        ++_renderSlotWaits;
    }
    VkCommandBuffer const cmd = _queue->getCmdBufferToBegin().first;
    uint32_t const slot = frameIndex;
    _frameLifetimes[slot].reset();

    auto lifetime = std::make_shared<_FrameLifetime>();
    std::array<VkImageLayout, 4> entryLayouts{};
    std::vector<HdTavikVulkanHost::Image*> acquired;
    try {
        for (size_t i = 0; i < 4; ++i) {
            std::shared_ptr<vyncore::Texture> const& texture = buffers[i]->GetCurrentTexture();
            lifetime->outputs[i] = texture;
            entryLayouts[i] = texture->layout();
            if (_vulkanHost && buffers[i]->GetCurrentHostImage()) {
                _vulkanHost->Acquire(cmd, *buffers[i]->GetCurrentHostImage());
                acquired.push_back(buffers[i]->GetCurrentHostImage().get());
            }
            VkImageLayout const layout =
                i == 1 ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            _Barrier(cmd, *texture, texture->layout(), layout);
            texture->setLayout(layout);
            vynengine::FrameOutput& output = request.outputs[i];
            output.image = texture->image();
            output.view = texture->defaultView();
            output.format = static_cast<uint32_t>(texture->format());
            output.width = texture->extents().width;
            output.height = texture->extents().height;
            output.layout = static_cast<uint32_t>(layout);
        }
        vynengine::RecordResult result = _renderer->Record(cmd, request, slot);
        for (size_t i = 0; i < 4; ++i) {
            lifetime->outputs[i]->setLayout(static_cast<VkImageLayout>(result.outputLayouts[i]));
        }
        lifetime->recordLifetime = std::move(result.keepAlive);
        for (HdTavikVulkanHost::Image* image : acquired) {
            _vulkanHost->Release(cmd, *image);
        }
    } catch (...) {
        // Nothing of this frame runs: the images keep the layouts they had,
        // and the begun command buffer is closed unsubmitted so the next
        // frame can begin it again.
        for (size_t i = 0; i < 4; ++i) {
            if (lifetime->outputs[i]) {
                lifetime->outputs[i]->setLayout(entryLayouts[i]);
            }
        }
        _queue->endCmdBuffer(cmd);
        throw;
    }
    _queue->endCmdBuffer(cmd);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    // The host's semaphores only when the host signalled its half: waiting
    // on a semaphore nobody signals would hang the engine's queue.
    bool const hostFrame = !acquired.empty() && _vulkanHost->BeginFrame(acquired) == VK_SUCCESS;
    VkSemaphore const wait = hostFrame ? _vulkanHost->EngineWaitSemaphore() : VK_NULL_HANDLE;
    VkSemaphore const signal = hostFrame ? _vulkanHost->EngineSignalSemaphore() : VK_NULL_HANDLE;
    VkPipelineStageFlags const waitStage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    if (hostFrame) {
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &wait;
        submit.pWaitDstStageMask = &waitStage;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &signal;
    }
    VkResult const submitted = _queue->submit(&submit);
    if (hostFrame) {
        // A failed engine submission signals nothing: the host must not wait.
        if (submitted == VK_SUCCESS && _vulkanHost->EndFrame(acquired) == VK_SUCCESS) {
            ++_vulkanHostFrames;
        } else if (submitted != VK_SUCCESS) {
            // The host's signal was not consumed; it must not be sent again.
            _vulkanHost->BlockFrames();
        }
        if (_vulkanHost->FramesBlocked()) {
            _vulkanHostSharing = "host frame semaphores failed; images are no longer synchronised with the host";
        }
    }
    _frameLifetimes[slot] = std::move(lifetime);
    _queue->moveToNextCmdBuffer();
    frameIndex = (slot + 1) % 2;
}

void HdTavikEngineAdapter::Readback(vyncore::Texture& texture, std::span<uint8_t> out)
{
    std::shared_ptr<vyncore::Buffer> const buffer =
        _context->createReadbackBuffer(out.size(), VK_BUFFER_USAGE_TRANSFER_DST_BIT, "");
    VkImageLayout const layout = texture.layout();
    SubmitImmediate(
        [&](VkCommandBuffer cmd) {
            _Barrier(cmd, texture, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            VkBufferImageCopy region{};
            region.imageSubresource = {
                static_cast<VkImageAspectFlags>(_IsDepth(texture.format()) ? VK_IMAGE_ASPECT_DEPTH_BIT
                                                                           : VK_IMAGE_ASPECT_COLOR_BIT),
                0, 0, 1};
            region.imageExtent = texture.extents();
            _context->vk().vkCmdCopyImageToBuffer(cmd, texture.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                                  buffer->buffer(), 1, &region);
            // An image never rendered has no layout to return to.
            if (layout != VK_IMAGE_LAYOUT_UNDEFINED) {
                _Barrier(cmd, texture, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout);
            }
        },
        false);
    if (layout == VK_IMAGE_LAYOUT_UNDEFINED) {
        texture.setLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    }
    void const* mapped = buffer->map();
    buffer->invalidate(0, out.size());
    std::memcpy(out.data(), mapped, out.size());
    buffer->unmap();
}

std::vector<vynengine::PickHit> HdTavikEngineAdapter::Pick(glm::vec3 const& origin, glm::vec3 const& direction,
                                                           std::set<std::string> const& candidates,
                                                           glm::mat4 const* frustum,
                                                           vynengine::CullStyle cullStyle) const
{
    return _renderer->Pick(origin, direction, candidates, frustum, cullStyle);
}

void HdTavikEngineAdapter::Sync(HdTavikSceneSnapshot const& snapshot)
{
    _converter.Convert(snapshot);
    vynengine::ImageProvider const provider = HdTavikMakeImageProvider();
    HdTavikPythonUnlockScope const unlocked;
    _renderer->Sync(_converter.Scene(), provider);
}

void HdTavikEngineAdapter::GetStats(VtDictionary* out) const
{
    (*out)["tavikBufferSlotWaitMs"] = VtValue(_bufferSlotWaitMs);
    (*out)["tavikBufferFenceWaitMs"] = VtValue(_bufferFenceWaitMs);
    (*out)["tavikRenderSlotWaits"] = VtValue(static_cast<int64_t>(_renderSlotWaits));
    (*out)["tavikSharedImageImports"] = VtValue(static_cast<int64_t>(sharedImageImports));
    (*out)["tavikVulkanHostSharing"] = VtValue(_vulkanHostSharing);
    (*out)["tavikVulkanHostFrames"] = VtValue(static_cast<int64_t>(_vulkanHostFrames));
    (*out)["tavikDynamicRendering"] = VtValue(true);
    (*out)["tavikOwnsVulkanDevice"] = VtValue(!_sharesHostDevice);
    (*out)["tavikHostDeviceSharing"] = VtValue(_hostDeviceSharing);
    (*out)["tavikVulkanDevice"] = VtValue(std::string(_context->physicalDevice().properties().properties.deviceName));
    (*out)["tavikEngineShadersPrecompiled"] = VtValue(static_cast<int64_t>(_shaderStore->Found()));
    (*out)["tavikEngineShadersCompiled"] = VtValue(static_cast<int64_t>(_shaderStore->Compiled()));
    HdTavikPublishEngineStats(_renderer->GetStats(), out);
}

} // namespace pxr
