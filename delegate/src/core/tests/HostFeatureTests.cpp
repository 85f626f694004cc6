// What a host's device must have switched on for the engine to render on
// it: the features of the engine's own feature chain, compared against the
// chain the host created its device with.
#include "DeviceRequirements.h"
#include "PhysicalDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vyncore {
namespace {

// Every feature of the four core structures on, as a device made with all it offers.
struct EnabledChain {
    // The chain runs core, 1.1, 1.2, 1.3 and ends there, as the last pNext stays null. It points
    // at this object's own members, so a copy would still lead into the original; the test builds
    // a fresh object in place for each case.
    EnabledChain()
    {
        AllOn(core);
        AllOn(vulkan11);
        AllOn(vulkan12);
        AllOn(vulkan13);
        core.pNext = &vulkan11;
        vulkan11.pNext = &vulkan12;
        vulkan12.pNext = &vulkan13;
    }
    template <typename Features>
    static void AllOn(Features& features)
    {
        auto* bytes = reinterpret_cast<std::byte*>(&features);
        // Past sType and pNext only VkBool32 members (and tail padding) follow.
        for (size_t offset = sizeof(VkBaseOutStructure); offset + sizeof(VkBool32) <= sizeof(Features);
             offset += sizeof(VkBool32)) {
            // The value is written with memcpy because the members are reached as raw bytes. The
            // loop condition stops before a write that would pass the end of the structure.
            const VkBool32 on = VK_TRUE;
            std::memcpy(bytes + offset, &on, sizeof(on));
        }
    }
    VkPhysicalDeviceFeatures2 core{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    VkPhysicalDeviceVulkan11Features vulkan11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
    VkPhysicalDeviceVulkan12Features vulkan12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceVulkan13Features vulkan13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
};

// Builds the text expected for a missing feature from its byte offset. Features are numbered from
// the first one after sType and pNext: with a 16-byte header, offset 16 gives 0 and offset 20
// gives 1.
std::string FeatureText(const char* structure, size_t offset)
{
    return std::string(structure) + " feature " + std::to_string((offset - sizeof(VkBaseOutStructure)) / 4);
}

TEST(HostFeatureTests, TheHostsChainMustHoldEveryFeatureTheEngineEnables)
{
    struct Case {
        const char* name;
        std::function<void(EnabledChain&)> change;
        // The order matters, since whole vectors are compared: features of one structure come in
        // the order of its members. A structure absent from the chain counts as having its wanted
        // features off.
        std::vector<std::string> missing;
    };
    const Case cases[] = {
        {"everything on", [](EnabledChain&) {}, {}},
        {"dynamic rendering off", [](EnabledChain& c) { c.vulkan13.dynamicRendering = VK_FALSE; },
         {FeatureText("Vulkan 1.3", offsetof(VkPhysicalDeviceVulkan13Features, dynamicRendering))}},
        {"multi-draw indirect off", [](EnabledChain& c) { c.core.features.multiDrawIndirect = VK_FALSE; },
         {FeatureText("Vulkan 1.0", offsetof(VkPhysicalDeviceFeatures2, features) +
                                        offsetof(VkPhysicalDeviceFeatures, multiDrawIndirect))}},
        {"no Vulkan 1.2 structure", [](EnabledChain& c) { c.vulkan11.pNext = &c.vulkan13; },
         {FeatureText("Vulkan 1.2", offsetof(VkPhysicalDeviceVulkan12Features, drawIndirectCount)),
          FeatureText("Vulkan 1.2",
                      offsetof(VkPhysicalDeviceVulkan12Features, shaderSampledImageArrayNonUniformIndexing)),
          FeatureText("Vulkan 1.2", offsetof(VkPhysicalDeviceVulkan12Features, runtimeDescriptorArray))}},
        {"features the engine does not use off",
         [](EnabledChain& c) {
             // These three differ from the full chain but are not asked for by the engine's chain,
             // so the expected list stays empty.
             c.vulkan13.robustImageAccess = VK_FALSE;
             c.core.features.robustBufferAccess = VK_FALSE;
             c.vulkan12.bufferDeviceAddressCaptureReplay = VK_FALSE;
         },
         {}},
    };
    // The wanted chain is built once and shared by the cases, while the host's chain is made anew
    // in each round so that one case's change does not carry over.
    FeatureChain wanted;
    buildFeatureChain(wanted, PhysicalDevice(), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnabledChain enabled;
        c.change(enabled);
        EXPECT_EQ(missingFeatures(wanted, &enabled.core), c.missing);
    }
}

} // namespace
} // namespace vyncore
