// Deferred prim syncs: newest request wins, cancellation, batches, failing
// jobs, and the statistics they feed (order without concurrency is in
// SyncQueueSerialTests.cpp).

#include "DiagnosticCapture.h"
#include "Session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace pxr;

namespace {

// Both fields carry the exact types that ReadStats takes out of the dictionary.
struct Stats {
    int64_t syncs;
    double ms;
};

// VtValue's Get needs the exact held type, so the session has to store the count as int64_t and
// the time as double.
Stats ReadStats(HdTavikSession const& session)
{
    VtDictionary stats;
    session.UpdateRenderStats(&stats);
    return {stats["tavikPrimSyncs"].Get<int64_t>(), stats["tavikPrimSyncMs"].Get<double>()};
}

// Keys are addresses; any distinct objects do.
int gKeys[8];

} // namespace

TEST(SessionSyncQueue, EmptyRunChangesNoStatistics)
{
    HdTavikSession session;
    session.RunQueuedSyncs();
    Stats const stats = ReadStats(session);
    EXPECT_EQ(stats.syncs, 0);
    // The exact comparison is deliberate: an empty run must add no elapsed time at all, not just
    // very little.
    EXPECT_EQ(stats.ms, 0.0);
}

TEST(SessionSyncQueue, NewestRequestPerKeyWinsAndTheOldOneIsDestroyedAtOnce)
{
    HdTavikSession session;
    auto firstState = std::make_shared<int>(1);
    // After the move below, the queued closure holds the only strong reference, so this pointer
    // expires exactly when that closure is destroyed.
    std::weak_ptr<int> const firstWatch = firstState;
    int firstRuns = 0;
    int secondRuns = 0;
    session.QueueSync(&gKeys[0], [state = std::move(firstState), &firstRuns] { ++firstRuns; });
    session.QueueSync(&gKeys[0], [&secondRuns] { ++secondRuns; });
    // Checked before the batch runs, so the replacement itself must have destroyed the old job.
    EXPECT_TRUE(firstWatch.expired());

    session.RunQueuedSyncs();
    EXPECT_EQ(firstRuns, 0);
    EXPECT_EQ(secondRuns, 1);
    EXPECT_EQ(ReadStats(session).syncs, 1);
    // Queuing alone is not a scene change.
    EXPECT_EQ(session.GetSceneVersion(), 0u);
}

TEST(SessionSyncQueue, CancelledJobsNeverRun)
{
    HdTavikSession session;
    session.CancelSync(&gKeys[0]); // nothing queued: no effect
    int runs = 0;
    session.QueueSync(&gKeys[0], [&runs] { ++runs; });
    // The weights tell the jobs apart: 10 means only this one ran, 11 both, 1 only the cancelled
    // one.
    session.QueueSync(&gKeys[1], [&runs] { runs += 10; });
    session.CancelSync(&gKeys[0]);
    session.RunQueuedSyncs();
    EXPECT_EQ(runs, 10);
    EXPECT_EQ(ReadStats(session).syncs, 1);
}

TEST(SessionSyncQueue, AFailingJobIsReportedAndTheOthersStillRun)
{
    HdTavikSession session;
    // Atomic because jobs of one batch may run in parallel.
    std::atomic<int> runs{0};
    DiagnosticCapture diagnostics;
    session.QueueSync(&gKeys[0], [&runs] { ++runs; });
    session.QueueSync(&gKeys[1], [] { throw std::runtime_error("points are not an array"); });
    session.QueueSync(&gKeys[2], std::function<void()>()); // empty: bad_function_call
    session.QueueSync(&gKeys[3], [&runs] { ++runs; });
    session.RunQueuedSyncs();

    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(ReadStats(session).syncs, 4); // failures count like successes
    std::vector<std::string> errors = diagnostics.Errors();
    ASSERT_EQ(errors.size(), 2u);
    // Parallel jobs may report in either order. Sorted, "bad_function_call" comes before "points".
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors[1], "HdTavik prim sync failed: points are not an array");
    EXPECT_EQ(errors[0], "HdTavik prim sync failed: bad_function_call");
}

TEST(SessionSyncQueue, AJobQueuedDuringABatchRunsInTheNextOne)
{
    HdTavikSession session;
    int runs = 0;
    // Queues under its own key while its job is still running. The steps of 1 and 100 show the
    // batch: 1 after the first run, 101 after the second. Reaching 101 at once would mean the new
    // job joined the running batch.
    std::function<void()> requeue = [&] {
        ++runs;
        session.QueueSync(&gKeys[0], [&runs] { runs += 100; });
    };
    session.QueueSync(&gKeys[0], requeue);
    session.RunQueuedSyncs();
    EXPECT_EQ(runs, 1);
    session.RunQueuedSyncs();
    EXPECT_EQ(runs, 101);
    EXPECT_EQ(ReadStats(session).syncs, 2);
}

TEST(SessionSyncQueue, ParallelJobsMayUseTheRecordStoreAndTheBatchTimeIsCounted)
{
    HdTavikSession session;
    constexpr int kJobs = 8;
    for (int i = 0; i < kJobs; ++i) {
        session.QueueSync(&gKeys[i], [&session, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            session.UpsertMesh(SdfPath("/Mesh" + std::to_string(i)), {});
            // The job cancels its own key, yet the batch must still count all eight jobs.
            session.CancelSync(&gKeys[i]); // allowed from a running job
        });
    }
    session.RunQueuedSyncs();
    Stats const stats = ReadStats(session);
    EXPECT_EQ(stats.syncs, kJobs);
    EXPECT_GE(stats.ms, 2.0); // at least one job's sleep lies inside the batch
    // Each job inserts a different path, so an insertion lost to a race would leave fewer than
    // eight meshes.
    EXPECT_EQ(session.GetSceneSnapshot().meshes.size(), static_cast<size_t>(kJobs));
}
