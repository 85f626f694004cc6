/*
 * Covers the search of a panel from text matching to the drawn row. PanelSearch holds the query,
 * the ordered matches and the active one; keys and characters change the query or step through the
 * matches, and the caller supplies new matches through SetMatches. SearchBar keeps just geometry
 * and hover state and reads the search when it draws, so Layout comes before hit tests and
 * drawing. Drawing is checked through the commands queued on a plain Panel, without a renderer.
 */
#include "ui/panels/Panel.h"
#include "ui/search/PanelSearch.h"
#include "ui/search/SearchBar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik::ui::functions {
namespace {

// The values equal GLFW's action, modifier and key codes, so HandleKey can be driven without
// including its header.
constexpr int kRelease = 0, kPress = 1, kRepeat = 2, kShift = 1;
constexpr int kEscape = 256, kEnter = 257, kBackspace = 259, kDown = 264, kUp = 265, kKeypadEnter = 335;
constexpr int kTab = 258, kLeft = 263, kA = 65;

TEST(MatchesQuery, FoldsOnlyAsciiLetters)
{
    // Matching is by substring, and an empty query matches nothing. A hex escape in a C++ literal
    // takes in every hex digit that follows, so text placed right after one must not begin with a
    // digit or a letter from a to f.
    struct Case {
        char const* text;
        char const* query;
        bool match;
    } const cases[] = {
        {"Sphere_01", "SPHERE", true},
        {"Sphere_01", "e_0", true},
        {"anything", "", false},
        {"ab", "abc", false},
        {"ab", "ab", true},
        {"\xC3\x84pfel", "\xC3\xA4pfel", false}, // A-umlaut vs a-umlaut: bytes differ
        {"\xC3\x84pfel", "\xC3\x84PFEL", true},
        {"x[1]", "[1]", true},
        {"mesh", "mesj", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(MatchesQuery(c.text, c.query), c.match) << c.text << " / " << c.query;
}

TEST(PanelSearch, QueryTakesOnlyPrintableAscii)
{
    PanelSearch search;
    EXPECT_FALSE(search.AppendCodepoint('a')); // closed
    search.Open();
    for (unsigned cp : {0x20u, 0x7Eu, unsigned('a')})
        EXPECT_TRUE(search.AppendCodepoint(cp)) << cp;
    // 0x7F and 0x1F lie just outside the accepted range 0x20 to 0x7E. A refused codepoint leaves
    // the query as it was, which the comparison below confirms.
    for (unsigned cp : {0x7Fu, 0x1Fu, 0xE9u, 0x263Au})
        EXPECT_FALSE(search.AppendCodepoint(cp)) << cp;
    EXPECT_EQ(search.Query(), " ~a");
    EXPECT_TRUE(search.Backspace());
    EXPECT_EQ(search.Query(), " ~");
}

TEST(PanelSearch, KeysOnAnOpenSearch)
{
    PanelSearch search;
    EXPECT_EQ(search.HandleKey(kDown, kPress, 0), SearchKeyResult::Ignored);
    search.Open();
    search.SetMatches({"a", "b", "c"});
    ASSERT_EQ(search.ActiveIndex(), 0);

    // The steps share one search, so each starts from the match the previous one left active;
    // inserting or reordering steps changes the expected ids after it.
    struct Step {
        int key, action, mods;
        SearchKeyResult result;
        char const* active;
    } const steps[] = {
        {kUp, kPress, 0, SearchKeyResult::ActiveChanged, "c"}, // wraps backwards
        {kDown, kPress, 0, SearchKeyResult::ActiveChanged, "a"}, // wraps forwards
        {kEnter, kPress, 0, SearchKeyResult::ActiveChanged, "b"},
        {kEnter, kPress, kShift, SearchKeyResult::ActiveChanged, "a"}, // Shift+Enter is Up
        {kKeypadEnter, kRepeat, 0, SearchKeyResult::ActiveChanged, "b"},
        {kDown, kRelease, 0, SearchKeyResult::Handled, "b"}, // releases change nothing
        {kTab, kPress, 0, SearchKeyResult::Handled, "b"},
        {kLeft, kPress, 0, SearchKeyResult::Handled, "b"},
        {kA, kPress, 0, SearchKeyResult::Handled, "b"}, // characters come through DispatchChar
        {kEscape, kRepeat, 0, SearchKeyResult::Handled, "b"}, // only a press closes
    };
    for (Step const& s : steps) {
        EXPECT_EQ(search.HandleKey(s.key, s.action, s.mods), s.result) << s.key;
        // Stops the test before the dereference below if no match is active.
        ASSERT_NE(search.ActiveId(), nullptr);
        EXPECT_EQ(*search.ActiveId(), s.active) << s.key;
    }
    // Closing also drops the matches, so no stale highlights can be read from a closed search.
    EXPECT_EQ(search.HandleKey(kEscape, kPress, 0), SearchKeyResult::Closed);
    EXPECT_FALSE(search.IsOpen());
    EXPECT_EQ(search.MatchCount(), 0u);
}

TEST(PanelSearch, BackspaceAndSteppingWithoutMatches)
{
    PanelSearch search;
    search.Open();
    // With nothing to delete the key is still consumed, but QueryChanged is not reported, so the
    // caller has no reason to search again.
    EXPECT_EQ(search.HandleKey(kBackspace, kPress, 0), SearchKeyResult::Handled); // empty query
    search.AppendCodepoint('x');
    search.AppendCodepoint('y');
    EXPECT_EQ(search.HandleKey(kBackspace, kPress, 0), SearchKeyResult::QueryChanged);
    EXPECT_EQ(search.HandleKey(kBackspace, kRepeat, 0), SearchKeyResult::QueryChanged); // held down
    EXPECT_EQ(search.Query(), "");
    // The stepping keys are consumed even with no matches, and the active index stays at -1
    // instead of wrapping into an empty list.
    for (int key : {kDown, kUp, kEnter})
        EXPECT_EQ(search.HandleKey(key, kPress, 0), SearchKeyResult::Handled);
    EXPECT_EQ(search.ActiveIndex(), -1);
}

TEST(PanelSearch, ActiveMatchSurvivesARefresh)
{
    PanelSearch search;
    search.Open();
    // SetMatches returns whether the active id changed, not whether the list did: none to none is
    // false, and none to "a" on the next line is true.
    EXPECT_FALSE(search.SetMatches({})); // nothing was active
    EXPECT_TRUE(search.SetMatches({"a", "b"}));
    search.Next();
    EXPECT_FALSE(search.SetMatches({"x", "b"})); // b stays active at its new place
    EXPECT_EQ(search.ActiveIndex(), 1);
    EXPECT_TRUE(search.IsActive("b"));
    EXPECT_TRUE(search.IsMatch("x"));
    EXPECT_FALSE(search.IsMatch("a"));
    EXPECT_TRUE(search.SetMatches({"x", "y"})); // b is gone: the first becomes active
    EXPECT_EQ(*search.ActiveId(), "x");
    // Going from "x" to no active match counts as a change too.
    EXPECT_TRUE(search.SetMatches({}));
    EXPECT_EQ(search.ActiveId(), nullptr);
    EXPECT_EQ(search.ActiveIndex(), -1);
    // Duplicate ids are listed per candidate; the set holds each once.
    search.SetMatches({"d", "d", "e"});
    EXPECT_EQ(search.MatchCount(), 3u);
    EXPECT_EQ(search.MatchIds().size(), 2u);
}

TEST(PanelSearch, LookupsFollowEachSetOfMatches)
{
    // Many ids (the table grows and its probes wrap), looked up before and
    // after the matches change, and after the search closes.
    std::vector<std::string> all;
    for (int i = 0; i < 5000; ++i)
        all.push_back("/Group_" + std::to_string(i / 100) + "/Prim_" + std::to_string(i));
    std::vector<std::string> const even = [&] {
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < all.size(); i += 2)
            ids.push_back(all[i]);
        return ids;
    }();
    PanelSearch search;
    search.Open();
    search.SetMatches(all);
    for (std::string const& id : all)
        ASSERT_TRUE(search.IsMatch(id)) << id;
    // The ids end at Prim_4999, so this one shares its prefix with real entries but was never
    // added.
    EXPECT_FALSE(search.IsMatch("/Group_0/Prim_5000"));
    EXPECT_FALSE(search.IsMatch(""));
    search.SetMatches(even);
    // The odd ids were matches a moment ago; finding one here would mean entries of the earlier
    // set outlived its replacement.
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(search.IsMatch(all[i]), i % 2 == 0) << all[i];
    EXPECT_EQ(search.MatchIds().size(), even.size());
    search.Close();
    EXPECT_FALSE(search.IsMatch(all[0]));
    EXPECT_TRUE(search.MatchIds().empty());
}

TEST(PanelSearch, InvalidateOnlyMarksAnOpenSearch)
{
    PanelSearch search;
    // A closed search does not remember the request. Once open, the mark stays until SetMatches
    // delivers results or Close discards it.
    search.Invalidate();
    EXPECT_FALSE(search.NeedsRefresh());
    search.Open();
    search.Invalidate();
    EXPECT_TRUE(search.NeedsRefresh());
    search.SetMatches({});
    EXPECT_FALSE(search.NeedsRefresh());
    search.Invalidate();
    search.Close();
    EXPECT_FALSE(search.NeedsRefresh());
}

// What the search row queued, as text runs and rectangles of the panel.
std::vector<render::TextCommand> DrawRow(SearchBar const& bar, PanelSearch const& search, Panel& panel)
{
    // Clears what an earlier draw queued, so the counts and indexes in the tests refer to this
    // draw alone. The rectangles stay on the panel for the caller to inspect.
    panel.ResetCommands();
    bar.Draw(panel, search);
    return panel.GetTextCommands();
}

TEST(SearchBar, GeometryAndHover)
{
    SearchBar bar;
    // The arguments are the top and the width. The row is 26 high, so it spans y 30 to 56, and the
    // close box starts 24 left of the right edge: 200 - 24 = 176.
    bar.Layout(30.0f, 200.0f);
    EXPECT_TRUE(bar.Contains(0, 30));
    EXPECT_TRUE(bar.Contains(200, 56));
    EXPECT_FALSE(bar.Contains(200.5f, 40));
    EXPECT_FALSE(bar.Contains(10, 56.5f));
    // Close box at (176, 34) 18 x 18, edges included.
    EXPECT_TRUE(bar.HitClose(176, 34));
    EXPECT_TRUE(bar.HitClose(194, 52));
    EXPECT_FALSE(bar.HitClose(175.9f, 40));
    bar.OnCursorPos(180, 40);
    EXPECT_TRUE(bar.IsCloseHovered());
    bar.OnCursorPos(10, 40);
    EXPECT_FALSE(bar.IsCloseHovered());
    // A negative width is clamped to zero.
    bar.Layout(0.0f, -5.0f);
    EXPECT_EQ(bar.GetWidth(), 0.0f);
}

TEST(SearchBar, CounterPlaceholderAndScrolledQuery)
{
    Panel panel;
    SearchBar bar;
    PanelSearch search;
    search.Open();

    bar.Layout(0.0f, 400.0f);
    auto texts = DrawRow(bar, search, panel);
    ASSERT_EQ(texts.size(), 2u); // placeholder and close glyph
    EXPECT_EQ(texts[0].text, "Search...");
    EXPECT_EQ(texts[1].text, "x");
    // The close box starts at 400 - 24 = 376, and a glyph 6.5 wide is centred in its 18: (18 -
    // 6.5) / 2 = 5.75.
    EXPECT_FLOAT_EQ(texts[1].x, 400.0f - 24.0f + 5.75f);

    for (char c : std::string("sph"))
        search.AppendCodepoint(c);
    std::vector<std::string> ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back("m" + std::to_string(i));
    search.SetMatches(ids);
    // The first match is active at index 0, so four steps reach index 4, which the counter shows
    // counting from one as 5.
    for (int i = 0; i < 4; ++i)
        search.Next();
    texts = DrawRow(bar, search, panel);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "sph");
    EXPECT_EQ(texts[1].text, "5 / 12");
    // The counter is right-aligned, 6 short of the close box: six characters of 6.5 take 39, so it
    // starts at 376 - 6 - 39 = 331.
    EXPECT_FLOAT_EQ(texts[1].x, 376.0f - 6.0f - 6.5f * 6.0f);

    // An empty result with a typed query shows a status text, unlike the empty query above, which
    // had only the placeholder and the close glyph.
    search.SetMatches({});
    texts = DrawRow(bar, search, panel);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].text, "No matches");

    // Room for 30 bytes: fieldWidth - 12 = 30 * 6.5 with no status text.
    PanelSearch longSearch;
    longSearch.Open();
    std::string query;
    for (int i = 0; i < 40; ++i)
        query.push_back(char('a' + i % 26));
    for (char c : query)
        longSearch.AppendCodepoint(c);
    longSearch.SetMatches({"only"});
    // Status "1 / 1" is 5 bytes: fieldWidth = closeX - 12 - 6 - 32.5; choose the width so the room is 30.
    float const width = 12.0f + 30.0f * 6.5f + 12.0f + 6.0f + 32.5f + 24.0f;
    // The width comes to 281.5, so the close box is at 257.5 and the field is 257.5 - 12 - 6 -
    // 32.5 = 207 wide. Less 12 of padding, 195 remains, which is 30 bytes of 6.5.
    bar.Layout(0.0f, width);
    texts = DrawRow(bar, longSearch, panel);
    ASSERT_GE(texts.size(), 1u);
    // Of 40 bytes the last 30 are shown, so the first 10 are scrolled off and the text starts at
    // 'k'.
    EXPECT_EQ(texts[0].text, query.substr(10));
    // The caret follows the last shown byte.
    bool caretFound = false;
    // The expected x is 12 + 195 + 1 = 208. Exact comparison works because these sizes are
    // multiples of 0.5, which a float holds without rounding.
    for (render::RectCommand const& r : panel.GetRectCommands())
        caretFound |= r.width == 1.0f && r.height == 12.0f && r.x == 12.0f + 6.5f * 30.0f + 1.0f;
    EXPECT_TRUE(caretFound);
}

TEST(SearchBar, NarrowRowCollapsesTheField)
{
    Panel panel;
    SearchBar bar;
    PanelSearch search;
    search.Open();
    bar.Layout(0.0f, 20.0f);
    // 20 - 24 would put the box at -4, so its position is clamped to the left edge.
    EXPECT_TRUE(bar.HitClose(0.0f, 4.0f)); // the close box lies at x 0
    panel.ResetCommands();
    bar.Draw(panel, search);
    // Row, bottom line, then the field fill of width 0.
    ASSERT_GE(panel.GetRectCommands().size(), 3u);
    // The index depends on the order in which the row queues its rectangles. Without a clamp the
    // field's width would be negative here.
    EXPECT_EQ(panel.GetRectCommands()[2].width, 0.0f);
}

} // namespace
} // namespace tavik::ui::functions
