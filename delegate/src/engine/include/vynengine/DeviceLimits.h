#pragma once
// Every device limit the engine uses, read once from the context's physical
// device when the engine is made (ReadDeviceLimits, engine-internal
// DeviceLimitsQuery.h). Construction checks, batch splits, the bindless
// capacity and the colour-attachment check all read this struct, never the
// device directly, so RendererCreateInfo::adjustLimits can shrink a limit
// and a test can drive each limit branch on the software device.

#include <cstdint>

namespace vynengine {

struct DeviceLimits {
    // VkPhysicalDeviceLimits, by the same names.
    uint32_t maxBoundDescriptorSets = 0;
    uint32_t maxPerStageDescriptorStorageBuffers = 0;
    uint32_t maxDescriptorSetStorageBuffers = 0;
    uint32_t maxPerStageResources = 0;
    uint32_t maxPerStageDescriptorSampledImages = 0;
    uint32_t maxDescriptorSetSampledImages = 0;
    uint32_t maxPerStageDescriptorSamplers = 0;
    uint32_t maxDescriptorSetSamplers = 0;
    uint32_t maxColorAttachments = 0;
    uint32_t maxFragmentOutputAttachments = 0;
    uint32_t maxFragmentCombinedOutputResources = 0;
    uint32_t maxPushConstantsSize = 0;       // bytes
    uint32_t maxStorageBufferRange = 0;      // bytes
    uint64_t minStorageBufferOffsetAlignment = 0; // bytes
    uint32_t maxDrawIndirectCount = 0;
    uint32_t maxComputeWorkGroupCountX = 0;  // first element
    uint32_t maxImageDimension2D = 0;        // texels
    float timestampPeriod = 0.0f;            // nanoseconds per timestamp tick
    bool timestampComputeAndGraphics = false;
    // Of the context's queue family.
    uint32_t queueFlags = 0;                 // VkQueueFlags
    uint32_t timestampValidBits = 0;
};

// Textures the bindless table and one batch may hold:
// min(1024, maxPerStageDescriptorSampledImages, maxDescriptorSetSampledImages,
// maxPerStageResources - 6); the six are the frame's other per-stage
// resources. 0 when maxPerStageResources is 6 or less.
uint32_t BindlessCapacity(const DeviceLimits& limits);

} // namespace vynengine
