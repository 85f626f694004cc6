/*
 * Sets up a Vulkan instance, one device with a single graphics queue and a VMA allocator, all
 * within the constructor. _Create works in a fixed order, as each step needs the handles or
 * function pointers of the one before, and stops at the first failure. Whatever was made by then
 * stays in _device, hidden from callers by GetDevice, until the destructor runs _Destroy, which
 * releases the handles that are set in reverse order.
 */
#include "render/DeviceProvider.h"

#include <volk.h>
#include <vk_mem_alloc.h>

#include <cstring>
#include <string>
#include <vector>

namespace tavik::render {

namespace {

constexpr char const* kInstanceExtensions[] = {"VK_KHR_surface", "VK_KHR_xlib_surface"};

// Uses Vulkan's two-call pattern: the first call yields the count, the second fills a vector of
// that size. The name has to match exactly.
bool HasDeviceExtension(VkPhysicalDevice device, char const* name)
{
    std::uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data());
    for (VkExtensionProperties const& e : extensions) {
        if (std::strcmp(e.extensionName, name) == 0) {
            return true;
        }
    }
    return false;
}

// The first queue family with graphics, or -1.
int GraphicsFamily(VkPhysicalDevice device)
{
    std::uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
    // The position in this list is the family index that queue creation expects.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Lower is better. Every rank is below the 4 that _Create starts from, so even the last kind is
// chosen when nothing else qualifies.
int DeviceRank(VkPhysicalDeviceType type)
{
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    default: return 3; // the software device is fine, just last
    }
}

class StandaloneDeviceProvider final : public DeviceProvider {
public:
    // The member initializers have already run when the body starts, so _Create finds null handles
    // and feature structures with their sType set.
    StandaloneDeviceProvider() { _supported = _Create(); }
    ~StandaloneDeviceProvider() override { _Destroy(); }
    StandaloneDeviceProvider(StandaloneDeviceProvider const&) = delete;
    StandaloneDeviceProvider& operator=(StandaloneDeviceProvider const&) = delete;

    bool IsBackendSupported() const override { return _supported; }
    bool HasPresentationSupport() const override { return _presentation; }
    // Tests _supported rather than a handle, because a failed _Create can leave _device partly
    // filled.
    ProvidedDevice const* GetDevice() const override { return _supported ? &_device : nullptr; }

private:
    bool _Create()
    {
        if (volkInitialize() != VK_SUCCESS) {
            return false;
        }
        std::uint32_t const apiVersion = volkGetInstanceVersion() >= VK_API_VERSION_1_4 ? VK_API_VERSION_1_4 : VK_API_VERSION_1_3;
        VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
        app.pApplicationName = "TavikZuro";
        app.apiVersion = apiVersion;
        VkInstanceCreateInfo instanceInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
        instanceInfo.pApplicationInfo = &app;
        // Has to equal the number of names in kInstanceExtensions.
        instanceInfo.enabledExtensionCount = 2;
        instanceInfo.ppEnabledExtensionNames = kInstanceExtensions;
        _presentation = vkCreateInstance(&instanceInfo, nullptr, &_device.instance) == VK_SUCCESS;
        // Any failure of the first attempt leads here, not just a missing extension.
        if (!_presentation) {
            // Without surface extensions the device is still usable offscreen;
            // the renderer reports the missing presentation support itself.
            instanceInfo.enabledExtensionCount = 0;
            if (vkCreateInstance(&instanceInfo, nullptr, &_device.instance) != VK_SUCCESS) {
                return false;
            }
        }
        // volk's instance-level functions, vkEnumeratePhysicalDevices among them, are null until
        // this call.
        volkLoadInstance(_device.instance);

        std::uint32_t count = 0;
        vkEnumeratePhysicalDevices(_device.instance, &count, nullptr);
        std::vector<VkPhysicalDevice> devices(count);
        vkEnumeratePhysicalDevices(_device.instance, &count, devices.data());
        int bestRank = 4;
        for (VkPhysicalDevice candidate : devices) {
            VkPhysicalDeviceProperties properties{};
            vkGetPhysicalDeviceProperties(candidate, &properties);
            int const family = GraphicsFamily(candidate);
            // Version 1.3 is the minimum because the Vulkan 1.3 feature structure is chained below
            // and the allocator is told to use 1.3.
            if (family < 0 || properties.apiVersion < VK_API_VERSION_1_3) {
                continue;
            }
            // The strict comparison lets the first device win a tie: of an integrated GPU and two
            // discrete ones, in that order, the first discrete one is kept.
            if (int const rank = DeviceRank(properties.deviceType); rank < bestRank) {
                bestRank = rank;
                _device.physicalDevice = candidate;
                _device.graphicsFamily = static_cast<std::uint32_t>(family);
            }
        }
        if (_device.physicalDevice == VK_NULL_HANDLE) {
            return false;
        }

        float const priority = 1.0f;
        VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queueInfo.queueFamilyIndex = _device.graphicsFamily;
        queueInfo.queueCount = 1;
        queueInfo.pQueuePriorities = &priority;
        // Renderers that draw on this device too (the viewport's) need more
        // than the UI: every core feature the device offers is switched on,
        // except robust access, which only costs time here.
        _features.pNext = &_vulkan11;
        // One chain serves twice: the query fills it with what the device offers, then
        // vkCreateDevice reads it as what to enable.
        _vulkan11.pNext = &_vulkan12;
        _vulkan12.pNext = &_vulkan13;
        _vulkan13.pNext = nullptr;
        vkGetPhysicalDeviceFeatures2(_device.physicalDevice, &_features);
        // Has to follow the query, which would overwrite these fields.
        _features.features.robustBufferAccess = VK_FALSE;
        _vulkan13.robustImageAccess = VK_FALSE;
        for (char const* name : {VK_KHR_SWAPCHAIN_EXTENSION_NAME, "VK_KHR_external_memory_fd",
                                 "VK_KHR_external_semaphore_fd"}) {
            if (HasDeviceExtension(_device.physicalDevice, name)) {
                _device.enabledExtensions.emplace_back(name);
            }
        }
        // The pointers are taken in a second pass, once enabledExtensions has stopped growing; a
        // reallocation would move the strings and could leave earlier pointers dangling.
        std::vector<char const*> extensionNames;
        for (std::string const& name : _device.enabledExtensions) {
            extensionNames.push_back(name.c_str());
        }
        VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        // The core features travel in this chain, so pEnabledFeatures stays null; Vulkan forbids
        // giving both.
        deviceInfo.pNext = &_features;
        deviceInfo.queueCreateInfoCount = 1;
        deviceInfo.pQueueCreateInfos = &queueInfo;
        deviceInfo.enabledExtensionCount = static_cast<std::uint32_t>(extensionNames.size());
        deviceInfo.ppEnabledExtensionNames = extensionNames.data();
        if (vkCreateDevice(_device.physicalDevice, &deviceInfo, nullptr, &_device.device) != VK_SUCCESS) {
            _device.device = VK_NULL_HANDLE;
            return false;
        }
        _device.enabledFeatures = &_features;
        // From here on volk's global device-level functions are bound to this device and must not
        // be used with another.
        volkLoadDevice(_device.device);
        vkGetDeviceQueue(_device.device, _device.graphicsFamily, 0, &_device.graphicsQueue);

        VmaVulkanFunctions functions{};
        // With volk there are no linked Vulkan prototypes for VMA to use, so it gets these two
        // getters and looks up the rest itself.
        functions.vkGetInstanceProcAddr = vkGetInstanceProcAddr;
        functions.vkGetDeviceProcAddr = vkGetDeviceProcAddr;
        VmaAllocatorCreateInfo allocatorInfo{};
        // Stays at 1.3 even when the instance asked for 1.4; the device choice above guarantees at
        // least that much.
        allocatorInfo.vulkanApiVersion = VK_API_VERSION_1_3;
        allocatorInfo.instance = _device.instance;
        allocatorInfo.physicalDevice = _device.physicalDevice;
        allocatorInfo.device = _device.device;
        allocatorInfo.pVulkanFunctions = &functions;
        if (vmaCreateAllocator(&allocatorInfo, &_device.allocator) != VK_SUCCESS) {
            _device.allocator = nullptr;
            return false;
        }
        return true;
    }

    // The allocator needs a live device and the device a live instance, which fixes the order. The
    // null checks let it clean up after a _Create that stopped at any step.
    void _Destroy()
    {
        if (_device.allocator) {
            vmaDestroyAllocator(_device.allocator);
        }
        if (_device.device) {
            vkDestroyDevice(_device.device, nullptr);
        }
        if (_device.instance) {
            vkDestroyInstance(_device.instance, nullptr);
        }
        _device = {};
    }

    ProvidedDevice _device;
    // These are members, not locals of _Create, because enabledFeatures points at _features and
    // the structures point at each other. They have to live, at a fixed address, as long as the
    // provider, one reason copying is deleted.
    VkPhysicalDeviceFeatures2 _features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    VkPhysicalDeviceVulkan11Features _vulkan11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
    VkPhysicalDeviceVulkan12Features _vulkan12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceVulkan13Features _vulkan13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    bool _supported = false;
    bool _presentation = false;
};

} // namespace

// Returns an object even when the setup failed; its GetDevice then gives null.
std::unique_ptr<DeviceProvider> CreateStandaloneDeviceProvider()
{
    return std::make_unique<StandaloneDeviceProvider>();
}

} // namespace tavik::render
