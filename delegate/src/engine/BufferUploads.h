#pragma once
// vynengine::BufferUploads: the engine's queue of staged buffer copies.
//
// The scene side maps device memory only for a new buffer the host can see
// (direct writes, see StageNewBuffer); otherwise UploadBuffer and
// StageBufferWrite cut a 16-byte aligned range from the current staging page
// (StagingPool.h), the bytes go there and a copy into the device buffer is
// queued. The queue
// is either submitted on its own (FlushCopies, by UploadBuffer at 64 MiB
// pending and by the batch steps against the upload budget) or recorded at
// the start of the next frame's command buffer (RecordDeferred).
//
// Owned by the engine state; every method runs on the rendering thread (the
// thread of Renderer::Sync and Renderer::Record). Statistics are written into
// the engine's map handed to the constructor, which must outlive this.

#include <vulkan/vulkan.h>

#include "StagingPool.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vyncore {
class Buffer;
class Context;
} // namespace vyncore

namespace vynengine {

// One queued copy from a staging page into a device buffer.
struct PendingCopy {
    StagingPool::PageHandle page;
    std::uint64_t sourceOffset = 0;
    std::shared_ptr<vyncore::Buffer> destination;
    std::uint64_t size = 0;
    std::uint64_t destinationOffset = 0;
};

class BufferUploads final {
public:
    // Records the callback into a fresh command buffer, submits it and
    // returns once the GPU has finished it; may throw (the queue is then kept).
    using Submit = std::function<void(const std::function<void(VkCommandBuffer)>&)>;

    // UploadBuffer submits on its own once this much is pending: bounds the
    // staging memory of one sync. Batch steps use the larger upload budget.
    static constexpr std::uint64_t kFlushThresholdBytes = 64ull << 20;

    // Where a caller of StageBufferWrite writes exactly `size` bytes; Flush
    // makes them visible to the device once written.
    struct StagedWrite {
        std::uint8_t* data = nullptr;
        vyncore::Buffer* page = nullptr;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        void Flush() const;
    };

    // State of the queue before a step that may fail; see Rollback.
    struct Checkpoint {
        std::size_t copies = 0;
        std::uint64_t bytes = 0;
        std::uint64_t flushes = 0;
    };

    // submit: runs FlushCopies' recording (the engine passes submitImmediate,
    // or submitUpload when that is empty); an empty function makes
    // FlushCopies throw std::bad_function_call with the queue kept.
    BufferUploads(std::shared_ptr<vyncore::Context> context, std::shared_ptr<StagingPool> pool, Submit submit,
                  std::map<std::string, double>& stats);
    BufferUploads(const BufferUploads&) = delete;
    BufferUploads& operator=(const BufferUploads&) = delete;

    // A new device-local buffer of `size` bytes with `usage` plus transfer
    // destination, filled from `data` by a queued copy; flushes when 64 MiB or
    // more are pending. Throws std::runtime_error when the buffer or a staging
    // page cannot be made.
    std::shared_ptr<vyncore::Buffer> UploadBuffer(const void* data, std::uint64_t size, VkBufferUsageFlags usage);

    // UploadBuffer in two halves, for callers that produce the bytes straight
    // into the staging page: makes the buffer and queues its whole copy; the
    // caller writes write.size bytes at write.data, calls write.Flush() and
    // then FlushWhenFull() (the 64 MiB rule of UploadBuffer).
    struct StagedBuffer {
        std::shared_ptr<vyncore::Buffer> buffer;
        StagedWrite write;
    };
    // With direct writes on and the new buffer's memory mapped for the host
    // (devices whose memory is host-visible), the write goes into the buffer
    // itself and no copy is queued ("bufferDirectBytes").
    StagedBuffer StageNewBuffer(std::uint64_t size, VkBufferUsageFlags usage);
    void FlushWhenFull();
    // Off by default; the engine turns it on from its create info.
    void SetDirectWrites(bool direct) { _directWrites = direct; }
    bool DirectWrites() const { return _directWrites; }

    // Queues a copy of `size` bytes into `destination` at `destinationOffset`
    // and returns where to write them. Never flushes: the caller checks its
    // own threshold.
    StagedWrite StageBufferWrite(std::shared_ptr<vyncore::Buffer> destination, std::uint64_t destinationOffset,
                                 std::uint64_t size);

    // Records every queued copy between the two barriers that order it after
    // earlier reads and before later draws; adds the bytes to
    // "bufferCopyBytes". Leaves the queue unchanged.
    void RecordBufferCopies(VkCommandBuffer commandBuffer);

    // Submits the queued copies, waits, and empties the queue. Nothing when
    // the queue is empty. A throwing submit leaves the queue as it was.
    void FlushCopies();

    // Frame recording's path for copies left by a sync: records them into the
    // frame's command buffer, counts "bufferCopyDeferred", empties the queue
    // and returns what the frame must keep alive until its fence signals.
    std::vector<std::shared_ptr<const void>> RecordDeferred(VkCommandBuffer commandBuffer);
    // The same in two halves, so a frame that throws after recording keeps
    // the queue: RecordBufferCopies first, then, once the whole frame was
    // recorded, CommitRecorded counts, empties and returns the keep-alives.
    std::vector<std::shared_ptr<const void>> CommitRecorded();
    bool HasPendingCopies() const { return !_pendingCopies.empty(); }

    // Undoes the copies queued since `checkpoint` after a failed batch step:
    // cuts the queue back when nothing was flushed since, else empties it;
    // releases the current page either way.
    Checkpoint MakeCheckpoint() const;
    void Rollback(const Checkpoint& checkpoint);

    std::uint64_t PendingCopyBytes() const { return _pendingCopyBytes; }
    const std::vector<PendingCopy>& PendingCopies() const { return _pendingCopies; }
    const StagingPool& Pool() const { return *_pool; }
    // The page reservations are cut from; empty after a flush (tests).
    const StagingPool::PageHandle& CurrentPage() const { return _stagingPage; }

private:
    // A 16-byte aligned range of `size` bytes of the current page, taking a
    // new page when it does not fit; returns its offset.
    std::uint64_t _Reserve(std::uint64_t size);
    void _Clear();

    std::shared_ptr<vyncore::Context> _context;
    std::shared_ptr<StagingPool> _pool;
    Submit _submit;
    std::map<std::string, double>& _stats;
    StagingPool::PageHandle _stagingPage;
    std::vector<PendingCopy> _pendingCopies;
    std::uint64_t _pendingCopyBytes = 0;
    std::uint64_t _flushes = 0;
    bool _directWrites = false;
};

} // namespace vynengine
