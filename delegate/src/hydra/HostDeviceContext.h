#pragma once
// The engine's context on the host's own Vulkan device: one device for host
// and engine, AOV images the host samples where the engine left them. Chosen
// by the engine adapter before the external-memory attachment (VulkanHost.h)
// and before a device of the engine's own.

#include "hdTavik/Entry.h"

#include <vulkan/vulkan_core.h>

#include <memory>
#include <string>
#include <vector>

namespace vyncore {
class Context;
}

namespace pxr {


// A copy of the features a host created its device with (the create info's
// chain lives only through CreateRenderer): the core features
// and the Vulkan 1.1 to 1.3 structures, chained. Not copyable: the chain
// points into the object.
class HdTavikHostDeviceFeatures final {
public:
    // Null for a null chain. Structures other than these four are ignored.
    static std::shared_ptr<HdTavikHostDeviceFeatures const> Copy(VkPhysicalDeviceFeatures2 const* chain);
    HdTavikHostDeviceFeatures(HdTavikHostDeviceFeatures const&) = delete;
    HdTavikHostDeviceFeatures& operator=(HdTavikHostDeviceFeatures const&) = delete;

    VkPhysicalDeviceFeatures2 const* Chain() const { return &_core; }

private:
    HdTavikHostDeviceFeatures();

    VkPhysicalDeviceFeatures2 _core{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    VkPhysicalDeviceVulkan11Features _vulkan11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
    VkPhysicalDeviceVulkan12Features _vulkan12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceVulkan13Features _vulkan13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
};

// The engine's context adopting the host's device; null with the reason in
// `refusal` when the host gave no feature list or its device lacks what the
// engine needs. Never throws.
std::shared_ptr<vyncore::Context> HdTavikMakeHostDeviceContext(HdTavikRendererCreateInfo const& host,
                                                               std::vector<std::string> const& deviceExtensions,
                                                               std::string& refusal);

} // namespace pxr
