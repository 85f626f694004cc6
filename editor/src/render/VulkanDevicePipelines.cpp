/*
 * Builds the GPU objects behind the editor's four kinds of draw (rectangles, text, images and the
 * viewport composite) and records the panel draws that use them. Descriptor set layouts come
 * first, since the pipeline layouts refer to them, and the pipelines also need the render pass. No
 * pipeline takes vertex buffers: each draw pushes a small constant block and issues a fixed number
 * of vertices. RecordPanelCommands then draws one kind after another, binding a pipeline once per
 * kind and a descriptor set only when the texture changes.
 */
#include "render/VulkanDevice.h"

#include "render/ShaderFile.h"
#include "render/VulkanError.h"

#include <volk.h>

#include <array>

namespace tavik::render {

namespace {

// Push-constant blocks, laid out exactly as the shaders read them.
struct RectBlock {
    float rect[4];
    float color[4];
    float extent[2];
    float params[2];
    float axis[2];
};
// 16 + 16 + 3 * 8 = 56 bytes. The block is pushed as raw memory, so a changed or reordered field
// has to be matched in the shader; this check catches only a change of size.
static_assert(sizeof(RectBlock) == 56);

struct ImageBlock {
    float rect[4];
    float tint[4];
    float extent[2];
    // Filled with zeros by _RecordImageDraw; it brings the block to 48 bytes.
    float zero[2];
};
static_assert(sizeof(ImageBlock) == 48);

// Size of the push range in _textPipelineLayout; whatever is pushed through that layout has to fit
// within it.
constexpr std::uint32_t kTextBlockBytes = 64;
constexpr std::uint32_t kCompositeBlockBytes = sizeof(CompositePushBlock);
// Vulkan guarantees only 128 bytes of push constants, so this largest block leaves 16 to spare.
static_assert(kCompositeBlockBytes == 112);

// Vulkan requires a push to name all the stages of the range it overlaps, so the layouts and the
// vkCmdPushConstants calls must agree on these flags.
constexpr VkShaderStageFlags kPushStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

} // namespace

void VulkanDevice::_CreateDescriptorSetLayout()
{
    VkDescriptorSetLayoutBinding bindings[2]{};
    for (std::uint32_t i = 0; i < 2; ++i) {
        bindings[i].binding = i;
        bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        bindings[i].descriptorCount = 1;
        bindings[i].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    }
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    // Both layouts read the same array: a count of 1 exposes just binding 0, for a single texture,
    // and the later count of 2 adds binding 1 for the viewport's depth.
    info.bindingCount = 1;
    info.pBindings = bindings;
    CheckVkResult(vkCreateDescriptorSetLayout(_device, &info, nullptr, &_sampledImageSetLayout),
                  "Failed to create descriptor set layout");
    info.bindingCount = 2;
    CheckVkResult(vkCreateDescriptorSetLayout(_device, &info, nullptr, &_viewportSetLayout),
                  "Failed to create viewport descriptor set layout");
}

void VulkanDevice::_CreateSampler()
{
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = info.minFilter = VK_FILTER_LINEAR;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    // Clamping keeps linear filtering at a border from mixing in texels of the opposite edge.
    info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.mipLodBias = 0.0f;
    info.anisotropyEnable = VK_FALSE;
    info.maxAnisotropy = 0.0f;
    info.compareEnable = VK_FALSE;
    info.minLod = 0.0f;
    info.maxLod = 1.0f;
    info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    info.unnormalizedCoordinates = VK_FALSE;
    CheckVkResult(vkCreateSampler(_device, &info, nullptr, &_linearSampler), "Failed to create sampler");
    // The second sampler reuses the description, so apart from filtering and mipmap mode it
    // behaves like the first.
    info.magFilter = info.minFilter = VK_FILTER_NEAREST;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    CheckVkResult(vkCreateSampler(_device, &info, nullptr, &_nearestSampler), "Failed to create nearest sampler");
}

VkShaderModule VulkanDevice::_CreateShaderModule(std::filesystem::path const& path) const
{
    std::vector<std::uint32_t> const code = ReadSpirvFile(path);
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan wants the size in bytes, while the vector counts 32-bit words: 100 words become 400.
    info.codeSize = code.size() * sizeof(std::uint32_t);
    info.pCode = code.data();
    VkShaderModule module = VK_NULL_HANDLE;
    CheckVkResult(vkCreateShaderModule(_device, &info, nullptr, &module), "Failed to create shader module");
    // The caller owns the module and must destroy it; _CreatePipeline does so once its pipeline is
    // built.
    return module;
}

// Writes straight into the members, so on a rebuild _DestroyPipelines has to run first or the old
// handles are lost. If a step throws, the objects made so far stay in their members, where
// _DestroyPipelines finds them.
void VulkanDevice::_CreatePipelines()
{
    if (!_renderPass) {
        return; // no swapchain yet: built together with it
    }
    auto makeLayout = [this](VkDescriptorSetLayout setLayout, std::uint32_t pushBytes, VkPipelineLayout& layout) {
        VkPushConstantRange range{kPushStages, 0, pushBytes};
        VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        // Rectangles sample no texture and pass a null set layout; the count of 0 makes Vulkan
        // ignore pSetLayouts.
        info.setLayoutCount = setLayout ? 1 : 0;
        info.pSetLayouts = &setLayout;
        info.pushConstantRangeCount = 1;
        info.pPushConstantRanges = &range;
        CheckVkResult(vkCreatePipelineLayout(_device, &info, nullptr, &layout), "Failed to create pipeline layout");
    };
    makeLayout(VK_NULL_HANDLE, sizeof(RectBlock), _rectPipelineLayout);
    // Text and images share one set layout, as each samples a single texture: the font atlas or
    // the picture.
    makeLayout(_sampledImageSetLayout, kTextBlockBytes, _textPipelineLayout);
    makeLayout(_sampledImageSetLayout, sizeof(ImageBlock), _imagePipelineLayout);
    makeLayout(_viewportSetLayout, kCompositeBlockBytes, _compositePipelineLayout);

    _rectPipeline = _CreatePipeline("panel_rect.spv", _rectPipelineLayout);
    _textPipeline = _CreatePipeline("panel_text.spv", _textPipelineLayout);
    _imagePipeline = _CreatePipeline("panel_image.spv", _imagePipelineLayout);
    _compositePipeline = _CreatePipeline("viewport_composite.spv", _compositePipelineLayout);
}

VkPipeline VulkanDevice::_CreatePipeline(std::string_view fileName, VkPipelineLayout layout) const
{
    // Each file holds both entry points, so one module serves both stages.
    VkShaderModule const module = _CreateShaderModule(_shaderFolder / fileName);
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = module;
    stages[0].pName = "vertexMain";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = module;
    stages[1].pName = "fragmentMain";

    // Left empty because vertices are generated in the shader from the vertex index.
    VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo inputAssembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    inputAssembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // The counts are required even though the values are dynamic. Since the values are supplied at
    // record time, a new viewport size alone does not call for new pipelines.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // With culling off, the winding of the generated triangles does not matter.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    // Expects colour that is not premultiplied by alpha: white at alpha 0.5 over black gives 0.5 *
    // 1 + 0.5 * 0 = 0.5.
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    // Alpha uses factor ONE so that an opaque target stays opaque: 0.5 over 1 gives 0.5 + 0.5 * 1
    // = 1. With SRC_ALPHA it would drop to 0.25 + 0.5 = 0.75.
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo colorBlend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    colorBlend.attachmentCount = 1;
    colorBlend.pAttachments = &blend;
    VkDynamicState const dynamicStates[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamicStates;

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &inputAssembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &colorBlend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    info.renderPass = _renderPass;
    info.subpass = 0;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkResult const result = vkCreateGraphicsPipelines(_device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
    // A pipeline does not need its module after creation. Destroying it before the result is
    // checked keeps a failure from leaking it.
    vkDestroyShaderModule(_device, module, nullptr);
    CheckVkResult(result, "Failed to create graphics pipeline");
    return pipeline;
}

// Handles are reset to null, so the method copes with a partly built set and a repeated call does
// nothing. The GPU must no longer be using the pipelines.
void VulkanDevice::_DestroyPipelines()
{
    auto destroyPipeline = [this](VkPipeline& pipeline) {
        if (pipeline) {
            vkDestroyPipeline(_device, pipeline, nullptr);
            pipeline = VK_NULL_HANDLE;
        }
    };
    auto destroyLayout = [this](VkPipelineLayout& layout) {
        if (layout) {
            vkDestroyPipelineLayout(_device, layout, nullptr);
            layout = VK_NULL_HANDLE;
        }
    };
    destroyPipeline(_compositePipeline);
    destroyLayout(_compositePipelineLayout);
    destroyPipeline(_imagePipeline);
    destroyLayout(_imagePipelineLayout);
    destroyPipeline(_textPipeline);
    destroyPipeline(_rectPipeline);
    destroyLayout(_textPipelineLayout);
    destroyLayout(_rectPipelineLayout);
}

// failure is the message reported if the pools cannot supply a set; the new set has to be written
// by _UpdateSampledImageDescriptor before a draw uses it.
VkDescriptorSet VulkanDevice::_AllocateSampledImageDescriptorSet(std::string_view failure) const
{
    VkDescriptorSet set = VK_NULL_HANDLE;
    CheckVkResult(_descriptorPools.Allocate(_sampledImageSetLayout, 1, set), failure);
    return set;
}

// layout states what the image will be in when it is sampled; nothing is transitioned here. The
// set must not be in use by commands still pending on the GPU.
void VulkanDevice::_UpdateSampledImageDescriptor(VkDescriptorSet set, VkImageView view, VkImageLayout layout) const
{
    VkDescriptorImageInfo image{_linearSampler, view, layout};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.dstBinding = 0;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(_device, 1, &write, 0, nullptr);
}

// --- Draw recording ---------------------------------------------------------------------

void VulkanDevice::RecordPanelCommands(VkCommandBuffer buffer, std::vector<RectCommand> const& rects,
                                       std::vector<TextCommand> const& texts, std::vector<ImageCommand> const& images,
                                       VkViewport const& viewport, VkRect2D const& scissor) const
{
    // Sets the dynamic state the pipelines declare. There is no depth test, so recording order
    // decides what is on top: rectangles lowest, then images, then text, and within a kind later
    // commands cover earlier ones.
    vkCmdSetViewport(buffer, 0, 1, &viewport);
    vkCmdSetScissor(buffer, 0, 1, &scissor);
    // Never 0: the shaders divide by it.
    VkExtent2D const extent{scissor.extent.width ? scissor.extent.width : 1u, scissor.extent.height ? scissor.extent.height : 1u};

    // A swapchain recreation whose pipeline rebuild failed leaves some pipelines
    // null; their kind is skipped until a later rebuild succeeds.
    if (!rects.empty() && _rectPipeline) {
        vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, _rectPipeline);
        for (RectCommand const& rect : rects) {
            _RecordRectDraw(buffer, extent, rect);
        }
    }
    if (!images.empty() && _imagePipeline) {
        vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, _imagePipeline);
        // 0 is no valid handle, so the first drawn image always binds its set. Handles 5, 5, 7
        // cause two binds and three draws.
        std::uint32_t bound = 0;
        for (ImageCommand const& image : images) {
            // Skips the 0 that AcquireImage returns on failure, and handles beyond the current
            // list, which would index past its end.
            if (image.image == 0 || image.image > _images.size()) {
                continue;
            }
            if (image.image != bound) {
                // Handles start at 1, so handle 5 is the record at index 4.
                VkDescriptorSet const set = _images[image.image - 1].descriptorSet;
                vkCmdBindDescriptorSets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, _imagePipelineLayout, 0, 1, &set, 0, nullptr);
                bound = image.image;
            }
            _RecordImageDraw(buffer, extent, image);
        }
    }
    if (!texts.empty() && _textPipeline) {
        vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, _textPipeline);
        // Starts from null again, because the set last bound for images went through a different
        // pipeline layout.
        VkDescriptorSet bound = VK_NULL_HANDLE;
        for (TextCommand const& text : texts) {
            VkDescriptorSet const set = _Atlas(text.font).texture.descriptorSet;
            // A font whose atlas has no descriptor set has nothing to sample, so its text is left
            // out.
            if (!set) {
                continue;
            }
            if (set != bound) {
                vkCmdBindDescriptorSets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, _textPipelineLayout, 0, 1, &set, 0, nullptr);
                bound = set;
            }
            _RecordTextDraw(buffer, extent, text);
        }
    }
}

// Relies on the pipeline being bound by RecordPanelCommands and on extent being non-zero. The
// shader gets position, size and extent in one block and places the corners itself.
void VulkanDevice::_RecordRectDraw(VkCommandBuffer buffer, VkExtent2D const& extent, RectCommand const& c) const
{
    RectBlock const block{{c.x, c.y, c.width, c.height},
                          {c.color.r, c.color.g, c.color.b, c.color.a},
                          {static_cast<float>(extent.width), static_cast<float>(extent.height)},
                          {c.param0, c.param1},
                          {c.ax, c.ay}};
    // The values are copied into the command buffer at this call, so the local block may go out of
    // scope before the GPU runs.
    vkCmdPushConstants(buffer, _rectPipelineLayout, kPushStages, 0, sizeof(block), &block);
    // Six vertices form the two triangles of one quad.
    vkCmdDraw(buffer, 6, 1, 0, 0);
}

// Works like _RecordRectDraw, but also needs the image's descriptor set bound beforehand; the tint
// travels in the block, so one texture can be drawn in several colours without rebinding.
void VulkanDevice::_RecordImageDraw(VkCommandBuffer buffer, VkExtent2D const& extent, ImageCommand const& c) const
{
    ImageBlock const block{{c.x, c.y, c.width, c.height},
                           {c.tint.r, c.tint.g, c.tint.b, c.tint.a},
                           {static_cast<float>(extent.width), static_cast<float>(extent.height)},
                           {0.0f, 0.0f}};
    vkCmdPushConstants(buffer, _imagePipelineLayout, kPushStages, 0, sizeof(block), &block);
    vkCmdDraw(buffer, 6, 1, 0, 0);
}

} // namespace tavik::render
