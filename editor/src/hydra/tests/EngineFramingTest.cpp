/*
 * Checks how framing, window policy and selection colour are turned into renderer entry calls and
 * when those calls are made. MakeEntryFraming converts a framing or refuses it, while
 * EngineFraming keeps the requested values and compares them with what it last sent. A table of
 * recording functions stands in for the renderer and appends to two globals, which the test clears
 * before it starts.
 */
#include "hydra/EngineFraming.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using tavik::hydra::EngineFraming;
using tavik::hydra::MakeEntryFraming;
using tavik::hydra::TavikHydraFraming;
using tavik::hydra::TavikHydraWindowPolicy;

// The data window is inset by 2 columns and 3 rows on each side, so it can't be mistaken for the
// display window.
TavikHydraFraming Framing(int width, int height)
{
    TavikHydraFraming framing;
    framing.displayWindow = pxr::GfRange2f(pxr::GfVec2f(0.0f), pxr::GfVec2f(float(width), float(height)));
    framing.dataWindow = pxr::GfRect2i(pxr::GfVec2i(2, 3), width - 4, height - 6);
    return framing;
}

TEST(EngineFraming, EntryFramingCarriesTheWindowsInclusively)
{
    const std::optional<pxr::HdTavikFraming> framing = MakeEntryFraming(Framing(64, 32), TavikHydraWindowPolicy::Crop);
    ASSERT_TRUE(framing);
    EXPECT_EQ(framing->displayWindow, pxr::GfRange2f(pxr::GfVec2f(0.0f), pxr::GfVec2f(64.0f, 32.0f)));
    // The last two numbers are the last column and row inside the window, not its size: 2 + 60 - 1
    // = 61 and 3 + 26 - 1 = 28.
    EXPECT_EQ(framing->dataWindow, pxr::GfVec4i(2, 3, 61, 28));
    EXPECT_EQ(framing->windowPolicy, 3);
    EXPECT_EQ(framing->pixelAspectRatio, 1.0f);

    // A default framing has no usable windows and gives no entry framing.
    TavikHydraFraming empty;
    EXPECT_FALSE(MakeEntryFraming(empty, TavikHydraWindowPolicy::Fit));
    TavikHydraFraming negativeAspect = Framing(8, 8);
    negativeAspect.pixelAspectRatio = -1.0f;
    EXPECT_FALSE(MakeEntryFraming(negativeAspect, TavikHydraWindowPolicy::Fit));
}

// What reached a recording table.
std::vector<std::optional<pxr::HdTavikFraming>> g_framings;
std::vector<pxr::GfVec4f> g_colors;

// The entries are plain function pointers, so the lambdas can't capture and have to record into
// globals. Entries not set here stay null; Send may call only these two.
pxr::HdTavikEntryTable FramingRecordingTable()
{
    pxr::HdTavikEntryTable table{};
    table.SetFraming = [](pxr::HdTavikRendererHandle*, const pxr::HdTavikFraming* framing) {
        // The framing is copied because the pointer is only known to be good during the call. A
        // null pointer is kept as nullopt, so "no framing" can be told from a framing.
        g_framings.push_back(framing ? std::optional<pxr::HdTavikFraming>(*framing) : std::nullopt);
        return true;
    };
    table.SetSelectionColor = [](pxr::HdTavikRendererHandle*, const pxr::GfVec4f* color) {
        g_colors.push_back(*color);
        return true;
    };
    return table;
}

TEST(EngineFraming, SentWhenChangedAndAgainToANewRenderer)
{
    g_framings.clear();
    g_colors.clear();
    const pxr::HdTavikEntryTable table = FramingRecordingTable();
    // Only an opaque address: the recording functions ignore it, and it must never be
    // dereferenced.
    auto* const renderer = reinterpret_cast<pxr::HdTavikRendererHandle*>(0x10);
    EngineFraming sender;

    // Nothing framed yet: null framing and the default yellow, once.
    EXPECT_TRUE(sender.Send(table, renderer));
    EXPECT_FALSE(sender.Send(table, renderer));
    ASSERT_EQ(g_framings.size(), 1u);
    EXPECT_FALSE(g_framings[0]);
    ASSERT_EQ(g_colors.size(), 1u);
    EXPECT_EQ(g_colors[0], pxr::GfVec4f(1.0f, 1.0f, 0.0f, 1.0f));

    sender.SetFraming(Framing(64, 32));
    sender.SetWindowPolicy(TavikHydraWindowPolicy::Fit);
    EXPECT_TRUE(sender.Send(table, renderer));
    // Two setters before one Send give one framing call, not two.
    ASSERT_EQ(g_framings.size(), 2u);
    ASSERT_TRUE(g_framings[1]);
    EXPECT_EQ(g_framings[1]->windowPolicy, 2);

    // The override wins while set; clearing it brings the policy back.
    sender.SetOverrideWindowPolicy(TavikHydraWindowPolicy::DontConform);
    EXPECT_TRUE(sender.Send(table, renderer));
    EXPECT_EQ(g_framings.back()->windowPolicy, 4);
    // The override hides this change, so the effective policy is still 4 and nothing is sent. The
    // Crop is kept all the same and shows up as 3 once the override is cleared.
    sender.SetWindowPolicy(TavikHydraWindowPolicy::Crop);
    EXPECT_FALSE(sender.Send(table, renderer));
    sender.SetOverrideWindowPolicy(std::nullopt);
    EXPECT_TRUE(sender.Send(table, renderer));
    EXPECT_EQ(g_framings.back()->windowPolicy, 3);

    sender.SetSelectionColor(pxr::GfVec4f(0.0f, 0.5f, 1.0f, 0.75f));
    EXPECT_TRUE(sender.Send(table, renderer));
    EXPECT_EQ(g_colors.back(), pxr::GfVec4f(0.0f, 0.5f, 1.0f, 0.75f));
    const size_t framingsBefore = g_framings.size();
    const size_t colorsBefore = g_colors.size();
    EXPECT_FALSE(sender.Send(table, renderer));

    // A new renderer gets both again.
    sender.Forget();
    EXPECT_TRUE(sender.Send(table, renderer));
    // Forget drops the record of what was sent but not the requested values, so one call of each
    // kind repeats them.
    EXPECT_EQ(g_framings.size(), framingsBefore + 1);
    EXPECT_EQ(g_colors.size(), colorsBefore + 1);
    EXPECT_EQ(g_colors.back(), pxr::GfVec4f(0.0f, 0.5f, 1.0f, 0.75f));
}

} // namespace
