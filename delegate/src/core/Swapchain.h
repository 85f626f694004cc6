#pragma once
// vyncore::Swapchain: presents the engine's images to the Context's own
// window surface. It creates the VkSwapchainKHR, wraps its images as
// (non-owning) Textures and keeps the semaphores and fences that pace
// acquisition and presentation.
//
// Made only by Context::createSwapchain, which passes the previous swapchain
// as oldSwapchain and destroys the previous object after the new one exists;
// deleted with the Context. The delegate never presents through it (its
// images reach the host through the interop paths).
//
// Per frame, on one thread: acquireNextImage, record, submit with submitInfo,
// present. Present fences (VK_EXT_swapchain_maintenance1) pace the reuse of a
// frame's semaphores only when the Context enabled that extension and
// feature; without it no present fence is chained or waited for.
// Failures never throw: they print the core's error line and go on (also
// SUBOPTIMAL and OUT_OF_DATE; recreating is the owner's decision).

#include <volk.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vyncore {

class Context;
class PhysicalDevice;
class Texture;

class Swapchain {
public:
    // Requests minImageCount + 1 images (at most maxImageCount when that is
    // not 0). Throws std::bad_optional_access when the graphics or present
    // family is unknown.
    Swapchain(Context& context, const PhysicalDevice& physicalDevice, VkSurfaceKHR surface, VkQueue presentQueue,
              VkFormat format, VkColorSpaceKHR colorSpace, VkPresentModeKHR presentMode, VkExtent2D extent,
              VkSwapchainKHR oldSwapchain);
    Swapchain(const Swapchain&) = delete;
    Swapchain& operator=(const Swapchain&) = delete;
    // Waits for the acquire fence, then destroys every object (the image views
    // before the swapchain that owns the images). Never throws.
    ~Swapchain();

    // Waits until the frame's previous use is over, acquires the next image
    // and returns its texture. When the acquisition fails (the error line is
    // printed; OUT_OF_DATE among others) it returns null: no image was
    // acquired, its semaphore will not be signalled and the caller must not
    // submit or present for it; the swapchain stays usable.
    std::shared_ptr<Texture> acquireNextImage();
    // A submit info for one command buffer: waits on the frame's
    // image-available semaphore at `waitStage` when `waitForImage`, signals
    // the acquired image's image-rendered semaphore when `signalRendered`.
    // The pointers must stay valid until the submit.
    VkSubmitInfo submitInfo(const VkCommandBuffer* commandBuffers, const VkPipelineStageFlags* waitStage,
                            bool waitForImage, bool signalRendered) const;
    // Presents the acquired image once its image-rendered semaphore is
    // signalled; the frame counter advances whatever the result.
    void present();

    // Requested image count of minImageCount + 1, lowered to maxImageCount
    // (0 = no limit).
    static uint32_t requestedImageCount(const VkSurfaceCapabilitiesKHR& capabilities);

    VkSwapchainKHR handle() const { return _swapchain; }
    const std::vector<std::shared_ptr<Texture>>& images() const { return _images; }
    uint32_t imageIndex() const { return _imgIdx; }
    uint32_t frameCounter() const { return _frameCounter; }
    const VkExtent2D& extent() const { return _extent; }
    bool usesPresentFences() const { return _usePresentFences; }

private:
    void createImages(Context& context, VkFormat format, const VkExtent2D& extent);
    void createSyncObjects(Context& context);
    uint32_t _frameIndex() const;
    // Index of the image-rendered semaphore of the acquired image.
    uint32_t _renderedIndex() const;
    // Destroys an unsignalled fence that nothing will signal and makes a
    // signalled one in its place.
    void _replaceWithSignalledFence(VkFence& fence);

    const VolkDeviceTable* _dispatch = nullptr;
    VkDevice _device = VK_NULL_HANDLE;
    VkSwapchainKHR _swapchain = VK_NULL_HANDLE;
    VkQueue _presentQueue = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<Texture>> _images;
    std::vector<VkSemaphore> _imgAvailableSemaphores;
    std::vector<VkSemaphore> _imgRenderedSemaphores;
    std::vector<VkFence> _presentFences;
    uint32_t _imgIdx = 0;
    uint32_t _frameCounter = 0;
    VkExtent2D _extent{};
    VkFence _acquireFence = VK_NULL_HANDLE;
    bool _usePresentFences = false;
};

} // namespace vyncore
