#pragma once
// The nine GPU timers of a frame: timestamp pairs in the slot's query set,
// read back without waiting when the same slot records its next frame, so
// the published milliseconds describe an earlier frame and never stall.
//
// Frame recording calls ReadBackAndReset once per frame after the bindless
// update, then StartTimer / EndTimer around each timed stretch. A slot
// without a query set (null) records nothing and publishes nothing.
// Rendering thread only.

#include <volk.h>

#include <cstdint>
#include <map>
#include <string>

namespace vyncore {
class Context;
} // namespace vyncore

namespace vynengine {

struct QuerySet;

// Timer i owns queries 2i (start) and 2i + 1 (end).
enum class FrameTimer : uint32_t {
    Culling = 0,
    Shadow,
    Geometry,
    Ssao,
    Lighting,
    Curves,
    DirectLighting,
    Display,
    Taa,
};
inline constexpr uint32_t kFrameTimerCount = 9;

// The statistic a timer publishes ("cullingGpuMs" ...).
const char* FrameTimerStatistic(FrameTimer timer);

// Milliseconds between two raw timestamps of a counter with `validBits`
// valid bits (a wrap between them still gives the short positive span) and
// `periodNs` nanoseconds per tick.
double TimestampSpanMs(uint64_t start, uint64_t end, uint32_t validBits, double periodNs);

// Publishes the previous use's timers when the GPU has them (otherwise the
// statistics keep their values), then records the pool reset.
void ReadBackAndReset(vyncore::Context& context, VkCommandBuffer commandBuffer, QuerySet* queries,
                      std::map<std::string, double>& stats);

void StartTimer(vyncore::Context& context, VkCommandBuffer commandBuffer, QuerySet* queries, FrameTimer timer);
void EndTimer(vyncore::Context& context, VkCommandBuffer commandBuffer, QuerySet* queries, FrameTimer timer);

} // namespace vynengine
