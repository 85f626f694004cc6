#pragma once
// The Vulkan context a host of the engine renders with, and the facts about
// it a host reports. The context itself stays opaque to the host; the
// engine's construction info takes it as it is.

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vyncore {
class Context;
class Texture;
struct VolkInstanceTable;
} // namespace vyncore

namespace vynengine {

// Accepts or refuses a physical device, asked through the context's instance table.
using DeviceFilter = std::function<bool(VkPhysicalDevice, const vyncore::VolkInstanceTable&)>;

// A windowless context on a graphics queue with ray tracing requested (the
// engine uses it where the device has it) and the wanted device extensions
// the device supports. `filter` may be empty (the first discrete GPU, else
// the first suitable device). Throws what the context throws ("No Vulkan
// physical device supports all necessary features. ", ...).
std::shared_ptr<vyncore::Context> CreateDeviceContext(const std::vector<std::string>& deviceExtensions,
                                                      DeviceFilter filter, const std::string& name);

// A device-local, single-sample 2D image of one level and layer for a frame
// output; null when it cannot be made.
std::shared_ptr<vyncore::Texture> CreateOutputImage(vyncore::Context& context, VkFormat format,
                                                    VkImageUsageFlags usage, uint32_t width, uint32_t height);

// The chosen physical device's name.
std::string DeviceName(const vyncore::Context& context);

// The user's cache folder for the engine's pipelines and shaders.
std::filesystem::path UserCacheDirectory();

} // namespace vynengine
