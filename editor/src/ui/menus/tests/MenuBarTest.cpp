#include "testsupport/LogRecorder.h"
#include "ui/menus/MenuBar.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavik::ui {
namespace {

constexpr int kLeft = 0;
constexpr int kRight = 1;
constexpr int kPress = 1;
constexpr int kRelease = 0;

// A bar over a 1024 x 768 window placed at (0, 0); item rows are 24 high
// from y 26, so row i is centred at 38 + 24 i.
struct BarFixture : ::testing::Test {
    BarFixture()
    {
        bar.SetBounds(0, 0, 1024, 768);
        for (int id = 1; id < kMenuCommandCount; ++id)
            bar.Bind(MenuCommand(id), [this, id] { ran.push_back(MenuCommand(id)); });
    }
    static double Row(int item) { return 38.0 + 24.0 * item; }
    void Click(double x, double y)
    {
        bar.HandleCursorPos(x, y);
        bar.HandleMouseButton(kLeft, kPress, x, y);
        bar.HandleMouseButton(kLeft, kRelease, x, y);
    }

    MenuBar bar;
    std::vector<MenuCommand> ran;
};

TEST(MenuBar, MenusItemsAndHeaderGeometry)
{
    MenuBar bar;
    auto const& menus = bar.GetMenus();
    ASSERT_EQ(menus.size(), 3u);
    std::vector<std::string> labels;
    for (auto const& menu : menus)
        for (auto const& item : menu.items)
            labels.push_back(menu.label + "/" + item.label);
    std::vector<std::string> const expected{
        "File/New", "File/Open...", "File/Import...", "File/Save    Ctrl+S", "File/Save As...    Ctrl+Shift+S",
        "File/Exit", "Edit/Undo    Ctrl+Z", "Edit/Redo    Ctrl+Shift+Z", "Edit/Copy    Ctrl+C",
        "Edit/Paste    Ctrl+V", "Edit/Preferences...", "Help/Keyboard Shortcuts", "Help/About"};
    EXPECT_EQ(labels, expected);
    int command = 0;
    for (auto const& menu : menus)
        for (auto const& item : menu.items)
            EXPECT_EQ(static_cast<int>(item.command), command++) << item.label;

    auto const& rects = bar.GetHeaderRects();
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_FLOAT_EQ(rects[0].x, 4.0f);
    EXPECT_FLOAT_EQ(rects[0].width, 50.0f);
    EXPECT_FLOAT_EQ(rects[2].x, 104.0f);
    EXPECT_FLOAT_EQ(rects[2].width, 50.0f);
    EXPECT_FLOAT_EQ(bar.GetHeight(), 26.0f);
    EXPECT_EQ(bar.GetProperty(pxr::TfToken("title")), pxr::VtValue(std::string("Menu Bar")));
}

TEST_F(BarFixture, StripHitTestUsesTheBarsOwnCoordinates)
{
    bar.SetBounds(100, 50, 400, 300);
    EXPECT_TRUE(bar.ContainsBar(100, 50));
    EXPECT_TRUE(bar.ContainsBar(500, 75.9));
    EXPECT_FALSE(bar.ContainsBar(100, 76));
    EXPECT_FALSE(bar.ContainsBar(99, 60));
    EXPECT_FALSE(bar.ContainsBar(501, 60));
    EXPECT_TRUE(bar.HandleCursorPos(300, 60));
    EXPECT_FALSE(bar.HandleCursorPos(300, 200));
}

TEST_F(BarFixture, ClickOpensSlidingSwitchesAndAnItemRunsItsHandlerAfterClosing)
{
    Click(20, 10);
    EXPECT_EQ(bar.GetOpenMenu(), 0);
    bar.HandleCursorPos(70, 10); // over "Edit"
    EXPECT_EQ(bar.GetOpenMenu(), 1);
    EXPECT_EQ(bar.GetHoverHeader(), 1);
    bar.HandleCursorPos(70, Row(3));
    EXPECT_EQ(bar.GetHoverItem(), 3);
    bool openWhileRunning = true;
    bar.Bind(MenuCommand::Paste, [&] { openWhileRunning = bar.IsOpen(); });
    EXPECT_TRUE(bar.HandleMouseButton(kLeft, kPress, 70, Row(3)));
    EXPECT_FALSE(openWhileRunning);
    EXPECT_FALSE(bar.IsOpen());
    EXPECT_EQ(bar.GetHoverItem(), -1);
    // The release after the item is the bar's only while on the strip.
    EXPECT_FALSE(bar.HandleMouseButton(kLeft, kRelease, 70, Row(3)));

    Click(20, 10);
    Click(20, Row(1));
    Click(120, 10);
    Click(120, Row(1));
    EXPECT_EQ(ran, (std::vector<MenuCommand>{MenuCommand::Open, MenuCommand::About}));
}

TEST_F(BarFixture, PressesThatClose)
{
    // The open menu's own header toggles it closed.
    Click(20, 10);
    Click(20, 10);
    EXPECT_FALSE(bar.IsOpen());

    // A right press on an item changes nothing; one outside the popup closes.
    Click(20, 10);
    EXPECT_TRUE(bar.HandleMouseButton(kRight, kPress, 20, Row(2)));
    EXPECT_TRUE(bar.IsOpen());
    EXPECT_TRUE(bar.HandleMouseButton(kRight, kPress, 600, 400));
    EXPECT_FALSE(bar.IsOpen());

    // A left press outside is consumed and closes; nothing runs.
    Click(20, 10);
    EXPECT_TRUE(bar.HandleMouseButton(kLeft, kPress, 600, 400));
    EXPECT_FALSE(bar.IsOpen());
    EXPECT_TRUE(ran.empty());

    // Closed: presses off the strip and non-left presses on a header are not the bar's.
    EXPECT_FALSE(bar.HandleMouseButton(kLeft, kPress, 600, 400));
    EXPECT_TRUE(bar.HandleMouseButton(kRight, kPress, 20, 10));
    EXPECT_FALSE(bar.IsOpen());
}

TEST_F(BarFixture, PopupEdgesAndEmptyStrip)
{
    Click(20, 10);
    // Popup (4, 26, 180, 6 x 24): edges are inside, the last row clamps.
    bar.HandleCursorPos(184, 26 + 144);
    EXPECT_EQ(bar.GetHoverItem(), 5);
    bar.HandleCursorPos(185, 100);
    EXPECT_EQ(bar.GetHoverItem(), -1);
    // A press on the strip right of the headers closes the popup.
    EXPECT_TRUE(bar.HandleMouseButton(kLeft, kPress, 400, 10));
    EXPECT_FALSE(bar.IsOpen());
}

TEST(MenuBarUnbound, AnUnboundItemLogsWhatWasChosen)
{
    MenuBar bar;
    bar.SetBounds(0, 0, 800, 600);
    testing::LogRecorder log;
    bar.HandleMouseButton(kLeft, kPress, 20, 10);
    bar.HandleMouseButton(kLeft, kPress, 20, 38);
    EXPECT_FALSE(bar.IsOpen());
    auto const entries = log.Take();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Menu: File > New");
    EXPECT_EQ(entries[0].level, logging::LogLevel::Info);
}

TEST_F(BarFixture, DrawsTheStripAndTheOpenPopupInOrder)
{
    bar.Draw();
    auto closed = bar.GetRectCommands();
    ASSERT_EQ(closed.size(), 2u); // background and bottom line
    EXPECT_FLOAT_EQ(closed[0].width, 1024.0f);
    EXPECT_FLOAT_EQ(closed[1].y, 25.0f);
    EXPECT_EQ(bar.GetTextCommands().size(), 3u);

    Click(70, 10);
    bar.HandleCursorPos(70, Row(1));
    bar.ResetCommands();
    bar.Draw();
    auto const& rects = bar.GetRectCommands();
    // strip, line, open header, popup fill, hovered row, four border sides
    ASSERT_EQ(rects.size(), 9u);
    EXPECT_FLOAT_EQ(rects[2].x, 54.0f);
    EXPECT_FLOAT_EQ(rects[2].height, 21.0f);
    EXPECT_FLOAT_EQ(rects[3].height, 5 * 24.0f);
    EXPECT_FLOAT_EQ(rects[4].y, 26.0f + 24.0f);
    EXPECT_EQ(bar.GetTextCommands().size(), 3u + 5u);
    EXPECT_EQ(bar.GetTextCommands()[4].text, "Redo    Ctrl+Shift+Z");
}

TEST_F(BarFixture, AFailureNoticeShowsRightOfTheHeadersUntilAMenuOpens)
{
    bar.SetNotice("Save: failed to write /nowhere/a.usda");
    bar.Draw();
    auto const& texts = bar.GetTextCommands();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[3].text, "Save: failed to write /nowhere/a.usda");
    EXPECT_FLOAT_EQ(texts[3].x, 154.0f + 24.0f);
    Click(20, 10);
    EXPECT_TRUE(bar.GetNotice().empty());
    bar.ResetCommands();
    bar.Draw();
    for (auto const& text : bar.GetTextCommands())
        EXPECT_NE(text.text, "Save: failed to write /nowhere/a.usda");
}

} // namespace
} // namespace tavik::ui
