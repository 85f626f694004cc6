#pragma once
// vynengine::GeometryWorkers: spreads counted, independent work items (one
// mesh to prepare, one slice of a batch to fill) over a small thread pool
// plus the calling thread.
//
// The engine owns exactly one, made at construction from
// RendererCreateInfo::geometryWorkers, and calls Run only from the thread
// that runs Renderer::Sync (geometry preparation and batch filling). Small
// jobs never leave the calling thread; the pool's threads are started by the
// first job large enough to be worth them and live until the engine goes.

#include <cstdint>
#include <functional>
#include <memory>

namespace vynengine {

class GeometryWorkers final {
public:
    // Jobs whose work size is below this run inline: waking threads for less
    // costs more than it saves. Callers measure work in triangle corners
    // (preparation) or vertices + indices (batch filling).
    static constexpr std::uint64_t kParallelThreshold = 8192;

    // workerCount: threads that may work on one job, the caller included; 0
    // is taken as 1. Starts no thread.
    explicit GeometryWorkers(std::uint64_t workerCount);
    GeometryWorkers(const GeometryWorkers&) = delete;
    GeometryWorkers& operator=(const GeometryWorkers&) = delete;
    // Finishes queued tasks and joins the pool's threads.
    ~GeometryWorkers();

    // Calls fn(i) exactly once for every i in [0, itemCount) and returns when
    // all calls have finished. Inline, in index order, when fewer than two
    // threads would work or workSize is below kParallelThreshold; otherwise
    // indices are handed out one at a time to min(workers, items) threads in
    // no defined order. fn must write only data owned by its index.
    // The first failure is rethrown, on the parallel path only after every
    // task of the job has stopped. Not reentrant; one calling thread.
    void Run(std::uint64_t itemCount, std::uint64_t workSize, const std::function<void(std::uint64_t)>& fn);

    std::uint64_t WorkerCount() const { return _workerCount; }
    // Threads of the pool; 0 until the first parallel job (for tests and
    // statistics).
    std::uint64_t PoolThreadCount() const;

private:
    std::uint64_t _workerCount;
    // Wraps the BS::thread_pool (GeometryWorkers.cpp) so that its header
    // stays out of the engine's headers.
    struct Pool;
    // Made on the first parallel job with _workerCount - 1 threads.
    std::unique_ptr<Pool> _pool;
};

} // namespace vynengine
