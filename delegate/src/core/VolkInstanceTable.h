#pragma once
// Stand-in for volk's instance table. The installed volk (1.4.304) has only
// the device table (VolkDeviceTable); its instance table came in a later
// release. This struct holds the instance-level entry points the core and its
// users (the interop code of the delegate) call, loaded for one VkInstance.
// TODO(core): replace with `using VolkInstanceTable = ::VolkInstanceTable;`
// once volk is upgraded to a release that has it.
//
// Filled once by the Context's constructor (loadInstanceTable) and read-only
// afterwards, so any thread may call through it.

#include <volk.h>

struct VkXlibSurfaceCreateInfoKHR;

namespace vyncore {

struct VolkInstanceTable {
    PFN_vkDestroyInstance vkDestroyInstance = nullptr;
    PFN_vkEnumeratePhysicalDevices vkEnumeratePhysicalDevices = nullptr;
    PFN_vkGetDeviceProcAddr vkGetDeviceProcAddr = nullptr;
    PFN_vkCreateDevice vkCreateDevice = nullptr;
    PFN_vkEnumerateDeviceExtensionProperties vkEnumerateDeviceExtensionProperties = nullptr;
    PFN_vkGetPhysicalDeviceProperties vkGetPhysicalDeviceProperties = nullptr;
    PFN_vkGetPhysicalDeviceProperties2 vkGetPhysicalDeviceProperties2 = nullptr;
    PFN_vkGetPhysicalDeviceFeatures2 vkGetPhysicalDeviceFeatures2 = nullptr;
    PFN_vkGetPhysicalDeviceMemoryProperties vkGetPhysicalDeviceMemoryProperties = nullptr;
    PFN_vkGetPhysicalDeviceMemoryProperties2 vkGetPhysicalDeviceMemoryProperties2 = nullptr;
    PFN_vkGetPhysicalDeviceQueueFamilyProperties vkGetPhysicalDeviceQueueFamilyProperties = nullptr;
    PFN_vkGetPhysicalDeviceFormatProperties vkGetPhysicalDeviceFormatProperties = nullptr;
    PFN_vkGetPhysicalDeviceImageFormatProperties2 vkGetPhysicalDeviceImageFormatProperties2 = nullptr;
    PFN_vkGetPhysicalDeviceExternalBufferProperties vkGetPhysicalDeviceExternalBufferProperties = nullptr;
    PFN_vkGetPhysicalDeviceExternalSemaphoreProperties vkGetPhysicalDeviceExternalSemaphoreProperties = nullptr;
    PFN_vkDestroySurfaceKHR vkDestroySurfaceKHR = nullptr;
    PFN_vkGetPhysicalDeviceSurfaceSupportKHR vkGetPhysicalDeviceSurfaceSupportKHR = nullptr;
    PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR vkGetPhysicalDeviceSurfaceCapabilitiesKHR = nullptr;
    PFN_vkGetPhysicalDeviceSurfaceFormatsKHR vkGetPhysicalDeviceSurfaceFormatsKHR = nullptr;
    PFN_vkGetPhysicalDeviceSurfacePresentModesKHR vkGetPhysicalDeviceSurfacePresentModesKHR = nullptr;
    // PFN_vkCreateXlibSurfaceKHR spelled out with a forward-declared create
    // info, so that X11 headers stay out of every file but XlibSurface.cpp.
    VkResult(VKAPI_PTR* vkCreateXlibSurfaceKHR)(VkInstance, const VkXlibSurfaceCreateInfoKHR*,
                                                const VkAllocationCallbacks*, VkSurfaceKHR*) = nullptr;
};

// Loads every entry of `table` for `instance` through volk's
// vkGetInstanceProcAddr (volkInitialize must have run). Entries the instance
// does not offer (surface functions without their extensions) stay null.
void loadInstanceTable(VolkInstanceTable& table, VkInstance instance);

} // namespace vyncore
