/*
 * Holds the process-wide wish list of Vulkan features and turns it into what one particular device
 * is created with. Static templates start with the features that are set unconditionally, and the
 * request functions change them or raise flags. For a device, decideRayTracing settles one boolean
 * that deviceExtensionList and buildFeatureChain must both be given, so that extensions and
 * feature structures agree. buildFeatureChain copies the templates, adjusts the copies to what the
 * device offers and links them in a FeatureChain. missingFeatures walks such a chain to compare it
 * with the features of a device created elsewhere.
 */
#include "DeviceRequirements.h"

#include "Context.h"
#include "PhysicalDevice.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <stdexcept>

namespace vyncore {

namespace {

// Process-wide feature templates; each device is created with copies of them.
VkPhysicalDeviceFeatures featureTemplate = [] {
    // Value initialization leaves every feature not named here at VK_FALSE, so a device is asked
    // only for what is set explicitly.
    VkPhysicalDeviceFeatures features{};
    features.independentBlend = VK_TRUE;
    features.multiDrawIndirect = VK_TRUE;
    features.drawIndirectFirstInstance = VK_TRUE;
    features.vertexPipelineStoresAndAtomics = VK_TRUE;
    features.fragmentStoresAndAtomics = VK_TRUE;
    features.shaderSampledImageArrayDynamicIndexing = VK_TRUE;
    return features;
}();

VkPhysicalDeviceVulkan11Features vulkan11Template = [] {
    VkPhysicalDeviceVulkan11Features features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
    features.shaderDrawParameters = VK_TRUE;
    return features;
}();

// isDeviceSuitable tests the three flags set here. A flag added here without a test there would
// show up only when vkCreateDevice rejects the device. The request functions may later switch on
// the buffer address flags too.
VkPhysicalDeviceVulkan12Features vulkan12Template = [] {
    VkPhysicalDeviceVulkan12Features features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    features.drawIndirectCount = VK_TRUE;
    features.shaderSampledImageArrayNonUniformIndexing = VK_TRUE;
    features.runtimeDescriptorArray = VK_TRUE;
    return features;
}();

VkPhysicalDeviceVulkan13Features vulkan13Template = [] {
    VkPhysicalDeviceVulkan13Features features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    features.dynamicRendering = VK_TRUE;
    return features;
}();

// Its flag starts as VK_FALSE and is the only record of the request, so there is no separate
// boolean as there is for multiview.
VkPhysicalDeviceSwapchainMaintenance1FeaturesEXT swapchainMaintenance1Template{
    VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SWAPCHAIN_MAINTENANCE_1_FEATURES_EXT};

// This template and the pipeline one below enter a chain only when ray tracing was decided on for
// the device, so their flags can be set from the start.
VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationStructureTemplate = [] {
    VkPhysicalDeviceAccelerationStructureFeaturesKHR features{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    features.accelerationStructure = VK_TRUE;
    return features;
}();

VkPhysicalDeviceRayTracingPipelineFeaturesKHR rayTracingPipelineTemplate = [] {
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR features{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};
    features.rayTracingPipeline = VK_TRUE;
    return features;
}();

// Unlike requests written straight into a template, these two are weighed against each device, and
// one that cannot serve them is still created, without the feature.
bool multiviewRequest = false;
bool rayTracingRequest = false;

// decideRayTracing needs all of these names, and deviceExtensionList filters by the same list, so
// a name added here becomes a condition for ray tracing as well.
const std::vector<std::string> rayTracingExtensionList = {"VK_KHR_acceleration_structure",
                                                          "VK_KHR_ray_tracing_pipeline",
                                                          "VK_KHR_deferred_host_operations"};

} // namespace

void requestRayTracing() { rayTracingRequest = true; }
void requestSynchronization2() { vulkan13Template.synchronization2 = VK_TRUE; }
// The address flag itself has no fallback: once requested it goes into every chain, and a device
// without it fails at vkCreateDevice. Only the capture-replay flag is cleared again by
// buildFeatureChain.
void requestBufferDeviceAddress()
{
    vulkan12Template.bufferDeviceAddress = VK_TRUE;
    vulkan12Template.bufferDeviceAddressCaptureReplay = VK_TRUE;
}
void requestSwapchainMaintenance1() { swapchainMaintenance1Template.swapchainMaintenance1 = VK_TRUE; }
bool swapchainMaintenance1Requested() { return swapchainMaintenance1Template.swapchainMaintenance1 == VK_TRUE; }
void requestMultiview() { multiviewRequest = true; }
bool multiviewRequested() { return multiviewRequest; }

bool rayTracingRequested() { return rayTracingRequest; }
const std::vector<std::string>& rayTracingExtensions() { return rayTracingExtensionList; }

std::unordered_set<std::string> supportedNames(const std::vector<std::string>& available,
                                               const std::vector<std::string>& wanted)
{
    // set_intersection needs both ranges sorted, and the callers' lists are const, so copies are
    // sorted.
    std::vector<std::string> sortedAvailable = available;
    std::vector<std::string> sortedWanted = wanted;
    std::sort(sortedAvailable.begin(), sortedAvailable.end());
    std::sort(sortedWanted.begin(), sortedWanted.end());
    std::vector<std::string> both;
    // A name repeated in both lists comes out repeatedly: available A, B, B and wanted B, B, C
    // give B, B. Building the returned set reduces that to one B.
    std::set_intersection(sortedAvailable.begin(), sortedAvailable.end(), sortedWanted.begin(), sortedWanted.end(),
                          std::back_inserter(both));
    return {both.begin(), both.end()};
}

bool isDeviceSuitable(const Context& context, const PhysicalDevice& device)
{
    // Tested before the query because the 1.3 feature structure belongs to devices of that
    // version. Packed versions compare as plain integers, major above minor above patch, so
    // 1.2.200 is below 1.3.0.
    if (device.properties().properties.apiVersion < VK_API_VERSION_1_3) {
        return false;
    }
    VkPhysicalDeviceVulkan13Features vulkan13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceVulkan12Features vulkan12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceVulkan11Features vulkan11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    // The order of the links does not matter to Vulkan, but each structure must be reachable from
    // features, or it would keep its zeros and the device would be turned down.
    features.pNext = &vulkan11;
    vulkan11.pNext = &vulkan12;
    vulkan12.pNext = &vulkan13;
    context.instanceDispatch().vkGetPhysicalDeviceFeatures2(device.vkPhysicalDevice(), &features);
    return vulkan13.dynamicRendering && features.features.multiDrawIndirect && vulkan12.drawIndirectCount
        && features.features.drawIndirectFirstInstance && features.features.shaderSampledImageArrayDynamicIndexing
        && vulkan11.shaderDrawParameters && vulkan12.runtimeDescriptorArray
        && vulkan12.shaderSampledImageArrayNonUniformIndexing;
}

// Hands out the next fixed slot inside the chain object, so earlier structures never move and the
// pNext pointers to them stay valid. The check comes before the increment, so a throw leaves the
// chain as it was. buildFeatureChain uses at most seven of the ten slots: five always and two for
// ray tracing.
void* FeatureChain::_reserveSlot()
{
    if (_count == kCapacity) {
        throw std::length_error("FeatureChain holds at most ten structures");
    }
    return _slots[_count++].bytes;
}

bool decideRayTracing(const VolkInstanceTable& dispatch, const PhysicalDevice& device)
{
    if (!rayTracingRequest) {
        return false;
    }
    // supportedExtensions holds only names that were also wanted when the PhysicalDevice was
    // built. If the caller left one of the three out of that list, ray tracing stays off even on
    // capable hardware.
    for (const std::string& name : rayTracingExtensionList) {
        if (device.supportedExtensions().count(name) == 0) {
            return false;
        }
    }
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR pipeline{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};
    VkPhysicalDeviceAccelerationStructureFeaturesKHR acceleration{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceVulkan12Features vulkan12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    // A fresh query is made because the chain PhysicalDevice keeps has no ray tracing pipeline
    // structure. It runs after the extension test, so these structures are filled only for a
    // device that has their extensions.
    features.pNext = &vulkan12;
    vulkan12.pNext = &acceleration;
    acceleration.pNext = &pipeline;
    dispatch.vkGetPhysicalDeviceFeatures2(device.vkPhysicalDevice(), &features);
    return acceleration.accelerationStructure && pipeline.rayTracingPipeline && vulkan12.bufferDeviceAddress;
}

std::vector<const char*> deviceExtensionList(const PhysicalDevice& device, bool rayTracingEnabled)
{
    std::vector<const char*> names;
    // Iterating by reference matters: a copied string would die at the end of each pass and leave
    // its c_str pointer dangling. The result must not outlive the device's set or be used after
    // that set changes.
    for (const std::string& name : device.supportedExtensions()) {
        const bool isRayTracing = std::find(rayTracingExtensionList.begin(), rayTracingExtensionList.end(), name)
            != rayTracingExtensionList.end();
        if (rayTracingEnabled || !isRayTracing) {
            names.push_back(name.c_str());
        }
    }
    return names;
}

bool buildFeatureChain(FeatureChain& chain, const PhysicalDevice& device, bool rayTracingEnabled)
{
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    // Works on a copy, so what is switched on for this device does not leak into the template used
    // for the next one.
    features.features = featureTemplate;
    // Any-hit shaders follow the 64-bit device addresses of the masked
    // geometry records.
    if (rayTracingEnabled && device.features().features.shaderInt64) {
        features.features.shaderInt64 = VK_TRUE;
    }
    // Wireframe drawing; optional, so only where offered.
    features.features.fillModeNonSolid = device.features().features.fillModeNonSolid;
    // Taken over from the device as it is, so a device without large points can still be created.
    features.features.largePoints = device.features().features.largePoints;
    chain.add(features);

    VkPhysicalDeviceVulkan11Features vulkan11 = vulkan11Template;
    // A multiview request the device cannot meet is dropped here without an error.
    if (multiviewRequest && device.multiviewFeatures().multiview) {
        vulkan11.multiview = VK_TRUE;
    }
    chain.add(vulkan11);

    VkPhysicalDeviceVulkan12Features vulkan12 = vulkan12Template;
    if (rayTracingEnabled) {
        // Ray tracing needs buffer addresses even if requestBufferDeviceAddress was never called.
        // decideRayTracing has already required the feature, so turning it on cannot fail for a
        // device it accepted.
        vulkan12.bufferDeviceAddress = VK_TRUE;
        // Any-hit shaders read the scene's geometry through a bindless
        // buffer array indexed per hit.
        vulkan12.shaderStorageBufferArrayNonUniformIndexing =
            device.vulkan12Features().shaderStorageBufferArrayNonUniformIndexing;
    }
    // Capture-replay only helps tools record and replay addresses; asking for
    // it on a device without it (the software device) would fail device
    // creation, so it is enabled only where offered.
    if (!device.vulkan12Features().bufferDeviceAddressCaptureReplay) {
        vulkan12.bufferDeviceAddressCaptureReplay = VK_FALSE;
    }
    // Read from the adjusted copy, not the template, because ray tracing may have just turned it
    // on.
    const bool bufferDeviceAddress = vulkan12.bufferDeviceAddress == VK_TRUE;
    chain.add(vulkan12);

    chain.add(vulkan13Template);
    // Without a request its flag is VK_FALSE, and missingFeatures then reports nothing for it.
    chain.add(swapchainMaintenance1Template);
    if (rayTracingEnabled) {
        // Each add becomes the new head, so with ray tracing the chain runs from the pipeline
        // structure back to VkPhysicalDeviceFeatures2, which comes last.
        chain.add(accelerationStructureTemplate);
        chain.add(rayTracingPipelineTemplate);
    }
    return bufferDeviceAddress;
}

namespace {

// Describes one structure so that missingFeatures can scan it without knowing its members. The
// size includes the header, and the name begins the reported text. A structure newly added to
// buildFeatureChain needs an entry, or it is reported as unknown.
struct FeatureStructure {
    VkStructureType type;
    size_t size;
    const char* name;
};

// Every structure buildFeatureChain may add. Past sType and pNext each holds
// only VkBool32 members (VkPhysicalDeviceFeatures2 through its `features`).
constexpr FeatureStructure featureStructures[] = {
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, sizeof(VkPhysicalDeviceFeatures2), "Vulkan 1.0"},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES, sizeof(VkPhysicalDeviceVulkan11Features), "Vulkan 1.1"},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, sizeof(VkPhysicalDeviceVulkan12Features), "Vulkan 1.2"},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES, sizeof(VkPhysicalDeviceVulkan13Features), "Vulkan 1.3"},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SWAPCHAIN_MAINTENANCE_1_FEATURES_EXT,
     sizeof(VkPhysicalDeviceSwapchainMaintenance1FeaturesEXT), "swapchain maintenance"},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR,
     sizeof(VkPhysicalDeviceAccelerationStructureFeaturesKHR), "acceleration structure"},
    {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR,
     sizeof(VkPhysicalDeviceRayTracingPipelineFeaturesKHR), "ray tracing pipeline"},
};

// Covers sType and pNext with any padding between them; the first feature flag lies at this
// offset.
constexpr size_t featureHeaderSize = sizeof(VkBaseOutStructure);

// Returns the first structure of that type, or null when there is none or the chain itself is
// null.
const VkBaseOutStructure* findStructure(const void* chain, VkStructureType type)
{
    for (auto* at = static_cast<const VkBaseOutStructure*>(chain); at; at = at->pNext) {
        if (at->sType == type) {
            return at;
        }
    }
    return nullptr;
}

} // namespace

std::vector<std::string> missingFeatures(const FeatureChain& wanted, const void* enabled)
{
    // Lets the one offset loop serve VkPhysicalDeviceFeatures2 as well, whose flags sit in a
    // nested structure: that structure must begin right where the header ends.
    static_assert(offsetof(VkPhysicalDeviceFeatures2, features) == featureHeaderSize);
    const size_t captureReplay = offsetof(VkPhysicalDeviceVulkan12Features, bufferDeviceAddressCaptureReplay);
    std::vector<std::string> missing;
    for (auto* want = static_cast<const VkBaseOutStructure*>(wanted.head()); want; want = want->pNext) {
        const FeatureStructure* known = nullptr;
        for (const FeatureStructure& structure : featureStructures) {
            if (structure.type == want->sType) {
                known = &structure;
            }
        }
        if (!known) {
            // A structure that cannot be compared counts as missing, so it is never passed over
            // silently.
            missing.push_back("unknown feature structure " + std::to_string(want->sType));
            continue;
        }
        const VkBaseOutStructure* have = findStructure(enabled, want->sType);
        for (size_t offset = featureHeaderSize; offset + sizeof(VkBool32) <= known->size; offset += sizeof(VkBool32)) {
            // The type is tested along with the offset because the same offset in another
            // structure is a different feature.
            if (want->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES && offset == captureReplay) {
                continue;
            }
            VkBool32 wantedValue = VK_FALSE;
            VkBool32 enabledValue = VK_FALSE;
            std::memcpy(&wantedValue, reinterpret_cast<const std::byte*>(want) + offset, sizeof(VkBool32));
            // When the enabled chain lacks the whole structure, the value stays VK_FALSE and each
            // feature wanted from it is reported.
            if (have) {
                std::memcpy(&enabledValue, reinterpret_cast<const std::byte*>(have) + offset, sizeof(VkBool32));
            }
            if (wantedValue == VK_TRUE && enabledValue != VK_TRUE) {
                // The number is the flag's zero-based position. With a 16-byte header,
                // independentBlend lies at offset 28, and (28 - 16) / 4 gives "Vulkan 1.0 feature
                // 3".
                missing.push_back(std::string(known->name) + " feature "
                                  + std::to_string((offset - featureHeaderSize) / sizeof(VkBool32)));
            }
        }
    }
    return missing;
}

} // namespace vyncore
