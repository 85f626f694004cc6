#pragma once
// What every pass gets while Renderer::Record records one frame.
//
// Record builds one FrameContext per frame after the targets and the
// bindless state exist (step order in README.md, "Frame recording") and
// hands it by const reference to each pass's Record call, on the rendering
// thread. Everything it points to lives at least until Record returns; a
// pass that needs an object to outlive the command buffer appends it to
// `keepAlive` (it becomes part of the frame's keep-alive record).

#include <volk.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vyncore {
class Buffer;
class Context;
} // namespace vyncore

namespace vynengine {

struct BindlessDescriptors;
struct FrameRequest;
struct FrameSlot;
struct Group;
struct TargetSet;

struct FrameContext {
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    vyncore::Context* context = nullptr;
    const FrameRequest* request = nullptr;
    FrameSlot* slot = nullptr;
    // The slot's target set of this frame (FrameTargets.h).
    TargetSet* targets = nullptr;
    // The slot's 7,936-byte frame data, already written and flushed.
    vyncore::Buffer* frameUniforms = nullptr;
    // Null when the engine has no surface batch: then nothing draws surfaces.
    BindlessDescriptors* bindless = nullptr;
    // The engine's resident groups, in the order draw sources refer to them.
    const std::vector<std::shared_ptr<Group>>* groups = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    // The effective shadow mode (3 only with a ray-traced shadow pass), the
    // shadow-map layer count and the light record count of this frame.
    int shadowMode = 0;
    uint32_t shadowLayers = 0;
    uint32_t lightCount = 0;
    // Reversed engine depth clear value (1 - host clear when the host gave one).
    float engineDepthClear = 0.0f;
    std::vector<std::shared_ptr<void>>* keepAlive = nullptr;
};

} // namespace vynengine
