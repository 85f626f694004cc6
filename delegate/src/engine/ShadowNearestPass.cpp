/*
 * Builds a mip pyramid of 32-bit float texels from a layered shadow depth texture with a compute
 * shader, one dispatch per level. CreatePyramid sizes the texture from the shadow map's width and
 * prepares a view and a descriptor set for each level, and Record later walks those sets from the
 * largest level down. The pass shares its pipeline and sampler with the pyramids it creates. The
 * texture's tracked layout carries over between Record calls, so command buffers must run in the
 * order they were recorded.
 */
#include "ShadowNearestPass.h"

#include "Context.h"
#include "vynengine/ImageBarriers.h"
#include "ImageViews.h"
#include "Pipeline.h"
#include "Sampler.h"
#include "Texture.h"

#include <bit>

namespace vynengine {

namespace {

// One image barrier over `levelCount` levels from `baseLevel` and every layer.
void PyramidBarrier(const vyncore::Context& context, VkCommandBuffer commandBuffer, const vyncore::Texture& pyramid,
                    VkImageLayout oldLayout, VkPipelineStageFlags sourceStages, VkAccessFlags sourceAccess,
                    VkPipelineStageFlags destinationStages, VkAccessFlags destinationAccess, uint32_t baseLevel,
                    uint32_t levelCount)
{
    RecordImageBarrier(context, commandBuffer, pyramid.image(), oldLayout, VK_IMAGE_LAYOUT_GENERAL,
                       {VK_IMAGE_ASPECT_COLOR_BIT, baseLevel, levelCount, 0, pyramid.layerCount()}, sourceStages,
                       sourceAccess, destinationStages, destinationAccess);
}

} // namespace

ShadowNearestPass::Pyramid::~Pyramid()
{
    // A Pyramid that never got its context owns no views or sets, so there is nothing to release.
    // Otherwise the GPU must have finished with them before this runs.
    if (!context)
        return;
    for (VkDescriptorSet set : sets)
        pipeline->freeDescriptorSet(set);
    for (VkImageView view : levelViews)
        context->vk().vkDestroyImageView(context->device(), view, nullptr);
    if (pyramidView != VK_NULL_HANDLE)
        context->vk().vkDestroyImageView(context->device(), pyramidView, nullptr);
}

ShadowNearestPass::ShadowNearestPass(std::shared_ptr<vyncore::Context> context, const std::string& shaderDirectory)
    : _context(std::move(context))
{
    vyncore::ComputePipelineDesc desc;
    const auto module =
        _context->loadShaderModule(shaderDirectory + "/shadow_nearest.slang", VK_SHADER_STAGE_COMPUTE_BIT, "main");
    desc.compute = module;
    _pipeline = vyncore::Pipeline::createCompute(_context.get(), desc, "Shadow nearest");
    _pipeline->checkPushConstants(sizeof(Constants));
    // Nearest filtering returns stored depths as they are; blending neighbours would yield depths
    // that no texel holds.
    _sampler = _context->createSampler(VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                       VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                       1000.0f, "Shadow nearest pyramid");
}

uint32_t ShadowNearestPass::PyramidSize(uint32_t shadowWidth)
{
    // Half the shadow map's width, rounded down, and never below 1: 1024 gives 512, 5 gives 2, and
    // 0 to 3 give 1.
    return shadowWidth > 3 ? shadowWidth / 2 : 1;
}

uint32_t ShadowNearestPass::PyramidLevels(uint32_t shadowWidth)
{
    // The bit width of the base size counts the halvings down to one texel: a width of 1024 has
    // base 512 and 10 levels, a width of 5 has base 2 and 2 levels.
    return shadowWidth > 3 ? uint32_t(std::bit_width(PyramidSize(shadowWidth))) : 1;
}

std::shared_ptr<ShadowNearestPass::Pyramid> ShadowNearestPass::CreatePyramid(
    std::shared_ptr<vyncore::Texture> shadowDepth)
{
    // The context and pipeline are set before any view or set exists, because the destructor
    // releases those through them.
    auto pyramid = std::make_shared<Pyramid>();
    pyramid->context = _context;
    pyramid->pipeline = _pipeline;
    pyramid->sampler = _sampler;
    pyramid->shadowDepth = std::move(shadowDepth);

    // Only the width is read and the pyramid is square, so the shadow map is expected to be square
    // too.
    const uint32_t width = pyramid->shadowDepth->extents().width;
    const uint32_t size = PyramidSize(width);
    const uint32_t levels = PyramidLevels(width);
    pyramid->pyramid = _context->createTexture(
        VK_IMAGE_TYPE_2D, VK_FORMAT_R32_SFLOAT, 0, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT,
        {size, size, 1}, levels, pyramid->shadowDepth->layerCount(), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false,
        VK_SAMPLE_COUNT_1_BIT, "Shadow nearest pyramid");

    // A throw below destroys the views made so far through ~Pyramid.
    pyramid->pyramidView = CreateLevelView(*_context, *pyramid->pyramid, VK_IMAGE_VIEW_TYPE_2D_ARRAY, 0, levels);
    // With room reserved, push_back cannot fail on allocation and lose a view or set that was just
    // created.
    pyramid->levelViews.reserve(levels);
    pyramid->sets.reserve(levels);
    for (uint32_t level = 0; level < levels; ++level) {
        pyramid->levelViews.push_back(
            CreateLevelView(*_context, *pyramid->pyramid, VK_IMAGE_VIEW_TYPE_2D_ARRAY, level, 1));
        const VkDescriptorSet set = _pipeline->allocateDescriptorSet(0);
        pyramid->sets.push_back(set);
        // The shadow map must be in this read-only layout whenever a build's dispatches run.
        const VkDescriptorImageInfo depth{_sampler->vkSampler(), pyramid->shadowDepth->defaultView(),
                                          VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};
        // The full chain is bound for reading while one of its levels is bound for writing, so the
        // whole pyramid stays in the general layout, which permits both.
        const VkDescriptorImageInfo all{_sampler->vkSampler(), pyramid->pyramidView, VK_IMAGE_LAYOUT_GENERAL};
        const VkDescriptorImageInfo output{VK_NULL_HANDLE, pyramid->levelViews.back(), VK_IMAGE_LAYOUT_GENERAL};
        const VkWriteDescriptorSet writes[] = {
            _pipeline->imageWrite(set, "shadowDepth", 0, &depth, 1),
            _pipeline->imageWrite(set, "pyramid", 0, &all, 1),
            _pipeline->imageWrite(set, "output", 0, &output, 1),
        };
        _pipeline->updateDescriptors(writes, 3);
    }
    return pyramid;
}

void ShadowNearestPass::Record(VkCommandBuffer commandBuffer, Pyramid& pyramid, bool build) const
{
    vyncore::Texture& texture = *pyramid.pyramid;
    const uint32_t levels = texture.mipLevels();
    // This runs even when nothing is built, since the descriptors name the general layout. It
    // covers all levels at once and is skipped once the tracked layout matches.
    if (texture.layout() != VK_IMAGE_LAYOUT_GENERAL) {
        PyramidBarrier(*_context, commandBuffer, texture, texture.layout(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                       VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, 0, levels);
        texture.setLayout(VK_IMAGE_LAYOUT_GENERAL);
    }
    // Without a build the texels stay as the last build left them.
    if (!build)
        return;
    // The previous frame's lighting reads finish before the rewrite.
    PyramidBarrier(*_context, commandBuffer, texture, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                   VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                   VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, 0, levels);
    pyramid.pipeline->bind(commandBuffer);
    // Starts at the base level's width and shrinks along with the level index, so the shader
    // constants and group counts describe the level being written.
    uint32_t size = texture.extents().width;
    for (uint32_t level = 0; level < levels; ++level) {
        pyramid.pipeline->bindDescriptorSets(commandBuffer, &pyramid.sets[level], 1, 0);
        const Constants constants{level, size, {0, 0}};
        pyramid.pipeline->pushConstants(commandBuffer, VK_SHADER_STAGE_COMPUTE_BIT, sizeof(constants), &constants);
        // Rounds up so that a partial block of 8 texels still gets a group: size 512 gives 64
        // groups a side, sizes 4, 2 and 1 give one.
        const uint32_t groups = (size + 7) / 8;
        // The third dimension runs one slice of groups per layer, so a single dispatch covers this
        // level in every layer.
        _context->vk().vkCmdDispatch(commandBuffer, groups, groups, texture.layerCount());
        // Level i is complete before level i + 1 reads it and lighting samples it.
        PyramidBarrier(*_context, commandBuffer, texture, VK_IMAGE_LAYOUT_GENERAL,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                       VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, level, 1);
        size = NextLevelSize(size);
    }
}

} // namespace vynengine
