#pragma once
// vyncore::Buffer: a VkBuffer with its VMA memory, an optional persistent
// host mapping, a cached device address and a small cache of buffer views.
//
// Made through the Context's buffer factories (which decide the kind of
// memory) or by acceleration structures for their storage and scratch; held
// by std::shared_ptr. Expected order of use: create; map or write; flush
// after host writes to non-coherent memory, invalidate before host reads;
// deviceAddress only with SHADER_DEVICE_ADDRESS usage; release the last
// pointer only after the GPU is done with the buffer.
//
// Ownership: owns the VkBuffer, the allocation, its mapping and every view.
// Borrows the Context (must outlive it) and, for a staging buffer, the parent.
// Threads: no lock; one thread at a time (map, deviceAddress and bufferView
// write caches). Failures never throw: they print the core's error line and
// leave null handles; a buffer whose creation failed maps to null, ignores
// flush and invalidate, and has device address 0 and null views.

#include <vk_mem_alloc.h>
#include <volk.h>

#include <string>
#include <unordered_map>

namespace vyncore {

class Context;

class Buffer {
public:
    // General constructor: creates the buffer with exactly this request.
    Buffer(const Context* context, VmaAllocator allocator, const VkBufferCreateInfo& createInfo,
           const VmaAllocationCreateInfo& allocCreateInfo, const std::string& name);
    // Staging constructor: `usage` plus TRANSFER_SRC, mapped CPU-only memory,
    // linked to `parent` (the buffer it is copied into; not owned). Copies no
    // data: the caller writes it.
    Buffer(const Context* context, VmaAllocator allocator, VkDeviceSize size, VkBufferUsageFlags usage, Buffer* parent,
           const std::string& name);
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    // Unmaps, destroys the views, then the buffer and its memory.
    ~Buffer();

    // Maps once (vmaMapMemory) and returns the pointer; later calls return the
    // same pointer until unmap. Pairs with unmap (or destruction).
    void* map();
    void unmap();
    // Copies `size` bytes to the start of the mapping. Not checked against
    // the buffer's size: the caller must not write past it.
    void write(const void* data, size_t size);
    void flushRange(VkDeviceSize offset, VkDeviceSize size);
    // Flushes from `offset` to the end of the buffer; callers pass 0.
    void flush(VkDeviceSize offset);
    void invalidate(VkDeviceSize offset, VkDeviceSize size);
    // The device address of the root of the parent chain, asked of the driver
    // at most once.
    VkDeviceAddress deviceAddress();
    // A view of the whole buffer in `format`, made on first request.
    VkBufferView bufferView(VkFormat format);
    // Records a copy of the whole buffer into the parent (staging buffers).
    void recordCopyToParent(const VkCommandBuffer& commandBuffer, VkDeviceSize srcOffset, VkDeviceSize dstOffset);

    VkBuffer buffer() const { return _buffer; }
    VkDeviceSize size() const { return _size; }
    VkBufferUsageFlags usage() const { return _usage; }
    Buffer* parent() const { return _parent; }
    VmaAllocation allocation() const { return _allocation; }
    const VmaAllocationInfo& allocationInfo() const { return _allocationInfo; }
    const VmaAllocationCreateInfo& allocCreateInfo() const { return _allocCreateInfo; }
    void* mappedMemory() const { return _mappedMemory; }

private:
    void _create(const VkBufferCreateInfo& createInfo);

    const Context* _context = nullptr;
    VmaAllocator _allocator = VK_NULL_HANDLE;
    VkDeviceSize _size = 0;
    VkBufferUsageFlags _usage = 0;
    VmaAllocationCreateInfo _allocCreateInfo{};
    VkBuffer _buffer = VK_NULL_HANDLE;
    Buffer* _parent = nullptr;
    VmaAllocation _allocation = VK_NULL_HANDLE;
    VmaAllocationInfo _allocationInfo{};
    VkDeviceAddress _deviceAddress = 0;
    void* _mappedMemory = nullptr;
    std::unordered_map<VkFormat, VkBufferView> _bufferViews;
};

} // namespace vyncore
