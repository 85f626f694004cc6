/*
 * Checks how render parameters become what the renderer is told: complexity to a refine level, the
 * draw mode and its colours, clip planes and boxes to draw parameters, and the sender that passes
 * levels and colour corrections on. The first two are conversions tested by value. The sender is
 * tested through an entry table whose functions append to two global lists, so no renderer has to
 * be loaded. A test that uses those lists must empty them first, because they outlive it.
 */
#include "hydra/EngineViewParams.h"
#include "hydra/FrameParams.h"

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
    // The expected level is the number of whole tenths above 1.0, held at 8: 1.05 has none and
    // gives 0, 1.45 gives 4, and 7.0 would give 60 but gives 8.
    const std::pair<float, int> cases[] = {{1.0f, 0}, {1.05f, 0}, {1.1f, 1}, {1.2f, 2},
                                           {1.45f, 4}, {1.75f, 7}, {2.0f, 8}, {7.0f, 8}};
    for (const auto& [complexity, level] : cases) {
        pxr::TfErrorMark mark;
        EXPECT_EQ(RefineLevelOf(complexity), level) << complexity;
        EXPECT_TRUE(mark.IsClean()) << complexity;
    }
    // Values below 1 and NaN fall back to level 0 and post an error. NaN needs its own case
    // because each ordered comparison with it is false.
    for (const float bad : {0.5f, -1.0f, std::nanf("")}) {
        pxr::TfErrorMark mark;
        EXPECT_EQ(RefineLevelOf(bad), 0) << bad;
        // Fatal, because the next line reads the first error of the mark.
        ASSERT_FALSE(mark.IsClean()) << bad;
        EXPECT_NE(mark.begin()->GetCommentary().find("Invalid complexity"), std::string::npos);
        // Drops the expected error, which would otherwise be reported once the mark is destroyed.
        mark.Clear();
    }
}

TEST(FrameParams, DrawParamsFollowTheDrawMode)
{
    struct Case {
        int32_t drawMode;
        bool enableLighting;
        int32_t sentMode;
        bool lit;
    };
    // Modes 0 and 5 come out unlit although lighting is asked for. 7 and -1 lie outside 0 to 6, so
    // they are sent as 4 and keep the lighting flag they were given.
    const Case cases[] = {{0, true, 0, false},  {1, true, 1, true},   {2, false, 2, false}, {3, true, 3, true},
                          {4, true, 4, true},   {5, true, 5, false},  {6, true, 6, true},   {7, true, 4, true},
                          {-1, false, 4, false}};
    for (const Case& c : cases) {
        TavikHydraRenderParams params;
        params.drawMode = c.drawMode;
        params.enableLighting = c.enableLighting;
        const pxr::HdTavikDrawParams draw = tavik::hydra::MakeDrawParams(params);
        EXPECT_EQ(draw.drawMode, c.sentMode) << c.drawMode;
        EXPECT_EQ(draw.enableLighting, c.lit) << c.drawMode;
    }
    TavikHydraRenderParams params;
    EXPECT_FLOAT_EQ(tavik::hydra::MakeDrawParams(params).alphaThreshold, 0.1f) << "-1 means 0.1";
    // Zero is a usable threshold and must not be replaced as the default -1 is, hence the exact
    // comparison below.
    params.alphaThreshold = 0.0f;
    params.overrideColor = pxr::GfVec4f(1, 0, 0, 0.5f);
    params.wireframeColor = pxr::GfVec4f(0, 1, 0, 1);
    params.clipPlanes = {pxr::GfVec4d(1, 0, 0, 0)};
    params.bboxes = {pxr::GfBBox3d(pxr::GfRange3d(pxr::GfVec3d(-1), pxr::GfVec3d(1)))};
    params.bboxLineColor = pxr::GfVec4f(0, 0, 1, 1);
    params.bboxLineDashSize = 5.0f;
    const pxr::HdTavikDrawParams draw = tavik::hydra::MakeDrawParams(params);
    EXPECT_EQ(draw.alphaThreshold, 0.0f);
    EXPECT_EQ(draw.overrideColor, params.overrideColor);
    EXPECT_EQ(draw.wireframeColor, params.wireframeColor);
    EXPECT_EQ(draw.clipPlanes, params.clipPlanes);
    ASSERT_EQ(draw.bboxes.size(), 1u);
    EXPECT_EQ(draw.bboxes[0], params.bboxes[0]);
    EXPECT_EQ(draw.bboxLineColor, params.bboxLineColor);
    EXPECT_EQ(draw.bboxLineDashSize, 5.0f);
}

// What reached a recording table.
std::vector<std::pair<pxr::HdTavikRendererHandle*, int>> g_levels;
std::vector<pxr::HdTavikColorCorrection> g_corrections;

pxr::HdTavikEntryTable ViewParamsRecordingTable()
{
    pxr::HdTavikEntryTable table{};
    table.SetRefineLevel = [](pxr::HdTavikRendererHandle* renderer, int32_t level) {
        g_levels.emplace_back(renderer, level);
        return true;
    };
    table.SetColorCorrection = [](pxr::HdTavikRendererHandle*, const pxr::HdTavikColorCorrection* correction) {
        // Stores a copy, since the sender's argument here is a temporary that is gone after the
        // call.
        g_corrections.push_back(*correction);
        return true;
    };
    return table;
}

TEST(EngineViewParams, SentWhenChangedAndAgainToANewRenderer)
{
    g_levels.clear();
    g_corrections.clear();
    const pxr::HdTavikEntryTable table = ViewParamsRecordingTable();
    // Made-up addresses: the handles are only compared and recorded, so they need to differ but
    // not to point at anything.
    auto* const first = reinterpret_cast<pxr::HdTavikRendererHandle*>(0x10);
    auto* const second = reinterpret_cast<pxr::HdTavikRendererHandle*>(0x20);
    EngineViewParams sender;
    TavikHydraRenderParams params;
    params.colorCorrectionMode = pxr::TfToken("openColorIO");
    params.ocioDisplay = pxr::TfToken("sRGB");
    params.ocioView = pxr::TfToken("Film");
    params.ocioColorSpace = pxr::TfToken("acescg");
    params.ocioLook = pxr::TfToken("warm");
    // Captures by reference, so the later change of the view shows up in the next call.
    const auto correction = [&] {
        return tavik::hydra::MakeColorCorrection(params.colorCorrectionMode, params.ocioDisplay, params.ocioView,
                                   params.ocioColorSpace, params.ocioLook);
    };

    for (int frame = 0; frame < 3; ++frame) {
        sender.SendRefineLevel(table, first, params);
        sender.SendColorCorrection(table, first, correction());
    }
    params.complexity = 1.2f;
    sender.SendRefineLevel(table, first, params);
    sender.SendRefineLevel(table, first, params);
    sender.SendRefineLevel(table, second, params);
    params.ocioView = pxr::TfToken("Raw");
    sender.SendColorCorrection(table, first, correction());

    // Three equal frames leave one entry at level 0, complexity 1.2 adds level 2 once despite the
    // repeat, and the second handle gets level 2 although the value did not change.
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
