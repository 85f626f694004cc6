// The descriptor side of Pipeline: pools owned by the pipeline, sets
// allocated by set number, and writes by parameter name checked against the
// layout before they reach Vulkan.
#include "Pipeline.h"

#include "Buffer.h"
#include "Context.h"
#include "Texture.h"
#include "VulkanError.h"

#include <map>
#include <stdexcept>

namespace vyncore {

namespace {

// Sets per set number a new pool has room for: a pipeline with a single set
// (the bindless and per-material cases) allocates many of it, one with several
// sets few of each.
constexpr uint32_t kSetsPerPoolSingleSet = 512;
constexpr uint32_t kSetsPerPoolMultiSet = 16;

// Fills what all writes have in common. The caller then attaches the one payload that suits the
// type: pImageInfo, pBufferInfo, or a structure chained through pNext.
VkWriteDescriptorSet baseWrite(VkDescriptorSet set, uint32_t binding, uint32_t arrayElement, VkDescriptorType type,
                               uint32_t count)
{
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.pNext = nullptr;
    write.dstSet = set;
    write.dstBinding = binding;
    write.dstArrayElement = arrayElement;
    write.descriptorCount = count;
    write.descriptorType = type;
    write.pTexelBufferView = nullptr;
    return write;
}

} // namespace

// Needs no pipeline and looks up no name, so a binding or type that does not fit is noticed only
// when the write reaches updateDescriptors.
VkWriteDescriptorSet makeImageDescriptorWrite(VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                                              const VkDescriptorImageInfo* infos, uint32_t count)
{
    VkWriteDescriptorSet write = baseWrite(set, binding, 0, type, count);
    write.pImageInfo = infos;
    return write;
}

VkWriteDescriptorSet makeBufferDescriptorWrite(VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                                               const VkDescriptorBufferInfo* infos, uint32_t count)
{
    VkWriteDescriptorSet write = baseWrite(set, binding, 0, type, count);
    write.pBufferInfo = infos;
    return write;
}

// Sizes the pool so that perSet sets of every set number fit side by side. It neither locks nor
// records the pool: allocateDescriptorSet calls it with _mutex held and owns the handle until it
// is in _descriptorPools.
VkDescriptorPool Pipeline::_createDescriptorPool() const
{
    const uint32_t perSet = _layoutDesc.sets.size() == 1 ? kSetsPerPoolSingleSet : kSetsPerPoolMultiSet;
    std::map<VkDescriptorType, uint32_t> counts; // ascending descriptor type
    for (const DescriptorSetLayoutDesc& record : _layoutDesc.sets) {
        for (const VkDescriptorSetLayoutBinding& binding : record.bindings) {
            // Bindings of the same type add up across sets. With two sets perSet is 16, so a
            // binding of 4 sampled images in set 0 and one of 1 in set 1 give 64 + 16 = 80.
            counts[binding.descriptorType] += perSet * binding.descriptorCount;
        }
    }
    std::vector<VkDescriptorPoolSize> sizes;
    for (const auto& [type, count] : counts) {
        if (count > 0) { // Vulkan refuses a pool size of zero descriptors
            sizes.push_back({type, count});
        }
    }
    VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // Without this flag Vulkan does not allow single sets to be returned, which freeDescriptorSet
    // and the rollback in allocateDescriptorSet both do.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    // A total over all set numbers: three sets give 16 * 3 = 48. No share is reserved per number,
    // so a pool can run out early when one number is allocated more than the others.
    info.maxSets = perSet * static_cast<uint32_t>(_layoutDesc.sets.size());
    info.poolSizeCount = static_cast<uint32_t>(sizes.size());
    info.pPoolSizes = sizes.empty() ? nullptr : sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    const VkResult result = _context->vk().vkCreateDescriptorPool(_context->device(), &info, nullptr, &pool);
    if (result != VK_SUCCESS) {
        throw std::runtime_error("Cannot create descriptor pool: " + std::to_string(static_cast<int>(result)));
    }
    return pool;
}

VkDescriptorSet Pipeline::allocateDescriptorSet(uint32_t set)
{
    // Held to the end: Vulkan wants access to a pool synchronized by the caller, and the pool list
    // and the set records have to change together.
    std::lock_guard<std::mutex> lock(_mutex);
    // Throws std::out_of_range before anything is allocated. _ownLayout is empty when the layout
    // is shared, so every number fails then.
    const VkDescriptorSetLayout setLayout = _ownLayout.setLayouts.at(set);
    const VolkDeviceTable& vk = _context->vk();
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorSetCount = 1;
    info.pSetLayouts = &setLayout;

    VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    // Newest first, since older pools have usually been filled already. They are still tried, so
    // room given back by freeDescriptorSet is used before another pool is made.
    for (auto it = _descriptorPools.rbegin(); it != _descriptorPools.rend(); ++it) {
        info.descriptorPool = *it;
        const VkResult result = vk.vkAllocateDescriptorSets(_context->device(), &info, &descriptorSet);
        if (result == VK_SUCCESS) {
            pool = *it;
            break;
        }
        // These two results only mean that this pool has no room, so the search goes on with the
        // next older one. Anything else is a real failure and ends the allocation.
        if (result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL) {
            throw std::runtime_error("Cannot allocate descriptor set: " + std::to_string(static_cast<int>(result)));
        }
    }
    // Reached on the first allocation, when there is no pool yet, and whenever every existing pool
    // refused.
    if (pool == VK_NULL_HANDLE) {
        const VkDescriptorPool fresh = _createDescriptorPool();
        try {
            // Growing the vector can throw. The new pool is not in the list at that point, so it
            // has to be destroyed here or nothing would hold its handle.
            _descriptorPools.push_back(fresh);
        } catch (...) {
            vk.vkDestroyDescriptorPool(_context->device(), fresh, nullptr);
            throw;
        }
        info.descriptorPool = fresh;
        const VkResult result = vk.vkAllocateDescriptorSets(_context->device(), &info, &descriptorSet);
        if (result != VK_SUCCESS) {
            // The new pool is the last element, so pop_back removes exactly that one. Its handle
            // must leave the list before it is destroyed, or later allocations would try a dead
            // pool.
            _descriptorPools.pop_back();
            vk.vkDestroyDescriptorPool(_context->device(), fresh, nullptr);
            throw std::runtime_error("Cannot allocate descriptor set: " + std::to_string(static_cast<int>(result)));
        }
        pool = fresh;
    }
    try {
        // This record is how freeDescriptorSet finds the pool and how the write checks learn the
        // set number. If it cannot be stored, the set is handed back at once, as it could not be
        // freed singly later.
        _allocatedSets.emplace(descriptorSet, AllocatedSet{pool, set});
    } catch (...) {
        VYN_REPORT_IF_FAILED(_context->vk().vkFreeDescriptorSets(_context->device(), pool, 1, &descriptorSet));
        throw;
    }
    return descriptorSet;
}

void Pipeline::freeDescriptorSet(VkDescriptorSet set)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _allocatedSets.find(set);
    if (found == _allocatedSets.end()) {
        return;
    }
    const VkResult freeResult = _context->vk().vkFreeDescriptorSets(_context->device(), found->second.pool, 1, &set);
    // The record goes only once Vulkan has accepted the free. After a reported failure it stays,
    // so the set still counts as allocated and its writes are still checked.
    if (VYN_REPORT_IF_FAILED(freeResult) == VK_SUCCESS) {
        _allocatedSets.erase(found);
    }
}

size_t Pipeline::descriptorPoolCount() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _descriptorPools.size();
}

const ShaderParameter& Pipeline::parameterInSet(VkDescriptorSet set, std::string_view name) const
{
    // Looked up before locking, as the parameters are read-only after creation; an unknown name
    // throws here. The lock below ends with this function, which matters because _mutex is not
    // recursive and the write helpers go on to updateDescriptors, which takes it again.
    const ShaderParameter& found = parameter(name);
    std::lock_guard<std::mutex> lock(_mutex);
    const auto allocated = _allocatedSets.find(set);
    if (allocated == _allocatedSets.end()) {
        return found; // a set of another pipeline is not checked
    }
    // Binding numbers repeat between sets. If the name is at set 1, binding 0 and the descriptor
    // set was allocated for set 0, the write would otherwise aim at whatever set 0 has at binding
    // 0.
    if (found.set != allocated->second.set) {
        throw std::invalid_argument("Pipeline '" + _name + "': '" + found.name + "' is in set "
                                    + std::to_string(found.set) + ", written to a set "
                                    + std::to_string(allocated->second.set) + " descriptor set");
    }
    return found;
}

// Only the name and set number are checked here. Whether arrayElement + count stays within the
// binding is left to updateDescriptors, so a write passed straight to Vulkan misses that check.
VkWriteDescriptorSet Pipeline::imageWrite(VkDescriptorSet set, std::string_view name, uint32_t arrayElement,
                                          const VkDescriptorImageInfo* infos, uint32_t count) const
{
    const ShaderParameter& parameter = parameterInSet(set, name);
    VkWriteDescriptorSet write = baseWrite(set, parameter.binding, arrayElement,
                                           static_cast<VkDescriptorType>(parameter.descriptorType), count);
    write.pImageInfo = infos;
    return write;
}

VkWriteDescriptorSet Pipeline::bufferWrite(VkDescriptorSet set, std::string_view name, uint32_t arrayElement,
                                           const VkDescriptorBufferInfo* infos, uint32_t count) const
{
    const ShaderParameter& parameter = parameterInSet(set, name);
    VkWriteDescriptorSet write = baseWrite(set, parameter.binding, arrayElement,
                                           static_cast<VkDescriptorType>(parameter.descriptorType), count);
    write.pBufferInfo = infos;
    return write;
}

VkWriteDescriptorSet Pipeline::accelerationStructureWrite(VkDescriptorSet set, std::string_view name,
                                                          const VkWriteDescriptorSetAccelerationStructureKHR* info) const
{
    const ShaderParameter& parameter = parameterInSet(set, name);
    // The handles travel in the chained structure, and Vulkan requires descriptorCount to equal
    // its accelerationStructureCount, so the count is taken from there. `info` is dereferenced and
    // must not be null.
    VkWriteDescriptorSet write = baseWrite(set, parameter.binding, 0,
                                           static_cast<VkDescriptorType>(parameter.descriptorType),
                                           info->accelerationStructureCount);
    write.pNext = info;
    return write;
}

// Runs while updateDescriptors holds _mutex, so it must not lock; it reads only _parameters, which
// no longer changes. The result is a quoted name or, for example, "binding 3".
std::string Pipeline::_bindingLabel(uint32_t set, uint32_t binding) const
{
    for (auto it = _parameters.rbegin(); it != _parameters.rend(); ++it) {
        if (it->set == set && it->binding == binding) {
            return "'" + it->name + "'";
        }
    }
    return "binding " + std::to_string(binding);
}

// Works in two phases: every write is checked first, then all are applied in one call. An
// exception from the first phase therefore leaves every descriptor as it was.
void Pipeline::updateDescriptors(const VkWriteDescriptorSet* writes, size_t count) const
{
    if (count == 0) {
        return;
    }
    {
        // The lock covers only the lookups in _allocatedSets. It is released before the Vulkan
        // call, so threads writing different sets do not wait for each other there.
        std::lock_guard<std::mutex> lock(_mutex);
        const PipelineLayoutDesc& layout = rootLayoutDesc();
        for (size_t i = 0; i < count; ++i) {
            const VkWriteDescriptorSet& write = writes[i];
            const auto allocated = _allocatedSets.find(write.dstSet);
            if (allocated == _allocatedSets.end()) {
                continue; // sets of other pipelines pass unchecked
            }
            const uint32_t setNumber = allocated->second.set;
            const std::string prefix = "Pipeline '" + _name + "', set " + std::to_string(setNumber) + ": ";
            // The pointer leads into the layout description, which stays unchanged after creation,
            // so nothing is copied.
            const VkDescriptorSetLayoutBinding* binding = findLayoutBinding(layout.sets, setNumber, write.dstBinding);
            if (binding == nullptr) {
                throw std::invalid_argument(prefix + "write to " + _bindingLabel(setNumber, write.dstBinding)
                                            + ", which the layout does not have");
            }
            if (binding->descriptorType != write.descriptorType) {
                throw std::invalid_argument(prefix + "write of descriptor type "
                                            + std::to_string(static_cast<int>(write.descriptorType)) + " to "
                                            + _bindingLabel(setNumber, write.dstBinding) + ", which is type "
                                            + std::to_string(static_cast<int>(binding->descriptorType)));
            }
            // The first test protects the unsigned subtraction in the second: with 4 elements and
            // a start at 5, 4 - 5 would wrap to a huge number and pass. A start at 3 with 2
            // descriptors leaves 4 - 3 = 1, too few, and throws. Subtracting also avoids the
            // overflow that start + count could have.
            if (write.dstArrayElement > binding->descriptorCount
                || binding->descriptorCount - write.dstArrayElement < write.descriptorCount) {
                throw std::invalid_argument(prefix + "write past the " + std::to_string(binding->descriptorCount)
                                            + " elements of " + _bindingLabel(setNumber, write.dstBinding));
            }
        }
    }
    _context->vk().vkUpdateDescriptorSets(_context->device(), static_cast<uint32_t>(count), writes, 0, nullptr);
}

void Pipeline::writeImage(VkDescriptorSet set, std::string_view name, const Texture& texture, VkSampler sampler,
                          VkImageLayout layout) const
{
    // A local is enough, because Vulkan reads the info during updateDescriptors and keeps no
    // pointer to it.
    const VkDescriptorImageInfo info{sampler, texture.defaultView(), layout};
    const VkWriteDescriptorSet write = imageWrite(set, name, 0, &info, 1);
    updateDescriptors(&write, 1);
}

void Pipeline::writeBuffer(VkDescriptorSet set, std::string_view name, const Buffer& buffer) const
{
    // Offset 0 and the full size make the whole buffer visible to the shader.
    const VkDescriptorBufferInfo info{buffer.buffer(), 0, buffer.size()};
    const VkWriteDescriptorSet write = bufferWrite(set, name, 0, &info, 1);
    updateDescriptors(&write, 1);
}

// The type comes from the caller, not from a parameter. For a set allocated by this pipeline,
// updateDescriptors still compares it with the layout.
void Pipeline::writeImageAt(VkDescriptorSet set, uint32_t binding, VkDescriptorType type, const Texture& texture,
                            VkSampler sampler, VkImageLayout layout) const
{
    const VkDescriptorImageInfo info{sampler, texture.defaultView(), layout};
    const VkWriteDescriptorSet write = makeImageDescriptorWrite(set, binding, type, &info, 1);
    updateDescriptors(&write, 1);
}

// Like writeImageAt, it skips the name lookup, so it also reaches bindings for which no parameter
// name is known.
void Pipeline::writeBufferAt(VkDescriptorSet set, uint32_t binding, VkDescriptorType type, const Buffer& buffer) const
{
    const VkDescriptorBufferInfo info{buffer.buffer(), 0, buffer.size()};
    const VkWriteDescriptorSet write = makeBufferDescriptorWrite(set, binding, type, &info, 1);
    updateDescriptors(&write, 1);
}

} // namespace vyncore
