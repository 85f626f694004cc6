/*
 * Exercises the log panel against the real, process-wide logger: which rows it shows, how it trims
 * them, how search follows new lines and what the installed template draws. Messages from other
 * tests stay in that logger, so the tests find their own rows by counting from the end, from a row
 * count taken beforehand or from a sequence number. After construction a panel sees new messages
 * through Draw, which is why the tests log first, then draw, then look.
 */
#include "logging/Logger.h"
#include "services/FileLocations.h"
#include "ui/components/TreeView.h"
#include "ui/log/LogPanel.h"
#include "ui/schema/Tokens.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace tavik::ui {
namespace {

using logging::LogLevel;
using logging::Logger;

// Asks for entries from the highest possible sequence number on, so no stored entry is wanted and
// just the return value matters: the number the next logged message will get.
std::uint64_t NextSequence()
{
    std::vector<logging::LogEntry> ignored;
    return Logger::CopyEntriesSince(std::numeric_limits<std::uint64_t>::max(), ignored);
}

std::string Text(LogPanel const& panel, std::size_t row)
{
    // Checks the held type first, so a wrong or empty value shows up as a readable mismatch in the
    // test output.
    pxr::VtValue const value = panel.Data(row, LogPanelTokens()->text);
    return value.IsHolding<std::string>() ? value.UncheckedGet<std::string>() : "<not a string>";
}

pxr::TfToken Level(LogPanel const& panel, std::size_t row)
{
    pxr::VtValue const value = panel.Data(row, LogPanelTokens()->level);
    return value.IsHolding<pxr::TfToken>() ? value.UncheckedGet<pxr::TfToken>() : pxr::TfToken("<not a token>");
}

// The installed LogPanel template, built into the panel as the layout store does.
void BuildFromInstalledTemplate(LogPanel& panel)
{
    usd::Stage templates = usd::Stage::Open(app::PanelTemplatesFile().string());
    // The fixed height matters to the scrolling test, which needs more lines than fit into the
    // panel.
    panel.SetBounds(0, 0, 640, 220);
    panel.BuildComponents(templates.GetPrimAtPath(pxr::SdfPath("/Templates/LogPanel")),
                          {{schema::Tokens()->LogPanel, "Log", 0}});
    // A fatal assertion in a helper ends the helper alone; the calling test goes on, so it checks
    // pointers again where it uses them.
    ASSERT_NE(panel.GetComponents().Find("Root/Lines"), nullptr);
}

TEST(LogPanel, ANewPanelShowsWhatWasLoggedBeforeIt)
{
    // Read before anything is logged, so it is the id of the first of the 12 lines below.
    std::uint64_t const first = NextSequence();
    for (int i = 0; i < 12; ++i)
        Logger::Log("before the panel " + std::to_string(i), LogLevel::Info);
    LogPanel panel;
    ASSERT_GE(panel.RowCount(), 12u);
    // The panel may also hold lines logged earlier, so the 12 rows are found from the end: with 20
    // rows they start at row 8.
    std::size_t const start = panel.RowCount() - 12;
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(panel.RowId(start + i), std::to_string(first + i));
        EXPECT_EQ(Text(panel, start + i), "before the panel " + std::to_string(i));
        EXPECT_EQ(panel.Depth(start + i), 0);
    }
}

TEST(LogPanel, RowsCarryTheTextAsLoggedAndTheLevel)
{
    LogPanel panel;
    std::size_t const start = panel.RowCount();
    Logger::Log("Stage: nothing to open", LogLevel::Warning);
    Logger::Log("Render: device lost", LogLevel::Error);
    Logger::Log("Opened /tmp/a.usda", LogLevel::Info);
    // 7 is no named level; the panel's switch sends it to its default branch, so the row reads as
    // info.
    Logger::Log("odd level", static_cast<LogLevel>(7));
    EXPECT_EQ(panel.RowCount(), start); // nothing until the next frame
    panel.Draw();
    ASSERT_EQ(panel.RowCount(), start + 4);

    auto const* t = LogPanelTokens();
    struct Row {
        std::string text;
        pxr::TfToken level;
    };
    Row const expected[] = {{"Stage: nothing to open", t->warning},
                            {"Render: device lost", t->error},
                            {"Opened /tmp/a.usda", t->info},
                            {"odd level", t->info}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(Text(panel, start + i), expected[i].text); // no "[warning] " prefix
        EXPECT_EQ(Level(panel, start + i), expected[i].level);
    }
    // Roles the panel does not have, and rows past the end, are empty.
    EXPECT_TRUE(panel.Data(start, schema::Tokens()->selected).IsEmpty());
    EXPECT_TRUE(panel.Data(start, pxr::TfToken("message")).IsEmpty());
    // The row count itself is the first index past the end.
    EXPECT_TRUE(panel.Data(panel.RowCount(), t->text).IsEmpty());
    EXPECT_EQ(panel.RowId(panel.RowCount()), "");
    // The role exists even with no search open, so it holds false and is not empty like the
    // unknown roles above.
    EXPECT_FALSE(panel.Data(start, schema::Tokens()->searchMatch).Get<bool>());

    EXPECT_EQ(panel.GetModel(t->Lines), &panel);
    EXPECT_EQ(panel.GetModel(pxr::TfToken("Output")), nullptr);
    EXPECT_EQ(panel.GetPanelType(), schema::Tokens()->LogPanel);
}

TEST(LogPanel, KeepsTheLastFiveThousandLines)
{
    LogPanel panel;
    for (int i = 0; i < 6000; ++i)
        Logger::Log("flood " + std::to_string(i), LogLevel::Info);
    // Read before Draw, and nothing is logged in between, so this is one past the id of the last
    // flood line.
    std::uint64_t const next = NextSequence();
    panel.Draw();
    ASSERT_EQ(panel.RowCount(), LogPanel::kMaxLines);
    // 6000 messages with room for 5000 lose the first 1000. If the flood began at sequence 0, next
    // is 6000 and the first row has id "1000", which is "flood 1000".
    EXPECT_EQ(panel.RowId(0), std::to_string(next - 5000));
    EXPECT_EQ(Text(panel, 0), "flood 1000");
    EXPECT_EQ(Text(panel, 4999), "flood 5999");
    panel.Draw(); // nothing new: nothing dropped
    EXPECT_EQ(Text(panel, 0), "flood 1000");
}

TEST(LogPanel, AnOpenSearchSeesNewLinesOnTheNextFrame)
{
    LogPanel panel;
    BuildFromInstalledTemplate(panel);
    Logger::Log("first needle", LogLevel::Info);
    panel.Draw();
    // RowId returns a view into the panel's line, so the id is copied to outlive later polls.
    std::string const firstId(panel.RowId(panel.RowCount() - 1));

    panel.OpenSearch();
    // The query is typed one character at a time, through the same entry point as keyboard input.
    for (char c : std::string("needle"))
        panel.DispatchChar(static_cast<unsigned>(c));
    EXPECT_TRUE(panel.IsSearchMatch(firstId));
    EXPECT_TRUE(panel.Data(panel.RowCount() - 1, schema::Tokens()->activeSearchMatch).Get<bool>());

    Logger::Log("second needle", LogLevel::Warning);
    // Draw polls the logger and, as the search is open, reports changed contents, which lets the
    // new line join the matches.
    panel.Draw();
    std::string const secondId(panel.RowId(panel.RowCount() - 1));
    EXPECT_TRUE(panel.IsSearchMatch(secondId));
    // Both needle lines count; no other test logs that word.
    EXPECT_EQ(panel.GetSearch().MatchCount(), 2u);
    EXPECT_TRUE(panel.Data(panel.RowCount() - 1, schema::Tokens()->searchMatch).Get<bool>());

    // Closed, the search keeps no results and new lines do not bring any.
    panel.CloseSearch();
    Logger::Log("third needle", LogLevel::Info);
    panel.Draw();
    EXPECT_FALSE(panel.IsSearchMatch(std::string(panel.RowId(panel.RowCount() - 1))));
    EXPECT_FALSE(panel.GetSearch().NeedsRefresh());
}

TEST(LogPanel, CandidatesAreTheLinesOldestFirst)
{
    LogPanel panel;
    Logger::Log("candidate a", LogLevel::Info);
    Logger::Log("candidate b", LogLevel::Error);
    panel.Draw();
    // The entry already in the list must survive, since the panel appends to what it is given.
    std::vector<functions::SearchCandidate> candidates{{"kept", "kept"}};
    panel.CollectSearchCandidates(candidates);
    ASSERT_EQ(candidates.size(), panel.RowCount() + 1);
    EXPECT_EQ(candidates.front().id, "kept");
    EXPECT_EQ(candidates.back().text, "candidate b");
    EXPECT_EQ(candidates.back().id, std::string(panel.RowId(panel.RowCount() - 1)));
    // The last two candidates appear in the order they were logged, which shows that the newest
    // line comes last.
    EXPECT_EQ(candidates[candidates.size() - 2].text, "candidate a");
}

// The installed template lays the lines out in a tree view that follows the
// tail and colours the level label by level.
TEST(LogPanel, InstalledTemplateFollowsTheTailAndColoursLevels)
{
    LogPanel panel;
    BuildFromInstalledTemplate(panel);
    for (int i = 0; i < 40; ++i)
        Logger::Log("filler " + std::to_string(i), LogLevel::Info);
    Logger::Log("tail warning", LogLevel::Warning);
    Logger::Log("tail error", LogLevel::Error);
    // Drops commands recorded so far, so the colours and texts looked up below come from the one
    // Draw that follows.
    panel.ResetCommands();
    panel.Draw();

    ComponentNode* lines = panel.GetComponents().Find("Root/Lines");
    ASSERT_NE(lines, nullptr);
    ASSERT_NE(lines->treeView, nullptr);
    TreeView const& view = *lines->treeView;
    EXPECT_GT(view.MaxScroll(&panel), 0.0f);
    // Sitting at the largest offset means the view is at the tail, although nothing has scrolled
    // it explicitly.
    EXPECT_EQ(view.GetScrollOffset(), view.MaxScroll(&panel));

    // Returns the colour of the first drawn text that equals the argument. No result means that
    // text was not drawn, so the lambda also serves as a visibility check.
    auto colourOf = [&](std::string const& text) -> std::optional<render::Color> {
        for (render::TextCommand const& command : panel.GetTextCommands())
            if (command.text == text)
                return command.color;
        return std::nullopt;
    };
    ASSERT_TRUE(colourOf("tail warning"));
    ASSERT_TRUE(colourOf("tail error"));
    // These three are the level labels, drawn as texts of their own beside the message.
    auto const warning = colourOf("warning");
    auto const error = colourOf("error");
    auto const info = colourOf("info");
    ASSERT_TRUE(warning && error && info);
    EXPECT_GT(warning->r, warning->b + 0.3f); // amber
    EXPECT_GT(error->r, error->g + 0.3f);     // red
    EXPECT_LT(std::abs(info->r - info->b), 0.2f); // grey

    // A line logged later is in view on the next frame.
    Logger::Log("newest line", LogLevel::Info);
    panel.ResetCommands();
    panel.Draw();
    EXPECT_TRUE(colourOf("newest line"));
    // The oldest filler is too far up to be drawn while the view follows the tail.
    EXPECT_FALSE(colourOf("filler 0"));

    // Revealing an old line scrolls it into view; the tail is left.
    panel.RevealSearchMatch(std::string(panel.RowId(panel.RowCount() - 43)));
    // The row revealed is "filler 0": 40 fillers, two tail lines and the newest line make 43 rows,
    // so it lies 43 before the end.
    panel.ResetCommands();
    panel.Draw();
    EXPECT_TRUE(colourOf("filler 0"));
    EXPECT_LT(view.GetScrollOffset(), view.MaxScroll(&panel));
}

} // namespace
} // namespace tavik::ui
