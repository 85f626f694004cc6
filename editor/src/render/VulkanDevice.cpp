/*
 * Brings the renderer up on a borrowed device, runs each frame from image acquisition to
 * presentation, and takes everything down again. The provider owns the instance, device and
 * allocator; the objects created on top of them are released before it. A frame records panels
 * into secondary buffers that the single primary buffer executes, and EndFrame blocks until the
 * GPU has finished, so one fence and one command pool are enough. Two flags, for an open frame and
 * an open render pass, turn out-of-order begin and end calls into no-ops.
 */
#include "render/VulkanDevice.h"

#include "render/VulkanError.h"
#include "render/XlibSurface.h"

#include <volk.h>
#include <vk_mem_alloc.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <stdexcept>

namespace tavik::render {

VulkanDevice::VulkanDevice(DeviceProviderFactory makeProvider)
    : _makeProvider(std::move(makeProvider))
{
}

VulkanDevice::~VulkanDevice()
{
    // Does nothing further when Shutdown has already run, because the device and the provider are
    // then both null.
    Shutdown();
}

// --- Start-up ----------------------------------------------------------------

void VulkanDevice::Initialize(GLFWwindow* window, std::filesystem::path const& shaderFolder,
                              std::filesystem::path const& fontFolder, std::uint32_t width, std::uint32_t height)
{
    // Comes before the assignments because it clears the window, and before the glyph tasks
    // because it destroys the font atlases they fill.
    Shutdown();
    _window = window;
    _shaderFolder = shaderFolder;
    _ReadContentScale();
    // The glyphs are rasterised while the device starts: each atlas has its
    // own FreeType library, and nothing else touches it until the wait.
    std::array<std::future<void>, 2> glyphs;
    std::filesystem::path const fonts[] = {fontFolder / "SourceSans3-Regular.ttf",
                                           fontFolder / "SourceCodePro-Regular.ttf"};
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        // The atlas is captured by reference, so it must outlive the task, while the path is a
        // copy. The async policy forces a separate thread instead of deferring the work to get().
        glyphs[i] = std::async(std::launch::async, [&atlas = _fontAtlases[i].glyphs, path = fonts[i]] {
            atlas.Open(path);
            atlas.AddPrintableAscii();
        });
    }
    try {
        // Each step uses handles made by earlier ones: the surface needs the adopted instance, the
        // support check needs the surface, and the command buffer needs its pool.
        _CreateDeviceProvider();
        _AdoptProvidedDevice();
        _CreateSurface();
        _VerifyPresentationSupport();
        _CreateCommandPool();
        _CreateCommandBuffer();
        _CreateDescriptorPool();
        _CreateDescriptorSetLayout();
        _CreateSampler();
        _CreateSwapchain(width, height);
        _CreatePipelines();
        _CreateSyncObjects();
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            // Waits for the rasterising and rethrows whatever it threw, such as a font that failed
            // to open. The texture is made only afterwards, when the main thread may touch the
            // atlas again.
            glyphs[i].get();
            _CreateFontAtlasTexture(_fontAtlases[i]);
        }
        _FlushPendingGlyphs();
    } catch (...) {
        // Tasks still running write into the atlases that Shutdown is about to destroy. A future
        // already consumed by get() is no longer valid and is skipped.
        for (std::future<void>& rasterising : glyphs)
            if (rasterising.valid())
                rasterising.wait();
        // A half-built renderer would draw with missing objects: back to uninitialised.
        Shutdown();
        throw;
    }
}

void VulkanDevice::_ReadContentScale()
{
    float x = 1.0f;
    float y = 1.0f;
    if (_window) {
        glfwGetWindowContentScale(_window, &x, &y);
    }
    // One factor serves both axes, so the larger wins: 1.0 by 1.5 gives 1.5. Without a window it
    // stays 1.
    _contentScale = std::max(x, y);
}

void VulkanDevice::_CreateDeviceProvider()
{
    _provider = _makeProvider();
    if (!_provider || !_provider->IsBackendSupported()) {
        throw std::runtime_error("Failed to create a supported HgiVulkan backend");
    }
    // Surface extensions are enabled when an instance is created and cannot be added later, so
    // this has to fail here.
    if (!_provider->HasPresentationSupport()) {
        throw std::runtime_error("HgiVulkan instance was created without presentation support");
    }
}

void VulkanDevice::_AdoptProvidedDevice()
{
    ProvidedDevice const* provided = _provider ? _provider->GetDevice() : nullptr;
    if (!provided || !provided->instance || !provided->device) {
        throw std::runtime_error("Failed to access HgiVulkan instance or device");
    }
    // These are plain copies of handles the provider owns; Shutdown only clears them.
    _instance = provided->instance;
    _physicalDevice = provided->physicalDevice;
    _device = provided->device;
    _allocator = provided->allocator;

    std::uint32_t count = 0;
    // The first call gets the count alone, the second fills an array of that size.
    CheckVkResult(vkEnumerateDeviceExtensionProperties(_physicalDevice, nullptr, &count, nullptr),
                  "Failed to enumerate Vulkan device extensions");
    std::vector<VkExtensionProperties> extensions(count);
    CheckVkResult(vkEnumerateDeviceExtensionProperties(_physicalDevice, nullptr, &count, extensions.data()),
                  "Failed to enumerate Vulkan device extensions");
    bool const hasSwapchain = std::any_of(extensions.begin(), extensions.end(), [](VkExtensionProperties const& e) {
        return std::strcmp(e.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0;
    });
    if (!hasSwapchain) {
        throw std::runtime_error("HgiVulkan device does not support VK_KHR_swapchain");
    }
    // One family and one queue do both drawing and presenting, so swapchain images need no
    // ownership transfer between families. Whether that family can present is checked once the
    // surface exists.
    _graphicsFamily = _presentFamily = provided->graphicsFamily;
    if (!provided->graphicsQueue) {
        throw std::runtime_error("Failed to access HgiVulkan command queue");
    }
    _graphicsQueue = _presentQueue = provided->graphicsQueue;
}

void VulkanDevice::_CreateSurface()
{
    CheckVkResult(CreateXlibSurface(_instance, _window, _surface), "Failed to create Xlib Vulkan surface");
}

void VulkanDevice::_VerifyPresentationSupport()
{
    VkBool32 supported = VK_FALSE;
    // Presentation support is a property of a family and a surface together, so the device alone
    // could not answer this earlier.
    vkGetPhysicalDeviceSurfaceSupportKHR(_physicalDevice, _graphicsFamily, _surface, &supported);
    if (supported != VK_TRUE) {
        throw std::runtime_error("HgiVulkan graphics queue does not support presenting to this surface");
    }
}

void VulkanDevice::_CreateCommandPool()
{
    VkCommandPoolCreateInfo info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    // Buffers from this pool may be submitted only to queues of this family, which is the one the
    // frame is submitted to.
    info.queueFamilyIndex = _graphicsFamily;
    CheckVkResult(vkCreateCommandPool(_device, &info, nullptr, &_commandPool), "Failed to create command pool");
}

void VulkanDevice::_CreateCommandBuffer()
{
    VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    info.commandPool = _commandPool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    CheckVkResult(vkAllocateCommandBuffers(_device, &info, &_commandBuffer), "Failed to allocate command buffer");
}

void VulkanDevice::_CreateDescriptorPool()
{
    _descriptorPools.Create(_device);
}

void VulkanDevice::_CreateSyncObjects()
{
    VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    CheckVkResult(vkCreateSemaphore(_device, &semaphoreInfo, nullptr, &_imageAvailableSemaphore),
                  "Failed to create image available semaphore");
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // Starts signalled, the state in which EndFrame's wait leaves it, so BeginFrame can reset it
    // in the same way on the first frame and on later ones.
    fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    CheckVkResult(vkCreateFence(_device, &fenceInfo, nullptr, &_inFlightFence), "Failed to create in-flight fence");
}

// --- Frames --------------------------------------------------------------------

bool VulkanDevice::BeginFrame()
{
    if (!_device) {
        return false;
    }
    if (!_swapchain) {
        // The surface had no area, or the last recreation failed: try again.
        _RestoreExternalLayouts();
        // Even when this succeeds the current frame is skipped; drawing resumes with the next
        // call.
        _RecreateSwapchainForWindow();
        return false;
    }
    VkResult const acquired = vkAcquireNextImageKHR(_device, _swapchain, UINT64_MAX, _imageAvailableSemaphore,
                                                    VK_NULL_HANDLE, &_currentImageIndex);
    if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
        // No image was acquired, so EndFrame will not run for this frame. External images prepared
        // before BeginFrame must therefore get their layouts back here.
        _RestoreExternalLayouts();
        _RecreateSwapchainForWindow();
        return false;
    }
    // A suboptimal swapchain still delivered an image and will signal the semaphore, so the frame
    // goes on; EndFrame recreates the swapchain if presentation reports the same.
    if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) {
        ThrowVulkanError(acquired, "Failed to acquire swapchain image");
    }
    // Reset only once an image is in hand: the early returns above submit nothing, and a fence
    // reset there would never be signalled.
    CheckVkResult(vkResetFences(_device, 1, &_inFlightFence), "Failed to reset in-flight fence");
    // Returns the primary and every panel's secondary buffer to the initial
    // state; panels re-record theirs every frame.
    CheckVkResult(vkResetCommandPool(_device, _commandPool, 0), "Failed to reset command pool");
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    CheckVkResult(vkBeginCommandBuffer(_commandBuffer, &begin), "Failed to begin command buffer");
    // Set last, so a failure above leaves no open frame for BeginRendering or EndFrame to act on.
    _frameActive = true;
    _renderPassActive = false;
    return true;
}

void VulkanDevice::BeginRendering()
{
    if (!_frameActive || _renderPassActive) {
        return;
    }
    VkClearValue clear{};
    clear.color = {{0.05f, 0.06f, 0.08f, 1.0f}};
    VkRenderPassBeginInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    info.renderPass = _renderPass;
    // There is one framebuffer per swapchain image, so the index acquired in BeginFrame selects
    // it.
    info.framebuffer = _framebuffers[_currentImageIndex];
    info.renderArea = {{0, 0}, _extent};
    info.clearValueCount = 1;
    info.pClearValues = &clear;
    // With secondary contents, the primary buffer may not record draws directly in this pass; they
    // have to come through ExecuteSecondaryCommandBuffer.
    vkCmdBeginRenderPass(_commandBuffer, &info, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    _renderPassActive = true;
}

void VulkanDevice::EndRendering()
{
    // Safe to repeat: EndFrame calls it again in case the caller left the pass open.
    if (_renderPassActive) {
        vkCmdEndRenderPass(_commandBuffer);
        _renderPassActive = false;
    }
}

void VulkanDevice::EndFrame()
{
    if (!_frameActive) {
        return;
    }
    // The capture copy below is a transfer, which Vulkan does not allow inside a render pass.
    EndRendering();
    // Glyphs first used in this frame must be in the atlas when it executes.
    _FlushPendingGlyphs();
    // Has to be recorded before the buffer is ended, since the copy belongs to this same
    // submission.
    _RecordCaptureCopy();
    CheckVkResult(vkEndCommandBuffer(_commandBuffer), "Failed to end command buffer");

    // Only colour output waits for the acquired image; earlier stages may start before it is
    // available.
    VkPipelineStageFlags const waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    // Chosen by image, not by frame: the fence does not tell when presentation has finished with
    // its semaphore, but acquiring the same image again does.
    VkSemaphore const presentSemaphore = _presentSemaphores[_currentImageIndex];
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &_imageAvailableSemaphore;
    submit.pWaitDstStageMask = &waitStage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &_commandBuffer;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &presentSemaphore;
    CheckVkResult(vkQueueSubmit(_graphicsQueue, 1, &submit, _inFlightFence), "Failed to submit frame");
    _frameActive = false; // submitted: closed whatever presentation says

    VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &presentSemaphore;
    present.swapchainCount = 1;
    present.pSwapchains = &_swapchain;
    present.pImageIndices = &_currentImageIndex;
    // The result is kept rather than checked at once, because the fence wait, the capture and the
    // layout restores must happen even if presenting failed.
    VkResult const presented = vkQueuePresentKHR(_presentQueue, &present);
    // Waited for before any failure below is reported: the next frame resets
    // this fence and the command pool, which must not be in use by then.
    CheckVkResult(vkWaitForFences(_device, 1, &_inFlightFence, VK_TRUE, UINT64_MAX), "Failed to wait for in-flight fence");
    // The fence has signalled, so the copied pixels are complete and the external images are no
    // longer being sampled.
    _FinishCapture();
    _RestoreExternalLayouts();
    if (presented == VK_ERROR_OUT_OF_DATE_KHR || presented == VK_SUBOPTIMAL_KHR) {
        _RecreateSwapchainForWindow(); // waits for the device first
    } else if (presented != VK_SUCCESS) {
        ThrowVulkanError(presented, "Failed to present frame");
    }
}

// --- Panel command buffers ----------------------------------------------------------

VkCommandBuffer VulkanDevice::AllocateSecondaryCommandBuffer()
{
    VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    info.commandPool = _commandPool;
    info.level = VK_COMMAND_BUFFER_LEVEL_SECONDARY;
    info.commandBufferCount = 1;
    // The buffer comes from the shared pool, so BeginFrame's pool reset also clears it. It must be
    // recorded again in each frame that executes it.
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    CheckVkResult(vkAllocateCommandBuffers(_device, &info, &buffer), "Failed to allocate panel command buffer");
    return buffer;
}

void VulkanDevice::BeginSecondaryCommandBuffer(VkCommandBuffer buffer) const
{
    VkCommandBufferInheritanceInfo inheritance{VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO};
    // Must match the pass that BeginRendering opens. The framebuffer comes from the acquired
    // index, which is why recording has to wait for BeginFrame.
    inheritance.renderPass = _renderPass;
    inheritance.subpass = 0;
    inheritance.framebuffer = _framebuffers[_currentImageIndex];
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    // The continue flag declares that the whole buffer runs inside a render pass, which lets it
    // draw without beginning one.
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT | VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT;
    begin.pInheritanceInfo = &inheritance;
    CheckVkResult(vkBeginCommandBuffer(buffer, &begin), "Failed to begin panel command buffer");
}

void VulkanDevice::EndSecondaryCommandBuffer(VkCommandBuffer buffer) const
{
    CheckVkResult(vkEndCommandBuffer(buffer), "Failed to end panel command buffer");
}

void VulkanDevice::ExecuteSecondaryCommandBuffer(VkCommandBuffer buffer) const
{
    // Panels appear in the order of these calls, so a later one paints over an earlier one where
    // they overlap.
    vkCmdExecuteCommands(_commandBuffer, 1, &buffer);
}

void VulkanDevice::FreeSecondaryCommandBuffer(VkCommandBuffer buffer)
{
    // After Shutdown the device and pool are null and a late call does nothing; destroying the
    // pool already freed its buffers.
    if (_device && _commandPool && buffer) {
        vkFreeCommandBuffers(_device, _commandPool, 1, &buffer);
    }
}

// --- Shut-down -------------------------------------------------------------------

void VulkanDevice::Shutdown()
{
    if (_device) {
        // Vulkan objects must not be destroyed while submitted work still uses them.
        vkDeviceWaitIdle(_device);
    }
    // A provider without an adopted device is what a start-up failure between those two steps
    // leaves behind; that case goes on so that the provider is released.
    if (!_device && !_provider) {
        _window = nullptr;
        return;
    }
    if (_device) {
        // Objects go before what they depend on: images and pipelines first, then the swapchain,
        // layouts and pools. The allocator and the device have to remain alive throughout.
        _DropCapture();
        _DestroyImages();
        _DestroyStagedImages();
        _DestroyFontAtlas(_fontAtlases[0]);
        _DestroyFontAtlas(_fontAtlases[1]);
        _DestroyPipelines();
        _DestroySwapchain();
        // Skips null handles, so a start-up that failed halfway can be undone by the same path,
        // and clears each one so that it is not destroyed twice.
        auto destroy = [this](auto& handle, auto destroyer) {
            if (handle) {
                destroyer(_device, handle, nullptr);
                handle = VK_NULL_HANDLE;
            }
        };
        destroy(_linearSampler, vkDestroySampler);
        destroy(_nearestSampler, vkDestroySampler);
        destroy(_sampledImageSetLayout, vkDestroyDescriptorSetLayout);
        destroy(_viewportSetLayout, vkDestroyDescriptorSetLayout);
        _descriptorPools.Destroy();
        destroy(_commandPool, vkDestroyCommandPool);
        // Freed along with its pool, so only the handle is cleared.
        _commandBuffer = VK_NULL_HANDLE;
        destroy(_imageAvailableSemaphore, vkDestroySemaphore);
        destroy(_inFlightFence, vkDestroyFence);
    }
    // Sits between the two owners: the swapchain built on the surface is already gone, and the
    // instance it was created from is still alive.
    if (_surface) {
        vkDestroySurfaceKHR(_instance, _surface, nullptr);
        _surface = VK_NULL_HANDLE;
    }
    // Restores still listed are dropped: the images' owners are gone by now.
    _layoutRestores.clear();
    _provider.reset(); // owns the instance, the device and the allocator
    _instance = VK_NULL_HANDLE;
    _physicalDevice = VK_NULL_HANDLE;
    _device = VK_NULL_HANDLE;
    _allocator = nullptr;
    _graphicsQueue = _presentQueue = VK_NULL_HANDLE;
    // A shutdown in the middle of a frame abandons it; a later EndRendering or EndFrame then
    // returns without touching the destroyed buffer.
    _frameActive = _renderPassActive = false;
    _window = nullptr;
    _contentScale = 1.0f;
}

} // namespace tavik::render
