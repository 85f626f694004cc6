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

// Records `record` into a fresh command buffer of the shared queue manager,
// submits it and waits until the GPU is done.
void runOnce(const std::function<void(VkCommandBuffer)>& record);

} // namespace vyncore::testing
