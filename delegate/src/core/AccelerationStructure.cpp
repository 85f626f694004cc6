/*
 * Builds Vulkan acceleration structures in two stages. The prepare calls describe the geometry,
 * ask the driver for sizes and make sure a handle with enough storage exists; record then writes
 * the build command from that same stored geometry. The geometry list and the primitive counts run
 * in parallel, one count per geometry, and both stages read them. Every prepare clears the built
 * flag, so the next record is a full build, and only later records may refit. Scratch memory
 * belongs to the caller, who sizes it from the values prepare stores.
 */
#include "AccelerationStructure.h"

#include "Buffer.h"
#include "Context.h"

#include <algorithm>
#include <stdexcept>

namespace vyncore {

namespace {

// The smallest backing storage made, also for an empty geometry.
constexpr VkDeviceSize kMinimumStorageSize = 256;

// Makes a buffer in device memory that the CPU does not map. Buffer reports a failed allocation
// and keeps a null handle instead of throwing, so callers must test buffer() themselves.
std::shared_ptr<Buffer> gpuOnlyBuffer(const Context& context, VkDeviceSize size, VkBufferUsageFlags usage,
                                      const std::string& name)
{
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VmaAllocationCreateInfo allocation{};
    allocation.usage = VMA_MEMORY_USAGE_GPU_ONLY;
    return std::make_shared<Buffer>(&context, context.allocator(), info, allocation, name);
}

} // namespace

AccelerationStructure::AccelerationStructure(const Context& context, VkAccelerationStructureTypeKHR type,
                                             std::string name)
    : _context(&context), _type(type), _name(std::move(name))
{
    // Checked first, so that no later method can reach the ray tracing entry points on a context
    // that has not enabled them.
    if (!context.rayTracingEnabled()) {
        throw std::logic_error("Acceleration structure '" + _name + "' requires a context with ray tracing enabled");
    }
}

AccelerationStructure::~AccelerationStructure()
{
    destroyHandle();
}

std::shared_ptr<AccelerationStructure> AccelerationStructure::createBottomLevel(const Context& context,
                                                                                std::string name)
{
    return std::make_shared<AccelerationStructure>(context, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR,
                                                   std::move(name));
}

std::shared_ptr<AccelerationStructure> AccelerationStructure::createTopLevel(const Context& context, std::string name)
{
    return std::make_shared<AccelerationStructure>(context, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR,
                                                   std::move(name));
}

// Turns each range into its own geometry over the shared vertex and index buffers. Only device
// addresses are stored, not the shared pointers, so the caller must keep both buffers alive until
// the recorded builds have finished on the GPU. Each range needs at least one vertex, since the
// highest vertex index is found by subtracting one.
void AccelerationStructure::prepareTriangles(const MeshBuffers& mesh, const Range* ranges, size_t rangeCount,
                                             bool opaque, bool allowUpdate)
{
    _geometries.clear();
    _primitiveCounts.clear();
    const VkDeviceAddress vertexAddress = mesh.vertices->deviceAddress();
    const VkDeviceAddress indexAddress = mesh.indices->deviceAddress();
    for (size_t i = 0; i < rangeCount; ++i) {
        const Range& range = ranges[i];
        VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
        geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        VkAccelerationStructureGeometryTrianglesDataKHR& triangles = geometry.geometry.triangles;
        triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
        triangles.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
        triangles.vertexData.deviceAddress = vertexAddress;
        triangles.vertexStride = mesh.vertexStride;
        // Indices count from the start of the whole vertex buffer, not from the range, so the
        // bound includes firstVertex: first vertex 10 with 4 vertices gives 13.
        triangles.maxVertex = range.firstVertex + range.vertexCount - 1;
        triangles.indexType = VK_INDEX_TYPE_UINT32;
        // The range's start is folded into the address, four bytes per index: firstIndex 6 starts
        // 24 bytes in. This is why record can leave its offsets at zero.
        triangles.indexData.deviceAddress = indexAddress + 4ull * range.firstIndex;
        triangles.transformData.deviceAddress = 0;
        // Opaque geometry skips any-hit shaders. Otherwise they may run, and the flag limits them
        // to one call per primitive for a ray, which matters when a shader accumulates over hits.
        geometry.flags = opaque ? VK_GEOMETRY_OPAQUE_BIT_KHR : VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR;
        _geometries.push_back(geometry);
        // Three indices make a triangle, so 36 indices count as 12 primitives.
        _primitiveCounts.push_back(range.indexCount / 3);
    }
    prepare(VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR
            | (allowUpdate ? VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_UPDATE_BIT_KHR : 0));
}

// Replaces the stored geometry with a single entry. The instance records must lie contiguously at
// the address and stay valid until the build has run, because only the address is kept. Update is
// not among the flags, so record falls back to a full build here even when asked to refit.
void AccelerationStructure::prepareInstances(VkDeviceAddress instances, uint32_t instanceCount)
{
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    geometry.geometry.instances.data.deviceAddress = instances;
    geometry.flags = 0;
    _geometries = {geometry};
    _primitiveCounts = {instanceCount};
    prepare(VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR);
}

// Works on whatever geometry is stored, so the lists must be filled first. The handle and device
// address may change here; anything that holds the old address, such as an instance record, must
// read it again afterwards.
void AccelerationStructure::prepare(VkBuildAccelerationStructureFlagsKHR buildFlags)
{
    _buildFlags = buildFlags;
    // The size query needs the type, flags, geometry and counts but no destination or scratch
    // address, so it can run before any storage exists.
    VkAccelerationStructureBuildGeometryInfoKHR buildInfo{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    buildInfo.type = _type;
    buildInfo.flags = _buildFlags;
    buildInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    buildInfo.geometryCount = static_cast<uint32_t>(_geometries.size());
    buildInfo.pGeometries = _geometries.data();
    VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    _context->vk().vkGetAccelerationStructureBuildSizesKHR(_context->device(),
                                                           VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &buildInfo,
                                                           _primitiveCounts.data(), &sizes);
    // Stored before the early return below, because the scratch need can change even when the
    // structure itself is kept.
    _buildScratchSize = sizes.buildScratchSize;
    _updateScratchSize = sizes.updateScratchSize;
    // The old contents no longer match the new description, so a refit from them is ruled out
    // until a full build is recorded.
    _built = false;

    // Reuse only a structure that exists: after a failed creation the storage
    // is large enough but there is no handle, and this request must try again.
    if (_buffer && _handle != VK_NULL_HANDLE && _buffer->size() >= sizes.accelerationStructureSize) {
        return;
    }
    // The structure lives inside the buffer, so its handle goes before the buffer is replaced. The
    // GPU must have finished with both by now; nothing here waits for it.
    destroyHandle();
    // Storage never falls below 256 bytes: a reported size of 100 allocates 256, while 4096 stays
    // 4096.
    _buffer = gpuOnlyBuffer(*_context, std::max(sizes.accelerationStructureSize, kMinimumStorageSize),
                            VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR
                                | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                            _name);
    if (_buffer->buffer() == VK_NULL_HANDLE) {
        // The storage could not be made (its error line is printed); a
        // structure on a null buffer would crash the driver. No handle: the
        // next prepare tries again.
        throw std::runtime_error("vkCreateAccelerationStructureKHR failed: " + _name);
    }

    VkAccelerationStructureCreateInfoKHR createInfo{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    createInfo.createFlags = 0;
    createInfo.buffer = _buffer->buffer();
    createInfo.offset = 0;
    // Uses the buffer's full size rather than the reported one, so the structure covers all the
    // storage that the reuse test above compares against.
    createInfo.size = _buffer->size();
    createInfo.type = _type;
    createInfo.deviceAddress = 0;
    if (_context->vk().vkCreateAccelerationStructureKHR(_context->device(), &createInfo, nullptr, &_handle)
        != VK_SUCCESS) {
        // Resetting the handle is what makes the next prepare miss the reuse path, although the
        // new buffer may be large enough.
        _handle = VK_NULL_HANDLE;
        throw std::runtime_error("vkCreateAccelerationStructureKHR failed: " + _name);
    }
    VkAccelerationStructureDeviceAddressInfoKHR addressInfo{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR};
    addressInfo.accelerationStructure = _handle;
    _deviceAddress = _context->vk().vkGetAccelerationStructureDeviceAddressKHR(_context->device(), &addressInfo);
}

// Only records the command, so scratch and input buffers must outlive its execution. Scratch must
// be aligned, as scratchAddress makes it.
void AccelerationStructure::record(VkCommandBuffer commandBuffer, VkDeviceAddress scratchAddress, bool update)
{
    if (_handle == VK_NULL_HANDLE) {
        throw std::logic_error("Acceleration structure recorded before prepare");
    }
    // A refit needs all three conditions; if one is missing the request quietly becomes a full
    // build, which needs buildScratchSize rather than updateScratchSize.
    const bool refit = update && _built && (_buildFlags & VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_UPDATE_BIT_KHR) != 0;
    VkAccelerationStructureBuildGeometryInfoKHR buildInfo{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    buildInfo.type = _type;
    buildInfo.flags = _buildFlags;
    buildInfo.mode = refit ? VK_BUILD_ACCELERATION_STRUCTURE_MODE_UPDATE_KHR
                           : VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    // A refit reads and writes the same structure in place; a full build has no source.
    buildInfo.srcAccelerationStructure = refit ? _handle : VK_NULL_HANDLE;
    buildInfo.dstAccelerationStructure = _handle;
    buildInfo.geometryCount = static_cast<uint32_t>(_geometries.size());
    buildInfo.pGeometries = _geometries.data();
    buildInfo.scratchData.deviceAddress = scratchAddress;
    std::vector<VkAccelerationStructureBuildRangeInfoKHR> ranges;
    ranges.reserve(_primitiveCounts.size());
    for (uint32_t count : _primitiveCounts) {
        // The fields are primitive count, primitive offset, first vertex and transform offset.
        ranges.push_back({count, 0, 0, 0});
    }
    // The command takes one range array per structure built, hence the pointer to a pointer for
    // this single build.
    const VkAccelerationStructureBuildRangeInfoKHR* rangePointer = ranges.data();
    _context->vk().vkCmdBuildAccelerationStructuresKHR(commandBuffer, 1, &buildInfo, &rangePointer);
    // Set at recording time, not when the GPU finishes, so the command buffer must be submitted
    // before a later refit relies on it.
    _built = true;
}

std::shared_ptr<Buffer> AccelerationStructure::createScratchBuffer(const Context& context, VkDeviceSize size,
                                                                   const std::string& name)
{
    // Rounding up moves the start by at most the alignment minus one, so one extra alignment
    // leaves enough room. With alignment 128 and size 1000, the 1128 bytes still hold 1001 after
    // the worst shift of 127. A size of 0 is treated as 1.
    return gpuOnlyBuffer(context, context.accelerationScratchAlignment() + (size == 0 ? 1 : size),
                         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, name);
}

VkDeviceAddress AccelerationStructure::scratchAddress(const Context& context, Buffer& scratch)
{
    const VkDeviceAddress alignment = context.accelerationScratchAlignment();
    const VkDeviceAddress address = scratch.deviceAddress();
    // Integer division rounds up to a multiple: with alignment 128, address 1000 gives 1127 / 128
    // = 8, so 1024, and 1024 stays as it is.
    return (alignment + address - 1) / alignment * alignment;
}

// Clears both values, so repeated calls do nothing more. The storage buffer is left alone.
void AccelerationStructure::destroyHandle()
{
    if (_handle != VK_NULL_HANDLE) {
        _context->vk().vkDestroyAccelerationStructureKHR(_context->device(), _handle, nullptr);
    }
    _handle = VK_NULL_HANDLE;
    _deviceAddress = 0;
}

} // namespace vyncore
