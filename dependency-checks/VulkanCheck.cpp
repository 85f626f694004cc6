// Vulkan through volk on the software driver: an instance, a device of
// Vulkan 1.3 or later with dynamic rendering and descriptor indexing, and one
// VMA buffer allocated and written through its mapping.
#include <volk.h>

// volk supplies function pointers instead of linked prototypes, so VMA must not refer to the
// Vulkan functions statically. It fetches them at run time through the two GetProcAddr pointers
// passed below. Both macros have to be set before the header is included.
#define VMA_STATIC_VULKAN_FUNCTIONS 0
#define VMA_DYNAMIC_VULKAN_FUNCTIONS 1
#define VMA_IMPLEMENTATION
#include <vk_mem_alloc.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Asks for the count first, then for the list, and compares whole names. A device that reports no
// extensions gives an empty list and false.
bool HasExtension(VkPhysicalDevice device, const char* name)
{
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data());
    for (const VkExtensionProperties& e : extensions) {
        if (std::strcmp(e.extensionName, name) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(Vulkan, SoftwareDeviceWithDynamicRenderingDescriptorIndexingAndVma)
{
    ASSERT_EQ(volkInitialize(), VK_SUCCESS) << "no Vulkan loader";
    // Checked before the instance is created, since the application asks for 1.3 below.
    ASSERT_GE(volkGetInstanceVersion(), VK_API_VERSION_1_3);

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "depcheck";
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo instanceInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    instanceInfo.pApplicationInfo = &app;
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateInstance(&instanceInfo, nullptr, &instance), VK_SUCCESS);
    // The device enumeration and property calls that follow are null pointers until volk has
    // loaded them for this instance.
    volkLoadInstance(instance);

    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties props{};
    for (VkPhysicalDevice d : devices) {
        // props is overwritten for each device. The loop stops right at the match, so afterwards
        // it describes the chosen device and can be used for the version check and the printout.
        vkGetPhysicalDeviceProperties(d, &props);
        if (props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) {
            physical = d;
            break;
        }
    }
    ASSERT_NE(physical, VK_NULL_HANDLE) << "the software (CPU) Vulkan device is not offered";
    EXPECT_GE(props.apiVersion, VK_API_VERSION_1_3) << props.deviceName;

    VkPhysicalDeviceVulkan12Features has12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceVulkan13Features has13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    // One query fills the whole chain: hasAll points to has12, which points to has13.
    has12.pNext = &has13;
    VkPhysicalDeviceFeatures2 hasAll{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    hasAll.pNext = &has12;
    vkGetPhysicalDeviceFeatures2(physical, &hasAll);
    // These are fatal checks because the device below enables the same four features, and
    // vkCreateDevice fails when asked for one that is not supported.
    ASSERT_TRUE(has13.dynamicRendering);
    ASSERT_TRUE(has12.descriptorIndexing);
    ASSERT_TRUE(has12.runtimeDescriptorArray);
    ASSERT_TRUE(has12.descriptorBindingPartiallyBound);

    // Only reported, not required: a driver without ray tracing still passes.
    const bool rayTracing = HasExtension(physical, VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME)
        && HasExtension(physical, VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME)
        && HasExtension(physical, VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME);
    std::cout << "Vulkan device: " << props.deviceName << ", API " << VK_API_VERSION_MAJOR(props.apiVersion) << '.'
              << VK_API_VERSION_MINOR(props.apiVersion) << '.' << VK_API_VERSION_PATCH(props.apiVersion)
              << ", ray tracing " << (rayTracing ? "offered" : "not offered") << '\n';

    float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    // A Vulkan device has at least one queue family, so index 0 exists. What the family can do
    // does not matter, as no work is submitted.
    queueInfo.queueFamilyIndex = 0;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    // A separate chain from the queried one: passing has12 and has13 would enable everything the
    // driver offers, while this requests just the four features checked above.
    VkPhysicalDeviceVulkan12Features want12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    want12.descriptorIndexing = VK_TRUE;
    want12.runtimeDescriptorArray = VK_TRUE;
    want12.descriptorBindingPartiallyBound = VK_TRUE;
    VkPhysicalDeviceVulkan13Features want13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    want13.dynamicRendering = VK_TRUE;
    want12.pNext = &want13;
    VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    deviceInfo.pNext = &want12;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    VkDevice device = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDevice(physical, &deviceInfo, nullptr, &device), VK_SUCCESS);
    // Points volk's global device functions straight at this device, so from here on they must not
    // be used with another one.
    volkLoadDevice(device);

    VmaVulkanFunctions functions{};
    // With these two entry points VMA looks up the rest itself. They are volk's own pointers,
    // already loaded at this stage.
    functions.vkGetInstanceProcAddr = vkGetInstanceProcAddr;
    functions.vkGetDeviceProcAddr = vkGetDeviceProcAddr;
    VmaAllocatorCreateInfo allocatorInfo{};
    // Must not be higher than the version the instance was created for, also 1.3.
    allocatorInfo.vulkanApiVersion = VK_API_VERSION_1_3;
    allocatorInfo.instance = instance;
    allocatorInfo.physicalDevice = physical;
    allocatorInfo.device = device;
    allocatorInfo.pVulkanFunctions = &functions;
    VmaAllocator allocator = VK_NULL_HANDLE;
    ASSERT_EQ(vmaCreateAllocator(&allocatorInfo, &allocator), VK_SUCCESS);

    VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bufferInfo.size = 256;
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VmaAllocationCreateInfo allocInfo{};
    allocInfo.usage = VMA_MEMORY_USAGE_AUTO;
    // With automatic usage, the host access flag is what makes VMA pick memory the CPU can map.
    // The mapped flag keeps it mapped for the allocation's lifetime and fills pMappedData, so no
    // map or unmap call is needed.
    allocInfo.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT | VMA_ALLOCATION_CREATE_MAPPED_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    VmaAllocation allocation = VK_NULL_HANDLE;
    VmaAllocationInfo mapped{};
    ASSERT_EQ(vmaCreateBuffer(allocator, &bufferInfo, &allocInfo, &buffer, &allocation, &mapped), VK_SUCCESS);
    ASSERT_NE(mapped.pMappedData, nullptr);
    std::memset(mapped.pMappedData, 0xAB, 256);
    // Index 255 is the last of the 256 bytes, so the mapping covers the whole buffer. No flush is
    // needed because the device never reads it.
    EXPECT_EQ(static_cast<unsigned char*>(mapped.pMappedData)[255], 0xAB);

    // Children go before their parents: the buffer before the allocator, the allocator before the
    // device, the device before the instance.
    vmaDestroyBuffer(allocator, buffer, allocation);
    vmaDestroyAllocator(allocator);
    vkDestroyDevice(device, nullptr);
    vkDestroyInstance(instance, nullptr);
}
