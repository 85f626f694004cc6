// The one translation unit that compiles the Vulkan Memory Allocator. Its
// Vulkan entry points are fetched at run time through volk's loader.
#include <volk.h>

#define VMA_STATIC_VULKAN_FUNCTIONS 0
#define VMA_DYNAMIC_VULKAN_FUNCTIONS 1
#define VMA_IMPLEMENTATION
#include <vk_mem_alloc.h>
