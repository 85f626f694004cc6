/*
 * Fetches a pipeline's shader group handles, which arrive tightly packed, and spreads them over a
 * mapped buffer with the strides and alignments the device demands. The constructor sizes the
 * buffer with layoutFor, aligns the start inside it, copies the handles and records one address
 * region per shader kind. traceRays then only passes these regions on, so the table and its buffer
 * must stay alive until the recorded trace has finished executing.
 */
#include "ShaderBindingTable.h"

#include "Buffer.h"
#include "Context.h"
#include "Pipeline.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace vyncore {

namespace {

// Rounds up by division, so the alignment need not be a power of two: 70 with alignment 32 gives
// 101 / 32 = 3 blocks, or 96. An alignment of 0 means no rounding.
VkDeviceSize alignUp(VkDeviceSize value, VkDeviceSize alignment)
{
    return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

} // namespace

// Example with handle size 32, handle alignment 32, base alignment 64, 2 misses and 3 hit groups:
// stride 32, rayGenSize 64, missSize 64, hit bytes 96 in 2 blocks, bufferSize 64 + 64 + 3 x 64 =
// 320. The base alignment must not be 0, since it is a divisor here.
ShaderBindingTable::Layout ShaderBindingTable::layoutFor(uint32_t handleSize, uint32_t handleAlignment,
                                                         uint32_t baseAlignment, uint32_t missCount,
                                                         uint32_t hitGroupCount)
{
    Layout layout{};
    layout.handleStride = alignUp(handleSize, handleAlignment);
    layout.rayGenSize = alignUp(layout.handleStride, baseAlignment);
    layout.missSize = alignUp(missCount * layout.handleStride, baseAlignment);
    const VkDeviceSize hitBytes = hitGroupCount * layout.handleStride;
    const VkDeviceSize hitBlocks = (hitBytes + baseAlignment - 1) / baseAlignment;
    // One block more than the hit groups need: the base is aligned up inside
    // the buffer, which can cost up to one base alignment.
    layout.bufferSize = layout.rayGenSize + layout.missSize + (hitBlocks + 1) * baseAlignment;
    return layout;
}

ShaderBindingTable::ShaderBindingTable(Context* context, const Pipeline& pipeline) : _context(context)
{
    const VkPhysicalDeviceRayTracingPipelinePropertiesKHR& properties = context->rayTracingPipelineProperties();
    const uint32_t handleSize = properties.shaderGroupHandleSize;
    const uint32_t baseAlignment = properties.shaderGroupBaseAlignment;
    const uint32_t missCount = pipeline.missCount();
    const uint32_t hitCount = pipeline.hitGroupCount();
    // One ray generation group comes first, then the misses, then the hit groups. The copies below
    // rely on the pipeline numbering its groups in this order.
    const uint32_t groupCount = 1 + missCount + hitCount;

    std::vector<uint8_t> handles(static_cast<size_t>(groupCount) * handleSize, 0);
    if (context->vk().vkGetRayTracingShaderGroupHandlesKHR(context->device(), pipeline.vkPipeline(), 0, groupCount,
                                                           handles.size(), handles.data())
        != VK_SUCCESS) {
        throw std::runtime_error("vkGetRayTracingShaderGroupHandlesKHR failed");
    }

    const Layout layout = layoutFor(handleSize, properties.shaderGroupHandleAlignment, baseAlignment, missCount, hitCount);
    _buffer = context->createHostBuffer(layout.bufferSize,
                                        VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR
                                            | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                        "Shader binding table");
    void* mapping = _buffer->map();
    if (mapping == nullptr) {
        // The buffer could not be made or mapped (its error line is printed);
        // writing the handles would crash.
        throw std::runtime_error("Shader binding table: no mapped buffer of " + std::to_string(layout.bufferSize)
                                 + " bytes");
    }
    const VkDeviceAddress address = _buffer->deviceAddress();
    const VkDeviceAddress base = alignUp(address, baseAlignment);
    // The host pointer moves by the same distance as the device address, so both name the same
    // byte. With address 0x1010 and base alignment 64, base is 0x1040 and the shift is 48 bytes.
    auto* host = static_cast<uint8_t*>(mapping) + (base - address);

    std::memcpy(host, handles.data(), handleSize);
    for (uint32_t j = 0; j < missCount; ++j) {
        // The source advances by handleSize, the destination by handleStride, which may be larger.
        std::memcpy(host + layout.rayGenSize + j * layout.handleStride, handles.data() + (1 + j) * handleSize,
                    handleSize);
    }
    for (uint32_t j = 0; j < hitCount; ++j) {
        std::memcpy(host + layout.rayGenSize + layout.missSize + j * layout.handleStride,
                    handles.data() + (1 + missCount + j) * handleSize, handleSize);
    }
    // Must follow the last copy, so that it covers all the handles.
    _buffer->flush(0);

    // Vulkan requires the ray generation region's stride to equal its size, so the padded size
    // serves as both.
    _rayGenRegion = {base, layout.rayGenSize, layout.rayGenSize};
    if (missCount > 0) {
        // The size leaves out the padding at the end: 3 misses of stride 32 give 96 here, while
        // the hit groups start after the padded 128 if the base alignment is 64. With no misses
        // the region stays all zero.
        _missRegion = {base + layout.rayGenSize, layout.handleStride, missCount * layout.handleStride};
    }
    if (hitCount > 0) {
        _hitRegion = {base + layout.rayGenSize + layout.missSize, layout.handleStride, hitCount * layout.handleStride};
    }
}

void ShaderBindingTable::traceRays(VkCommandBuffer cmd, uint32_t width, uint32_t height, uint32_t depth) const
{
    _context->vk().vkCmdTraceRaysKHR(cmd, &_rayGenRegion, &_missRegion, &_hitRegion, &_callableRegion, width, height,
                                     depth);
}

} // namespace vyncore
