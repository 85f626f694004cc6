/*
 * Copies the Vulkan limits the engine needs into a plain struct and derives the bindless texture
 * capacity from them. BindlessCapacity works on the struct alone, so it can be given made-up
 * limits without a device.
 */
#include "DeviceLimitsQuery.h"

#include "Context.h"

#include <algorithm>

namespace vynengine {

DeviceLimits ReadDeviceLimits(const vyncore::Context& context)
{
    const VkPhysicalDeviceLimits& l = context.physicalDevice().properties().properties.limits;
    DeviceLimits limits;
    limits.maxBoundDescriptorSets = l.maxBoundDescriptorSets;
    limits.maxPerStageDescriptorStorageBuffers = l.maxPerStageDescriptorStorageBuffers;
    limits.maxDescriptorSetStorageBuffers = l.maxDescriptorSetStorageBuffers;
    limits.maxPerStageResources = l.maxPerStageResources;
    limits.maxPerStageDescriptorSampledImages = l.maxPerStageDescriptorSampledImages;
    limits.maxDescriptorSetSampledImages = l.maxDescriptorSetSampledImages;
    limits.maxPerStageDescriptorSamplers = l.maxPerStageDescriptorSamplers;
    limits.maxDescriptorSetSamplers = l.maxDescriptorSetSamplers;
    limits.maxColorAttachments = l.maxColorAttachments;
    limits.maxFragmentOutputAttachments = l.maxFragmentOutputAttachments;
    limits.maxFragmentCombinedOutputResources = l.maxFragmentCombinedOutputResources;
    limits.maxPushConstantsSize = l.maxPushConstantsSize;
    limits.maxStorageBufferRange = l.maxStorageBufferRange;
    limits.minStorageBufferOffsetAlignment = l.minStorageBufferOffsetAlignment;
    limits.maxDrawIndirectCount = l.maxDrawIndirectCount;
    // Only the X limit is kept; the culling dispatch grows along X and uses 1 for Y and Z.
    limits.maxComputeWorkGroupCountX = l.maxComputeWorkGroupCount[0];
    limits.maxImageDimension2D = l.maxImageDimension2D;
    // Nanoseconds per timestamp tick, needed to turn query differences into time.
    limits.timestampPeriod = l.timestampPeriod;
    limits.timestampComputeAndGraphics = l.timestampComputeAndGraphics == VK_TRUE;

    // The queue family of the context's queue; a family index outside the
    // device's list throws std::out_of_range from the checked lookup.
    const VkQueueFamilyProperties& family =
        context.physicalDevice().queueFamilies().at(context.graphicsQueueFamily());
    limits.queueFlags = family.queueFlags;
    // Zero here means the queue family cannot write timestamps.
    limits.timestampValidBits = family.timestampValidBits;
    return limits;
}

uint32_t BindlessCapacity(const DeviceLimits& limits)
{
    // Holds back six of the per-stage resources. The test keeps the unsigned subtraction from
    // wrapping: a limit of 4 gives 0, not a huge number.
    const uint32_t perStage = limits.maxPerStageResources > 6 ? limits.maxPerStageResources - 6 : 0;
    // The tightest limit wins, capped at 1024: with 128 per-stage resources and larger image
    // limits the capacity is 122.
    return std::min({1024u, limits.maxPerStageDescriptorSampledImages, limits.maxDescriptorSetSampledImages, perStage});
}

} // namespace vynengine
