/*
 * Builds graphics, compute and ray tracing pipelines and records the commands that bind them and
 * feed them data. A create function makes the Pipeline object first, locks the shader modules,
 * lets _setupLayout settle the pipeline layout from their reflected interfaces, and only then
 * calls Vulkan with that layout. The layout is either owned by the pipeline or borrowed from
 * another one through _layoutFrom, which also keeps the lender alive. A failure on the way throws,
 * and the destructor then releases whatever the half-built object already holds. The recording
 * methods use the stored bind point and layout, so they work the same for owned and borrowed
 * layouts.
 */
#include "Pipeline.h"

#include "Context.h"
#include "PipelineLayoutBuilder.h"
#include "ShaderModule.h"
#include "VulkanError.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vyncore {

namespace {

// Turns the weak reference into shared ownership, so the module cannot be destroyed between this
// check and the Vulkan create call that reads its handle. A reference that was never set fails the
// same way as an expired one.
std::shared_ptr<ShaderModule> lockOrThrow(const std::weak_ptr<ShaderModule>& module, const char* message)
{
    std::shared_ptr<ShaderModule> locked = module.lock();
    if (!locked) {
        throw std::invalid_argument(message);
    }
    return locked;
}

// The result only borrows: it points at the entry point name and at the specialization info, so
// the module and that info must stay alive until the pipeline has been created.
VkPipelineShaderStageCreateInfo stageInfo(const ShaderModule& module, const VkSpecializationInfo* specialization)
{
    VkPipelineShaderStageCreateInfo stage{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    stage.flags = 0;
    stage.stage = module.stage();
    stage.module = module.vkShaderModule();
    stage.pName = module.entryPoint().c_str();
    stage.pSpecializationInfo = specialization;
    return stage;
}

// Specialization info of one stage, or null when it has no constants; the
// entries are in ascending offset order, so the last one ends the data.
const VkSpecializationInfo* specializationFor(const std::vector<VkSpecializationMapEntry>& entries, const void* data,
                                              VkSpecializationInfo& storage)
{
    if (entries.empty()) {
        return nullptr;
    }
    storage.mapEntryCount = static_cast<uint32_t>(entries.size());
    storage.pMapEntries = entries.data();
    // Entries {offset 0, size 4} and {offset 4, size 8} give 4 + 8 = 12 bytes. The data pointer
    // must cover at least that many, because Vulkan reads the constants straight from it during
    // pipeline creation.
    storage.dataSize = entries.back().offset + entries.back().size;
    storage.pData = data;
    return &storage;
}

// A borrowed layout is taken over whole, so sets or ranges given beside it could have no effect on
// it. This rejects the mix instead of dropping them; _setupLayout does not check for it itself.
void checkLayoutFrom(const std::shared_ptr<Pipeline>& layoutFrom, const std::vector<DescriptorSetLayoutDesc>& sets,
                     const std::vector<VkPushConstantRange>& ranges, const std::string& name)
{
    if (layoutFrom && (!sets.empty() || !ranges.empty())) {
        throw std::invalid_argument("layoutFrom excludes sets and push constants: " + name);
    }
}

} // namespace

// Stores only the explicit sets, if any; push constant ranges and the Vulkan layout follow in
// _setupLayout. The object exists before anything that can fail is created, so an exception in a
// create function releases partial work through the destructor.
Pipeline::Pipeline(CreationKey, Context* context, const std::string& name, VkPipelineBindPoint bindPoint,
                   const std::vector<DescriptorSetLayoutDesc>& sets)
    : _context(context), _name(name), _bindPoint(bindPoint)
{
    _layoutDesc.sets = sets;
    _allocatedSets.max_load_factor(1.0f);
    _ownLayout.setLayouts.max_load_factor(1.0f);
}

// Also runs for a pipeline whose creation threw, which relies on Vulkan ignoring null handles.
// Destroying a pool frees the descriptor sets allocated from it, so they are not freed one by one.
// Only _ownLayout is destroyed; a borrowed layout stays with its owner. The context must still be
// alive, and no pending command buffer may use these objects.
Pipeline::~Pipeline()
{
    const VolkDeviceTable& vk = _context->vk();
    vk.vkDestroyPipeline(_context->device(), _pipeline, nullptr);
    for (VkDescriptorPool pool : _descriptorPools) {
        vk.vkDestroyDescriptorPool(_context->device(), pool, nullptr);
    }
    destroyPipelineLayoutObjects(*_context, _ownLayout);
}

// Merges what the shader stages declare, then settles the layout in one of three ways: borrow it
// from layoutFrom, build it from the explicit sets and ranges, or derive it from reflection. It
// must run before the Vulkan create call, which needs _layout. Explicit and borrowed layouts are
// checked against the shaders; a derived one comes from them.
void Pipeline::_setupLayout(const ShaderInterface* const* interfaces, size_t count,
                            const std::vector<VkPushConstantRange>& pushConstantRanges, const LayoutOptions& options,
                            const std::shared_ptr<Pipeline>& layoutFrom)
{
    for (size_t i = 0; i < count; ++i) {
        for (const ShaderParameter& parameter : interfaces[i]->parameters) {
            // Parameters are merged by name and the first stage wins: if vertex and fragment both
            // declare the same name, only the vertex entry is kept. This gives parameter() one
            // answer per name.
            const bool known = std::any_of(_parameters.begin(), _parameters.end(),
                                           [&](const ShaderParameter& p) { return p.name == parameter.name; });
            if (!known) {
                _parameters.push_back(parameter);
            }
        }
        if (const auto& block = interfaces[i]->pushConstants) {
            // Two sizes are tracked because a block can end in padding. If one stage has a 16-byte
            // block with fields up to 16, and another a 32-byte block with fields up to 20, the
            // results are a size of 32 and a fields end of 20. checkPushConstants accepts sizes
            // between the two.
            _pushConstantSize = std::max(_pushConstantSize, block->size);
            for (const PushConstantField& field : block->fields) {
                _pushConstantFieldsEnd = std::max(_pushConstantFieldsEnd, field.offset + field.size);
            }
        }
    }

    const bool explicitLayout = layoutFrom || !_layoutDesc.sets.empty() || !pushConstantRanges.empty();
    if (explicitLayout) {
        // These options only steer how a layout is derived from reflection, so with a given layout
        // they would be ignored without notice; throwing makes the conflict visible.
        if (options.includeUnused || !options.arrayCapacities.empty()) {
            throw std::invalid_argument("Layout options apply only to layouts built from reflection: " + _name);
        }
        // Both members must be set before the check below, because rootLayoutDesc() follows
        // _layoutFrom and otherwise returns this object's own _layoutDesc, ranges included.
        _layoutFrom = layoutFrom;
        _layoutDesc.pushConstantRanges = pushConstantRanges;
        checkInterfaceAgainstLayout(interfaces, count, rootLayoutDesc(), _name);
    } else {
        _layoutDesc = buildLayoutFromInterfaces(interfaces, count, options, _name);
    }

    // Copies the handle and the stage mask and creates nothing, leaving _ownLayout without objects
    // to destroy. The lender may itself have borrowed the layout; the chain of shared pointers
    // keeps the real owner alive as long as this pipeline.
    if (_layoutFrom) {
        _layout = _layoutFrom->_layout;
        _pushConstantStages = _layoutFrom->_pushConstantStages;
        return;
    }
    // Collects the union of the stages: a vertex range and a fragment range give a mask with both
    // bits.
    for (const VkPushConstantRange& range : _layoutDesc.pushConstantRanges) {
        _pushConstantStages |= range.stageFlags;
    }
    _ownLayout = createPipelineLayoutObjects(*_context, _layoutDesc);
    _layout = _ownLayout.layout;
}

// The create info points at local structs and at arrays inside desc, so all of them must stay in
// scope and unmoved until vkCreateGraphicsPipelines returns. Vulkan keeps none of these pointers
// afterwards, and the shader modules may be released once the pipeline exists.
std::shared_ptr<Pipeline> Pipeline::createGraphics(Context* context, const GraphicsPipelineDesc& desc,
                                                   const std::string& name)
{
    auto pipeline = std::make_shared<Pipeline>(CreationKey{}, context, name, VK_PIPELINE_BIND_POINT_GRAPHICS, desc.sets);
    const char* dead = "Graphics pipeline requires live vertex and fragment shader modules";
    const std::shared_ptr<ShaderModule> vertex = lockOrThrow(desc.vertex, dead);
    const std::shared_ptr<ShaderModule> fragment = lockOrThrow(desc.fragment, dead);

    // Declared outside the stage array because the stage infos keep pointers to them. They stay
    // unused when a stage has no constants.
    VkSpecializationInfo vertexSpecialization{};
    VkSpecializationInfo fragmentSpecialization{};
    const VkPipelineShaderStageCreateInfo stages[] = {
        stageInfo(*vertex, specializationFor(desc.vertexSpecialization, desc.vertexSpecializationData,
                                             vertexSpecialization)),
        stageInfo(*fragment, specializationFor(desc.fragmentSpecialization, desc.fragmentSpecializationData,
                                               fragmentSpecialization)),
    };

    // Must come before _setupLayout, which would take the layout from layoutFrom and leave the
    // given sets without effect.
    checkLayoutFrom(desc.layoutFrom, desc.sets, desc.pushConstantRanges, name);
    const ShaderInterface* interfaces[] = {&vertex->interface(), &fragment->interface()};
    pipeline->_setupLayout(interfaces, 2, desc.pushConstantRanges, desc.layoutOptions, desc.layoutFrom);

    VkPipelineInputAssemblyStateCreateInfo inputAssembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    inputAssembly.topology = desc.topology;
    inputAssembly.primitiveRestartEnable = VK_FALSE;

    // A flipped viewport has a negative height; the scissor still needs a
    // positive extent.
    const VkRect2D scissor{{0, 0},
                           {static_cast<uint32_t>(std::fabs(desc.viewport.width)),
                            static_cast<uint32_t>(std::fabs(desc.viewport.height))}};
    // If desc.dynamicStates lists the viewport or the scissor, Vulkan ignores the matching value
    // here and the command buffer has to set it before drawing. The counts stay at 1 either way.
    VkPipelineViewportStateCreateInfo viewportState{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewportState.viewportCount = 1;
    viewportState.pViewports = &desc.viewport;
    viewportState.scissorCount = 1;
    viewportState.pScissors = &scissor;

    VkPipelineRasterizationStateCreateInfo rasterization{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rasterization.depthClampEnable = VK_FALSE;
    rasterization.rasterizerDiscardEnable = VK_FALSE;
    rasterization.polygonMode = desc.polygonMode;
    rasterization.cullMode = desc.cullMode;
    rasterization.frontFace = desc.frontFace;
    rasterization.depthBiasEnable = VK_FALSE;
    // Any other width would need the wideLines device feature, unless line width were a dynamic
    // state.
    rasterization.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = desc.samples;
    multisample.sampleShadingEnable = VK_FALSE;
    multisample.minSampleShading = 1.0f;

    VkPipelineDepthStencilStateCreateInfo depthStencil{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    // Vulkan writes no depth while the depth test is off, so depthWrite has an effect only
    // together with depthTest. To write without rejecting fragments, enable both and use an
    // always-passing compare op.
    depthStencil.depthTestEnable = desc.depthTest ? VK_TRUE : VK_FALSE;
    depthStencil.depthWriteEnable = desc.depthWrite ? VK_TRUE : VK_FALSE;
    depthStencil.depthCompareOp = desc.depthCompareOp;
    depthStencil.depthBoundsTestEnable = VK_FALSE;
    depthStencil.minDepthBounds = 0.0f;
    depthStencil.maxDepthBounds = 1.0f;
    depthStencil.stencilTestEnable = desc.stencilTest ? VK_TRUE : VK_FALSE;
    // Front and back faces share one stencil state, so two-sided stencil operations cannot be
    // expressed through this description.
    depthStencil.front = desc.stencil;
    depthStencil.back = desc.stencil;

    std::vector<VkPipelineColorBlendAttachmentState> attachments = desc.blendAttachments;
    // Attachment states from the caller are used as they are, and desc.blendEnable then has no
    // effect. Otherwise a default is made, whose colour part is ordinary alpha blending: source
    // 1.0 with alpha 0.25 over 0.0 gives 0.25 * 1.0 + 0.75 * 0.0 = 0.25.
    if (attachments.empty()) {
        VkPipelineColorBlendAttachmentState attachment{};
        attachment.blendEnable = desc.blendEnable ? VK_TRUE : VK_FALSE;
        attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        attachment.colorBlendOp = VK_BLEND_OP_ADD;
        attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_DST_ALPHA;
        attachment.alphaBlendOp = VK_BLEND_OP_ADD;
        attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT
            | VK_COLOR_COMPONENT_A_BIT;
        // One copy per colour format, since the blend attachment count has to match the colour
        // attachment count given for rendering below. A depth-only pipeline has no formats and
        // ends up with zero attachments. States supplied by the caller must match that count
        // themselves.
        attachments.assign(desc.colorFormats.size(), attachment);
    }
    VkPipelineColorBlendStateCreateInfo colorBlend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    colorBlend.logicOpEnable = VK_FALSE;
    colorBlend.logicOp = VK_LOGIC_OP_COPY;
    colorBlend.attachmentCount = static_cast<uint32_t>(attachments.size());
    colorBlend.pAttachments = attachments.empty() ? nullptr : attachments.data();

    VkPipelineDynamicStateCreateInfo dynamicState{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamicState.dynamicStateCount = static_cast<uint32_t>(desc.dynamicStates.size());
    dynamicState.pDynamicStates = desc.dynamicStates.empty() ? nullptr : desc.dynamicStates.data();

    // The pipeline is made for dynamic rendering, so this struct states the attachment formats
    // that a render pass would otherwise supply. They must match the attachments of the rendering
    // scope the pipeline is used in; VK_FORMAT_UNDEFINED for depth or stencil means there is no
    // such attachment.
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.viewMask = 0;
    rendering.colorAttachmentCount = static_cast<uint32_t>(desc.colorFormats.size());
    rendering.pColorAttachmentFormats = desc.colorFormats.empty() ? nullptr : desc.colorFormats.data();
    rendering.depthAttachmentFormat = desc.depthFormat;
    rendering.stencilAttachmentFormat = desc.stencilFormat;

    VkGraphicsPipelineCreateInfo createInfo{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    createInfo.pNext = &rendering;
    createInfo.stageCount = 2;
    createInfo.pStages = stages;
    createInfo.pVertexInputState = &desc.vertexInput;
    createInfo.pInputAssemblyState = &inputAssembly;
    createInfo.pTessellationState = nullptr;
    createInfo.pViewportState = &viewportState;
    createInfo.pRasterizationState = &rasterization;
    createInfo.pMultisampleState = &multisample;
    createInfo.pDepthStencilState = &depthStencil;
    createInfo.pColorBlendState = &colorBlend;
    createInfo.pDynamicState = &dynamicState;
    createInfo.layout = pipeline->_layout;
    // A null render pass is what makes Vulkan take the formats from the rendering struct chained
    // in pNext.
    createInfo.renderPass = VK_NULL_HANDLE;
    createInfo.subpass = 0;
    createInfo.basePipelineHandle = VK_NULL_HANDLE;
    createInfo.basePipelineIndex = -1;
    // On failure the exception drops the last reference to the pipeline, and its destructor
    // destroys the layout objects made in _setupLayout.
    throwIfFailed(context->vk().vkCreateGraphicsPipelines(context->device(), context->pipelineCache(), 1, &createInfo,
                                                          nullptr, &pipeline->_pipeline),
                  "vkCreateGraphicsPipelines");
    return pipeline;
}

// Follows the same steps as the graphics path with a single stage. It passes no specialization
// constants and no layout to borrow, so the layout comes from desc.sets and the ranges, or from
// reflection when both are empty.
std::shared_ptr<Pipeline> Pipeline::createCompute(Context* context, const ComputePipelineDesc& desc,
                                                  const std::string& name)
{
    auto pipeline = std::make_shared<Pipeline>(CreationKey{}, context, name, VK_PIPELINE_BIND_POINT_COMPUTE, desc.sets);
    const std::shared_ptr<ShaderModule> compute =
        lockOrThrow(desc.compute, "Compute pipeline requires a live compute shader module");
    const ShaderInterface* interfaces[] = {&compute->interface()};
    pipeline->_setupLayout(interfaces, 1, desc.pushConstantRanges, desc.layoutOptions, nullptr);

    VkComputePipelineCreateInfo createInfo{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    createInfo.stage = stageInfo(*compute, nullptr);
    createInfo.layout = pipeline->_layout;
    createInfo.basePipelineHandle = VK_NULL_HANDLE;
    createInfo.basePipelineIndex = -1;
    throwIfFailed(context->vk().vkCreateComputePipelines(context->device(), context->pipelineCache(), 1, &createInfo,
                                                         nullptr, &pipeline->_pipeline),
                  "vkCreateComputePipelines");
    return pipeline;
}

// Groups are laid out in a fixed order: ray generation, then the miss shaders, then the hit
// groups. With 2 miss shaders and 3 hit groups, group 0 is ray generation, 1 and 2 are misses, and
// 3 to 5 are hit groups. Shader group handles are fetched by these indices, so changing the order
// changes which shader a shader binding table record calls.
std::shared_ptr<Pipeline> Pipeline::createRayTracing(Context* context, const RayTracingPipelineDesc& desc,
                                                     const std::string& name)
{
    if (!context->rayTracingEnabled()) {
        throw std::logic_error("Ray tracing pipeline '" + name + "' requires a context with ray tracing enabled");
    }
    auto pipeline = std::make_shared<Pipeline>(CreationKey{}, context, name, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR,
                                               desc.sets);
    std::vector<std::shared_ptr<ShaderModule>> modules;
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    // Appends a stage and returns its index, which the groups use to refer to it. The stage info
    // is built before the module is moved away, and the modules vector then keeps the module alive
    // until creation is done. A module used in several places gets a stage for each use.
    const auto addStage = [&](std::shared_ptr<ShaderModule> module) {
        stages.push_back(stageInfo(*module, nullptr));
        modules.push_back(std::move(module));
        return static_cast<uint32_t>(stages.size() - 1);
    };
    // All four slots must start as unused: a zero-initialised slot would name stage 0, the ray
    // generation shader.
    const auto group = [](VkRayTracingShaderGroupTypeKHR type) {
        VkRayTracingShaderGroupCreateInfoKHR info{VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
        info.type = type;
        info.generalShader = VK_SHADER_UNUSED_KHR;
        info.closestHitShader = VK_SHADER_UNUSED_KHR;
        info.anyHitShader = VK_SHADER_UNUSED_KHR;
        info.intersectionShader = VK_SHADER_UNUSED_KHR;
        return info;
    };

    VkRayTracingShaderGroupCreateInfoKHR rayGenGroup = group(VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR);
    rayGenGroup.generalShader =
        addStage(lockOrThrow(desc.rayGeneration, "Ray tracing pipeline requires a live ray generation shader"));
    groups.push_back(rayGenGroup);
    for (const std::weak_ptr<ShaderModule>& miss : desc.miss) {
        VkRayTracingShaderGroupCreateInfoKHR missGroup = group(VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR);
        missGroup.generalShader = addStage(lockOrThrow(miss, "Ray tracing pipeline miss shader is not alive"));
        groups.push_back(missGroup);
    }
    // Both shaders of a hit group are optional. An empty or expired reference leaves its slot
    // unused instead of throwing as for miss shaders, and the group is appended regardless, so
    // later hit groups keep their indices.
    for (const HitGroupDesc& hit : desc.hitGroups) {
        VkRayTracingShaderGroupCreateInfoKHR hitGroup = group(VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR);
        if (std::shared_ptr<ShaderModule> closestHit = hit.closestHit.lock()) {
            hitGroup.closestHitShader = addStage(std::move(closestHit));
        }
        if (std::shared_ptr<ShaderModule> anyHit = hit.anyHit.lock()) {
            hitGroup.anyHitShader = addStage(std::move(anyHit));
        }
        groups.push_back(hitGroup);
    }
    pipeline->_missCount = static_cast<uint32_t>(desc.miss.size());
    pipeline->_hitGroupCount = static_cast<uint32_t>(desc.hitGroups.size());

    checkLayoutFrom(desc.layoutFrom, desc.sets, desc.pushConstantRanges, name);
    std::vector<const ShaderInterface*> interfaces;
    // The pointers refer into modules held by the vector above. A module listed twice contributes
    // its interface twice, and _setupLayout still records each parameter name once.
    for (const std::shared_ptr<ShaderModule>& module : modules) {
        interfaces.push_back(&module->interface());
    }
    pipeline->_setupLayout(interfaces.data(), interfaces.size(), desc.pushConstantRanges, desc.layoutOptions,
                           desc.layoutFrom);

    VkRayTracingPipelineCreateInfoKHR createInfo{VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR};
    createInfo.stageCount = static_cast<uint32_t>(stages.size());
    createInfo.pStages = stages.data();
    createInfo.groupCount = static_cast<uint32_t>(groups.size());
    createInfo.pGroups = groups.data();
    // Must not exceed the device's maxRayRecursionDepth limit; a depth of 1 allows rays traced
    // from the ray generation shader only.
    createInfo.maxPipelineRayRecursionDepth = desc.maxRecursionDepth;
    createInfo.layout = pipeline->_layout;
    createInfo.basePipelineHandle = VK_NULL_HANDLE;
    createInfo.basePipelineIndex = -1;
    // The null handle in second place means no deferred operation, so the compilation is complete
    // when the call returns.
    throwIfFailed(context->vk().vkCreateRayTracingPipelinesKHR(context->device(), VK_NULL_HANDLE,
                                                               context->pipelineCache(), 1, &createInfo, nullptr,
                                                               &pipeline->_pipeline),
                  "vkCreateRayTracingPipelinesKHR");
    return pipeline;
}

void Pipeline::bind(VkCommandBuffer cmd) const
{
    _context->vk().vkCmdBindPipeline(cmd, _bindPoint, _pipeline);
}

// The sets take consecutive numbers: firstSet 1 and count 2 bind sets 1 and 2. No dynamic offsets
// are passed, so the sets must not contain dynamic uniform or storage buffers.
void Pipeline::bindDescriptorSets(VkCommandBuffer cmd, const VkDescriptorSet* sets, uint32_t count,
                                  uint32_t firstSet) const
{
    // Vulkan does not allow a count of zero, so a pipeline without sets can call this without a
    // check of its own.
    if (count == 0) {
        return;
    }
    _context->vk().vkCmdBindDescriptorSets(cmd, _bindPoint, _layout, firstSet, count, sets, 0, nullptr);
}

// Uses binding 0 from the start of the buffer; vertex input with more bindings needs its other
// buffers bound elsewhere.
void Pipeline::bindVertexBuffer(VkCommandBuffer cmd, VkBuffer buffer) const
{
    const VkDeviceSize offset = 0;
    _context->vk().vkCmdBindVertexBuffers(cmd, 0, 1, &buffer, &offset);
}

// Indices are read as 32-bit values from the start of the buffer, so 16-bit index data would be
// misread.
void Pipeline::bindIndexBuffer(VkCommandBuffer cmd, VkBuffer buffer) const
{
    _context->vk().vkCmdBindIndexBuffer(cmd, buffer, 0, VK_INDEX_TYPE_UINT32);
}

// Writes from offset 0. The bytes are copied into the command buffer while recording, so data may
// be reused right after the call. The size must be a multiple of 4, and stages must include every
// stage of each layout range that the written bytes overlap.
void Pipeline::pushConstants(VkCommandBuffer cmd, VkShaderStageFlags stages, uint32_t size, const void* data) const
{
    _context->vk().vkCmdPushConstants(cmd, _layout, stages, 0, size, data);
}

// The offset applies to the push constant block, not to data, which points at the first byte to
// write. Offset 16 and size 8 replace bytes 16 to 23 and leave the others as they were. Both must
// be multiples of 4.
void Pipeline::pushConstantsAt(VkCommandBuffer cmd, VkShaderStageFlags stages, uint32_t offset, uint32_t size,
                               const void* data) const
{
    _context->vk().vkCmdPushConstants(cmd, _layout, stages, offset, size, data);
}

// The returned reference points into this pipeline and is valid only while it lives. An unknown
// name throws, so callers need no null check.
const ShaderParameter& Pipeline::parameter(std::string_view name) const
{
    for (const ShaderParameter& parameter : _parameters) {
        if (parameter.name == name) {
            return parameter;
        }
    }
    throw std::out_of_range("Pipeline '" + _name + "' has no shader parameter '" + std::string(name) + "'");
}

// Accepts a host struct that covers all fields but does not outgrow the block. With fields ending
// at 20 in a block of 32, sizes 20 to 32 pass; 16 would leave a field unwritten and 36 would run
// past the block.
void Pipeline::checkPushConstants(size_t size) const
{
    if (_pushConstantFieldsEnd <= size && size <= _pushConstantSize) {
        return;
    }
    throw std::logic_error("Pipeline '" + _name + "': host push constants are " + std::to_string(size)
                           + " bytes, the shader block has " + std::to_string(_pushConstantFieldsEnd)
                           + " bytes of fields in " + std::to_string(_pushConstantSize));
}

// Walks to the pipeline that owns the layout, because a borrower's own description is empty. If C
// borrows from B and B from A, the result is A's description, kept alive by the references along
// the chain.
const PipelineLayoutDesc& Pipeline::rootLayoutDesc() const
{
    const Pipeline* root = this;
    while (root->_layoutFrom) {
        root = root->_layoutFrom.get();
    }
    return root->_layoutDesc;
}

} // namespace vyncore
