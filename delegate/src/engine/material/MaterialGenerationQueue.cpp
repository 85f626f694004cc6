/*
 * Runs material generation on worker threads. Push appends a source to the request queue, a worker
 * takes it, generates without holding the lock and appends the outcome to the results, which
 * TakeResults hands over in one go. Queue, results, running count and stop flag are guarded by one
 * mutex, so a request is visible in exactly one of these stages whenever another thread looks.
 */
#include "MaterialGenerationQueue.h"

#include "MaterialGenerator.h"
#include "MaterialLibrary.h"

#include <MaterialXCore/Document.h>

#include <chrono>
#include <stdexcept>
#include <utility>

namespace vynengine {

namespace mx = MaterialX;

namespace {

mx::ElementPtr FindMaterialElement(const mx::DocumentPtr& document, const std::string& path)
{
    if (!path.empty()) {
        return document->getDescendant(path);
    }
    // Without a path the first node of type material directly in the document is taken; nodes
    // inside graphs are not searched.
    for (const mx::NodePtr& node : document->getNodes()) {
        if (node->getType() == mx::MATERIAL_TYPE_STRING) {
            return node;
        }
    }
    return nullptr;
}

} // namespace

MaterialGenerationResult GenerateMaterialInstance(material::MaterialGenerator& generator,
                                                  std::shared_ptr<const material::MaterialSource> source)
{
    const auto start = std::chrono::steady_clock::now();
    MaterialGenerationResult result;
    const std::string path = source ? source->element : std::string();
    try {
        // A null source or document ends in the same error as an element that is not found, so the
        // caller still gets a result.
        const mx::ElementPtr element =
            source && source->document ? FindMaterialElement(source->document, path) : nullptr;
        if (!element) {
            throw std::runtime_error(path.empty() ? "no material in the document" : "no element " + path);
        }
        result.instance = std::make_shared<const material::MaterialInstance>(generator.Generate(element));
    } catch (const std::exception& error) {
        result.error = error.what();
    }
    result.milliseconds =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) /
        1e6;
    // Moved last, since the steps above still read it; success and failure both return the source.
    result.source = std::move(source);
    return result;
}

MaterialGenerationQueue::MaterialGenerationQueue(std::shared_ptr<const material::MaterialLibrary> library,
                                                 std::map<std::string, int32_t> aliases, uint64_t workerCount)
    : _library(std::move(library)), _aliases(std::move(aliases))
{
    const uint64_t count = workerCount == 0 ? 1 : workerCount;
    _workers.reserve(count);
    // Threads start in the constructor body, when the mutex, conditions and queues they use
    // already exist.
    for (uint64_t i = 0; i < count; ++i) {
        _workers.emplace_back([this] { _WorkerLoop(); });
    }
}

MaterialGenerationQueue::~MaterialGenerationQueue()
{
    {
        // Set under the lock so that a worker cannot miss the flag between testing it and starting
        // to wait. Results not taken by now are lost with the queue.
        std::lock_guard lock(_mutex);
        _stop = true;
        _requests.clear();
    }
    _workAvailable.notify_all();
    for (std::thread& worker : _workers) {
        worker.join();
    }
}

void MaterialGenerationQueue::Push(std::shared_ptr<const material::MaterialSource> source)
{
    {
        std::lock_guard lock(_mutex);
        _requests.push_back(std::move(source));
    }
    // Sent after unlocking, so the woken worker does not run straight into a held mutex.
    _workAvailable.notify_one();
}

uint64_t MaterialGenerationQueue::PendingCount() const
{
    std::lock_guard lock(_mutex);
    return _requests.size() + _running + _results.size();
}

std::vector<MaterialGenerationResult> MaterialGenerationQueue::TakeResults()
{
    std::lock_guard lock(_mutex);
    return std::exchange(_results, {});
}

void MaterialGenerationQueue::WaitIdle()
{
    std::unique_lock lock(_mutex);
    _idle.wait(lock, [this] { return _requests.empty() && _running == 0; });
}

void MaterialGenerationQueue::_WorkerLoop()
{
    // Built on the first request and kept for the thread's life: MaterialX
    // contexts are never shared between threads.
    std::unique_ptr<material::MaterialGenerator> generator;
    std::unique_lock lock(_mutex);
    while (!_stop) {
        // The wait has no condition of its own; going back to the loop head tests the stop flag
        // and the queue again, which also handles a wake-up without work.
        if (_requests.empty()) {
            _workAvailable.wait(lock);
            continue;
        }
        std::shared_ptr<const material::MaterialSource> request = std::move(_requests.front());
        _requests.pop_front();
        // Raised before the lock is released. Otherwise WaitIdle could see an empty queue and
        // nothing running while this request is still in hand.
        ++_running;
        lock.unlock();

        MaterialGenerationResult result;
        try {
            if (!generator) {
                generator = std::make_unique<material::MaterialGenerator>(_library, _aliases);
            }
            result = GenerateMaterialInstance(*generator, std::move(request));
        } catch (const std::exception& error) {
            // A generator that cannot be built fails this request; the next
            // one tries again.
            result.error = error.what();
            // If building the generator threw, the request has not been moved yet and can still be
            // returned.
            result.source = std::move(request);
        }

        lock.lock();
        // Result and count change under one lock, so PendingCount does not drop until the result
        // is taken.
        _results.push_back(std::move(result));
        --_running;
        if (_requests.empty() && _running == 0) {
            _idle.notify_all();
        }
    }
}

} // namespace vynengine
