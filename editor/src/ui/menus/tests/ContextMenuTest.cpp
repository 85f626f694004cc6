/*
 * Pins down how the context menu places itself, tracks the hovered row, answers presses and draws.
 * A test opens a menu with generated items and moves the cursor before it presses, because
 * OnMouseButton takes no position and acts on the row hovered last. The expected numbers rest on
 * rows 26 high and a menu 132 wide.
 */
#include "ui/menus/ContextMenu.h"
#include "ui/panels/Panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik::ui {
namespace {

// Builds enabled items whose actions append their own label to `ran`, so a test can read which
// rows ran and in what order. The actions keep the pointer, so `ran` must live as long as they may
// be called.
std::vector<ContextMenuItem> Items(std::vector<std::string>* ran, int count)
{
    std::vector<ContextMenuItem> items;
    for (int i = 0; i < count; ++i) {
        std::string const label = "Item " + std::to_string(i);
        items.push_back({label, [ran, label] { ran->push_back(label); }, true});
    }
    return items;
}

TEST(ContextMenu, PlacementStaysInsideTheArea)
{
    struct Case {
        float x, y, areaWidth, areaHeight;
        int count;
        float expectedX, expectedY;
        int expectedHover;
    };
    // Three rows make a menu of 132 x 78, so in 1024 x 768 its origin is at most (892, 690). The
    // hover follows from the point as given, not as shifted: 700 - 690 = 10 is in row 0, 760 - 690
    // = 70 is in row 2 (52 to 78), and x = -5 is outside a menu moved to 0.
    Case const cases[] = {
        {1000, 700, 1024, 768, 3, 892, 690, 0},  // shifted left and up; the point is still on row 0
        {1020, 760, 1024, 768, 3, 892, 690, 2},  // the point over its last row
        {-5, -1, 1024, 768, 3, 0, 0, -1},        // negative: 0 on that axis
        {100, 100, 1024, 768, 3, 100, 100, 0},   // opened at the point: its first row hovered
        {10, 10, 100, 50, 3, 0, 0, 0},           // area smaller than the menu
        {600, 740, 1024, 768, 1, 600, 740, 0},   // exactly fits
    };
    for (Case const& c : cases) {
        std::vector<std::string> ran;
        ContextMenu menu;
        menu.Open(Items(&ran, c.count), c.x, c.y, c.areaWidth, c.areaHeight);
        EXPECT_TRUE(menu.IsOpen());
        EXPECT_FLOAT_EQ(menu.GetX(), c.expectedX) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(menu.GetY(), c.expectedY) << c.x << "," << c.y;
        EXPECT_EQ(menu.GetHoverItem(), c.expectedHover) << c.x << "," << c.y;
    }
}

TEST(ContextMenu, EmptyListStaysClosed)
{
    ContextMenu menu;
    menu.Open({}, 10, 10, 100, 100);
    EXPECT_FALSE(menu.IsOpen());
    // A closed menu does not consume the press.
    EXPECT_FALSE(menu.OnMouseButton(0, 1));
}

TEST(ContextMenu, ClicksRunEnabledItemsOnly)
{
    std::vector<std::string> ran;
    ContextMenu menu;
    auto items = Items(&ran, 3);
    items[1].enabled = false;
    // Enabled but without an action: unlike the disabled row, pressing it closes the menu.
    items[2].action = nullptr;
    menu.Open(std::move(items), 0, 0, 800, 600);

    menu.OnCursorPos(50, 26 + 13); // disabled row: stays open, runs nothing
    EXPECT_EQ(menu.GetHoverItem(), 1);
    EXPECT_TRUE(menu.OnMouseButton(0, 1));
    EXPECT_TRUE(menu.IsOpen());
    EXPECT_TRUE(ran.empty());

    EXPECT_TRUE(menu.OnMouseButton(0, 0)); // a release is consumed, nothing else
    EXPECT_TRUE(menu.IsOpen());

    menu.OnCursorPos(132, 78); // bottom-right corner: the last row, without action
    EXPECT_EQ(menu.GetHoverItem(), 2);
    EXPECT_TRUE(menu.OnMouseButton(0, 1));
    EXPECT_FALSE(menu.IsOpen());
    EXPECT_TRUE(menu.GetItems().empty());

    menu.Open(Items(&ran, 3), 0, 0, 800, 600);
    menu.OnCursorPos(50, 10);
    EXPECT_TRUE(menu.OnMouseButton(0, 1));
    // One entry only: the presses on the disabled row and on the row without an action added
    // nothing.
    EXPECT_EQ(ran, std::vector<std::string>{"Item 0"});
    EXPECT_FALSE(menu.IsOpen());
}

TEST(ContextMenu, OtherPressesCloseAndAnActionMayReopen)
{
    std::vector<std::string> ran;
    ContextMenu menu;
    menu.Open(Items(&ran, 2), 0, 0, 800, 600);
    menu.OnCursorPos(300, 300); // outside
    EXPECT_EQ(menu.GetHoverItem(), -1);
    EXPECT_TRUE(menu.OnMouseButton(0, 1));
    EXPECT_FALSE(menu.IsOpen());

    menu.Open(Items(&ran, 2), 0, 0, 800, 600);
    menu.OnCursorPos(10, 10);
    EXPECT_TRUE(menu.OnMouseButton(1, 1)); // right press over an item closes
    EXPECT_FALSE(menu.IsOpen());
    EXPECT_TRUE(ran.empty());

    std::vector<ContextMenuItem> reopen{{"Again", nullptr, true}};
    // Opens a new list from inside the running action. It must survive the press, so the menu has
    // to close before it calls the action; closing afterwards would wipe the new list.
    reopen[0].action = [&] { menu.Open(Items(&ran, 1), 5, 5, 800, 600); };
    menu.Open(std::move(reopen), 0, 0, 800, 600);
    menu.OnCursorPos(10, 10);
    menu.OnMouseButton(0, 1);
    EXPECT_TRUE(menu.IsOpen());
    ASSERT_EQ(menu.GetItems().size(), 1u);
    EXPECT_EQ(menu.GetItems()[0].label, "Item 0");
}

TEST(ContextMenu, DrawsFillHoverLabelsAndBorder)
{
    std::vector<std::string> ran;
    ContextMenu menu;
    auto items = Items(&ran, 2);
    items[1].enabled = false;
    menu.Open(std::move(items), 20, 30, 800, 600);
    Panel host(0, 0, 800, 600);
    menu.OnCursorPos(25, 30 + 26 + 2); // hovering the disabled row draws no highlight
    menu.Draw(host);
    // One fill and four border sides; a highlight would make it six.
    EXPECT_EQ(host.GetRectCommands().size(), 1u + 4u);
    ASSERT_EQ(host.GetTextCommands().size(), 2u);
    // Labels sit 10 right of the menu's edge and 6 below the top of their row.
    EXPECT_FLOAT_EQ(host.GetTextCommands()[1].x, 30.0f);
    EXPECT_FLOAT_EQ(host.GetTextCommands()[1].y, 30.0f + 26.0f + 6.0f);
    EXPECT_FLOAT_EQ(host.GetTextCommands()[1].color.r, 0.45f);

    host.ResetCommands();
    menu.OnCursorPos(25, 35);
    menu.Draw(host);
    EXPECT_EQ(host.GetRectCommands().size(), 2u + 4u);
    // Index 1, right behind the fill, is the highlight, as tall as one row.
    EXPECT_FLOAT_EQ(host.GetRectCommands()[1].height, 26.0f);

    host.ResetCommands();
    menu.Close();
    menu.Draw(host);
    EXPECT_TRUE(host.GetRectCommands().empty());
}

} // namespace
} // namespace tavik::ui
