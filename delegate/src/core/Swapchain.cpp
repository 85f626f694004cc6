/*
 * Drives one VkSwapchainKHR through a repeating cycle of acquire, submit and present. The
 * constructor creates the swapchain, wraps its images as textures, then makes the semaphores and
 * fences, which start out signalled so that the first waits return at once. Two indices run
 * through the code: a frame slot, derived from the frame counter, picks the image-available
 * semaphore and the present fence, while the acquired image's index picks the image-rendered
 * semaphore. The counter moves only at the end of present, so the calls of one frame all see the
 * same slot. When an operation fails in a way that leaves a reset fence with nothing to signal it,
 * the fence is replaced by a signalled one.
 */
#include "Swapchain.h"

#include "Context.h"
#include "PhysicalDevice.h"
#include "Texture.h"
#include "VulkanError.h"

#include <string>

namespace vyncore {

// One image above the minimum lets the application usually acquire without waiting for the driver
// to give one back. With a minimum of 2 and a maximum of 3 the result is 3; with both at 3 the sum
// 4 is lowered to 3; with a maximum of 0 nothing is lowered.
uint32_t Swapchain::requestedImageCount(const VkSurfaceCapabilitiesKHR& capabilities)
{
    // Adding 1 to UINT32_MAX would wrap to 0, so that value is passed through unchanged.
    uint32_t count = capabilities.minImageCount == UINT32_MAX ? UINT32_MAX : capabilities.minImageCount + 1;
    if (capabilities.maxImageCount != 0 && count > capabilities.maxImageCount) {
        count = capabilities.maxImageCount;
    }
    return count;
}

Swapchain::Swapchain(Context& context, const PhysicalDevice& physicalDevice, VkSurfaceKHR surface,
                     VkQueue presentQueue, VkFormat format, VkColorSpaceKHR colorSpace, VkPresentModeKHR presentMode,
                     VkExtent2D extent, VkSwapchainKHR oldSwapchain)
    : _dispatch(&context.vk()), _device(context.device()), _presentQueue(presentQueue), _extent(extent),
      _usePresentFences(context.swapchainMaintenance1Enabled())
{
    const uint32_t imageCount = requestedImageCount(physicalDevice.surfaceCapabilities());
    // Both value() calls throw on an unknown family, and they run before any Vulkan object exists,
    // so an exception leaves nothing to destroy.
    const uint32_t graphicsFamily = physicalDevice.graphicsFamily().family.value();
    const uint32_t presentFamily = physicalDevice.presentFamily().family.value();
    const uint32_t families[] = {graphicsFamily, presentFamily};

    VkSwapchainCreateInfoKHR swapchainInfo{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    swapchainInfo.surface = surface;
    swapchainInfo.minImageCount = imageCount;
    swapchainInfo.imageFormat = format;
    swapchainInfo.imageColorSpace = colorSpace;
    swapchainInfo.imageExtent = extent;
    swapchainInfo.imageArrayLayers = 1;
    // Transfer destination is requested beside colour attachment so that images can also be filled
    // by copies, blits or clears.
    swapchainInfo.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // Concurrent sharing lets both families use the images without ownership transfers. Vulkan
    // demands distinct family indices in that list, so a single shared family has to take the
    // exclusive branch.
    if (graphicsFamily != presentFamily) {
        swapchainInfo.imageSharingMode = VK_SHARING_MODE_CONCURRENT;
        swapchainInfo.queueFamilyIndexCount = 2;
        swapchainInfo.pQueueFamilyIndices = families;
    } else {
        swapchainInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    }
    swapchainInfo.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    swapchainInfo.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    swapchainInfo.presentMode = presentMode;
    swapchainInfo.clipped = VK_TRUE;
    // The swapchain being replaced hands its resources over to this one.
    swapchainInfo.oldSwapchain = oldSwapchain;
    VYN_REPORT_IF_FAILED(_dispatch->vkCreateSwapchainKHR(_device, &swapchainInfo, nullptr, &_swapchain));

    // The order matters: createSyncObjects sizes its semaphore arrays from the image list that
    // createImages fills.
    createImages(context, format, extent);
    createSyncObjects(context);

    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    VYN_REPORT_IF_FAILED(_dispatch->vkCreateFence(_device, &fenceInfo, nullptr, &_acquireFence));
    // The number of present fences is the length of the frame cycle, even when present fences are
    // not in use. It is the requested count, whereas the semaphores follow the count the driver
    // really made, which may be higher. With 3 requested and 4 made, frame slots run 0 to 2 and
    // image indices 0 to 3, and both stay inside the semaphore arrays.
    _presentFences.resize(imageCount, VK_NULL_HANDLE);
    for (size_t i = 0; i < _presentFences.size(); ++i) {
        VYN_REPORT_IF_FAILED(_dispatch->vkCreateFence(_device, &fenceInfo, nullptr, &_presentFences[i]));
    }
}

void Swapchain::createImages(Context& context, VkFormat format, const VkExtent2D& extent)
{
    uint32_t imgCount = 0;
    VYN_REPORT_IF_FAILED(_dispatch->vkGetSwapchainImagesKHR(_device, _swapchain, &imgCount, nullptr));
    _images.clear();
    std::vector<VkImage> imgs(imgCount);
    if (imgCount > 0) {
        VYN_REPORT_IF_FAILED(_dispatch->vkGetSwapchainImagesKHR(_device, _swapchain, &imgCount, imgs.data()));
        // The second query writes back how many handles it stored, so the list is cut to that
        // number before textures are made from it.
        imgs.resize(imgCount);
    }
    for (size_t i = 0; i < imgs.size(); ++i) {
        _images.push_back(std::make_shared<Texture>(context, imgs[i], format, 1, VkExtent3D{extent.width, extent.height, 1},
                                                    false, "Swapchain image " + std::to_string(i)));
    }
}

void Swapchain::createSyncObjects(Context& /*context*/)
{
    // Both arrays get one semaphore per image, but they are indexed differently: the available
    // ones by frame slot, the rendered ones by image index.
    _imgAvailableSemaphores.assign(_images.size(), VK_NULL_HANDLE);
    _imgRenderedSemaphores.assign(_images.size(), VK_NULL_HANDLE);
    VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    for (size_t i = 0; i < _images.size(); ++i) {
        VYN_REPORT_IF_FAILED(_dispatch->vkCreateSemaphore(_device, &semaphoreInfo, nullptr, &_imgAvailableSemaphores[i]));
        VYN_REPORT_IF_FAILED(_dispatch->vkCreateSemaphore(_device, &semaphoreInfo, nullptr, &_imgRenderedSemaphores[i]));
    }
}

Swapchain::~Swapchain()
{
    // A fence must not be destroyed while an acquisition may still signal it. This is the only
    // wait here, so the owner has to make sure that the device has finished with the semaphores
    // and images before deleting the object.
    VYN_REPORT_IF_FAILED(_dispatch->vkWaitForFences(_device, 1, &_acquireFence, VK_TRUE, UINT64_MAX));
    _dispatch->vkDestroyFence(_device, _acquireFence, nullptr);
    for (VkFence fence : _presentFences) {
        _dispatch->vkDestroyFence(_device, fence, nullptr);
    }
    for (VkSemaphore semaphore : _imgRenderedSemaphores) {
        _dispatch->vkDestroySemaphore(_device, semaphore, nullptr);
    }
    for (VkSemaphore semaphore : _imgAvailableSemaphores) {
        _dispatch->vkDestroySemaphore(_device, semaphore, nullptr);
    }
    // The textures' views go before the swapchain that owns their images.
    _images.clear();
    _dispatch->vkDestroySwapchainKHR(_device, _swapchain, nullptr);
}

uint32_t Swapchain::_frameIndex() const
{
    // With 3 fences, counter values 5, 6 and 7 give slots 2, 0 and 1. A failed acquisition does
    // not advance the counter, so the retry uses the same slot, whose semaphore was left
    // unsignalled.
    return _frameCounter % static_cast<uint32_t>(_presentFences.size());
}

uint32_t Swapchain::_renderedIndex() const
{
    // Per acquired image, not per frame: the presentation engine gives an
    // image back only after its present has waited on the semaphore, so the
    // next signal of that semaphore can never meet a present still waiting on
    // it. Per frame, nothing would say so without present fences.
    return _imgIdx < _imgRenderedSemaphores.size() ? _imgIdx : 0;
}

std::shared_ptr<Texture> Swapchain::acquireNextImage()
{
    // One acquire fence serves all frames, so the previous acquisition must have signalled it
    // before it is reset and handed out again.
    VYN_REPORT_IF_FAILED(_dispatch->vkWaitForFences(_device, 1, &_acquireFence, VK_TRUE, UINT64_MAX));
    VYN_REPORT_IF_FAILED(_dispatch->vkResetFences(_device, 1, &_acquireFence));
    const uint32_t frameIndex = _frameIndex();
    if (_usePresentFences) {
        // This fence belongs to the last present made from the same slot. With 3 slots, frame 4
        // waits here for the present of frame 1.
        VYN_REPORT_IF_FAILED(_dispatch->vkWaitForFences(_device, 1, &_presentFences[frameIndex], VK_TRUE, UINT64_MAX));
        VYN_REPORT_IF_FAILED(_dispatch->vkResetFences(_device, 1, &_presentFences[frameIndex]));
    }
    const VkResult result = VYN_REPORT_IF_FAILED(_dispatch->vkAcquireNextImageKHR(_device, _swapchain, UINT64_MAX, _imgAvailableSemaphores[frameIndex], _acquireFence, &_imgIdx));
    // A suboptimal result still acquired an image and will signal the semaphore and fence, so it
    // continues like a success.
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
        // Nothing was acquired (OUT_OF_DATE after a resize, for one), so
        // nothing will signal the two fences reset above: the next
        // acquisition and the destructor would wait for them forever.
        _replaceWithSignalledFence(_acquireFence);
        if (_usePresentFences) {
            _replaceWithSignalledFence(_presentFences[frameIndex]);
        }
        return nullptr;
    }
    return _imgIdx < _images.size() ? _images[_imgIdx] : nullptr;
}

void Swapchain::_replaceWithSignalledFence(VkFence& fence)
{
    // Vulkan has no host call that signals a fence, hence the destroy and create. The handle is
    // taken by reference so that the member or array slot itself is updated, and it is nulled
    // first so that a failed creation leaves no stale handle behind.
    _dispatch->vkDestroyFence(_device, fence, nullptr);
    fence = VK_NULL_HANDLE;
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    VYN_REPORT_IF_FAILED(_dispatch->vkCreateFence(_device, &fenceInfo, nullptr, &fence));
}

VkSubmitInfo Swapchain::submitInfo(const VkCommandBuffer* commandBuffers, const VkPipelineStageFlags* waitStage,
                                   bool waitForImage, bool signalRendered) const
{
    // These are binary semaphores, so each wait needs its own signal. If a frame is split into two
    // submits, the first should pass waitForImage and the last signalRendered; present then waits
    // for that last one.
    const uint32_t frameIndex = _frameIndex();
    VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    info.commandBufferCount = 1;
    info.pCommandBuffers = commandBuffers;
    info.pWaitDstStageMask = waitStage;
    info.waitSemaphoreCount = waitForImage ? 1 : 0;
    info.pWaitSemaphores = waitForImage ? &_imgAvailableSemaphores[frameIndex] : nullptr;
    info.signalSemaphoreCount = signalRendered ? 1 : 0;
    info.pSignalSemaphores = signalRendered ? &_imgRenderedSemaphores[_renderedIndex()] : nullptr;
    return info;
}

void Swapchain::present()
{
    const uint32_t frameIndex = _frameIndex();
    VkSwapchainPresentFenceInfoEXT presentFenceInfo{VK_STRUCTURE_TYPE_SWAPCHAIN_PRESENT_FENCE_INFO_EXT};
    presentFenceInfo.swapchainCount = 1;
    presentFenceInfo.pFences = &_presentFences[frameIndex];
    VkPresentInfoKHR presentInfo{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    // The present fence record exists only with swapchain maintenance 1;
    // chained without it, nothing would signal the fence and the next
    // acquisition of this frame would wait forever.
    presentInfo.pNext = _usePresentFences ? &presentFenceInfo : nullptr;
    presentInfo.waitSemaphoreCount = 1;
    presentInfo.pWaitSemaphores = &_imgRenderedSemaphores[_renderedIndex()];
    presentInfo.swapchainCount = 1;
    presentInfo.pSwapchains = &_swapchain;
    presentInfo.pImageIndices = &_imgIdx;
    presentInfo.pResults = nullptr;
    const VkResult result = VYN_REPORT_IF_FAILED(_dispatch->vkQueuePresentKHR(_presentQueue, &presentInfo));
    if (_usePresentFences && (result == VK_ERROR_OUT_OF_HOST_MEMORY || result == VK_ERROR_OUT_OF_DEVICE_MEMORY)) {
        // Such a present was not enqueued (OUT_OF_DATE and SURFACE_LOST are,
        // and signal the fence): nothing will signal the frame's present
        // fence, and the frame's next acquisition would wait for it forever.
        _replaceWithSignalledFence(_presentFences[frameIndex]);
    }
    // The slot was read at the top of the method, so the fence replacement above still concerns
    // the frame just presented. From here on the next slot is current.
    ++_frameCounter;
}

} // namespace vyncore
