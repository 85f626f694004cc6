/*
 * Checks InitialWindowSize against a table of monitor modes. Each row pairs an optional mode with
 * the expected size, and EXPECT_EQ lets the loop go on after a mismatch, so one run reports each
 * bad row with its mode and result.
 */
#include "app/WindowSize.h"

#include <gtest/gtest.h>

using tavik::app::InitialWindowSize;
using tavik::app::MonitorMode;
using tavik::app::WindowSize;

TEST(WindowSize, FollowsTheMonitorShape)
{
    struct Case {
        std::optional<MonitorMode> monitor;
        WindowSize expected;
    };
    // Ordinary shapes get three quarters of each side: 1366x768 gives 1024.5 by 576, cut to
    // 1024x576.
    const Case cases[] = {
        {MonitorMode{1920, 1080}, {1440, 810}},
        {MonitorMode{2560, 1440}, {1920, 1080}},
        {MonitorMode{3440, 1440}, {1440, 1080}}, // twice as wide as tall: 4:3
        {MonitorMode{2880, 1440}, {1440, 1080}}, // exactly twice
        {MonitorMode{1080, 1920}, {810, 1440}},  // portrait
        {std::nullopt, {1200, 675}},
        {MonitorMode{1920, 0}, {1200, 675}}, // a mode of height 0 is no monitor
        {MonitorMode{0, 1080}, {1200, 675}},
        {MonitorMode{-5, -5}, {1200, 675}},
        {MonitorMode{1366, 768}, {1024, 576}}, // truncated toward zero
    };
    for (const Case& c : cases) {
        const WindowSize size = InitialWindowSize(c.monitor);
        EXPECT_EQ(size, c.expected) << (c.monitor ? std::to_string(c.monitor->width) + "x" + std::to_string(c.monitor->height)
                                                  : std::string("no monitor"))
                                    << " gave " << size.width << "x" << size.height;
    }
}
