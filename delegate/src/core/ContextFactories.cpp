// The Context's factories: each builds the request of its kind of object and
// makes it with std::make_shared; the object keeps a plain pointer (or
// reference) to the Context.
#include "Context.h"

#include "Buffer.h"
#include "CommandQueueManager.h"
#include "Sampler.h"
#include "ShaderModule.h"
#include "Texture.h"

#include <stdexcept>

namespace vyncore {

namespace {

// Shared by the factories that describe their own allocation; createStagingBufferFor does not use
// it. Size goes in unchecked, and Vulkan requires it to be above zero. Exclusive sharing ties the
// contents to one queue family at a time, so handing them from, say, a transfer family to a
// graphics family needs an ownership transfer.
VkBufferCreateInfo exclusiveBufferInfo(VkDeviceSize size, VkBufferUsageFlags usage)
{
    // Naming only the structure type zeroes the remaining fields, so there is no extension chain
    // and no queue family list, which exclusive mode ignores.
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    return info;
}

} // namespace

std::shared_ptr<Buffer> Context::createBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VmaMemoryUsage memoryUsage,
                                              const std::string& name)
{
    VmaAllocationCreateInfo allocation{};
    // The mapped bit keeps the memory mapped for the allocation's whole life. VMA's automatic
    // usages also demand a host access bit before they permit mapping; the random one allows reads
    // and writes in any order.
    allocation.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    allocation.usage = memoryUsage;
    // Cached memory is a preference here, so allocation still succeeds without it. Coherence is
    // not requested either: on a non-coherent memory type, host writes need a flush before the
    // device sees them.
    allocation.preferredFlags = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    return std::make_shared<Buffer>(this, _allocator, exclusiveBufferInfo(size, usage), allocation, name);
}

std::shared_ptr<Buffer> Context::createHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, const std::string& name)
{
    VmaAllocationCreateInfo allocation{};
    allocation.usage = VMA_MEMORY_USAGE_CPU_TO_GPU;
    // One memory type must offer all three properties or the allocation fails. Coherence spares
    // flushes and invalidates, and caching keeps host reads fast. Unlike createBuffer, no
    // persistent mapping is requested.
    allocation.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
        | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    return std::make_shared<Buffer>(this, _allocator, exclusiveBufferInfo(size, usage), allocation, name);
}

std::shared_ptr<Buffer> Context::createReadbackBuffer(VkDeviceSize size, VkBufferUsageFlags usage,
                                                      const std::string& name)
{
    VmaAllocationCreateInfo allocation{};
    allocation.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    allocation.usage = VMA_MEMORY_USAGE_GPU_TO_CPU;
    // Coherence is not among the required properties, so on a non-coherent type the range must be
    // invalidated after the device has written it and before the host reads it.
    allocation.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    return std::make_shared<Buffer>(this, _allocator, exclusiveBufferInfo(size, usage), allocation, name);
}

std::shared_ptr<Buffer> Context::createStagingBuffer(VkDeviceSize size, VkBufferUsageFlags /*usage*/,
                                                     const std::string& name)
{
    VmaAllocationCreateInfo allocation{};
    // Sequential write permits uncached, write-combined memory: fill it front to back, as with
    // memcpy, and do not read it back, which can be very slow.
    allocation.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
    allocation.usage = VMA_MEMORY_USAGE_CPU_ONLY;
    return std::make_shared<Buffer>(this, _allocator, exclusiveBufferInfo(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT),
                                    allocation, name);
}

std::shared_ptr<Buffer> Context::createStagingBufferFor(VkDeviceSize size, VkBufferUsageFlags usage, Buffer* parent,
                                                        const std::string& name)
{
    // Builds no create or allocation info, and passes the caller's usage on, unlike
    // createStagingBuffer, which replaces it. The parent is a plain pointer, so this call takes no
    // share in its ownership.
    return std::make_shared<Buffer>(this, _allocator, size, usage, parent, name);
}

std::shared_ptr<Texture> Context::createTexture(VkImageType imageType, VkFormat format, VkImageCreateFlags flags,
                                                VkImageUsageFlags usage, VkExtent3D extent, uint32_t mipLevels,
                                                uint32_t layerCount, VkMemoryPropertyFlags memoryProperties,
                                                bool generateMips, VkSampleCountFlagBits samples,
                                                const std::string& name)
{
    // The last two arguments are fixed for every caller. Optimal tiling leaves the texel layout to
    // the driver, so texels are filled by copies or rendering, not by writing rows through a
    // mapping.
    return std::make_shared<Texture>(*this, imageType, format, flags, usage, extent, mipLevels, layerCount,
                                     memoryProperties, generateMips, samples, name, false, VK_IMAGE_TILING_OPTIMAL);
}

std::shared_ptr<Sampler> Context::createSampler(VkFilter minFilter, VkFilter magFilter,
                                                VkSamplerAddressMode addressModeU, VkSamplerAddressMode addressModeV,
                                                VkSamplerAddressMode addressModeW, float maxLod,
                                                const std::string& name)
{
    return std::make_shared<Sampler>(*this, minFilter, magFilter, addressModeU, addressModeV, addressModeW, maxLod,
                                     name);
}

std::shared_ptr<Sampler> Context::createSamplerWithCompare(VkFilter minFilter, VkFilter magFilter,
                                                           VkSamplerAddressMode addressModeU,
                                                           VkSamplerAddressMode addressModeV,
                                                           VkSamplerAddressMode addressModeW, float maxLod,
                                                           bool compareEnable, VkCompareOp compareOp,
                                                           const std::string& name)
{
    // The constructor takes the compare pair ahead of maxLod, the reverse of this factory's
    // parameter order.
    return std::make_shared<Sampler>(*this, minFilter, magFilter, addressModeU, addressModeV, addressModeW,
                                     compareEnable, compareOp, maxLod, name);
}

std::shared_ptr<CommandQueueManager> Context::createGraphicsCommandQueue(uint32_t commandBufferCount,
                                                                         uint32_t fenceCount, const std::string& name,
                                                                         int queueIndex)
{
    // Family and queue list must be of the same kind: command buffers may only be submitted to
    // queues of the family their pool was made for.
    return _createCommandQueue(_selectedDevice.graphicsFamily(), _graphicsQueues, commandBufferCount, fenceCount, name,
                               queueIndex);
}

std::shared_ptr<CommandQueueManager> Context::createTransferCommandQueue(uint32_t commandBufferCount,
                                                                         uint32_t fenceCount, const std::string& name,
                                                                         int queueIndex)
{
    // There is no fallback to the graphics family when no transfer family was selected; the helper
    // throws instead.
    return _createCommandQueue(_selectedDevice.transferFamily(), _transferQueues, commandBufferCount, fenceCount, name,
                               queueIndex);
}

std::shared_ptr<CommandQueueManager> Context::_createCommandQueue(const QueueFamilyChoice& family,
                                                                  const std::vector<VkQueue>& queues,
                                                                  uint32_t commandBufferCount, uint32_t fenceCount,
                                                                  const std::string& name, int queueIndex)
{
    const uint32_t familyIndex = family.family.value(); // std::bad_optional_access for an unselected family
    // Any negative index means the first queue, not just -1; 2 stays 2.
    const size_t index = queueIndex < 0 ? 0 : static_cast<size_t>(queueIndex);
    // With two queues, indices 0 and 1 pass and 2 throws. An empty list rejects even -1, since 0
    // is not below 0; the message shows the index as the caller gave it.
    if (index >= queues.size()) {
        throw std::out_of_range("Command queue index " + std::to_string(queueIndex) + " is not below the family's "
                                + std::to_string(queues.size()) + " queues");
    }
    // Managers made with the same index share one queue, and Vulkan requires submissions to a
    // queue to be externally synchronised; nothing is locked here. The pool flag lets a single
    // command buffer be reset and recorded again without resetting the whole pool.
    return std::make_shared<CommandQueueManager>(*this, _device, commandBufferCount, fenceCount, familyIndex,
                                                 queues[index], VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, name);
}

std::shared_ptr<ShaderModule> Context::createShaderModule(const uint32_t* words, size_t wordCount,
                                                          ShaderInterface interface)
{
    // The count is in 32-bit words, not bytes: 100 words are 400 bytes of SPIR-V. The interface
    // arrives by value and is moved on, so the caller's copy stays intact unless it was moved in.
    return std::make_shared<ShaderModule>(this, words, wordCount, std::move(interface));
}

} // namespace vyncore
