/*
 * Passes images back and forth between the engine's graphics queue and an external user, by queue
 * family ownership barriers paired with semaphores. Release first copies an image into its shared
 * target where the two differ, then gives the target away and signals its semaphore; Reacquire
 * waits on that semaphore and takes the target back, so the external user has its turn in between.
 * Both record into a buffer from _Begin and finish through _Submit, which share a ring of slots. A
 * slot also holds the caller's keepAlive object until the slot comes round again.
 */
#include "vynengine/ExternalHandOver.h"

#include "vynengine/ImageBarriers.h"

#include "CommandQueueManager.h"
#include "Context.h"
#include "Texture.h"

#include <utility>

namespace vynengine {

namespace {

// Covers any kind of memory access, because this code does not know how an image was used before
// or will be used next.
constexpr VkAccessFlags kHandOverAccess = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;

VkImageMemoryBarrier HandOverBarrier(const vyncore::Texture& texture, VkImageLayout from, VkImageLayout to,
                                     VkAccessFlags srcAccess, VkAccessFlags dstAccess, uint32_t srcFamily,
                                     uint32_t dstFamily)
{
    return MakeWholeImageBarrier(texture.image(), texture.format(), from, to, srcAccess, dstAccess, srcFamily,
                                 dstFamily);
}

// A plain layout change on the engine's queue.
VkImageMemoryBarrier HandOverTransition(const vyncore::Texture& texture, VkImageLayout from, VkImageLayout to)
{
    // An image in the UNDEFINED layout has no contents to preserve, so there are no earlier writes
    // to make available.
    return HandOverBarrier(texture, from, to, from == VK_IMAGE_LAYOUT_UNDEFINED ? 0 : kHandOverAccess,
                           kHandOverAccess, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED);
}

// The source returns to the layout it came in, while the target stays in the transfer-destination
// layout for the release barrier to pick up. The source must have a defined layout, since Vulkan
// does not allow a transition back to UNDEFINED.
void RecordHandOverCopy(const vyncore::Context& context, VkCommandBuffer cmd, vyncore::Texture& source,
                        vyncore::Texture& target)
{
    const auto& vk = context.vk();
    const VkImageLayout sourceLayout = source.layout();
    const VkImageMemoryBarrier before[] = {
        HandOverTransition(source, sourceLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL),
        HandOverTransition(target, target.layout(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL),
    };
    vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr,
                            0, nullptr, 2, before);
    // The aspect and the extent come from the target and are applied to both images, so the source
    // needs the same aspects and at least the target's size.
    const VkImageAspectFlags aspect = ImageAspect(target.format());
    VkImageCopy region{};
    region.srcSubresource = {aspect, 0, 0, 1};
    region.dstSubresource = {aspect, 0, 0, 1};
    region.extent = target.extents();
    vk.vkCmdCopyImage(cmd, source.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target.image(),
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    const VkImageMemoryBarrier after =
        HandOverBarrier(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, sourceLayout, kHandOverAccess, kHandOverAccess,
                        VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED);
    vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr,
                            0, nullptr, 1, &after);
    // Release reads this tracked layout as the old layout of its ownership barrier.
    target.setLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
}

} // namespace

// The command buffer ring and _inFlight get the same length so that _ringIndex can follow both.
// `slots` must be at least 1, because _Submit takes the index modulo that length.
ExternalHandOver::ExternalHandOver(std::shared_ptr<vyncore::Context> context, uint32_t slots)
    : _context(std::move(context)),
      _queue(std::make_unique<vyncore::CommandQueueManager>(
          *_context, _context->device(), slots, slots, _context->graphicsQueueFamily(), _context->graphicsQueue(),
          VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, "")),
      _inFlight(slots)
{
}

ExternalHandOver::~ExternalHandOver()
{
    // Submitted work may still use the kept objects, so the queue has to drain before they are
    // dropped.
    _context->vk().vkQueueWaitIdle(_context->graphicsQueue());
    _inFlight.clear();
}

void ExternalHandOver::Release(std::span<const ExternalImage> images, std::shared_ptr<const void> keepAlive)
{
    const VkCommandBuffer cmd = _Begin(std::move(keepAlive));
    for (const ExternalImage& image : images) {
        // Without a source, or when it is the target itself, the pixels are already in place and
        // just the ownership changes.
        if (image.source && image.source != image.target) {
            RecordHandOverCopy(*_context, cmd, *image.source, *image.target);
        }
    }
    std::vector<VkImageMemoryBarrier> releases;
    std::vector<VkSemaphore> signals;
    for (const ExternalImage& image : images) {
        // Built after the copies so that layout() returns what they left behind. The destination
        // access is 0 because a releasing barrier ignores it. The tracked layout is not changed to
        // GENERAL, since Reacquire needs the old value.
        releases.push_back(HandOverBarrier(*image.target, image.target->layout(), VK_IMAGE_LAYOUT_GENERAL,
                                           kHandOverAccess, 0, _context->graphicsQueueFamily(),
                                           VK_QUEUE_FAMILY_EXTERNAL));
        signals.push_back(image.semaphore);
    }
    _context->vk().vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                                        0, 0, nullptr, 0, nullptr, static_cast<uint32_t>(releases.size()),
                                        releases.data());
    _Submit(cmd, {}, signals);
}

void ExternalHandOver::Reacquire(std::span<const ExternalImage> images, std::shared_ptr<const void> keepAlive)
{
    const VkCommandBuffer cmd = _Begin(std::move(keepAlive));
    std::vector<VkImageMemoryBarrier> acquires;
    std::vector<VkSemaphore> waits;
    for (const ExternalImage& image : images) {
        // Mirrors the barrier in Release: the image comes back from GENERAL to the layout it was
        // released from, for example transfer destination after a copy. That tracked layout must
        // therefore stay untouched while the image is away. The source access is 0 because an
        // acquiring barrier ignores it.
        acquires.push_back(HandOverBarrier(*image.target, VK_IMAGE_LAYOUT_GENERAL, image.target->layout(), 0,
                                           kHandOverAccess, VK_QUEUE_FAMILY_EXTERNAL,
                                           _context->graphicsQueueFamily()));
        waits.push_back(image.semaphore);
    }
    _context->vk().vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                                        0, 0, nullptr, 0, nullptr, static_cast<uint32_t>(acquires.size()),
                                        acquires.data());
    _Submit(cmd, waits, {});
}

VkCommandBuffer ExternalHandOver::_Begin(std::shared_ptr<const void> keepAlive)
{
    // Counts the hand-overs that found the ring busy; it does not change what follows.
    if (_queue->isBusy()) {
        ++_waits;
    }
    const VkCommandBuffer cmd = _queue->getCmdBufferToBegin().first;
    // Replaces the object held for this slot's previous submission, and does so after the manager
    // has handed out the buffer, not before.
    _inFlight[_ringIndex] = std::move(keepAlive);
    return cmd;
}

void ExternalHandOver::_Submit(VkCommandBuffer cmd, const std::vector<VkSemaphore>& waits,
                               const std::vector<VkSemaphore>& signals)
{
    _queue->endCmdBuffer(cmd);
    // Vulkan reads one stage mask per wait semaphore. Blocking all commands keeps the acquire
    // barrier from running before the external user has signalled.
    const std::vector<VkPipelineStageFlags> stages(waits.size(), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.waitSemaphoreCount = static_cast<uint32_t>(waits.size());
    submit.pWaitSemaphores = waits.data();
    submit.pWaitDstStageMask = stages.data();
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    submit.signalSemaphoreCount = static_cast<uint32_t>(signals.size());
    submit.pSignalSemaphores = signals.data();
    _queue->submit(&submit);
    _queue->moveToNextCmdBuffer();
    // Moves in step with the queue manager's own ring; with three slots the index goes 0, 1, 2, 0.
    // Advancing one without the other would attach a keepAlive object to the wrong command buffer.
    _ringIndex = (_ringIndex + 1) % _inFlight.size();
}

} // namespace vynengine
