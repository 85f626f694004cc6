#pragma once
// Generates material instances from MaterialX sources away from the render
// thread. The render engine (its owning thread) pushes one request per new
// or changed scene material and takes the finished results at the start of
// a later scene sync; each worker thread owns its own MaterialGenerator, the
// library is shared read-only. No message is written here: failures come
// back as error texts for the engine to report.

#include "MaterialInstance.h"
#include "MaterialSource.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vynengine {

namespace material {
class MaterialGenerator;
struct MaterialLibrary;
} // namespace material

struct MaterialGenerationResult {
    std::shared_ptr<const material::MaterialSource> source; // the request this answers
    std::shared_ptr<const material::MaterialInstance> instance; // null on failure
    std::string error; // empty on success
    double milliseconds = 0; // time of the generation, failures included
};

// One generation: the element named by the source (or its first material
// node) through `generator`, which the caller uses exclusively for the call.
// Standard exceptions become the result's error.
MaterialGenerationResult GenerateMaterialInstance(material::MaterialGenerator& generator,
                                                  std::shared_ptr<const material::MaterialSource> source);

class MaterialGenerationQueue final {
public:
    // Starts `workerCount` threads (one when 0); they build their generators
    // (with `aliases`, as MaterialGenerator) on their first request.
    MaterialGenerationQueue(std::shared_ptr<const material::MaterialLibrary> library,
                            std::map<std::string, int32_t> aliases, uint64_t workerCount);
    // Drops the queued requests, lets running generations finish, joins.
    ~MaterialGenerationQueue();
    MaterialGenerationQueue(const MaterialGenerationQueue&) = delete;
    MaterialGenerationQueue& operator=(const MaterialGenerationQueue&) = delete;

    // Requests are not merged: the same source pushed twice is generated twice.
    void Push(std::shared_ptr<const material::MaterialSource> source);
    // Queued + running + finished-but-not-taken.
    uint64_t PendingCount() const;
    // All finished results, in the order they finished.
    std::vector<MaterialGenerationResult> TakeResults();
    // Blocks until nothing is queued or running; untaken results do not count.
    void WaitIdle();

private:
    void _WorkerLoop();

    const std::shared_ptr<const material::MaterialLibrary> _library;
    const std::map<std::string, int32_t> _aliases;
    mutable std::mutex _mutex;
    std::condition_variable _workAvailable;
    std::condition_variable _idle;
    std::deque<std::shared_ptr<const material::MaterialSource>> _requests;
    std::vector<MaterialGenerationResult> _results;
    uint64_t _running = 0;
    bool _stop = false;
    std::vector<std::thread> _workers;
};

} // namespace vynengine
