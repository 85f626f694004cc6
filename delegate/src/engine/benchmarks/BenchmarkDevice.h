#pragma once
// The Vulkan context and submit function of the engine's benchmark programs:
// the first suitable device (Mesa's software device on the build machines),
// one command buffer, each submission waited for, as the delegate does.

#include "vynengine/Renderer.h"

#include <memory>

namespace vyncore {
class Context;
}

namespace vynengine::benchmarks {

class BenchmarkDevice {
public:
    BenchmarkDevice();
    ~BenchmarkDevice();
    BenchmarkDevice(const BenchmarkDevice&) = delete;
    BenchmarkDevice& operator=(const BenchmarkDevice&) = delete;

    std::shared_ptr<vyncore::Context> Context() const { return _context; }
    SubmitFunction Submit() const;

private:
    struct Queue;
    std::shared_ptr<vyncore::Context> _context;
    std::shared_ptr<Queue> _queue;
};

} // namespace vynengine::benchmarks
