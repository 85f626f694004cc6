/*
 * Wraps the core library's context, texture and cache directory calls as free functions. A caller
 * creates the context first, then passes it in to create output images or read the device name.
 */
#include "vynengine/DeviceContext.h"

#include "CacheDirectory.h"
#include "Context.h"
#include "DeviceRequirements.h"
#include "Texture.h"

namespace vynengine {

std::shared_ptr<vyncore::Context> CreateDeviceContext(const std::vector<std::string>& deviceExtensions,
                                                      DeviceFilter filter, const std::string& name)
{
    // The request takes no context argument, so it is made before the constructor below runs.
    vyncore::requestRayTracing();
    return std::make_shared<vyncore::Context>(0, std::vector<std::string>{}, std::vector<std::string>{},
                                              deviceExtensions, VK_QUEUE_GRAPHICS_BIT, name, 0, std::move(filter));
}

std::shared_ptr<vyncore::Texture> CreateOutputImage(vyncore::Context& context, VkFormat format,
                                                    VkImageUsageFlags usage, uint32_t width, uint32_t height)
{
    std::shared_ptr<vyncore::Texture> texture =
        context.createTexture(VK_IMAGE_TYPE_2D, format, 0, usage, VkExtent3D{width, height, 1}, 1, 1,
                              VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false, VK_SAMPLE_COUNT_1_BIT, "");
    // A failed creation can show as a null pointer or as a texture without an image; callers see
    // null for both.
    if (!texture || texture->image() == VK_NULL_HANDLE) {
        return nullptr;
    }
    return texture;
}

std::string DeviceName(const vyncore::Context& context)
{
    return context.physicalDevice().properties().properties.deviceName;
}

std::filesystem::path UserCacheDirectory()
{
    return vyncore::userCacheDirectory();
}

} // namespace vynengine
