#pragma once
// One GPU as the Context sees it before it creates a device: properties,
// memory properties, a fixed set of queried features, queue families, the
// device's extensions and which of the wanted ones it has, and (with a window
// surface) surface formats, capabilities and presentation modes.
//
// The Context builds one per enumerated GPU inside its constructor (under its
// construction mutex), filters and picks one (DeviceRequirements.h), calls
// selectQueueFamilies once on the chosen device and keeps it by value. After
// that it is only read: by the Context, the Swapchain (surface capabilities),
// the render engine and the delegate's interop code (handle, properties).
// Copyable; a copy's feature query chain points at its own members.

#include "VolkInstanceTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vyncore {

// The family chosen for one kind of queue, and that family's queue count.
struct QueueFamilyChoice {
    std::optional<uint32_t> family;
    uint32_t queueCount = 0;
};

class PhysicalDevice {
public:
    // Runs every query through `dispatch` (not owned; must outlive this
    // object). `surface` may be VK_NULL_HANDLE. With `report` it writes the
    // device report to std::cerr. Never throws for Vulkan failures: those are
    // reported by the core's error line and the device is kept as far as known.
    PhysicalDevice(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface, const std::vector<std::string>& wantedExtensions,
                   const VolkInstanceTable* dispatch, bool report);
    // An empty device (no handle, no queries); the Context's member before a
    // device is chosen.
    PhysicalDevice() = default;
    PhysicalDevice(const PhysicalDevice& other);
    PhysicalDevice& operator=(const PhysicalDevice& other);
    ~PhysicalDevice() = default;

    VkPhysicalDevice vkPhysicalDevice() const { return _physicalDevice; }

    // Chooses one family per kind in `wanted` (graphics, compute, transfer,
    // sparse binding: the first family offering it) and, with a surface, the
    // first family that can present to it. Called once by the Context.
    void selectQueueFamilies(VkQueueFlags wanted, VkSurfaceKHR surface);

    // Distinct {family, queueCount} pairs among the chosen families, in
    // ascending order; one queue create info is made per pair.
    std::vector<std::pair<uint32_t, uint32_t>> uniqueQueueFamilies() const;

    void querySurfaceFormats(VkSurfaceKHR surface);
    void querySurfaceCapabilities(VkSurfaceKHR surface);
    void queryPresentModes(VkSurfaceKHR surface);

    // Writes the device report (name, ids, API version, extensions, surface
    // formats, presentation modes) to std::cerr.
    void report() const;

    const VolkInstanceTable* dispatch() const { return _dispatch; }
    const std::vector<std::string>& extensions() const { return _extensions; }
    const std::unordered_set<std::string>& supportedExtensions() const { return _supportedExtensions; }
    const std::vector<VkQueueFamilyProperties>& queueFamilies() const { return _queueFamilies; }
    const std::vector<VkSurfaceFormatKHR>& surfaceFormats() const { return _surfaceFormats; }
    const VkSurfaceCapabilitiesKHR& surfaceCapabilities() const { return _surfaceCapabilities; }
    const std::vector<VkPresentModeKHR>& presentModes() const { return _presentModes; }
    const QueueFamilyChoice& graphicsFamily() const { return _graphicsFamily; }
    const QueueFamilyChoice& computeFamily() const { return _computeFamily; }
    const QueueFamilyChoice& transferFamily() const { return _transferFamily; }
    const QueueFamilyChoice& sparseBindingFamily() const { return _sparseBindingFamily; }
    const QueueFamilyChoice& presentFamily() const { return _presentFamily; }
    const VkPhysicalDeviceProperties2& properties() const { return _properties; }
    const VkPhysicalDeviceMultiviewFeatures& multiviewFeatures() const { return _multiviewFeatures; }
    const VkPhysicalDeviceAccelerationStructureFeaturesKHR& accelerationStructureFeatures() const
    {
        return _accelerationStructureFeatures;
    }
    const VkPhysicalDeviceDescriptorIndexingFeatures& descriptorIndexingFeatures() const
    {
        return _descriptorIndexingFeatures;
    }
    const VkPhysicalDeviceBufferDeviceAddressFeatures& bufferDeviceAddressFeatures() const
    {
        return _bufferDeviceAddressFeatures;
    }
    const VkPhysicalDeviceVulkan12Features& vulkan12Features() const { return _vulkan12Features; }
    const VkPhysicalDeviceFeatures2& features() const { return _features; }
    const VkPhysicalDeviceMemoryProperties2& memoryProperties() const { return _memoryProperties; }

private:
    // Points the query chain at this object's own members.
    void _linkFeatureChain();

    const VolkInstanceTable* _dispatch = nullptr;
    VkPhysicalDevice _physicalDevice = VK_NULL_HANDLE;
    std::vector<std::string> _extensions;
    std::unordered_set<std::string> _supportedExtensions;
    std::vector<VkQueueFamilyProperties> _queueFamilies;
    std::vector<VkSurfaceFormatKHR> _surfaceFormats;
    VkSurfaceCapabilitiesKHR _surfaceCapabilities{};
    std::vector<VkPresentModeKHR> _presentModes;
    QueueFamilyChoice _graphicsFamily;
    QueueFamilyChoice _computeFamily;
    QueueFamilyChoice _transferFamily;
    QueueFamilyChoice _sparseBindingFamily;
    QueueFamilyChoice _presentFamily;
    VkPhysicalDeviceProperties2 _properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    VkPhysicalDeviceMultiviewFeatures _multiviewFeatures{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTIVIEW_FEATURES};
    VkPhysicalDeviceAccelerationStructureFeaturesKHR _accelerationStructureFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceDescriptorIndexingFeatures _descriptorIndexingFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES};
    VkPhysicalDeviceBufferDeviceAddressFeatures _bufferDeviceAddressFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES};
    VkPhysicalDeviceVulkan12Features _vulkan12Features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceFeatures2 _features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    VkPhysicalDeviceMemoryProperties2 _memoryProperties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2};
};

} // namespace vyncore
