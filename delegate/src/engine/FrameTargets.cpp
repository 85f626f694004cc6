#include "FrameTargets.h"

#include "vynengine/Frame.h"

#include "Context.h"
#include "Texture.h"

#include <algorithm>

namespace vynengine {

uint32_t ShadowMapSize(uint32_t layers)
{
    if (layers == 0) {
        return 1;
    }
    if (layers == 1) {
        return 4096;
    }
    if (layers <= 12) {
        return 2048;
    }
    if (layers <= 48) {
        return 1024;
    }
    return 512;
}

TargetIdentity FrameTargetIdentity(const FrameRequest& request, uint32_t shadowLayers, int mode,
                                   uint32_t lightCount, const void* environment,
                                   const vyncore::Pipeline* displayPipeline, const void* taaHistory)
{
    TargetIdentity identity;
    for (size_t i = 0; i < 4; ++i) {
        identity.outputImages[i] = request.outputs[i].image;
        identity.outputViews[i] = request.outputs[i].view;
    }
    identity.width = request.outputs[0].width;
    identity.height = request.outputs[0].height;
    identity.shadowLayers = std::max(shadowLayers, 1u);
    identity.shadowMapSize = ShadowMapSize(shadowLayers);
    identity.rayTracing = mode == 3;
    if (identity.rayTracing) {
        identity.rayTracedLayers = std::max(lightCount, 1u);
        identity.rayTracedWidth = identity.width;
        identity.rayTracedHeight = identity.height;
    }
    identity.environment = environment;
    identity.displayPipeline = displayPipeline;
    identity.taaHistory = request.enableTAA ? taaHistory : nullptr;
    return identity;
}

bool TargetSetFits(const TargetIdentity& built, const TargetIdentity& needed, bool enableTaa)
{
    if (enableTaa) {
        return built == needed;
    }
    // Without TAA the history the set was made with does not matter.
    TargetIdentity withoutHistory = built;
    withoutHistory.taaHistory = needed.taaHistory;
    return withoutHistory == needed;
}

const std::array<VkFormat, 6> kGBufferFormats = {
    VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R32G32B32A32_UINT,   VK_FORMAT_R32G32_SFLOAT,
};

std::shared_ptr<TargetSet> BuildTargetSet(const std::shared_ptr<vyncore::Context>& context,
                                          const TargetIdentity& identity)
{
    auto targets = std::make_shared<TargetSet>();
    targets->context = context;
    targets->identity = identity;
    const VkExtent3D extent{identity.width, identity.height, 1};
    for (size_t i = 0; i < kGBufferFormats.size(); ++i) {
        targets->gBuffer[i] = context->createTexture(
            VK_IMAGE_TYPE_2D, kGBufferFormats[i], 0,
            VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, extent, 1, 1,
            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false, VK_SAMPLE_COUNT_1_BIT, "");
    }
    targets->depth = context->createTexture(
        VK_IMAGE_TYPE_2D, VK_FORMAT_D32_SFLOAT, 0,
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
        extent, 1, 1, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false, VK_SAMPLE_COUNT_1_BIT, "");
    return targets;
}

void TransitionOutput(vyncore::Context& context, VkCommandBuffer commandBuffer, VkImage image, bool depth,
                      VkImageLayout from, VkImageLayout to)
{
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask =
        from == VK_IMAGE_LAYOUT_UNDEFINED ? 0 : VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {depth ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                      : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT),
                                0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    context.vk().vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                                      VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

void TransitionTexture(vyncore::Context& context, VkCommandBuffer commandBuffer, vyncore::Texture& texture,
                       VkImageLayout layout)
{
    const VkImageLayout oldLayout = texture.layout();
    VkImageAspectFlags aspect = 0;
    if (texture.hasDepth()) {
        aspect |= VK_IMAGE_ASPECT_DEPTH_BIT;
    }
    if (texture.hasStencil()) {
        aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
    }
    if (aspect == 0) {
        aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    }
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask =
        oldLayout == VK_IMAGE_LAYOUT_UNDEFINED ? 0 : VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = layout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = texture.image();
    barrier.subresourceRange = {aspect, 0, texture.mipLevels(), 0, texture.layerCount()};
    context.vk().vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                                      VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    texture.setLayout(layout);
}

} // namespace vynengine
