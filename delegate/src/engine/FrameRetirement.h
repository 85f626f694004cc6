#pragma once
// vynengine::FrameRetirement: which recorded frames may still run on the
// GPU, and the objects dropped by the engine that must outlive them.
//
// Owned by the engine state. Frame recording asks for a token per frame and
// puts it into the frame's keep-alive; the host drops that keep-alive once
// the frame's fence signalled (CommandRing: when the slot comes round, or
// ReleaseFinishedFrames), which marks the frame finished. A frame that
// throws while recording drops its token at once: nothing of it runs.
//
// Sync and recording run on the rendering thread; tokens may be dropped on
// any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace vynengine {

class FrameRetirement final {
public:
    FrameRetirement();
    FrameRetirement(const FrameRetirement&) = delete;
    FrameRetirement& operator=(const FrameRetirement&) = delete;

    // A new frame's token; the frame counts as running until it is dropped.
    std::shared_ptr<const void> BeginFrame();
    // Serial of the last frame handed a token; 0 before the first.
    uint64_t LastFrame() const;
    // Whether every frame up to `serial` has finished.
    bool Finished(uint64_t serial) const;
    // Keeps `object` until every frame begun so far has finished; at once
    // when none runs.
    void Retire(std::shared_ptr<const void> object);
    // Drops the retired objects whose frames finished.
    void Collect();
    size_t RetiredCount() const { return _retired.size(); }

private:
    struct Running {
        std::mutex mutex;
        std::set<uint64_t> serials;
    };
    struct Retired {
        uint64_t serial = 0;
        std::shared_ptr<const void> object;
    };
    std::shared_ptr<Running> _running;
    uint64_t _lastFrame = 0;
    std::vector<Retired> _retired;
};

} // namespace vynengine
