#include "hydra/EngineViewParams.h"

#include <pxr/tf/errorMark.h>

#include <gtest/gtest.h>

#include <cmath>

#include <vector>

namespace {

using tavik::hydra::EngineViewParams;
using tavik::hydra::RefineLevelOf;
using tavik::hydra::TavikHydraRenderParams;

TEST(EngineViewParams, RefineLevelFromComplexity)
{
    const std::pair<float, int> cases[] = {{1.0f, 0}, {1.05f, 0}, {1.1f, 1}, {1.2f, 2},
                                           {1.45f, 4}, {1.75f, 7}, {2.0f, 8}, {7.0f, 8}};
    for (const auto& [complexity, level] : cases) {
        pxr::TfErrorMark mark;
        EXPECT_EQ(RefineLevelOf(complexity), level) << complexity;
        EXPECT_TRUE(mark.IsClean()) << complexity;
    }
    for (const float bad : {0.5f, -1.0f, std::nanf("")}) {
        pxr::TfErrorMark mark;
        EXPECT_EQ(RefineLevelOf(bad), 0) << bad;
        ASSERT_FALSE(mark.IsClean()) << bad;
        EXPECT_NE(mark.begin()->GetCommentary().find("Invalid complexity"), std::string::npos);
        mark.Clear();
    }
}

// What reached a recording table.
std::vector<std::pair<pxr::HdTavikRendererHandle*, int>> g_levels;
std::vector<pxr::HdTavikColorCorrection> g_corrections;

pxr::HdTavikEntryTable RecordingTable()
{
    pxr::HdTavikEntryTable table{};
    table.SetRefineLevel = [](pxr::HdTavikRendererHandle* renderer, int32_t level) {
        g_levels.emplace_back(renderer, level);
        return true;
    };
    table.SetColorCorrection = [](pxr::HdTavikRendererHandle*, const pxr::HdTavikColorCorrection* correction) {
        g_corrections.push_back(*correction);
        return true;
    };
    return table;
}

TEST(EngineViewParams, SentWhenChangedAndAgainToANewRenderer)
{
    g_levels.clear();
    g_corrections.clear();
    const pxr::HdTavikEntryTable table = RecordingTable();
    auto* const first = reinterpret_cast<pxr::HdTavikRendererHandle*>(0x10);
    auto* const second = reinterpret_cast<pxr::HdTavikRendererHandle*>(0x20);
    EngineViewParams sender;
    TavikHydraRenderParams params;
    params.colorCorrectionMode = pxr::TfToken("openColorIO");
    params.ocioDisplay = pxr::TfToken("sRGB");
    params.ocioView = pxr::TfToken("Film");
    params.ocioColorSpace = pxr::TfToken("acescg");
    params.ocioLook = pxr::TfToken("warm");

    for (int frame = 0; frame < 3; ++frame) {
        sender.SendRefineLevel(table, first, params);
        sender.SendColorCorrection(table, first, params);
    }
    params.complexity = 1.2f;
    sender.SendRefineLevel(table, first, params);
    sender.SendRefineLevel(table, first, params);
    sender.SendRefineLevel(table, second, params);
    params.ocioView = pxr::TfToken("Raw");
    sender.SendColorCorrection(table, first, params);

    const std::vector<std::pair<pxr::HdTavikRendererHandle*, int>> levels{{first, 0}, {first, 2}, {second, 2}};
    EXPECT_EQ(g_levels, levels);
    ASSERT_EQ(g_corrections.size(), 2u);
    EXPECT_EQ(g_corrections[0].mode, pxr::TfToken("openColorIO"));
    EXPECT_EQ(g_corrections[0].display, "sRGB");
    EXPECT_EQ(g_corrections[0].view, "Film");
    EXPECT_EQ(g_corrections[0].colorSpace, "acescg");
    EXPECT_EQ(g_corrections[0].looks, "warm");
    EXPECT_EQ(g_corrections[1].view, "Raw");
}

} // namespace
