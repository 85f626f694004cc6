#include "FrameRetirement.h"

#include <algorithm>
#include <utility>

namespace vynengine {

FrameRetirement::FrameRetirement() : _running(std::make_shared<Running>()) {}

std::shared_ptr<const void> FrameRetirement::BeginFrame()
{
    const uint64_t serial = ++_lastFrame;
    {
        std::lock_guard lock(_running->mutex);
        _running->serials.insert(serial);
    }
    // The token shares the set, so dropping it after the engine is gone is harmless.
    std::shared_ptr<Running> running = _running;
    return std::shared_ptr<const void>(nullptr, [running, serial](const void*) {
        std::lock_guard lock(running->mutex);
        running->serials.erase(serial);
    });
}

uint64_t FrameRetirement::LastFrame() const
{
    return _lastFrame;
}

bool FrameRetirement::Finished(uint64_t serial) const
{
    std::lock_guard lock(_running->mutex);
    return _running->serials.empty() || *_running->serials.begin() > serial;
}

void FrameRetirement::Retire(std::shared_ptr<const void> object)
{
    if (!object)
        return;
    if (Finished(_lastFrame))
        return; // nothing runs: the caller's reference was the last use
    _retired.push_back({_lastFrame, std::move(object)});
}

void FrameRetirement::Collect()
{
    // Released outside the erase: destructors may retire more.
    std::vector<Retired> released;
    auto finished = std::stable_partition(_retired.begin(), _retired.end(),
                                          [this](const Retired& entry) { return !Finished(entry.serial); });
    std::move(finished, _retired.end(), std::back_inserter(released));
    _retired.erase(finished, _retired.end());
}

} // namespace vynengine
