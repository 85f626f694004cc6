/*
 * Runs decode jobs on worker threads while the calling thread finishes their results. Workers take
 * indices from a shared QueueState, wait until the job's cost fits the budget, decode without the
 * lock and queue the image. The caller takes images off that queue, finishes them and gives their
 * cost back, which lets waiting workers go on. One mutex and one condition variable serve both
 * directions, and an error on either side stops the run.
 */
#include "TextureLoadQueue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace vynengine {

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// State shared by the workers of one run; lives on the caller's stack.
struct QueueState {
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    uint64_t next = 0;
    // Cost of jobs admitted but not yet finished, including images waiting in the finished queue.
    uint64_t inFlight = 0;
    uint64_t peak = 0;
    Clock::time_point lastDecodeEnd;
    std::deque<std::pair<uint64_t, DecodedImage>> finished;
    std::exception_ptr error;
};

void WorkerLoop(QueueState& s, uint64_t count, uint64_t budget, const std::function<uint64_t(uint64_t)>& cost,
                const std::function<DecodedImage(uint64_t)>& decode)
{
    try {
        for (;;) {
            uint64_t index = 0;
            {
                std::unique_lock lock(s.mutex);
                // Admission in index order: a job that does not fit holds back
                // every later one; with nothing in flight any job may start.
                s.changed.wait(lock, [&] {
                    // The end test comes before cost, so cost is never asked for index count.
                    if (s.stop || s.next == count || s.inFlight == 0)
                        return true;
                    const uint64_t c = cost(s.next);
                    // The first test keeps the unsigned subtraction from wrapping when an
                    // oversized job is running. With budget 100 and 60 in flight, a cost of 40 is
                    // admitted and 41 waits.
                    return s.inFlight <= budget && c <= budget - s.inFlight;
                });
                if (s.stop || s.next == count)
                    return;
                index = s.next++;
                s.inFlight += cost(index);
                s.peak = std::max(s.peak, s.inFlight);
            }
            DecodedImage image = decode(index);
            {
                std::lock_guard lock(s.mutex);
                s.lastDecodeEnd = Clock::now();
                s.finished.emplace_back(index, std::move(image));
            }
            // Caller and workers wait on the same condition variable, so waking just one thread
            // could wake one that cannot proceed.
            s.changed.notify_all();
        }
    } catch (...) {
        {
            // A throw from cost has already released the worker's lock on its way here, so locking
            // again cannot deadlock.
            std::lock_guard lock(s.mutex);
            if (!s.error)
                s.error = std::current_exception();
            s.stop = true;
        }
        s.changed.notify_all();
    }
}

} // namespace

TextureLoadQueueResult RunTextureLoadQueue(uint64_t count, uint64_t workers, uint64_t budgetBytes,
                                           const std::function<uint64_t(uint64_t)>& cost,
                                           const std::function<DecodedImage(uint64_t)>& decode,
                                           const std::function<void(uint64_t, DecodedImage&&)>& finish)
{
    const Clock::time_point start = Clock::now();
    TextureLoadQueueResult result;
    // The serial path ignores the budget; one image is alive at a time, so the peak is the largest
    // single cost.
    if (workers == 0) {
        for (uint64_t i = 0; i < count; ++i) {
            result.peakWorkingBytes = std::max(result.peakWorkingBytes, cost(i));
            finish(i, decode(i));
        }
        result.decodeWallMs = Milliseconds(start, Clock::now());
        return result;
    }

    QueueState s;
    // With count 0 no decode ends, and the reported time is then 0.
    s.lastDecodeEnd = start;
    std::vector<std::jthread> threads;
    auto stopAndJoin = [&] {
        {
            std::lock_guard lock(s.mutex);
            // Must be set before joining: a worker waiting for budget would otherwise never wake,
            // and the join would hang.
            s.stop = true;
        }
        s.changed.notify_all();
        threads.clear(); // joins
    };
    // Thread creation is inside the try too, so if one fails to start, those already running are
    // stopped and joined.
    try {
        const uint64_t threadCount = std::min(workers, count);
        threads.reserve(threadCount);
        for (uint64_t t = 0; t < threadCount; ++t)
            threads.emplace_back([&] { WorkerLoop(s, count, budgetBytes, cost, decode); });
        for (uint64_t done = 0; done < count; ++done) {
            std::pair<uint64_t, DecodedImage> item;
            {
                std::unique_lock lock(s.mutex);
                s.changed.wait(lock, [&] { return s.error || !s.finished.empty(); });
                // An error wins over images already decoded, which are dropped.
                if (s.error)
                    std::rethrow_exception(s.error);
                item = std::move(s.finished.front());
                s.finished.pop_front();
            }
            // Runs without the lock, so workers keep decoding during the upload.
            finish(item.first, std::move(item.second));
            item.second = DecodedImage{}; // released before the next is taken
            {
                std::lock_guard lock(s.mutex);
                // Given back only after the image is released, so the budget covers its whole
                // life.
                s.inFlight -= cost(item.first);
            }
            s.changed.notify_all();
        }
    } catch (...) {
        stopAndJoin();
        throw;
    }
    stopAndJoin();
    // Read without the lock, which is fine once all workers are joined.
    result.peakWorkingBytes = s.peak;
    result.decodeWallMs = Milliseconds(start, s.lastDecodeEnd);
    return result;
}

} // namespace vynengine
