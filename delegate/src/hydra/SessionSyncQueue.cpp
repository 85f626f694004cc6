// The deferred prim syncs of HdTavikSession: one pending job per key, run in
// one parallel batch per frame.

#include "PythonLock.h"
#include "Session.h"

#include <pxr/tf/diagnostic.h>
#include <pxr/work/loops.h>

#include <chrono>
#include <exception>
#include <vector>

namespace pxr {

void HdTavikSession::QueueSync(void const* key, std::function<void()> job)
{
    // The displaced job is destroyed here, under the lock.
    std::lock_guard lock(_syncMutex);
    _queuedSyncs.insert_or_assign(key, std::move(job));
}

void HdTavikSession::CancelSync(void const* key)
{
    std::lock_guard lock(_syncMutex);
    _queuedSyncs.erase(key);
}

void HdTavikSession::RunQueuedSyncs()
{
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(_syncMutex);
        if (_queuedSyncs.empty()) {
            return;
        }
        // Detached from the queue before anything runs: jobs that queue
        // again fill the emptied queue for the next call.
        batch.reserve(_queuedSyncs.size());
        for (auto& [key, job] : _queuedSyncs) {
            batch.push_back(std::move(job));
        }
        _queuedSyncs.clear();
    }

    auto const start = std::chrono::steady_clock::now();
    {
        // Jobs run without the Python lock; it is taken back before the
        // batch (and the state its jobs captured) is destroyed below.
        HdTavikPythonUnlockScope unlocked;
        // Errors posted on worker threads are carried to this thread by the
        // work dispatcher and posted here after the loop.
        WorkParallelForN(batch.size(), [&batch](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                try {
                    batch[i]();
                } catch (std::exception const& error) {
                    TF_RUNTIME_ERROR("HdTavik prim sync failed: %s", error.what());
                }
            }
        });

        std::lock_guard lock(_syncMutex);
        _primSyncCount += batch.size();
        auto const elapsed = std::chrono::steady_clock::now() - start;
        _primSyncMs += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1000000.0;
    }
}

} // namespace pxr
