#pragma once
// The one Context of the vyncore Vulkan test binary, made on the software
// device with ray tracing requested (a gtest Environment builds it before the
// first test and releases it after the last), plus a helper that records and
// runs one command buffer and waits for it.

#include "CommandQueueManager.h"
#include "Context.h"

#include <functional>
#include <memory>

namespace vyncore::testing {

// The shared context; valid from the first test to the last.
Context& context();

// While alive, lets a test replace entries of the shared context's device
// table (to make the driver fail, or enforce a limit the software device does
// not); the original table is restored on destruction. The context is the
// one object of the test binary, so only one test uses this at a time.
class DeviceTableOverride {
public:
    DeviceTableOverride();
    DeviceTableOverride(const DeviceTableOverride&) = delete;
    DeviceTableOverride& operator=(const DeviceTableOverride&) = delete;
    ~DeviceTableOverride();

    VolkDeviceTable& table() { return _table; }
    // The entries as they were before the override.
    const VolkDeviceTable& original() const { return _saved; }

private:
    VolkDeviceTable& _table;
    VolkDeviceTable _saved;
};

// Records `record` into a fresh command buffer of the shared queue manager,
// submits it and waits until the GPU is done.
void runOnce(const std::function<void(VkCommandBuffer)>& record);

} // namespace vyncore::testing
