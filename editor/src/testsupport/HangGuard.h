#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace tavik::testing {

// Bounds the time of a test that exercises a loop: a loop that no longer
// ends would otherwise run into ctest's timeout, and under --gtest_brief no
// line would name the case. Held for the scope of the calls it guards; when
// `limit` passes first, it prints the case's name and ends the process with
// status 1 (the hung call cannot be stopped from another thread).
class HangGuard {
public:
    explicit HangGuard(std::chrono::milliseconds limit, std::string what = "")
        : _what(std::move(what))
        , _watch([this, limit] { _Watch(limit); })
    {
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _done = true;
        }
        _wake.notify_one();
        _watch.join();
    }

private:
    void _Watch(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        if (_wake.wait_for(lock, limit, [this] { return _done; })) {
            return;
        }
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "[  FAILED  ] %s.%s: %s did not return within %lld ms\n",
                     test ? test->test_suite_name() : "?", test ? test->name() : "?",
                     _what.empty() ? "the guarded code" : _what.c_str(), static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }

    std::string _what;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _done = false;
    // Last: started once the members it reads exist.
    std::thread _watch;
};

} // namespace tavik::testing
