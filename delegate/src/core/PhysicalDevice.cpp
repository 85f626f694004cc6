/*
 * Takes a snapshot of what one GPU offers: features, properties, memory, queue families,
 * extensions and, given a surface, its formats, capabilities and present modes. The constructor
 * gathers all of it through the instance dispatch table, which is kept as a pointer and must
 * outlive the object. Queue families are only listed at that point; selectQueueFamilies has to run
 * before uniqueQueueFamilies has anything to return. The feature structures point at one another
 * inside the object, so each construction or assignment has to link them again.
 */
#include "PhysicalDevice.h"

#include "DeviceRequirements.h"
#include "VulkanError.h"

#include <algorithm>
#include <iostream>

namespace vyncore {

PhysicalDevice::PhysicalDevice(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
                               const std::vector<std::string>& wantedExtensions, const VolkInstanceTable* dispatch,
                               bool report)
    : _dispatch(dispatch), _physicalDevice(physicalDevice)
{
    // Must come before the feature query, which fills only the structures it can reach through
    // pNext.
    _linkFeatureChain();
    _dispatch->vkGetPhysicalDeviceFeatures2(_physicalDevice, &_features);
    _dispatch->vkGetPhysicalDeviceProperties2(_physicalDevice, &_properties);
    _dispatch->vkGetPhysicalDeviceMemoryProperties2(_physicalDevice, &_memoryProperties);

    uint32_t familyCount = 0;
    _dispatch->vkGetPhysicalDeviceQueueFamilyProperties(_physicalDevice, &familyCount, nullptr);
    _queueFamilies.resize(familyCount);
    _dispatch->vkGetPhysicalDeviceQueueFamilyProperties(_physicalDevice, &familyCount, _queueFamilies.data());
    // The second call sets the count to the number it wrote, so any surplus entries are cut off.
    _queueFamilies.resize(familyCount);

    uint32_t extCount = 0;
    VYN_REPORT_IF_FAILED(_dispatch->vkEnumerateDeviceExtensionProperties(_physicalDevice, nullptr, &extCount, nullptr));
    std::vector<VkExtensionProperties> extProperties(extCount);
    if (extCount > 0) {
        VYN_REPORT_IF_FAILED(_dispatch->vkEnumerateDeviceExtensionProperties(_physicalDevice, nullptr, &extCount, extProperties.data()));
        // The minimum makes sure this can only shrink the list, never add blank entries.
        extProperties.resize(std::min<size_t>(extCount, extProperties.size()));
    }
    _extensions.reserve(extProperties.size());
    for (const VkExtensionProperties& extension : extProperties) {
        _extensions.emplace_back(extension.extensionName);
    }
    // Keeps the wanted names the device really has. Device creation enables extensions from this
    // set, so a name missing from wantedExtensions is not enabled later even if the device offers
    // it.
    _supportedExtensions = supportedNames(_extensions, wantedExtensions);

    // Without a surface the formats and present modes stay empty.
    if (surface != VK_NULL_HANDLE) {
        querySurfaceFormats(surface);
        querySurfaceCapabilities(surface);
        queryPresentModes(surface);
    }
    if (report) {
        // The parameter named report hides the method, hence the explicit this.
        this->report();
    }
}

// Written out because a default copy would leave the pNext pointers aimed at the other object's
// members, which dangle once it is gone. A new member must be added both here and in the
// assignment operator.
PhysicalDevice::PhysicalDevice(const PhysicalDevice& other)
    : _dispatch(other._dispatch),
      _physicalDevice(other._physicalDevice),
      _extensions(other._extensions),
      _supportedExtensions(other._supportedExtensions),
      _queueFamilies(other._queueFamilies),
      _surfaceFormats(other._surfaceFormats),
      _surfaceCapabilities(other._surfaceCapabilities),
      _presentModes(other._presentModes),
      _graphicsFamily(other._graphicsFamily),
      _computeFamily(other._computeFamily),
      _transferFamily(other._transferFamily),
      _sparseBindingFamily(other._sparseBindingFamily),
      _presentFamily(other._presentFamily),
      _properties(other._properties),
      _multiviewFeatures(other._multiviewFeatures),
      _accelerationStructureFeatures(other._accelerationStructureFeatures),
      _descriptorIndexingFeatures(other._descriptorIndexingFeatures),
      _bufferDeviceAddressFeatures(other._bufferDeviceAddressFeatures),
      _vulkan12Features(other._vulkan12Features),
      _features(other._features),
      _memoryProperties(other._memoryProperties)
{
    _linkFeatureChain();
}

PhysicalDevice& PhysicalDevice::operator=(const PhysicalDevice& other)
{
    if (this != &other) {
        _dispatch = other._dispatch;
        _physicalDevice = other._physicalDevice;
        _extensions = other._extensions;
        _supportedExtensions = other._supportedExtensions;
        _queueFamilies = other._queueFamilies;
        _surfaceFormats = other._surfaceFormats;
        _surfaceCapabilities = other._surfaceCapabilities;
        _presentModes = other._presentModes;
        _graphicsFamily = other._graphicsFamily;
        _computeFamily = other._computeFamily;
        _transferFamily = other._transferFamily;
        _sparseBindingFamily = other._sparseBindingFamily;
        _presentFamily = other._presentFamily;
        _properties = other._properties;
        _multiviewFeatures = other._multiviewFeatures;
        _accelerationStructureFeatures = other._accelerationStructureFeatures;
        _descriptorIndexingFeatures = other._descriptorIndexingFeatures;
        _bufferDeviceAddressFeatures = other._bufferDeviceAddressFeatures;
        _vulkan12Features = other._vulkan12Features;
        _features = other._features;
        _memoryProperties = other._memoryProperties;
        // The assignments above also copied the other object's pNext pointers, so the links are
        // made again for this one.
        _linkFeatureChain();
    }
    return *this;
}

// Chains features, Vulkan 1.2, buffer device address, descriptor indexing, acceleration structure
// and multiview, in that order. It overwrites every pNext, so it may be called again at any time.
// Properties and memory properties are queried alone and end at once.
void PhysicalDevice::_linkFeatureChain()
{
    _features.pNext = &_vulkan12Features;
    _vulkan12Features.pNext = &_bufferDeviceAddressFeatures;
    _bufferDeviceAddressFeatures.pNext = &_descriptorIndexingFeatures;
    _descriptorIndexingFeatures.pNext = &_accelerationStructureFeatures;
    _accelerationStructureFeatures.pNext = &_multiviewFeatures;
    _multiviewFeatures.pNext = nullptr;
    _properties.pNext = nullptr;
    _memoryProperties.pNext = nullptr;
}

// Gives each wanted kind the first family that has it, going up by index. If family 0 does
// graphics, compute and transfer and family 1 only transfer, all three kinds get family 0; a
// dedicated family is not preferred. A kind no family offers stays unset, and choices from an
// earlier call are kept.
void PhysicalDevice::selectQueueFamilies(VkQueueFlags wanted, VkSurfaceKHR surface)
{
    constexpr VkQueueFlagBits kinds[] = {VK_QUEUE_GRAPHICS_BIT, VK_QUEUE_COMPUTE_BIT, VK_QUEUE_TRANSFER_BIT,
                                         VK_QUEUE_SPARSE_BINDING_BIT};
    QueueFamilyChoice* choices[] = {&_graphicsFamily, &_computeFamily, &_transferFamily, &_sparseBindingFamily};
    for (uint32_t queueFamIdx = 0; queueFamIdx < _queueFamilies.size(); ++queueFamIdx) {
        const VkQueueFamilyProperties& family = _queueFamilies[queueFamIdx];
        // Presentation is chosen apart from the wanted flags, as the first family able to present
        // to this surface, so it may differ from the graphics family.
        if (surface != VK_NULL_HANDLE && !_presentFamily.family) {
            VkBool32 supportsPresent = VK_FALSE;
            VYN_REPORT_IF_FAILED(_dispatch->vkGetPhysicalDeviceSurfaceSupportKHR( _physicalDevice, queueFamIdx, surface, &supportsPresent));
            if (supportsPresent == VK_TRUE) {
                _presentFamily = {queueFamIdx, family.queueCount};
            }
        }
        for (size_t kind = 0; kind < std::size(kinds); ++kind) {
            if (!choices[kind]->family && (family.queueFlags & wanted & kinds[kind]) != 0) {
                *choices[kind] = {queueFamIdx, family.queueCount};
                wanted &= ~static_cast<VkQueueFlags>(kinds[kind]);
            }
        }
    }
}

// Returns each chosen family once, with its queue count. If all five choices are family 0 with 16
// queues, the result is the single pair (0, 16); with nothing chosen it is empty.
std::vector<std::pair<uint32_t, uint32_t>> PhysicalDevice::uniqueQueueFamilies() const
{
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (const QueueFamilyChoice* choice :
         {&_graphicsFamily, &_computeFamily, &_transferFamily, &_sparseBindingFamily, &_presentFamily}) {
        if (choice->family) {
            pairs.emplace_back(*choice->family, choice->queueCount);
        }
    }
    // unique removes only neighbouring duplicates, so equal pairs must first be sorted together.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

// Asks for the count, then for the data, replacing earlier results. The last resize matches the
// list to what the second call wrote, which may be fewer entries than first announced.
void PhysicalDevice::querySurfaceFormats(VkSurfaceKHR surface)
{
    uint32_t count = 0;
    _dispatch->vkGetPhysicalDeviceSurfaceFormatsKHR(_physicalDevice, surface, &count, nullptr);
    _surfaceFormats.resize(count);
    _dispatch->vkGetPhysicalDeviceSurfaceFormatsKHR(_physicalDevice, surface, &count, _surfaceFormats.data());
    _surfaceFormats.resize(count);
}

void PhysicalDevice::querySurfaceCapabilities(VkSurfaceKHR surface)
{
    _dispatch->vkGetPhysicalDeviceSurfaceCapabilitiesKHR(_physicalDevice, surface, &_surfaceCapabilities);
}

void PhysicalDevice::queryPresentModes(VkSurfaceKHR surface)
{
    uint32_t count = 0;
    _dispatch->vkGetPhysicalDeviceSurfacePresentModesKHR(_physicalDevice, surface, &count, nullptr);
    _presentModes.resize(count);
    _dispatch->vkGetPhysicalDeviceSurfacePresentModesKHR(_physicalDevice, surface, &count, _presentModes.data());
    _presentModes.resize(count);
}

void PhysicalDevice::report() const
{
    const VkPhysicalDeviceProperties& properties = _properties.properties;
    // The packed version holds the variant in the top 3 bits, then 7 bits of major, 10 of minor
    // and 12 of patch. For 4206842 the shifts and masks give major 1, minor 3 and patch 250, with
    // variant 0 printed last.
    const uint32_t version = properties.apiVersion;
    std::cerr << properties.deviceName << " " << properties.vendorID << " (" << properties.deviceID << ") - "
              << "Vulkan " << ((version >> 22) & 0x7F) << "." << ((version >> 12) & 0x3FF) << "." << (version & 0xFFF)
              << "." << (version >> 29) << ")" << std::endl;
    std::cerr << "Extensions: " << std::endl;
    for (const std::string& name : _extensions) {
        std::cerr << " -\t" << name << std::endl;
    }
    // Formats, colour spaces and present modes are printed as their raw Vulkan enum numbers;
    // without a surface both lists are empty.
    std::cerr << "Surface Formats: " << std::endl;
    for (const VkSurfaceFormatKHR& format : _surfaceFormats) {
        std::cerr << " -\t" << static_cast<int>(format.format) << " : " << static_cast<int>(format.colorSpace)
                  << std::endl;
    }
    std::cerr << "Presentation Modes: " << std::endl;
    for (VkPresentModeKHR mode : _presentModes) {
        std::cerr << " -\t" << static_cast<int>(mode) << std::endl;
    }
}

} // namespace vyncore
