/*
 * Runs indexed work items on the calling thread, joined by pool threads when the job is big
 * enough. Threads claim indices from one shared atomic counter, so uneven items balance
 * themselves, and Run returns only once its tasks are done with its stack.
 */
#include "GeometryWorkers.h"

#include <BS_thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <vector>

namespace vynengine {

struct GeometryWorkers::Pool {
    explicit Pool(std::uint64_t threads) : pool(static_cast<std::size_t>(threads)) {}
    BS::thread_pool<> pool;
};

GeometryWorkers::GeometryWorkers(std::uint64_t workerCount) : _workerCount(std::max<std::uint64_t>(workerCount, 1)) {}

GeometryWorkers::~GeometryWorkers() = default;

std::uint64_t GeometryWorkers::PoolThreadCount() const
{
    return _pool ? _pool->pool.get_thread_count() : 0;
}

void GeometryWorkers::Run(std::uint64_t itemCount, std::uint64_t workSize,
                          const std::function<void(std::uint64_t)>& fn)
{
    // With 4 workers and 3 items this gives 3: two pool tasks plus the caller.
    const std::uint64_t threads = std::min(_workerCount, itemCount);
    if (threads <= 1 || workSize < kParallelThreshold) {
        for (std::uint64_t i = 0; i < itemCount; ++i)
            fn(i);
        return;
    }

    // The tasks refer to `next` and `fn` on this stack: every exit path below
    // waits for the pool before leaving.
    std::atomic<std::uint64_t> next{0};
    // Each fetch_add hands out a distinct index; a thread stops once its index reaches itemCount.
    auto loop = [&next, itemCount, &fn] {
        for (std::uint64_t i = next.fetch_add(1); i < itemCount; i = next.fetch_add(1))
            fn(i);
    };
    try {
        if (!_pool)
            _pool = std::make_unique<Pool>(_workerCount - 1);
        std::vector<std::future<void>> futures;
        futures.reserve(threads - 1);
        for (std::uint64_t t = 0; t + 1 < threads; ++t)
            futures.push_back(_pool->pool.submit_task(loop));
        loop();
        // get() rethrows an exception that fn raised in that task.
        for (auto& future : futures)
            future.get();
    } catch (...) {
        // Other tasks may still be taking indices after a failure, and they use this stack frame.
        if (_pool)
            _pool->pool.wait();
        throw;
    }
}

} // namespace vynengine
