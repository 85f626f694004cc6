/*
 * Checks when indexed jobs run on the calling thread or on a pool, that indices are neither
 * skipped nor repeated, and how a throwing job ends a run. Run takes an item count, a work size
 * and a callback, and the tests observe it through counters that the callback updates. Pool
 * threads appear with the first parallel run and stay for later ones. Because callbacks refer to
 * locals of the test, Run must not return while one is still executing.
 */
#include "GeometryWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vynengine {
namespace {

// Runs a job and records, per index, how often and on which thread it ran.
struct Recorder {
    // The counters get their full number here, because atomics cannot be moved and the vector
    // could not grow later.
    explicit Recorder(std::uint64_t items) : calls(items) {}
    std::vector<std::atomic<int>> calls;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<std::uint64_t> order;
    // May be called from several threads at once: the counters are atomic, while the set and the
    // list need the lock. The recorded order is that of taking the lock, so it equals the run
    // order only when a single thread works.
    void operator()(std::uint64_t i)
    {
        calls[i].fetch_add(1);
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        order.push_back(i);
    }
};

TEST(GeometryWorkers, InlineOrParallelByWorkersItemsAndWorkSize)
{
    struct Case {
        std::uint64_t workers, items, workSize;
        bool parallel;
    };
    // A run goes parallel with at least two workers, two items and a work size of 8192; 8191 stays
    // inline.
    const Case cases[] = {
        {0, 5, 1u << 20, false}, // 0 workers behave as 1
        {1, 5, 1u << 20, false}, {4, 0, 1u << 20, false}, {4, 1, 1u << 20, false},
        {4, 5, 8191, false},     {4, 5, 8192, true},      {4, 2, 8192, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.items << " items, work " << c.workSize);
        GeometryWorkers workers(c.workers);
        EXPECT_GE(workers.WorkerCount(), 1u);
        Recorder recorder(c.items);
        workers.Run(c.items, c.workSize, [&](std::uint64_t i) { recorder(i); });
        for (std::uint64_t i = 0; i < c.items; ++i)
            EXPECT_EQ(recorder.calls[i].load(), 1) << "index " << i;
        // The calling thread counts as a worker, so 4 workers mean 3 pool threads. An inline run
        // starts none.
        EXPECT_EQ(workers.PoolThreadCount(), c.parallel ? c.workers - 1 : 0);
        if (!c.parallel) {
            std::vector<std::uint64_t> expected;
            for (std::uint64_t i = 0; i < c.items; ++i)
                expected.push_back(i);
            EXPECT_EQ(recorder.order, expected);
            // With zero items no thread is recorded at all, hence at most one.
            EXPECT_LE(recorder.threads.size(), 1u);
        }
    }
}

TEST(GeometryWorkers, PoolIsSizedByWorkerCountAndReused)
{
    GeometryWorkers workers(8);
    std::atomic<int> running{0}, peak{0};
    auto job = [&](std::uint64_t) {
        const int now = running.fetch_add(1) + 1;
        // Raises the peak to now unless it is already as high. A failed exchange reloads seen, so
        // the loop ends once another thread has stored a larger value.
        for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        running.fetch_sub(1);
    };
    workers.Run(3, 1u << 20, job);
    // Three items would need only two helpers, but the pool follows the worker count: 8 - 1 = 7.
    EXPECT_EQ(workers.PoolThreadCount(), 7u);
    // Three items never occupy more than three threads.
    EXPECT_LE(peak.load(), 3);

    Recorder second(64);
    workers.Run(64, 1u << 20, [&](std::uint64_t i) { second(i); });
    EXPECT_EQ(workers.PoolThreadCount(), 7u);
    for (auto& c : second.calls)
        EXPECT_EQ(c.load(), 1);
    EXPECT_LE(second.threads.size(), 8u);
}

TEST(GeometryWorkers, FailureIsRethrownAfterEveryOtherIndexRan)
{
    GeometryWorkers workers(4);
    constexpr std::uint64_t items = 200;
    std::vector<std::atomic<int>> calls(items);
    std::atomic<bool> anyRunningAfterReturn{false};
    std::atomic<int> running{0};
    try {
        workers.Run(items, 1u << 20, [&](std::uint64_t i) {
            running.fetch_add(1);
            calls[i].fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            // The decrement comes before the throw, so the failing job does not leave the count at
            // 1.
            running.fetch_sub(1);
            if (i == 7)
                throw std::runtime_error("item 7");
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "item 7");
        anyRunningAfterReturn = running.load() != 0;
    }
    EXPECT_FALSE(anyRunningAfterReturn.load());
    // The failing thread stops; the others drain the counter, so every index
    // is visited once (the failing one included).
    for (std::uint64_t i = 0; i < items; ++i)
        EXPECT_EQ(calls[i].load(), 1) << "index " << i;
}

// A work size of 10 keeps the run on the calling thread, so the plain vector needs no lock. Unlike
// the parallel case, indices 3 and 4 are never visited.
TEST(GeometryWorkers, InlineFailureStopsAtTheFailingIndex)
{
    GeometryWorkers workers(4);
    std::vector<std::uint64_t> seen;
    EXPECT_THROW(workers.Run(5, 10, [&](std::uint64_t i) {
        seen.push_back(i);
        if (i == 2)
            throw std::logic_error("stop");
    }),
                 std::logic_error);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(workers.PoolThreadCount(), 0u);
}

} // namespace
} // namespace vynengine
