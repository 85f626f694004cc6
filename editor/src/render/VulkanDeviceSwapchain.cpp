/*
 * Builds, tears down and rebuilds what the picture is presented through: the swapchain, its render
 * pass, and a view, framebuffer and semaphore for each image. Creation asks the surface what it
 * supports, settles format, mode and extent, then makes the objects in order of dependence;
 * destruction removes users before what they use. Both resize routes end in _RecreateSwapchain,
 * which waits for the device, since _DestroySwapchain does not, and rebuilds the pipelines as
 * well.
 */
#include "render/VulkanDevice.h"

#include "render/VulkanError.h"

#include <volk.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace tavik::render {

// Each list is read in two calls, one for the count and one to fill. The second may write fewer
// entries and lower count, so the second resize cuts off the unfilled ones.
SwapchainSupportDetails VulkanDevice::_QuerySwapchainSupport(VkPhysicalDevice physicalDevice) const
{
    SwapchainSupportDetails details;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, _surface, &details.capabilities);
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, _surface, &count, nullptr);
    details.formats.resize(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, _surface, &count, details.formats.data());
    details.formats.resize(count);
    count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, _surface, &count, nullptr);
    details.presentModes.resize(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, _surface, &count, details.presentModes.data());
    details.presentModes.resize(count);
    return details;
}

// The size passed in is a wish; ChooseSwapchainExtent decides with the surface's capabilities.
// Expects the old swapchain to be gone, since handles are overwritten and _imageViews is appended
// to.
void VulkanDevice::_CreateSwapchain(std::uint32_t width, std::uint32_t height)
{
    SwapchainSupportDetails const support = _QuerySwapchainSupport(_physicalDevice);
    _surfaceFormat = ChooseSurfaceFormat(support.formats);
    _presentMode = ChoosePresentMode(support.presentModes);
    _extent = ChooseSwapchainExtent(width, height, support.capabilities);
    if (_extent.width == 0 || _extent.height == 0) {
        // A surface without area (a minimised window on some platforms) cannot
        // have a swapchain; BeginFrame retries at the window's size.
        return;
    }
    std::uint32_t const imageCount = ChooseImageCount(support.capabilities);

    // Transfer-source use, when offered, lets tests and tools read the presented
    // picture back; drawing never needs it.
    _swapchainReadable = (support.capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = _surface;
    info.minImageCount = imageCount;
    info.imageFormat = _surfaceFormat.format;
    info.imageColorSpace = _surfaceFormat.colorSpace;
    info.imageExtent = _extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | (_swapchainReadable ? VK_IMAGE_USAGE_TRANSFER_SRC_BIT : 0);
    // Declared outside the branch because info points to it until vkCreateSwapchainKHR. With two
    // different families, concurrent sharing lets both use the images without ownership transfers.
    std::uint32_t const families[] = {_graphicsFamily, _presentFamily};
    if (_graphicsFamily == _presentFamily) {
        info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    } else {
        info.imageSharingMode = VK_SHARING_MODE_CONCURRENT;
        info.queueFamilyIndexCount = 2;
        info.pQueueFamilyIndices = families;
    }
    info.preTransform = support.capabilities.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = _presentMode;
    info.clipped = VK_TRUE;
    CheckVkResult(vkCreateSwapchainKHR(_device, &info, nullptr, &_swapchain), "Failed to create swapchain");

    std::uint32_t count = 0;
    // The driver may create more images than minImageCount, so the real number is queried and the
    // per-image lists follow it: asking for 3 may give 4.
    CheckVkResult(vkGetSwapchainImagesKHR(_device, _swapchain, &count, nullptr), "Failed to query swapchain images");
    _swapchainImages.resize(count);
    CheckVkResult(vkGetSwapchainImagesKHR(_device, _swapchain, &count, _swapchainImages.data()),
                  "Failed to get swapchain images");
    _swapchainImages.resize(count);

    _CreateRenderPass();

    // Null entries let _DestroySwapchain skip what was not made if a creation below throws
    // partway.
    _framebuffers.assign(count, VK_NULL_HANDLE);
    _presentSemaphores.assign(count, VK_NULL_HANDLE);
    for (std::uint32_t i = 0; i < count; ++i) {
        VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        viewInfo.image = _swapchainImages[i];
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = _surfaceFormat.format;
        viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        CheckVkResult(vkCreateImageView(_device, &viewInfo, nullptr, &view), "Failed to create image view");
        _imageViews.push_back(view);

        VkFramebufferCreateInfo framebufferInfo{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
        framebufferInfo.renderPass = _renderPass;
        framebufferInfo.attachmentCount = 1;
        framebufferInfo.pAttachments = &view;
        framebufferInfo.width = _extent.width;
        framebufferInfo.height = _extent.height;
        framebufferInfo.layers = 1;
        CheckVkResult(vkCreateFramebuffer(_device, &framebufferInfo, nullptr, &_framebuffers[i]),
                      "Failed to create framebuffer");

        // Acquiring an image again is what shows that its last present is done with the semaphore,
        // so there is one per image rather than one per frame in flight.
        VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        CheckVkResult(vkCreateSemaphore(_device, &semaphoreInfo, nullptr, &_presentSemaphores[i]),
                      "Failed to create present semaphore");
    }
}

// The attachment is cleared on load and ends in present layout, so presenting needs no separate
// barrier. The old contents are dropped, which is why UNDEFINED will do as the initial layout.
void VulkanDevice::_CreateRenderPass()
{
    VkAttachmentDescription color{};
    color.format = _surfaceFormat.format;
    color.samples = VK_SAMPLE_COUNT_1_BIT;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    color.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    color.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
    // Holds the change out of UNDEFINED back until colour output, the usual stage for waiting on
    // an acquire semaphore; the implicit dependency would let it start earlier. The source access
    // is 0 because no earlier contents are kept.
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.srcAccessMask = 0;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info.attachmentCount = 1;
    info.pAttachments = &color;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = &dependency;
    CheckVkResult(vkCreateRenderPass(_device, &info, nullptr, &_renderPass), "Failed to create swapchain render pass");
}

// Framebuffers go before the render pass and views they refer to, and views before the swapchain.
// The images belong to the swapchain and are just forgotten. Handles are nulled and lists cleared,
// so a second call does nothing.
void VulkanDevice::_DestroySwapchain()
{
    for (VkSemaphore semaphore : _presentSemaphores) {
        if (semaphore) {
            vkDestroySemaphore(_device, semaphore, nullptr);
        }
    }
    _presentSemaphores.clear();
    for (VkFramebuffer framebuffer : _framebuffers) {
        if (framebuffer) {
            vkDestroyFramebuffer(_device, framebuffer, nullptr);
        }
    }
    _framebuffers.clear();
    if (_renderPass) {
        vkDestroyRenderPass(_device, _renderPass, nullptr);
        _renderPass = VK_NULL_HANDLE;
    }
    for (VkImageView view : _imageViews) {
        vkDestroyImageView(_device, view, nullptr);
    }
    _imageViews.clear();
    _swapchainImages.clear();
    if (_swapchain) {
        vkDestroySwapchainKHR(_device, _swapchain, nullptr);
        _swapchain = VK_NULL_HANDLE;
    }
}

void VulkanDevice::_RecreateSwapchain(std::uint32_t width, std::uint32_t height)
{
    if (_window) {
        _ReadContentScale();
    }
    vkDeviceWaitIdle(_device);
    // The pipelines are built against the render pass, which goes with the swapchain.
    _DestroyPipelines();
    // The new swapchain is not given the old one to replace, and a surface takes one at a time, so
    // the old must go first.
    _DestroySwapchain();
    _CreateSwapchain(width, height);
    _CreatePipelines();
}

// Uses the framebuffer size in pixels, which can differ from the window size on scaled displays. A
// minimised window may report 0 x 0 and, like a missing window, leaves the current swapchain
// alone.
void VulkanDevice::_RecreateSwapchainForWindow()
{
    int width = 0;
    int height = 0;
    if (_window) {
        glfwGetFramebufferSize(_window, &width, &height);
    }
    if (width > 0 && height > 0) {
        _RecreateSwapchain(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    }
}

// A zero size keeps the existing swapchain instead of tearing it down for a surface without area.
void VulkanDevice::Resize(std::uint32_t width, std::uint32_t height)
{
    if (!_device || width == 0 || height == 0) {
        return;
    }
    _RecreateSwapchain(width, height);
}

} // namespace tavik::render
