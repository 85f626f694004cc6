#pragma once
// vyncore::ShaderBindingTable: the shader group handles of one ray-tracing
// pipeline in a device-addressable host buffer, laid out in the strided
// regions vkCmdTraceRaysKHR takes (ray generation, misses, hit groups; no
// callables). Built by the ray-traced shadow pass for each of its pipelines;
// a table belongs to one pipeline, which must outlive every trace recorded
// with it. Read-only after construction: any recording thread may use it.

#include <volk.h>

#include <cstdint>
#include <memory>

namespace vyncore {

class Buffer;
class Context;
class Pipeline;

class ShaderBindingTable {
public:
    // Throws std::runtime_error "vkGetRayTracingShaderGroupHandlesKHR failed"
    // (then no buffer is made), or "Shader binding table: no mapped buffer of
    // <n> bytes" when its buffer could not be made.
    ShaderBindingTable(Context* context, const Pipeline& pipeline);
    ShaderBindingTable(const ShaderBindingTable&) = delete;
    ShaderBindingTable& operator=(const ShaderBindingTable&) = delete;

    // Records vkCmdTraceRaysKHR with the four regions; the caller binds the
    // pipeline and its descriptor sets first.
    void traceRays(VkCommandBuffer cmd, uint32_t width, uint32_t height, uint32_t depth) const;

    const VkStridedDeviceAddressRegionKHR& rayGenRegion() const { return _rayGenRegion; }
    const VkStridedDeviceAddressRegionKHR& missRegion() const { return _missRegion; }
    const VkStridedDeviceAddressRegionKHR& hitRegion() const { return _hitRegion; }
    const VkStridedDeviceAddressRegionKHR& callableRegion() const { return _callableRegion; }
    const std::shared_ptr<Buffer>& buffer() const { return _buffer; }

    // The table's sizes from the handle size, handle alignment and base
    // alignment (H, A, B) and the miss and hit group counts.
    struct Layout {
        VkDeviceSize handleStride;  // alignUp(H, A)
        VkDeviceSize rayGenSize;    // alignUp(stride, B)
        VkDeviceSize missSize;      // alignUp(misses x stride, B)
        VkDeviceSize bufferSize;    // rayGen + miss + (ceil(hits x stride / B) + 1) x B
    };
    static Layout layoutFor(uint32_t handleSize, uint32_t handleAlignment, uint32_t baseAlignment, uint32_t missCount,
                            uint32_t hitGroupCount);

private:
    Context* _context = nullptr;
    std::shared_ptr<Buffer> _buffer;
    VkStridedDeviceAddressRegionKHR _rayGenRegion{};
    VkStridedDeviceAddressRegionKHR _missRegion{};
    VkStridedDeviceAddressRegionKHR _hitRegion{};
    VkStridedDeviceAddressRegionKHR _callableRegion{};
};

} // namespace vyncore
