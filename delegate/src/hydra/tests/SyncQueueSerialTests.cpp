// Deferred prim syncs with OpenUSD's work dispatcher limited to one thread
// from the start (PXR_WORK_THREAD_LIMIT=1, set by the test registration):
// lowering the limit inside a process whose workers already run leaves
// them taking tasks for a while.

#include "Session.h"

#include <pxr/work/threadLimits.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace pxr;

namespace {

int gKeys[4];

} // namespace

TEST(SessionSyncQueue, WithoutConcurrencyJobsRunInKeyOrderOnTheCallingThread)
{
    ASSERT_FALSE(WorkHasConcurrency()) << "run with PXR_WORK_THREAD_LIMIT=1";
    HdTavikSession session;
    std::vector<int> order;
    std::thread::id const caller = std::this_thread::get_id();
    bool sameThread = true;
    // Queued out of order; keys are ordered by address.
    for (int i : {3, 0, 2, 1}) {
        session.QueueSync(&gKeys[i], [i, &order, &sameThread, caller] {
            order.push_back(i);
            sameThread = sameThread && std::this_thread::get_id() == caller;
        });
    }
    session.RunQueuedSyncs();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(sameThread);
}

