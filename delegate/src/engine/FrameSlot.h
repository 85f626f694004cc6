#pragma once
// One frame slot per frame in flight, made by the engine constructor and
// rewritten by frame recording only once the frame that last used it has
// finished. Held by shared pointers (frames in flight may keep a slot).

#include "ShadowRTXPass.h"

#include <volk.h>

#include <cstdint>
#include <memory>

namespace vyncore {
class Buffer;
class Context;
} // namespace vyncore

namespace vynengine {

struct BindlessDescriptors;
struct SkinSet;
struct TargetSet;

// The timestamp queries of one slot: nine GPU timers of two timestamps each.
// Owns its pool; destroying the set destroys the pool.
struct QuerySet {
    static constexpr uint32_t kQueryCount = 18;

    std::shared_ptr<vyncore::Context> context;
    VkQueryPool pool = VK_NULL_HANDLE;
    uint32_t validBits = 0; // of the queue family
    bool used = false;      // reset and written by an earlier frame of the slot

    QuerySet() = default;
    QuerySet(const QuerySet&) = delete;
    QuerySet& operator=(const QuerySet&) = delete;
    ~QuerySet();
};

struct FrameSlot {
    static constexpr uint64_t kFrameUniformBytes = 7936;

    // Null when the device cannot time the queue or the pool could not be
    // made: such a slot records no GPU timers.
    std::shared_ptr<QuerySet> queries;
    std::shared_ptr<vyncore::Buffer> frameUniforms; // "engine frame", host visible
    // The "skinning pose" buffer with its set (RecordSkinning, grows only).
    std::shared_ptr<SkinSet> skinningPose;
    // Top level of this slot's ray-traced frames (RecordRayTracingStructures).
    ShadowRTXPass::TopLevelResources rayTracing;
    std::shared_ptr<vyncore::Buffer> selectedIds;
    // Made by frame recording; kept until a frame needs different ones.
    std::shared_ptr<TargetSet> targets;
    std::shared_ptr<BindlessDescriptors> bindless;
};

} // namespace vynengine
