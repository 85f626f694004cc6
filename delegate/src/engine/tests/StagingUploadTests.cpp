/*
 * Checks how data reaches device buffers through staging pages: a pool hands out pages and takes
 * them back, and an uploader writes into its current page, queues copies and later submits them or
 * records them into a caller's command buffer. The pool tests cover reuse, the idle limit and
 * release after the pool is gone. The uploader tests look at the queue, the byte counts and the
 * statistics between steps, then read the destination buffers back. Reading back needs the copies
 * to have run, so a flush or a deferred recording comes first.
 */
#include "BufferUploads.h"
#include "EngineTestContext.h"
#include "StagingPool.h"

#include "Buffer.h"
#include "Context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace vynengine {
namespace {

constexpr std::uint64_t MiB = 1ull << 20;

using testing::MakeSubmit;
using testing::ReadBuffer;
using testing::SharedContext;

// The submit function is captured by value, so the returned callable does not depend on the
// argument's lifetime.
BufferUploads::Submit Adapt(SubmitFunction submit)
{
    return [submit](const std::function<void(VkCommandBuffer)>& record) { submit(record); };
}

// Byte i is seed + 7 * i modulo 256: seed 1 gives 1, 8, 15. As 7 is odd, 256 consecutive bytes are
// all different, so data landing at a slightly wrong offset shows up in a comparison.
std::vector<std::uint8_t> Pattern(std::uint64_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::uint64_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// Transfer-source usage is for reading back. Transfer-destination is left out on purpose of the
// test below, which expects UploadBuffer to add it.
constexpr VkBufferUsageFlags kReadable = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;

TEST(StagingPool, FirstFitReuseAndTheIdleLimit)
{
    auto pool = StagingPool::Create(SharedContext(), {4096, 3 * 4096});
    auto small = pool->Acquire(10);
    auto large = pool->Acquire(8192);
    EXPECT_EQ(small->Size(), 4096u); // the minimum page
    EXPECT_EQ(large->Size(), 8192u);
    EXPECT_EQ(pool->PagesCreated(), 2u);
    // Dirties the fill mark so that the later check for 0 proves it is reset between uses.
    small->used = 100;
    small.reset();
    large.reset();
    // 4096 + 8192 is exactly the limit: both stay.
    EXPECT_EQ(pool->FreeBytes(), 3 * 4096u);
    EXPECT_EQ(pool->FreePageCount(), 2u);

    // First fit in return order: 5000 bytes skip the 4096 page.
    auto again = pool->Acquire(5000);
    EXPECT_EQ(again->Size(), 8192u);
    auto first = pool->Acquire(10);
    EXPECT_EQ(first->Size(), 4096u);
    EXPECT_EQ(first->used, 0u);
    EXPECT_EQ(pool->PagesCreated(), 2u);
    EXPECT_EQ(pool->FreeBytes(), 0u);

    // A page that would bring the idle bytes one page past the limit goes.
    auto extra = pool->Acquire(4097);
    EXPECT_EQ(pool->PagesCreated(), 3u);
    again.reset();
    first.reset();
    extra.reset();
    EXPECT_EQ(pool->FreeBytes(), 3 * 4096u);
    EXPECT_EQ(pool->FreePageCount(), 2u);
}

TEST(StagingPool, PageReleasedAfterThePoolIsDestroyed)
{
    auto pool = StagingPool::Create(SharedContext(), {4096, 4096});
    auto page = pool->Acquire(16);
    // A weak pointer watches the buffer without keeping it alive itself.
    const std::weak_ptr<vyncore::Buffer> buffer = page->buffer;
    pool.reset();
    EXPECT_FALSE(buffer.expired()) << "a page in use keeps its buffer";
    // Released on another thread, as a frame's keep-alive list may be: with
    // no pool to return to, the page and its buffer go.
    std::thread([p = std::move(page)]() mutable { p.reset(); }).join();
    EXPECT_TRUE(buffer.expired());
}

TEST(StagingPool, PageThatCannotBeCreatedThrows)
{
    auto pool = StagingPool::Create(SharedContext());
    // A request of 2^50 bytes is beyond what a device can allocate. The counter must not have
    // moved for a page that never came to be.
    EXPECT_THROW(pool->Acquire(1ull << 50), std::runtime_error);
    EXPECT_EQ(pool->PagesCreated(), 0u);
}

TEST(BufferUploads, ReservationsShareAPageWithSixteenByteSteps)
{
    std::map<std::string, double> stats;
    BufferUploads uploads(SharedContext(), StagingPool::Create(SharedContext()), Adapt(MakeSubmit()), stats);
    const auto a = Pattern(10, 1), b = Pattern(20, 2);
    auto first = uploads.UploadBuffer(a.data(), a.size(), kReadable);
    auto second = uploads.UploadBuffer(b.data(), b.size(), kReadable);
    ASSERT_EQ(uploads.PendingCopies().size(), 2u);
    EXPECT_EQ(uploads.PendingCopies()[0].sourceOffset, 0u);
    // The first 10 bytes round up to 16, the next 20 to 32, so the fill mark ends at 48. The
    // pending byte count is not rounded: 10 + 20 = 30.
    EXPECT_EQ(uploads.PendingCopies()[1].sourceOffset, 16u);
    EXPECT_EQ(uploads.PendingCopies()[0].page, uploads.PendingCopies()[1].page);
    EXPECT_EQ(uploads.CurrentPage()->used, 48u);
    EXPECT_EQ(uploads.CurrentPage()->Size(), 64 * MiB);
    EXPECT_EQ(uploads.PendingCopyBytes(), 30u);
    EXPECT_EQ(first->usage() & VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_BUFFER_USAGE_TRANSFER_DST_BIT);

    uploads.FlushCopies();
    EXPECT_EQ(uploads.PendingCopyBytes(), 0u);
    EXPECT_TRUE(uploads.PendingCopies().empty());
    EXPECT_EQ(stats["bufferCopyFlushes"], 1.0);
    EXPECT_EQ(stats["bufferCopyBytes"], 30.0);
    EXPECT_EQ(ReadBuffer(*first, 0, 10), a);
    EXPECT_EQ(ReadBuffer(*second, 0, 20), b);
    // The page went back to the pool and is found again, empty.
    EXPECT_EQ(uploads.Pool().FreePageCount(), 1u);
    uploads.UploadBuffer(a.data(), a.size(), kReadable);
    EXPECT_EQ(uploads.PendingCopies()[0].sourceOffset, 0u);
    EXPECT_EQ(uploads.Pool().PagesCreated(), 1u);
}

TEST(BufferUploads, StagedWritesPatchInPlace)
{
    std::map<std::string, double> stats;
    BufferUploads uploads(SharedContext(), StagingPool::Create(SharedContext()), Adapt(MakeSubmit()), stats);
    auto original = Pattern(256, 0);
    auto buffer = uploads.UploadBuffer(original.data(), original.size(), kReadable);
    const auto patch = Pattern(40, 99);
    // The upload is still queued here, so the full copy and the 40-byte patch leave in the same
    // flush. Bytes 100 to 139 come out patched only if the copies take effect in queue order.
    BufferUploads::StagedWrite write = uploads.StageBufferWrite(buffer, 100, patch.size());
    std::memcpy(write.data, patch.data(), patch.size());
    write.Flush();
    EXPECT_EQ(uploads.PendingCopies().back().destinationOffset, 100u);
    uploads.FlushCopies();
    std::copy(patch.begin(), patch.end(), original.begin() + 100);
    EXPECT_EQ(ReadBuffer(*buffer, 0, 256), original);
}

TEST(BufferUploads, LargeUploadGetsItsOwnPageAndFlushesAtOnce)
{
    std::map<std::string, double> stats;
    // An idle limit below two pages: the big page cannot join the small one.
    BufferUploads uploads(SharedContext(), StagingPool::Create(SharedContext(), {64 * MiB, 150 * MiB}),
                          Adapt(MakeSubmit()), stats);
    const auto small = Pattern(64, 3);
    uploads.UploadBuffer(small.data(), small.size(), kReadable);
    uploads.FlushCopies();
    ASSERT_EQ(uploads.Pool().FreeBytes(), 64 * MiB);

    std::vector<std::uint8_t> big(100 * MiB);
    std::iota(big.begin(), big.end(), std::uint8_t{0});
    // 100 MiB does not fit a 64 MiB page. No FlushCopies call follows, so the second flush counted
    // below must come from the upload itself.
    auto buffer = uploads.UploadBuffer(big.data(), big.size(), kReadable);
    EXPECT_EQ(uploads.Pool().PagesCreated(), 2u);
    EXPECT_EQ(stats["bufferCopyFlushes"], 2.0);
    EXPECT_EQ(uploads.PendingCopyBytes(), 0u);
    // 64 MiB idle + 100 MiB would pass the limit: the big page was dropped.
    EXPECT_EQ(uploads.Pool().FreeBytes(), 64 * MiB);
    EXPECT_EQ(ReadBuffer(*buffer, 100 * MiB - 16, 16),
              std::vector<std::uint8_t>(big.end() - 16, big.end()));
}

TEST(BufferUploads, FlushFailuresKeepTheQueue)
{
    std::map<std::string, double> stats;
    bool fail = true;
    auto submit = MakeSubmit();
    BufferUploads uploads(
        SharedContext(), StagingPool::Create(SharedContext()),
        [&](const std::function<void(VkCommandBuffer)>& record) {
            if (fail)
                throw std::runtime_error("device lost");
            submit(record);
        },
        stats);
    uploads.FlushCopies(); // empty queue: nothing happens, nothing counted
    EXPECT_TRUE(stats.empty());

    const auto bytes = Pattern(32, 5);
    auto buffer = uploads.UploadBuffer(bytes.data(), bytes.size(), kReadable);
    EXPECT_THROW(uploads.FlushCopies(), std::runtime_error);
    EXPECT_EQ(uploads.PendingCopies().size(), 1u);
    EXPECT_EQ(uploads.PendingCopyBytes(), 32u);
    // Uses count, as indexing the map would insert the key and hide whether the failed flush had
    // touched it.
    EXPECT_EQ(stats.count("bufferCopyFlushes"), 0u);
    fail = false;
    uploads.FlushCopies();
    EXPECT_EQ(ReadBuffer(*buffer, 0, 32), bytes);

    // An empty std::function throws bad_function_call when invoked. That failure too must leave
    // the copy queued.
    BufferUploads noSubmit(SharedContext(), StagingPool::Create(SharedContext()), nullptr, stats);
    noSubmit.UploadBuffer(bytes.data(), bytes.size(), kReadable);
    EXPECT_THROW(noSubmit.FlushCopies(), std::bad_function_call);
    EXPECT_EQ(noSubmit.PendingCopies().size(), 1u);
}

TEST(BufferUploads, DeferredCopiesRunInTheFramesCommandBuffer)
{
    std::map<std::string, double> stats;
    BufferUploads uploads(SharedContext(), StagingPool::Create(SharedContext()), nullptr, stats);
    const auto bytes = Pattern(MiB, 9);
    auto buffer = uploads.UploadBuffer(bytes.data(), bytes.size(), kReadable);
    std::vector<std::shared_ptr<const void>> keepAlive;
    // No submit function was given, so the copies can run only through the command buffer passed
    // here. The returned list is stored outside the lambda because it has to outlive the
    // recording.
    MakeSubmit()([&](VkCommandBuffer commandBuffer) { keepAlive = uploads.RecordDeferred(commandBuffer); });
    EXPECT_EQ(stats["bufferCopyDeferred"], 1.0);
    EXPECT_EQ(stats["bufferCopyBytes"], double(MiB));
    EXPECT_TRUE(uploads.PendingCopies().empty());
    EXPECT_EQ(uploads.PendingCopyBytes(), 0u);
    EXPECT_EQ(uploads.CurrentPage(), nullptr);
    // The frame holds the page until it completes.
    EXPECT_EQ(uploads.Pool().FreePageCount(), 0u);
    keepAlive.clear();
    EXPECT_EQ(uploads.Pool().FreePageCount(), 1u);
    EXPECT_EQ(ReadBuffer(*buffer, 0, bytes.size()), bytes);
}

TEST(BufferUploads, RollbackCutsTheQueueBackOrEmptiesItAfterAFlush)
{
    std::map<std::string, double> stats;
    BufferUploads uploads(SharedContext(), StagingPool::Create(SharedContext()), Adapt(MakeSubmit()), stats);
    const auto bytes = Pattern(48, 1);
    uploads.UploadBuffer(bytes.data(), bytes.size(), kReadable);
    const auto before = uploads.MakeCheckpoint();
    uploads.UploadBuffer(bytes.data(), bytes.size(), kReadable);
    uploads.UploadBuffer(bytes.data(), bytes.size(), kReadable);
    uploads.Rollback(before);
    EXPECT_EQ(uploads.PendingCopies().size(), 1u);
    EXPECT_EQ(uploads.PendingCopyBytes(), 48u);
    EXPECT_EQ(uploads.CurrentPage(), nullptr);

    const auto again = uploads.MakeCheckpoint();
    uploads.UploadBuffer(bytes.data(), bytes.size(), kReadable);
    uploads.FlushCopies();
    uploads.UploadBuffer(bytes.data(), bytes.size(), kReadable);
    // After the flush, one new copy is pending and the checkpoint was also taken with one pending.
    // Cutting back by count alone would keep the new copy; the rollback has to notice the flush
    // and empty the queue.
    uploads.Rollback(again);
    EXPECT_TRUE(uploads.PendingCopies().empty());
    EXPECT_EQ(uploads.PendingCopyBytes(), 0u);
}

TEST(BufferUploads, DestinationThatCannotBeCreatedThrows)
{
    std::map<std::string, double> stats;
    BufferUploads uploads(SharedContext(), StagingPool::Create(SharedContext()), Adapt(MakeSubmit()), stats);
    std::uint8_t byte = 0;
    // The source is a single byte, so creating the destination has to fail before anything is read
    // from it.
    EXPECT_THROW(uploads.UploadBuffer(&byte, 1ull << 50, kReadable), std::runtime_error);
    EXPECT_TRUE(uploads.PendingCopies().empty());
}

} // namespace
} // namespace vynengine
