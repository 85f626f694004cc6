/*
 * Owns a Vulkan buffer with its VMA allocation, its CPU mapping and its cached texel views.
 * Creation failures are reported and leave null handles rather than throwing, and the mapping,
 * flushing, address and view calls check for that. A staging buffer also points to a parent, into
 * which it can record a copy and whose device address it returns as its own.
 */
#include "Buffer.h"

#include "Context.h"
#include "VulkanError.h"

#include <cstring>

namespace vyncore {

Buffer::Buffer(const Context* context, VmaAllocator allocator, const VkBufferCreateInfo& createInfo,
               const VmaAllocationCreateInfo& allocCreateInfo, const std::string& /*name*/)
    : _context(context), _allocator(allocator), _size(createInfo.size), _usage(createInfo.usage),
      _allocCreateInfo(allocCreateInfo)
{
    _bufferViews.max_load_factor(1.0f);
    _create(createInfo);
}

// Makes a staging buffer in CPU-visible memory. Transfer source usage is added because
// recordCopyToParent reads from it. The parent is a plain pointer, not owned, so it must outlive
// every use of it through this buffer.
Buffer::Buffer(const Context* context, VmaAllocator allocator, VkDeviceSize size, VkBufferUsageFlags usage, Buffer* parent,
               const std::string& /*name*/)
    : _context(context), _allocator(allocator), _size(size), _usage(usage | VK_BUFFER_USAGE_TRANSFER_SRC_BIT),
      _parent(parent)
{
    _bufferViews.max_load_factor(1.0f);
    _allocCreateInfo.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT;
    _allocCreateInfo.usage = VMA_MEMORY_USAGE_CPU_ONLY;
    VkBufferCreateInfo createInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    createInfo.size = _size;
    createInfo.usage = _usage;
    createInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    _create(createInfo);
}

void Buffer::_create(const VkBufferCreateInfo& createInfo)
{
    if (VYN_REPORT_IF_FAILED(vmaCreateBuffer(_allocator, &createInfo, &_allocCreateInfo, &_buffer, &_allocation, nullptr)) == VK_SUCCESS) {
        vmaGetAllocationInfo(_allocator, _allocation, &_allocationInfo);
    } else {
        _buffer = VK_NULL_HANDLE;
        _allocation = VK_NULL_HANDLE;
    }
}

// The GPU must be done with the buffer. The mapping is released first because VMA expects it gone
// before the memory is freed, and the views go before the buffer they refer to.
Buffer::~Buffer()
{
    if (_mappedMemory != nullptr) {
        vmaUnmapMemory(_allocator, _allocation);
        _mappedMemory = nullptr;
    }
    for (const auto& [format, view] : _bufferViews) {
        _context->vk().vkDestroyBufferView(_context->device(), view, nullptr);
    }
    if (_buffer != VK_NULL_HANDLE || _allocation != VK_NULL_HANDLE) {
        vmaDestroyBuffer(_allocator, _buffer, _allocation);
    }
}

// The mapping stays open until unmap or destruction, and repeated calls return the same pointer.
// Calls are not counted, so a single unmap ends it for every holder.
void* Buffer::map()
{
    if (_mappedMemory != nullptr) {
        return _mappedMemory;
    }
    if (_allocation == VK_NULL_HANDLE) {
        return nullptr; // creation failed and was reported; there is nothing to map
    }
    if (VYN_REPORT_IF_FAILED(vmaMapMemory(_allocator, _allocation, &_mappedMemory)) != VK_SUCCESS) {
        _mappedMemory = nullptr;
    }
    return _mappedMemory;
}

void Buffer::unmap()
{
    if (_mappedMemory != nullptr) {
        vmaUnmapMemory(_allocator, _allocation);
        _mappedMemory = nullptr;
    }
}

// Copies to the start of the buffer and leaves it mapped. The size must fit the buffer. Nothing is
// flushed here, so on memory that is not host-coherent the caller must flush before the GPU reads.
void Buffer::write(const void* data, size_t size)
{
    void* mapping = map();
    if (mapping != nullptr && size > 0) {
        std::memcpy(mapping, data, size);
    }
}

void Buffer::flushRange(VkDeviceSize offset, VkDeviceSize size)
{
    if (_allocation == VK_NULL_HANDLE) {
        return;
    }
    VYN_REPORT_IF_FAILED(vmaFlushAllocation(_allocator, _allocation, offset, size));
}

void Buffer::flush(VkDeviceSize offset)
{
    flushRange(offset, _size);
}

// Needed before the CPU reads what the GPU wrote into memory that is not host-coherent.
void Buffer::invalidate(VkDeviceSize offset, VkDeviceSize size)
{
    if (_allocation == VK_NULL_HANDLE) {
        return;
    }
    VYN_REPORT_IF_FAILED(vmaInvalidateAllocation(_allocator, _allocation, offset, size));
}

// Follows the parents to the last one and caches the address there, so a staging buffer yields the
// address of its final destination. Zero doubles as the mark for not yet queried. The root buffer
// must have device address usage.
VkDeviceAddress Buffer::deviceAddress()
{
    Buffer* root = this;
    while (root->_parent != nullptr) {
        root = root->_parent;
    }
    if (root->_deviceAddress == 0 && root->_buffer != VK_NULL_HANDLE) {
        VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
        info.buffer = root->_buffer;
        root->_deviceAddress = _context->vk().vkGetBufferDeviceAddress(_context->device(), &info);
    }
    return root->_deviceAddress;
}

// Keeps one view per format over the whole buffer. The buffer owns the views and destroys them
// itself, so callers must not.
VkBufferView Buffer::bufferView(VkFormat format)
{
    if (const auto found = _bufferViews.find(format); found != _bufferViews.end()) {
        return found->second;
    }
    if (_buffer == VK_NULL_HANDLE) {
        return VK_NULL_HANDLE; // creation failed and was reported; a view of nothing is nothing
    }
    VkBufferViewCreateInfo createInfo{VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO};
    createInfo.flags = 0;
    createInfo.buffer = _buffer;
    createInfo.format = format;
    createInfo.offset = 0;
    createInfo.range = _size;
    VkBufferView bufferView = VK_NULL_HANDLE;
    VYN_REPORT_IF_FAILED(_context->vk().vkCreateBufferView(_context->device(), &createInfo, nullptr, &bufferView));
    _bufferViews.emplace(format, bufferView);
    return bufferView;
}

// Records the copy without any barrier, so the caller must order it against writes before it and
// reads after it. Both buffers must live until it has run, and dstOffset plus this buffer's size
// must fit in the parent.
void Buffer::recordCopyToParent(const VkCommandBuffer& commandBuffer, VkDeviceSize srcOffset, VkDeviceSize dstOffset)
{
    if (_parent == nullptr) {
        return; // only a staging buffer has a buffer to copy into
    }
    VkBufferCopy region{srcOffset, dstOffset, _size};
    _context->vk().vkCmdCopyBuffer(commandBuffer, _buffer, _parent->_buffer, 1, &region);
}

} // namespace vyncore
