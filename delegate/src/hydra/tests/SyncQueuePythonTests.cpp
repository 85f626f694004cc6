// The sync batch runs without the Python interpreter lock and takes it back
// afterwards. Its own binary: it starts an interpreter.

#include "Session.h"

#include <Python.h>

#include <pxr/work/threadLimits.h>

#include <gtest/gtest.h>

using namespace pxr;

TEST(SessionSyncQueuePython, JobsRunWithoutTheInterpreterLock)
{
    Py_InitializeEx(0);
    ASSERT_EQ(PyGILState_Check(), 1);
    // One thread, so the job runs on the thread that held the lock.
    WorkSetConcurrencyLimit(1);
    HdTavikSession session;
    int lockedInJob = -1;
    int key = 0;
    session.QueueSync(&key, [&lockedInJob] { lockedInJob = PyGILState_Check(); });
    session.RunQueuedSyncs();
    EXPECT_EQ(lockedInJob, 0);
    EXPECT_EQ(PyGILState_Check(), 1);
    WorkSetMaximumConcurrencyLimit();
}
