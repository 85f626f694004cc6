// The engine's construction parameters read from the environment.

#include "EngineAdapter.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace pxr;

using vyncore::test::ScopedEnvironment;

TEST(EngineSettings, GeometryWorkersAndShaderWatching)
{
    struct Workers {
        char const* value;
        unsigned concurrency;
        uint64_t expected;
    };
    // Unset, zero and negative values give the default, 8 on 16 threads and 4 on 4. A positive
    // value is limited by the concurrency, so 64 on 8 gives 8, and a concurrency of 0 counts as 1.
    for (Workers const& c : {Workers{nullptr, 16, 8}, Workers{"0", 16, 8}, Workers{"-2", 4, 4}, Workers{"3", 16, 3},
                             Workers{"64", 8, 8}, Workers{"5", 0, 1}}) {
        ScopedEnvironment const env("HD_TAVIK_GEOMETRY_WORKERS", c.value);
        HdTavikEngineSettings const settings = HdTavikReadEngineSettings(c.concurrency);
        EXPECT_EQ(settings.geometryWorkers, c.expected) << (c.value ? c.value : "unset") << " on " << c.concurrency;
        // Material workers ignore the variable and follow the concurrency alone, kept within 1 to
        // 4.
        EXPECT_EQ(settings.materialWorkers, std::min<uint64_t>(std::max(1u, c.concurrency), 4));
    }
    struct Watch {
        char const* value;
        bool on;
    };
    // "01" is off like "0", while "yes" turns watching on.
    for (Watch const& c : {Watch{nullptr, false}, Watch{"", false}, Watch{"0", false}, Watch{"01", false},
                           Watch{"1", true}, Watch{"yes", true}}) {
        ScopedEnvironment const env("HD_TAVIK_WATCH_SHADERS", c.value);
        EXPECT_EQ(HdTavikReadEngineSettings(8).watchShaders, c.on) << (c.value ? c.value : "unset");
    }
    {
        ScopedEnvironment const env("HD_TAVIK_DUMP_SHADERS", "");
        EXPECT_TRUE(HdTavikReadEngineSettings(8).dumpShaders) << "set, even empty";
    }
    // The scope above has restored the variable, so this expects it to be unset outside the test.
    EXPECT_FALSE(HdTavikReadEngineSettings(8).dumpShaders);
}
