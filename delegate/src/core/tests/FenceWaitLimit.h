#pragma once
// While alive, bounds the fence waits the core makes through a context's
// device table: a fence whose signal was lost would keep its wait, and the
// run, until ctest's timeout, which names nothing under --gtest_brief. A
// wait that outlasts `limit` prints the case's name and ends the process
// with status 1 (the test main names the case and runs the rest). Waits
// asked with a shorter timeout keep theirs. One at a time: the bounded wait
// is one plain function.

#include "DeviceTableOverride.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vyncore::testing {

class FenceWaitLimit {
public:
    FenceWaitLimit(const Context& context, std::chrono::milliseconds limit) : _override(context)
    {
        _wait = _override.original().vkWaitForFences;
        _limit = limit;
        _override.table().vkWaitForFences = _boundedWait;
    }

private:
    static VKAPI_ATTR VkResult VKAPI_CALL _boundedWait(VkDevice device, uint32_t count, const VkFence* fences,
                                                       VkBool32 waitAll, uint64_t timeout)
    {
        const uint64_t limit = static_cast<uint64_t>(std::chrono::nanoseconds(_limit).count());
        const VkResult result = _wait(device, count, fences, waitAll, std::min(timeout, limit));
        if (result != VK_TIMEOUT || timeout <= limit) {
            return result;
        }
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "[  FAILED  ] %s.%s: a fence wait did not return within %lld ms\n",
                     test ? test->test_suite_name() : "?", test ? test->name() : "?",
                     static_cast<long long>(_limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }

    static inline PFN_vkWaitForFences _wait = nullptr;
    static inline std::chrono::milliseconds _limit{0};
    DeviceTableOverride _override;
};

} // namespace vyncore::testing
