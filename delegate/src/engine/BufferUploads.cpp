/*
 * Bytes travel from the caller into a reserved range of the current staging page, and a
 * PendingCopy remembers where they must go on the device. Recording turns the queue into Vulkan
 * copies, and FlushCopies or CommitRecorded then empties it. Each queued copy shares ownership of
 * its page and destination, so both outlive the caller's own handles until the queue lets go.
 * _pendingCopyBytes is kept equal to the sum of the queued sizes, and _flushes tells Rollback
 * whether a checkpoint still refers to the same queue.
 */
#include "BufferUploads.h"

#include "ElapsedTime.h"
#include "MemoryBarriers.h"

#include "Buffer.h"
#include "Context.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vynengine {

namespace {

constexpr std::uint64_t kReservationAlignment = 16;

} // namespace

void BufferUploads::StagedWrite::Flush() const
{
    page->flushRange(offset, size);
}

BufferUploads::BufferUploads(std::shared_ptr<vyncore::Context> context, std::shared_ptr<StagingPool> pool,
                             Submit submit, std::map<std::string, double>& stats)
    : _context(std::move(context)), _pool(std::move(pool)), _submit(std::move(submit)), _stats(stats)
{
}

std::uint64_t BufferUploads::_Reserve(std::uint64_t size)
{
    // Replacing the page drops this handle only; copies already cut from the old page hold their
    // own. A request that exactly fills the remaining bytes still fits.
    if (!_stagingPage || _stagingPage->Size() - _stagingPage->used < size)
        _stagingPage = _pool->Acquire(size);
    const std::uint64_t offset = _stagingPage->used;
    // Rounds the end up so that the next range starts aligned: offset 32 with size 20 gives (32 +
    // 20 + 15) / 16 * 16 = 64.
    _stagingPage->used = (offset + size + kReservationAlignment - 1) / kReservationAlignment * kReservationAlignment;
    return offset;
}

BufferUploads::StagedBuffer BufferUploads::StageNewBuffer(std::uint64_t size, VkBufferUsageFlags usage)
{
    // Transfer destination is added before the direct-write choice, so a buffer filled directly
    // can still be patched later through StageBufferWrite.
    auto destination = _context->createBuffer(size, usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                              VMA_MEMORY_USAGE_GPU_ONLY, "");
    if (!destination || destination->buffer() == VK_NULL_HANDLE)
        throw std::runtime_error("Tavik: device buffer of " + std::to_string(size) + " bytes could not be created");
    // Memory the host can see comes persistently mapped (createBuffer asks for it).
    if (void* mapped = destination->allocationInfo().pMappedData; _directWrites && mapped != nullptr) {
        _stats["bufferDirectBytes"] += static_cast<double>(size);
        // Built before the move below, which would leave destination empty. The write holds a
        // plain pointer to the new buffer, so the caller must keep the returned buffer until it
        // has called Flush.
        StagedWrite write{static_cast<std::uint8_t*>(mapped), destination.get(), 0, size};
        return {std::move(destination), write};
    }
    // The handle is copied here, not moved: the queue keeps one owner until the copy is done and
    // the caller receives the other.
    StagedWrite write = StageBufferWrite(destination, 0, size);
    return {std::move(destination), write};
}

void BufferUploads::FlushWhenFull()
{
    if (_pendingCopyBytes >= kFlushThresholdBytes)
        FlushCopies();
}

std::shared_ptr<vyncore::Buffer> BufferUploads::UploadBuffer(const void* data, std::uint64_t size,
                                                             VkBufferUsageFlags usage)
{
    StagedBuffer staged = StageNewBuffer(size, usage);
    const auto start = std::chrono::steady_clock::now();
    // With size 0 the copy is skipped, so data may be null then.
    if (size > 0)
        std::memcpy(staged.write.data, data, size);
    // The bytes must be flushed before FlushWhenFull, which may submit the copy that reads them at
    // once.
    staged.write.Flush();
    _stats["bufferStagingMs"] += MillisecondsSince(start);
    FlushWhenFull();
    return std::move(staged.buffer);
}

BufferUploads::StagedWrite BufferUploads::StageBufferWrite(std::shared_ptr<vyncore::Buffer> destination,
                                                           std::uint64_t destinationOffset, std::uint64_t size)
{
    // Reserving comes first because it may replace _stagingPage; the queued copy and the returned
    // pointer must both name the page the offset belongs to.
    const std::uint64_t offset = _Reserve(size);
    _pendingCopies.push_back({_stagingPage, offset, std::move(destination), size, destinationOffset});
    _pendingCopyBytes += size;
    return {_stagingPage->mapping + offset, _stagingPage->buffer.get(), offset, size};
}

void BufferUploads::RecordBufferCopies(VkCommandBuffer commandBuffer)
{
    // In-place patches must wait for earlier frames' reads of the same buffers.
    VkPipelineStageFlags readers = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    if (_context->rayTracingEnabled())
        readers |=
            VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
    GlobalBarrier(*_context, commandBuffer, readers, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_ACCESS_TRANSFER_WRITE_BIT);
    // A later copy into bytes an earlier one of this batch wrote (a patch
    // queued after the first upload of the same buffer) must land after it:
    // copies without a barrier between them complete in any order.
    std::map<VkBuffer, std::vector<std::pair<std::uint64_t, std::uint64_t>>> written;
    for (const PendingCopy& copy : _pendingCopies) {
        if (copy.size == 0)
            continue; // a zero-sized region is invalid in Vulkan
        const std::uint64_t begin = copy.destinationOffset;
        const std::uint64_t end = begin + copy.size;
        auto& ranges = written[copy.destination->buffer()];
        // Ranges are half open. After a write of [0, 256), a copy to [128, 192) overlaps and needs
        // a barrier, while [256, 512) only touches the end and does not.
        const bool overlaps = std::any_of(ranges.begin(), ranges.end(), [&](const auto& range) {
            return begin < range.second && range.first < end;
        });
        if (overlaps) {
            GlobalBarrier(*_context, commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
            // The barrier is global and orders every earlier transfer write, whatever its buffer,
            // so tracking starts afresh.
            written.clear();
        }
        // Looked up again on purpose: clearing the map destroys the vector that ranges refers to.
        written[copy.destination->buffer()].emplace_back(begin, end);
        VkBufferCopy region{copy.sourceOffset, copy.destinationOffset, copy.size};
        _context->vk().vkCmdCopyBuffer(commandBuffer, copy.page->buffer->buffer(), copy.destination->buffer(), 1,
                                       &region);
    }
    GlobalBarrier(*_context, commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT |
                      VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                  VK_ACCESS_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_INDEX_READ_BIT |
                      VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_SHADER_READ_BIT);
    _stats["bufferCopyBytes"] += static_cast<double>(_pendingCopyBytes);
}

void BufferUploads::FlushCopies()
{
    if (_pendingCopies.empty())
        return;
    const auto start = std::chrono::steady_clock::now();
    if (!_submit)
        throw std::bad_function_call();
    // The submit returns after the GPU has finished, which is why the pages and destinations can
    // be released right after it. If it throws, the counters and _Clear are skipped.
    _submit([this](VkCommandBuffer commandBuffer) { RecordBufferCopies(commandBuffer); });
    _stats["bufferCopySubmitMs"] += MillisecondsSince(start);
    _stats["bufferCopyFlushes"] += 1.0;
    ++_flushes;
    _Clear();
}

std::vector<std::shared_ptr<const void>> BufferUploads::RecordDeferred(VkCommandBuffer commandBuffer)
{
    if (_pendingCopies.empty())
        return {};
    RecordBufferCopies(commandBuffer);
    return CommitRecorded();
}

std::vector<std::shared_ptr<const void>> BufferUploads::CommitRecorded()
{
    std::vector<std::shared_ptr<const void>> keepAlive;
    if (_pendingCopies.empty())
        return keepAlive;
    // Counts one per recorded batch, however many copies it holds.
    _stats["bufferCopyDeferred"] += 1.0;
    keepAlive.reserve(_pendingCopies.size() * 2);
    for (PendingCopy& copy : _pendingCopies) {
        // Unlike after FlushCopies, the GPU has still to read these pages, so ownership passes to
        // the frame instead of ending here. Copies that share a page add its handle once each,
        // which is harmless.
        keepAlive.push_back(std::move(copy.page));
        keepAlive.push_back(std::move(copy.destination));
    }
    _Clear();
    return keepAlive;
}

BufferUploads::Checkpoint BufferUploads::MakeCheckpoint() const
{
    return {_pendingCopies.size(), _pendingCopyBytes, _flushes};
}

void BufferUploads::Rollback(const Checkpoint& checkpoint)
{
    // With 3 copies at the checkpoint and 5 now, the last 2 are cut off. After a flush the old
    // count means nothing: whatever is queued then came later than the checkpoint, so it all goes.
    // The size test keeps resize from adding empty copies.
    if (checkpoint.flushes == _flushes && checkpoint.copies <= _pendingCopies.size()) {
        _pendingCopies.resize(checkpoint.copies);
        _pendingCopyBytes = checkpoint.bytes;
    } else {
        _pendingCopies.clear();
        _pendingCopyBytes = 0;
    }
    // Copies that remain queued still own their pages; the next reservation takes a page from the
    // pool.
    _stagingPage.reset();
}

void BufferUploads::_Clear()
{
    _pendingCopies.clear();
    _stagingPage.reset();
    _pendingCopyBytes = 0;
}

} // namespace vynengine
