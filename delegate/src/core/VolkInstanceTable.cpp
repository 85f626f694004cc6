/*
 * Fills a caller's table of instance-level Vulkan functions, one lookup by name per member. A
 * small template casts each untyped pointer to the type of the member it is stored in, so the
 * table's declarations fix the signatures. A lookup that finds nothing stores null without a
 * report, which is why the Xlib surface code tests its entry before calling it.
 */
#include "VolkInstanceTable.h"

namespace vyncore {

namespace {

// The type is deduced from the member, so vkCreateXlibSurfaceKHR, declared without its PFN name,
// loads like the rest. The cast compiles for any string: a name that differs from its member would
// store a function with the wrong signature.
template <typename Function>
void load(Function& entry, VkInstance instance, const char* name)
{
    entry = reinterpret_cast<Function>(vkGetInstanceProcAddr(instance, name));
}

} // namespace

void loadInstanceTable(VolkInstanceTable& table, VkInstance instance)
{
    // A member added to the table needs its own line here, or it keeps its null initialiser.
    load(table.vkDestroyInstance, instance, "vkDestroyInstance");
    load(table.vkEnumeratePhysicalDevices, instance, "vkEnumeratePhysicalDevices");
    load(table.vkGetDeviceProcAddr, instance, "vkGetDeviceProcAddr");
    load(table.vkCreateDevice, instance, "vkCreateDevice");
    load(table.vkEnumerateDeviceExtensionProperties, instance, "vkEnumerateDeviceExtensionProperties");
    load(table.vkGetPhysicalDeviceProperties, instance, "vkGetPhysicalDeviceProperties");
    load(table.vkGetPhysicalDeviceProperties2, instance, "vkGetPhysicalDeviceProperties2");
    load(table.vkGetPhysicalDeviceFeatures2, instance, "vkGetPhysicalDeviceFeatures2");
    load(table.vkGetPhysicalDeviceMemoryProperties, instance, "vkGetPhysicalDeviceMemoryProperties");
    load(table.vkGetPhysicalDeviceMemoryProperties2, instance, "vkGetPhysicalDeviceMemoryProperties2");
    load(table.vkGetPhysicalDeviceQueueFamilyProperties, instance, "vkGetPhysicalDeviceQueueFamilyProperties");
    load(table.vkGetPhysicalDeviceFormatProperties, instance, "vkGetPhysicalDeviceFormatProperties");
    load(table.vkGetPhysicalDeviceImageFormatProperties2, instance, "vkGetPhysicalDeviceImageFormatProperties2");
    load(table.vkGetPhysicalDeviceExternalBufferProperties, instance, "vkGetPhysicalDeviceExternalBufferProperties");
    load(table.vkGetPhysicalDeviceExternalSemaphoreProperties, instance,
         "vkGetPhysicalDeviceExternalSemaphoreProperties");
    load(table.vkDestroySurfaceKHR, instance, "vkDestroySurfaceKHR");
    load(table.vkGetPhysicalDeviceSurfaceSupportKHR, instance, "vkGetPhysicalDeviceSurfaceSupportKHR");
    load(table.vkGetPhysicalDeviceSurfaceCapabilitiesKHR, instance, "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
    load(table.vkGetPhysicalDeviceSurfaceFormatsKHR, instance, "vkGetPhysicalDeviceSurfaceFormatsKHR");
    load(table.vkGetPhysicalDeviceSurfacePresentModesKHR, instance, "vkGetPhysicalDeviceSurfacePresentModesKHR");
    load(table.vkCreateXlibSurfaceKHR, instance, "vkCreateXlibSurfaceKHR");
}

} // namespace vyncore
