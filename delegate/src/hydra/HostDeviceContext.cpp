/*
 * Wraps the host's Vulkan device in an engine context and keeps a copy of the features it was
 * created with. Copy flattens the host's feature chain into one object with its own fixed chain,
 * which HdTavikMakeHostDeviceContext passes on with the device handles. Failures come back as a
 * null pointer and a reason.
 */
#include "HostDeviceContext.h"

#include <vynengine/DeviceContext.h>

#include <exception>
#include <type_traits>

namespace pxr {

// Links the four structures once; the links point into this object and must stay as set here.
HdTavikHostDeviceFeatures::HdTavikHostDeviceFeatures()
{
    _core.pNext = &_vulkan11;
    _vulkan11.pNext = &_vulkan12;
    _vulkan12.pNext = &_vulkan13;
}

std::shared_ptr<HdTavikHostDeviceFeatures const> HdTavikHostDeviceFeatures::Copy(VkPhysicalDeviceFeatures2 const* chain)
{
    if (!chain || chain->sType != VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2) {
        return nullptr;
    }
    std::shared_ptr<HdTavikHostDeviceFeatures> copy(new HdTavikHostDeviceFeatures());
    // Only the features member is taken, because assigning the whole structure would replace pNext
    // with the host's pointer.
    copy->_core.features = chain->features;
    // Each structure keeps its own link into the copy.
    auto take = [](auto& into, VkBaseInStructure const* from) {
        // The assignment overwrites pNext too, so the link is saved first and put back; otherwise
        // the copy would point into the host's chain.
        void* const next = into.pNext;
        into = *reinterpret_cast<std::remove_reference_t<decltype(into)> const*>(from);
        into.pNext = next;
    };
    // A structure the host left out keeps its zeroed members, so its features read as not enabled.
    for (auto const* at = static_cast<VkBaseInStructure const*>(chain->pNext); at; at = at->pNext) {
        switch (at->sType) {
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES: take(copy->_vulkan11, at); break;
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES: take(copy->_vulkan12, at); break;
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES: take(copy->_vulkan13, at); break;
        default: break;
        }
    }
    return copy;
}

std::shared_ptr<vyncore::Context> HdTavikMakeHostDeviceContext(HdTavikRendererCreateInfo const& host,
                                                               std::vector<std::string> const& deviceExtensions,
                                                               std::string& refusal)
{
    if (!host.enabledDeviceFeatures) {
        refusal = "the host did not say which features its device has";
        return nullptr;
    }
    vynengine::HostDevice adopted;
    adopted.instance = host.instance;
    adopted.physicalDevice = host.physicalDevice;
    adopted.device = host.device;
    adopted.queue = host.queue;
    adopted.queueFamily = host.queueFamilyIndex;
    adopted.enabledExtensions = host.enabledDeviceExtensions;
    adopted.enabledFeatures = host.enabledDeviceFeatures;
    try {
        return vynengine::CreateHostDeviceContext(adopted, deviceExtensions);
    } catch (std::exception const& error) {
        refusal = error.what();
        return nullptr;
    }
}

} // namespace pxr
