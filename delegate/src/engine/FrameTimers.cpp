/*
 * Brackets stretches of GPU work with timestamp pairs and turns the pairs from the query set's
 * previous use into millisecond statistics. ReadBackAndReset must be recorded before the frame's
 * first StartTimer, because it fetches the old values and then clears the queries that StartTimer
 * and EndTimer write. The QuerySet carries the state between frames: its pool, its valid bit count
 * and whether it has been used.
 */
#include "FrameTimers.h"

#include "FrameSlot.h"

#include "Context.h"
#include "PhysicalDevice.h"

#include <array>

namespace vynengine {

const char* FrameTimerStatistic(FrameTimer timer)
{
    // Indexed by enum value, so the order must follow FrameTimer; at() throws for a value outside
    // the table.
    static constexpr std::array<const char*, kFrameTimerCount> names = {
        "cullingGpuMs",  "shadowGpuMs",  "geometryGpuMs",       "ssaoGpuMs", "lightingGpuMs",
        "curvesGpuMs",   "directLightingGpuMs", "displayGpuMs", "taaGpuMs",
    };
    return names.at(static_cast<uint32_t>(timer));
}

double TimestampSpanMs(uint64_t start, uint64_t end, uint32_t validBits, double periodNs)
{
    // Unsigned subtraction wraps, and the mask drops the invalid high bits: with 8 valid bits,
    // start 250 and end 4 give 10 ticks. Shifting by 64 would be undefined, hence the test.
    uint64_t delta = end - start;
    if (validBits < 64) {
        delta &= (uint64_t{1} << validBits) - 1;
    }
    return static_cast<double>(delta) * periodNs / 1'000'000.0;
}

void ReadBackAndReset(vyncore::Context& context, VkCommandBuffer commandBuffer, QuerySet* queries,
                      std::map<std::string, double>& stats)
{
    if (queries == nullptr) {
        return;
    }
    if (queries->used) {
        std::array<uint64_t, QuerySet::kQueryCount> values{};
        // No wait flag is passed, so one unavailable query yields VK_NOT_READY and no timer is
        // published.
        const VkResult result = context.vk().vkGetQueryPoolResults(
            context.device(), queries->pool, 0, QuerySet::kQueryCount, sizeof(values), values.data(),
            sizeof(uint64_t), VK_QUERY_RESULT_64_BIT);
        if (result == VK_SUCCESS) {
            const double period = context.physicalDevice().properties().properties.limits.timestampPeriod;
            for (uint32_t i = 0; i < kFrameTimerCount; ++i) {
                stats[FrameTimerStatistic(static_cast<FrameTimer>(i))] =
                    TimestampSpanMs(values[2 * i], values[2 * i + 1], queries->validBits, period);
            }
        }
    }
    // Recorded after the host has read the values, since queries must be reset before they are
    // written again.
    context.vk().vkCmdResetQueryPool(commandBuffer, queries->pool, 0, QuerySet::kQueryCount);
    queries->used = true;
}

void StartTimer(vyncore::Context& context, VkCommandBuffer commandBuffer, QuerySet* queries, FrameTimer timer)
{
    if (queries != nullptr) {
        context.vk().vkCmdWriteTimestamp(commandBuffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, queries->pool,
                                         2 * static_cast<uint32_t>(timer));
    }
}

void EndTimer(vyncore::Context& context, VkCommandBuffer commandBuffer, QuerySet* queries, FrameTimer timer)
{
    if (queries != nullptr) {
        context.vk().vkCmdWriteTimestamp(commandBuffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, queries->pool,
                                         2 * static_cast<uint32_t>(timer) + 1);
    }
}

} // namespace vynengine
