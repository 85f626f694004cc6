#pragma once

// The editor's UI renderer. Its implementation is split by role:
//   VulkanDevice.cpp            start-up, shut-down, frames, panel command buffers
//   VulkanDeviceSwapchain.cpp   surface, swapchain, render pass, framebuffers
//   VulkanDeviceUpload.cpp      single-use commands, buffers, images, RGBA upload
//   VulkanDevicePipelines.cpp   set layouts, samplers, shaders, pipelines, draw recording
//   VulkanDeviceText.cpp        glyph atlas textures, measuring, text runs
//   VulkanDeviceImages.cpp      image cache, external-image hand-over, viewport composite
//   VulkanDeviceStagedImages.cpp images refilled from memory (the viewport's read-back)
//   VulkanDeviceCapture.cpp     copy of a frame's picture for tests and tools

#include "render/DescriptorPools.h"
#include "render/DeviceProvider.h"
#include "render/DrawCommands.h"
#include "render/GlyphAtlas.h"
#include "render/SwapchainChoices.h"
#include "render/ViewportComposite.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct GLFWwindow;
typedef struct VmaAllocation_T* VmaAllocation;

namespace pxr {
class HgiVulkan;
}

namespace tavik::render {

// Draws every panel, menu and dialog of the editor window through a Vulkan
// swapchain on the GLFW window, one frame in flight, one render pass per frame
// into which each panel's secondary command buffer is executed.
//
// The workspace owns one for the life of the program and drives it from the
// main thread only, in this order per frame:
//   1. each panel: AllocateSecondaryCommandBuffer once; offscreen work
//      (PrepareExternalImage, UpdateViewportDescriptor) before the frame;
//   2. BeginFrame (false: skip the rest of the frame);
//   3. panels fill their draw lists (MeasureTextWidth, AcquireImage);
//   4. BeginRendering;
//   5. per panel: BeginSecondaryCommandBuffer, RecordViewportComposite and/or
//      RecordPanelCommands, EndSecondaryCommandBuffer, ExecuteSecondaryCommandBuffer;
//   6. EndRendering, EndFrame (flushes new glyphs, submits, presents, waits).
// Panels free their command buffers and descriptor sets before Shutdown.
// Vulkan failures throw std::runtime_error ending in " (VkResult=<n>)".
class VulkanDevice final {
public:
    // `makeProvider` is called by every Initialize; the default creates the
    // renderer's own device (the stand-in for adopting HgiVulkan's).
    explicit VulkanDevice(DeviceProviderFactory makeProvider = CreateStandaloneDeviceProvider);
    ~VulkanDevice();
    VulkanDevice(VulkanDevice const&) = delete;
    VulkanDevice& operator=(VulkanDevice const&) = delete;

    // --- Device, swapchain, frames ------------------------------------------
    // Builds everything for the window (framebuffer size in pixels); a second
    // call first shuts the old state down. Throws on failure.
    void Initialize(GLFWwindow* window, std::filesystem::path const& shaderFolder,
                    std::filesystem::path const& fontFolder, std::uint32_t width, std::uint32_t height);
    // Recreates the swapchain; ignored without a device or for a zero size.
    void Resize(std::uint32_t width, std::uint32_t height);
    bool BeginFrame();
    void BeginRendering();
    void EndRendering();
    void EndFrame();

    VkCommandBuffer AllocateSecondaryCommandBuffer();
    // Only valid between a successful BeginFrame and EndFrame of the same frame.
    void BeginSecondaryCommandBuffer(VkCommandBuffer buffer) const;
    void EndSecondaryCommandBuffer(VkCommandBuffer buffer) const;
    // Only valid between BeginRendering and EndRendering.
    void ExecuteSecondaryCommandBuffer(VkCommandBuffer buffer) const;
    void FreeSecondaryCommandBuffer(VkCommandBuffer buffer);

    float GetContentScale() const { return _contentScale; }
    // Always null: HgiVulkan is not available in this build, which the viewport
    // treats as "no Hydra engine".
    // TODO(render): return the adopted HgiVulkan once OpenUSD's Hgi can be built.
    pxr::HgiVulkan* GetHgi() const { return nullptr; }
    // The swapchain's size in pixels, format and present mode.
    VkExtent2D GetExtent() const { return _extent; }
    VkFormat GetSwapchainFormat() const { return _surfaceFormat.format; }
    VkPresentModeKHR GetPresentMode() const { return _presentMode; }

    // Waits for the device, then destroys everything, the provider last;
    // harmless to call more than once. GetHgi is null and the content scale 1 after it.
    void Shutdown();

    // --- Pipelines and draw recording -----------------------------------------
    // Records one panel's lists into a secondary buffer recording inside the
    // frame's render pass: all rectangles, then all images, then all text.
    void RecordPanelCommands(VkCommandBuffer buffer, std::vector<RectCommand> const& rects,
                             std::vector<TextCommand> const& texts, std::vector<ImageCommand> const& images,
                             VkViewport const& viewport, VkRect2D const& scissor) const;

    // --- Text ---------------------------------------------------------------
    // Width in pixels of the widest line; adds missing glyphs to the atlas.
    float MeasureTextWidth(std::string_view text, float size, Font font) const;

    // --- Images and composite -------------------------------------------------
    // Handle of the image file drawn at width x height pixels (SVG is rasterised
    // at that size, PNG always at its own); 0 when it cannot be loaded. Cached
    // for the life of the renderer, failures included.
    std::uint32_t AcquireImage(std::filesystem::path const& path, std::uint32_t width, std::uint32_t height);
    // Makes an image of this device sampleable by the composite: moves it from
    // `currentLayout` to SHADER_READ_ONLY_OPTIMAL (restored to `currentLayout`
    // after the frame's presentation) and returns `view`. `aspect` is the
    // image's own (DEPTH for a depth image). Called in the offscreen step,
    // before BeginFrame. Stands in for preparing HgiVulkan's texture.
    // TODO(render): the HgiTexture entry point (PrepareHydraTexture) waits for Hydra.
    VkImageView PrepareExternalImage(VkImage image, VkImageLayout currentLayout, VkImageView view,
                                     VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT);
    VkDescriptorSet AllocateViewportDescriptorSet() const;
    void UpdateViewportDescriptor(VkDescriptorSet set, VkImageView colorView, VkImageView depthView) const;
    void FreeDescriptorSet(VkDescriptorSet set) const;
    void RecordViewportComposite(VkCommandBuffer buffer, VkDescriptorSet set, ViewportCompositeParams const& params) const;

    // --- Images refilled from memory (the viewport's read-back) ---------------
    // Copies `pixels` (`height` rows, `rowBytes` apart) into the image
    // `handle` through a staging buffer and leaves it ready for sampling;
    // handle 0 makes a new image, and a new size or format remakes it. Blocks
    // until the copy is done, so call it before BeginFrame (the viewport's
    // RenderContent). Colour formats and VK_FORMAT_D32_SFLOAT (sampled on
    // its depth aspect) are accepted. Returns the handle; 0, with the old
    // image released and one logged line, on failure or a format the device
    // cannot sample.
    std::uint32_t UploadStagedImage(std::uint32_t handle, std::uint32_t width, std::uint32_t height, VkFormat format,
                                    std::size_t rowBytes, std::uint8_t const* pixels);
    // The image's view for a descriptor; null for an unknown handle.
    VkImageView GetStagedImageView(std::uint32_t handle) const;
    // Destroys the image and its staging buffer (waits for the device);
    // unknown handles are ignored. Shutdown releases every one still held.
    void ReleaseStagedImage(std::uint32_t handle);

    // --- Testing and tooling ---------------------------------------------------
    // The Vulkan objects the renderer draws with (null before Initialize).
    ProvidedDevice const* GetProvidedDevice() const { return _provider ? _provider->GetDevice() : nullptr; }
    // Whether the swapchain images can be copied from (TRANSFER_SRC usage was
    // offered by the surface and added).
    bool CanReadBackSwapchain() const { return _swapchainReadable; }
    // The next EndFrame also copies the frame's picture to host memory, inside
    // the frame's own submission, before the image is presented. Ignored when
    // the swapchain is not readable.
    void RequestFrameCapture() { _captureRequested = true; }
    // The captured picture, handed over once; empty pixels when none.
    struct CapturedFrame {
        VkExtent2D extent{};
        VkFormat format = VK_FORMAT_UNDEFINED;
        std::vector<std::uint8_t> pixels; // 4 bytes per pixel in the format's channel order
    };
    CapturedFrame TakeFrameCapture() { return std::move(_capturedFrame); }

private:
    struct ImageRecord {
        VkImage image = VK_NULL_HANDLE;
        VmaAllocation allocation = nullptr;
        VkImageView view = VK_NULL_HANDLE;
        VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    struct FontAtlas {
        ImageRecord texture;
        GlyphAtlas glyphs;
    };

    struct LayoutRestore {
        VkImage image = VK_NULL_HANDLE;
        VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
        VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    };

    // Device, swapchain and frames (VulkanDevice.cpp, VulkanDeviceSwapchain.cpp)
    void _ReadContentScale();
    void _CreateDeviceProvider();
    void _AdoptProvidedDevice();
    void _CreateSurface();
    void _VerifyPresentationSupport();
    void _CreateCommandPool();
    void _CreateCommandBuffer();
    void _CreateDescriptorPool();
    void _CreateSyncObjects();
    SwapchainSupportDetails _QuerySwapchainSupport(VkPhysicalDevice physicalDevice) const;
    void _CreateSwapchain(std::uint32_t width, std::uint32_t height);
    void _CreateRenderPass();
    void _DestroySwapchain();
    void _RecreateSwapchain(std::uint32_t width, std::uint32_t height);
    // Recreates at the window's framebuffer size when it has an area.
    void _RecreateSwapchainForWindow();

    // Uploads (VulkanDeviceUpload.cpp)
    VkCommandBuffer _BeginSingleUseCommands() const;
    void _EndSingleUseCommands(VkCommandBuffer buffer) const;
    void _CreateBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties,
                       VkBuffer& buffer, VmaAllocation& allocation) const;
    void _CreateImage(std::uint32_t width, std::uint32_t height, VkFormat format, VkImageUsageFlags usage,
                      VkImage& image, VmaAllocation& allocation) const;
    VkImageView _CreateImageView(VkImage image, VkFormat format) const;
    void _TransitionImageLayout(VkImage image, VkImageLayout from, VkImageLayout to,
                                VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT) const;
    void _CopyBufferToImage(VkBuffer buffer, VkImage image, std::uint32_t width, std::uint32_t height) const;
    void _UploadRgbaImage(std::uint32_t width, std::uint32_t height, std::uint8_t const* pixels,
                          VkImage& image, VmaAllocation& allocation, VkImageView& view) const;
    void _DestroyImage(VkImage& image, VmaAllocation& allocation, VkImageView& view) const;

    // Pipelines (VulkanDevicePipelines.cpp)
    void _CreateDescriptorSetLayout();
    void _CreateSampler();
    VkShaderModule _CreateShaderModule(std::filesystem::path const& path) const;
    void _CreatePipelines();
    void _DestroyPipelines();
    VkPipeline _CreatePipeline(std::string_view fileName, VkPipelineLayout layout) const;
    void _RecordRectDraw(VkCommandBuffer buffer, VkExtent2D const& extent, RectCommand const& command) const;
    void _RecordImageDraw(VkCommandBuffer buffer, VkExtent2D const& extent, ImageCommand const& command) const;
    VkDescriptorSet _AllocateSampledImageDescriptorSet(std::string_view failure) const;
    void _UpdateSampledImageDescriptor(VkDescriptorSet set, VkImageView view, VkImageLayout layout) const;

    // Text (VulkanDeviceText.cpp)
    FontAtlas& _Atlas(Font font) const;
    // The atlas's texture, transparent, for glyphs already rasterised (the
    // flush uploads them).
    void _CreateFontAtlasTexture(FontAtlas& atlas);
    void _FlushPendingGlyphs();
    void _RecordTextDraw(VkCommandBuffer buffer, VkExtent2D const& extent, TextCommand const& command) const;
    void _DestroyFontAtlas(FontAtlas& atlas);

    // Images (VulkanDeviceImages.cpp)
    void _DestroyImages();
    void _RestoreExternalLayouts();

    // Staged images (VulkanDeviceStagedImages.cpp)
    struct StagedImage {
        VkImage image = VK_NULL_HANDLE;
        VmaAllocation allocation = nullptr;
        VkImageView view = VK_NULL_HANDLE;
        VkBuffer staging = VK_NULL_HANDLE;
        VmaAllocation stagingAllocation = nullptr;
        void* mapped = nullptr;
        VkDeviceSize stagingSize = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        VkFormat format = VK_FORMAT_UNDEFINED;
        bool initialized = false; // the image holds a copy (its layout is shader-read-only)
    };
    void _DestroyStagedImage(StagedImage& image) const;
    void _DestroyStagedImages();

    // Frame capture for tooling (VulkanDeviceCapture.cpp)
    void _RecordCaptureCopy();
    void _FinishCapture();
    void _DropCapture();

    // Shutdown releases every Vulkan object explicitly, and only then the
    // provider, which owns the instance, the device and the allocator; the
    // members themselves hold nothing that needs the device when destroyed.
    DeviceProviderFactory _makeProvider;
    GLFWwindow* _window = nullptr;
    std::filesystem::path _shaderFolder;
    float _contentScale = 1.0f;
    std::unique_ptr<DeviceProvider> _provider;
    VkInstance _instance = VK_NULL_HANDLE;
    VkSurfaceKHR _surface = VK_NULL_HANDLE;
    VkPhysicalDevice _physicalDevice = VK_NULL_HANDLE;
    VkDevice _device = VK_NULL_HANDLE;
    VmaAllocator _allocator = nullptr;
    VkQueue _graphicsQueue = VK_NULL_HANDLE;
    VkQueue _presentQueue = VK_NULL_HANDLE;
    std::uint32_t _graphicsFamily = 0;
    std::uint32_t _presentFamily = 0;
    VkSwapchainKHR _swapchain = VK_NULL_HANDLE;
    VkSurfaceFormatKHR _surfaceFormat{};
    VkPresentModeKHR _presentMode = VK_PRESENT_MODE_FIFO_KHR;
    bool _swapchainReadable = false;
    VkRenderPass _renderPass = VK_NULL_HANDLE;
    std::vector<VkFramebuffer> _framebuffers;
    std::vector<VkSemaphore> _presentSemaphores;
    VkExtent2D _extent{};
    std::vector<VkImage> _swapchainImages;
    std::vector<VkImageView> _imageViews;
    // Grows by a pool whenever one is full, so a growing image cache never
    // exhausts descriptor sets.
    mutable DescriptorPools _descriptorPools;
    VkDescriptorSetLayout _sampledImageSetLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout _viewportSetLayout = VK_NULL_HANDLE;
    VkSampler _linearSampler = VK_NULL_HANDLE;
    VkSampler _nearestSampler = VK_NULL_HANDLE;
    VkPipelineLayout _rectPipelineLayout = VK_NULL_HANDLE;
    VkPipelineLayout _textPipelineLayout = VK_NULL_HANDLE;
    VkPipelineLayout _imagePipelineLayout = VK_NULL_HANDLE;
    VkPipelineLayout _compositePipelineLayout = VK_NULL_HANDLE;
    VkPipeline _rectPipeline = VK_NULL_HANDLE;
    VkPipeline _textPipeline = VK_NULL_HANDLE;
    VkPipeline _imagePipeline = VK_NULL_HANDLE;
    VkPipeline _compositePipeline = VK_NULL_HANDLE;
    VkCommandPool _commandPool = VK_NULL_HANDLE;
    VkCommandBuffer _commandBuffer = VK_NULL_HANDLE;
    VkSemaphore _imageAvailableSemaphore = VK_NULL_HANDLE;
    VkFence _inFlightFence = VK_NULL_HANDLE;
    std::vector<LayoutRestore> _layoutRestores;
    // Measuring and recording are const but add glyphs: the atlases are mutable.
    mutable std::array<FontAtlas, 2> _fontAtlases;
    std::vector<ImageRecord> _images;
    std::unordered_map<std::string, std::uint32_t> _imageCache;
    std::unordered_map<std::uint32_t, StagedImage> _stagedImages;
    std::uint32_t _nextStagedImage = 1;
    std::uint32_t _currentImageIndex = 0;
    bool _frameActive = false;
    bool _renderPassActive = false;
    bool _captureRequested = false;
    VkBuffer _captureBuffer = VK_NULL_HANDLE;
    VmaAllocation _captureAllocation = nullptr;
    CapturedFrame _capturedFrame;
};

} // namespace tavik::render
