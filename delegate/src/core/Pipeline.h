#pragma once
// vyncore::Pipeline: one graphics, compute or ray-tracing VkPipeline with the
// layout it uses, the named shader parameters of its stages, and (when it
// owns its layout) the descriptor pools and sets allocated for that layout.
//
// Created by the render engine and the passes through createGraphics,
// createCompute or createRayTracing from a description (PipelineDescs.h);
// every creation uses the Context's pipeline cache. Creation is complete or
// throws, leaving nothing behind. The shader modules may die afterwards. A
// pipeline made with `layoutFrom` keeps the layout owner alive and has no set
// layouts of its own: descriptor sets for it come from the owner.
//
// Threads: after creation everything but the descriptor bookkeeping is
// read-only, so recording, parameter and checkPushConstants need no lock.
// _mutex guards the descriptor pools and the allocated sets: sets of one
// pipeline may be allocated, freed and written from several threads, but one
// set must not be written from two threads at once or while the GPU reads it.

#include "PipelineDescs.h"
#include "PipelineLayoutDesc.h"
#include "PipelineLayoutObjects.h"
#include "ShaderInterface.h"

#include <volk.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vyncore {

class Buffer;
class Context;
class Texture;

class Pipeline {
    struct CreationKey {
        explicit CreationKey() = default;
    };

public:
    // --- Creation (each throws; see the descriptions' comments) -------------
    // std::invalid_argument for dead stages, layoutFrom with explicit sets or
    // ranges, layout options with a given layout, set numbers other than
    // 0..n-1, and interfaces that do not fit (the layout builder's message);
    // std::runtime_error "<vkCall> failed with VkResult <n>".
    static std::shared_ptr<Pipeline> createGraphics(Context* context, const GraphicsPipelineDesc& desc,
                                                    const std::string& name);
    static std::shared_ptr<Pipeline> createCompute(Context* context, const ComputePipelineDesc& desc,
                                                   const std::string& name);
    // Also std::logic_error on a context without ray tracing (checked first).
    static std::shared_ptr<Pipeline> createRayTracing(Context* context, const RayTracingPipelineDesc& desc,
                                                      const std::string& name);

    // Only through the factories (the key is private).
    Pipeline(CreationKey, Context* context, const std::string& name, VkPipelineBindPoint bindPoint,
             const std::vector<DescriptorSetLayoutDesc>& sets);
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    // Destroys the pipeline, its descriptor pools (and every set still
    // allocated from them) and its own layout objects.
    ~Pipeline();

    // --- Recording (one Vulkan call each, nothing checked) -------------------
    void bind(VkCommandBuffer cmd) const;
    void bindDescriptorSets(VkCommandBuffer cmd, const VkDescriptorSet* sets, uint32_t count, uint32_t firstSet) const;
    void bindVertexBuffer(VkCommandBuffer cmd, VkBuffer buffer) const;
    void bindIndexBuffer(VkCommandBuffer cmd, VkBuffer buffer) const;
    void pushConstants(VkCommandBuffer cmd, VkShaderStageFlags stages, uint32_t size, const void* data) const;
    void pushConstantsAt(VkCommandBuffer cmd, VkShaderStageFlags stages, uint32_t offset, uint32_t size,
                         const void* data) const;

    // --- Inspection ------------------------------------------------------------
    // The first parameter named `name`; std::out_of_range otherwise.
    const ShaderParameter& parameter(std::string_view name) const;
    // Throws std::logic_error unless the fields end <= size <= block size.
    void checkPushConstants(size_t size) const;
    // The layout description at the end of the layoutFrom chain.
    const PipelineLayoutDesc& rootLayoutDesc() const;

    VkPipeline vkPipeline() const { return _pipeline; }
    VkPipelineLayout layout() const { return _layout; }
    VkPipelineBindPoint bindPoint() const { return _bindPoint; }
    const std::string& name() const { return _name; }
    const PipelineLayoutDesc& layoutDesc() const { return _layoutDesc; }
    const std::vector<ShaderParameter>& parameters() const { return _parameters; }
    VkShaderStageFlags pushConstantStages() const { return _pushConstantStages; }
    uint32_t pushConstantSize() const { return _pushConstantSize; }
    uint32_t pushConstantFieldsEnd() const { return _pushConstantFieldsEnd; }
    uint32_t missCount() const { return _missCount; }
    uint32_t hitGroupCount() const { return _hitGroupCount; }

    // --- Descriptor sets (PipelineDescriptors.cpp) -----------------------------
    // A new set of this pipeline's layout for set number `set`, from the
    // newest pool with room (a new pool when all refuse). std::out_of_range
    // for a set number without a layout here (a shared layout included);
    // std::runtime_error "Cannot allocate descriptor set: <n>" /
    // "Cannot create descriptor pool: <n>".
    VkDescriptorSet allocateDescriptorSet(uint32_t set);
    // Back to its pool; unknown sets are ignored.
    void freeDescriptorSet(VkDescriptorSet set);
    // The parameter `name`, checked to belong to the set number `set` was
    // allocated for (sets of other pipelines are not checked).
    const ShaderParameter& parameterInSet(VkDescriptorSet set, std::string_view name) const;
    // Write builders: binding and type come from the named parameter; the
    // info arrays must live until updateDescriptors.
    VkWriteDescriptorSet imageWrite(VkDescriptorSet set, std::string_view name, uint32_t arrayElement,
                                    const VkDescriptorImageInfo* infos, uint32_t count) const;
    VkWriteDescriptorSet bufferWrite(VkDescriptorSet set, std::string_view name, uint32_t arrayElement,
                                     const VkDescriptorBufferInfo* infos, uint32_t count) const;
    VkWriteDescriptorSet accelerationStructureWrite(VkDescriptorSet set, std::string_view name,
                                                    const VkWriteDescriptorSetAccelerationStructureKHR* info) const;
    // Checks every write to a set of this pipeline against the layout (binding
    // present, same type, within the count) and applies all of them with one
    // vkUpdateDescriptorSets, or none: std::invalid_argument
    // "Pipeline '<name>', set <n>: <problem>".
    void updateDescriptors(const VkWriteDescriptorSet* writes, size_t count) const;
    // Single writes at array element 0: a texture's default view with a
    // sampler and layout, or a whole buffer.
    void writeImage(VkDescriptorSet set, std::string_view name, const Texture& texture, VkSampler sampler,
                    VkImageLayout layout) const;
    void writeBuffer(VkDescriptorSet set, std::string_view name, const Buffer& buffer) const;
    void writeImageAt(VkDescriptorSet set, uint32_t binding, VkDescriptorType type, const Texture& texture,
                      VkSampler sampler, VkImageLayout layout) const;
    void writeBufferAt(VkDescriptorSet set, uint32_t binding, VkDescriptorType type, const Buffer& buffer) const;

    size_t descriptorPoolCount() const;

private:
    void _setupLayout(const ShaderInterface* const* interfaces, size_t count,
                      const std::vector<VkPushConstantRange>& pushConstantRanges, const LayoutOptions& options,
                      const std::shared_ptr<Pipeline>& layoutFrom);
    VkDescriptorPool _createDescriptorPool() const;
    // "'name'" of the last parameter at (set, binding), else "binding B".
    std::string _bindingLabel(uint32_t set, uint32_t binding) const;

    struct AllocatedSet {
        VkDescriptorPool pool = VK_NULL_HANDLE;
        uint32_t set = 0;
    };

    Context* _context = nullptr;
    std::string _name;
    PipelineLayoutDesc _layoutDesc;
    VkPipelineBindPoint _bindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    VkPipeline _pipeline = VK_NULL_HANDLE;
    VkPipelineLayout _layout = VK_NULL_HANDLE; // own, or the layout of _layoutFrom
    std::shared_ptr<Pipeline> _layoutFrom;
    VkShaderStageFlags _pushConstantStages = 0;
    std::vector<ShaderParameter> _parameters;
    uint32_t _pushConstantSize = 0;
    uint32_t _pushConstantFieldsEnd = 0;
    uint32_t _missCount = 0;
    uint32_t _hitGroupCount = 0;
    // The set layouts and the pipeline layout this pipeline owns; empty when
    // the layout is shared.
    PipelineLayoutObjects _ownLayout;
    mutable std::vector<VkDescriptorPool> _descriptorPools;
    mutable std::unordered_map<VkDescriptorSet, AllocatedSet> _allocatedSets;
    mutable std::mutex _mutex;
};

// Writes at array element 0, addressed by binding and type.
VkWriteDescriptorSet makeImageDescriptorWrite(VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                                              const VkDescriptorImageInfo* infos, uint32_t count);
VkWriteDescriptorSet makeBufferDescriptorWrite(VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                                               const VkDescriptorBufferInfo* infos, uint32_t count);

} // namespace vyncore
