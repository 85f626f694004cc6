#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct VmaAllocator_T* VmaAllocator;

namespace tavik::render {

// The Vulkan objects the UI renderer borrows instead of creating its own.
// All handles stay owned by the provider.
struct ProvidedDevice {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VmaAllocator allocator = nullptr;
    VkQueue graphicsQueue = VK_NULL_HANDLE;
    std::uint32_t graphicsFamily = 0;
    // What the device was created with, for a renderer that draws on it too:
    // its extensions, and its features (the Vulkan 1.1 to 1.3 structures
    // chained; null: not known). Owned by the provider.
    std::vector<std::string> enabledExtensions;
    VkPhysicalDeviceFeatures2 const* enabledFeatures = nullptr;
};

// Source of the device the UI renderer draws on. The editor's design takes the
// device over from OpenUSD's HgiVulkan so that Hydra's output can be sampled
// without a copy; HgiVulkan is not available in this build, so
// CreateStandaloneDeviceProvider stands in for it. VulkanDevice::Initialize
// creates one provider and keeps it until Shutdown, which destroys it after
// every object made on its device; main thread only.
class DeviceProvider {
public:
    virtual ~DeviceProvider() = default;

    // False when no usable Vulkan device could be set up at all.
    virtual bool IsBackendSupported() const = 0;
    // Whether the instance was created with the surface extensions.
    virtual bool HasPresentationSupport() const = 0;
    // The borrowed objects; null when there is no device.
    virtual ProvidedDevice const* GetDevice() const = 0;
};

// A provider that creates exactly what HgiVulkan would hand over: an instance
// with VK_KHR_surface and VK_KHR_xlib_surface, one device (VK_KHR_swapchain
// and the external memory and semaphore descriptor extensions enabled when
// offered, every core feature but robust access on, so the viewport's
// renderer can draw on it too) with one graphics queue, and a VMA allocator. Never
// throws; a failure shows as IsBackendSupported() == false.
// TODO(render): adopt HgiVulkan's instance and device once OpenUSD's Hgi can be built here.
std::unique_ptr<DeviceProvider> CreateStandaloneDeviceProvider();

// Makes the provider of one VulkanDevice::Initialize; never returns null.
using DeviceProviderFactory = std::function<std::unique_ptr<DeviceProvider>()>;

} // namespace tavik::render
