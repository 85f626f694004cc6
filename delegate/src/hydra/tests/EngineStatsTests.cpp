// Engine statistics as published: keys, value types, replacement.

#include "EngineStats.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace pxr;

TEST(EngineStats, KeysAndValueTypes)
{
    // Names ending in Ms keep their fraction as a double; the others lose it toward zero, so 2.9
    // gives 2 and -0.5 gives 0.
    std::map<std::string, double> const engine = {
        {"surfaceMeshes", 12.7}, {"materialShaderCompileMs", 3.25}, {"engineAllocationBytes", 2.9},
        {"lightingUploads", -0.5}, {"Ms", 4.9}, {"x", 1.0},
    };
    VtDictionary out;
    out["tavikSurfaceMeshes"] = VtValue(std::string("stale"));
    out["tavikOther"] = VtValue(1);
    HdTavikPublishEngineStats(engine, &out);
    // VtValue compares the held type too, so int and int64_t are told apart: surfaceMeshes is an
    // int, the other counts are int64_t. The stale string is replaced.
    EXPECT_EQ(out["tavikSurfaceMeshes"], VtValue(12));
    EXPECT_EQ(out["tavikMaterialShaderCompileMs"], VtValue(3.25));
    EXPECT_EQ(out["tavikEngineAllocationBytes"], VtValue(int64_t(2)));
    EXPECT_EQ(out["tavikLightingUploads"], VtValue(int64_t(0)));
    EXPECT_EQ(out["tavikMs"], VtValue(4.9)) << "two characters ending in Ms are milliseconds";
    EXPECT_EQ(out["tavikX"], VtValue(int64_t(1)));
    EXPECT_EQ(out["tavikOther"], VtValue(1));
    // Six published keys plus the untouched tavikOther.
    EXPECT_EQ(out.size(), 7u);
    EXPECT_EQ(HdTavikPublishedStatKey("bindingUpdates"), "tavikBindingUpdates");
}
