/*
 * Checks the widgets' layout and input handling without a window: a test builds a widget, feeds it
 * cursor and button events, and compares its state, what its callbacks recorded or the entries of
 * a RecordingSurface with expected numbers. Tables of cases pin down the edges where rows, areas
 * and ranges end. Each test makes its own widgets, so no state passes between tests.
 */
#include "ui/widgets/Checkbox.h"
#include "ui/widgets/DropdownButton.h"
#include "ui/widgets/Slider.h"
#include "ui/widgets/WidgetPalette.h"
#include "ui/widgets/tests/RecordingSurface.h"

#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

using test::RecordingSurface;

// Moves the cursor first because a button event carries no position; the widgets act on the last
// one they were given. Button 0 with action 1 is a left press, and action 0 a release.
void Press(BaseElement& widget, float x, float y, int mods = 0)
{
    widget.OnCursorPos(x, y);
    widget.OnMouseButton(0, 1, mods);
}

TEST(Button, DrawsIconAndLabelAtTheirInsets)
{
    Button button;
    button.SetBounds({0, 0, 200, 28});
    button.icon = "/icons/a.svg";
    button.label = "Open";
    RecordingSurface surface;
    button.Draw(surface);
    ASSERT_EQ(surface.images.size(), 1u);
    // With a label the icon is 14 wide at inset 8, and (28 - 14) / 2 = 7 centres it vertically.
    EXPECT_FLOAT_EQ(surface.images[0].x, 8);
    EXPECT_FLOAT_EQ(surface.images[0].y, 7);
    EXPECT_FLOAT_EQ(surface.images[0].width, 14);
    ASSERT_EQ(surface.texts.size(), 1u);
    EXPECT_FLOAT_EQ(surface.texts[0].x, 26);
    EXPECT_FLOAT_EQ(surface.texts[0].y, 7);
    // Fill, then the four border strips.
    EXPECT_EQ(surface.rects.size(), 5u);

    surface.Clear();
    button.label.clear();
    button.SetEnabled(false);
    button.Draw(surface);
    ASSERT_EQ(surface.images.size(), 1u);
    // Without a label the icon grows to 18 and is centred both ways: (200 - 18) / 2 = 91 and (28 -
    // 18) / 2 = 5.
    EXPECT_FLOAT_EQ(surface.images[0].x, 91);
    EXPECT_FLOAT_EQ(surface.images[0].y, 5);
    EXPECT_FLOAT_EQ(surface.images[0].width, 18);
    EXPECT_TRUE(test::SameColor(surface.images[0].tint, palette::kIconDisabled));
}

TEST(Button, FiresOnlyOnAHoveredEnabledPress)
{
    Button button;
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    button.SetBounds({10, 10, 80, 28});

    button.OnCursorPos(0, 0);
    button.OnMouseButton(0, 1, 0);
    EXPECT_EQ(clicks, 0) << "not hovered";

    Press(button, 20, 20, 2);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button.GetPressModifiers(), 2);
    button.OnMouseButton(0, 0, 0);
    EXPECT_EQ(clicks, 1) << "a release does nothing";
    button.OnMouseButton(1, 1, 0);
    EXPECT_EQ(clicks, 1) << "only the left button counts";

    button.SetEnabled(false);
    // This press passes modifiers 1, so a stored 2 afterwards shows that the disabled button did
    // not record them.
    Press(button, 20, 20, 1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button.GetPressModifiers(), 2) << "a disabled press keeps the last modifiers";
}

TEST(DropdownButton, PopupRowsAndTheirEdges)
{
    DropdownButton dropdown;
    dropdown.SetBounds({0, 0, 100, 20});
    dropdown.options = {"a", "b", "c"};
    const Bounds popup = dropdown.GetPopupBounds();
    EXPECT_FLOAT_EQ(popup.y, 20);
    EXPECT_FLOAT_EQ(popup.height, 60);

    Press(dropdown, 50, 10);
    ASSERT_TRUE(dropdown.IsOpen());
    struct Case {
        float x, y;
        int option;
    };
    // The list spans y 20 to 80 and its edges count as inside: y 20 is row 0 although the button
    // ends there too, and y 80 is the last row. One pixel further out, at y 81 or x 101, no row is
    // hit.
    for (const Case& c : {Case{50, 45, 1}, Case{50, 80, 2}, Case{50, 81, -1}, Case{50, 20, 0}, Case{101, 30, -1}}) {
        dropdown.OnCursorPos(c.x, c.y);
        EXPECT_EQ(dropdown.GetHoveredOption(), c.option) << c.x << "," << c.y;
        EXPECT_EQ(dropdown.Contains(c.x, c.y), c.option >= 0 || c.y <= 20) << c.x << "," << c.y;
    }
}

// Near the bottom of the area it may use, the list opens above the button.
TEST(DropdownButton, AListWithoutRoomBelowOpensAbove)
{
    // Three rows of 20 make a list 60 high. In the first case it would end at 150, past 100, so it
    // moves up to 70 - 60 = 10. In the third, 30 is free on either side, and the strict comparison
    // leaves a tie below.
    struct Case {
        float buttonY;
        Bounds area;
        float popupY;
    };
    const Case cases[] = {
        {70, {0, 0, 200, 100}, 10},    // 10 below, 70 above: above
        {20, {0, 0, 200, 100}, 40},    // fits below
        {30, {0, 0, 200, 80}, 50},     // fits nowhere, more room below
        {470, {0, 200, 200, 320}, 410}, // an area that does not start at 0
        {70, {}, 90},                   // no area: always below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttonY);
        DropdownButton dropdown;
        dropdown.SetBounds({0, c.buttonY, 100, 20});
        dropdown.options = {"a", "b", "c"};
        dropdown.SetPopupArea(c.area);
        EXPECT_FLOAT_EQ(dropdown.GetPopupBounds().y, c.popupY);
        EXPECT_FLOAT_EQ(dropdown.GetPopupBounds().height, 60);
    }

    DropdownButton dropdown;
    dropdown.SetBounds({0, 70, 100, 20});
    dropdown.options = {"a", "b", "c"};
    dropdown.SetPopupArea({0, 0, 200, 100});
    std::vector<int> chosen;
    dropdown.onSelect = [&](int index) { chosen.push_back(index); };
    Press(dropdown, 50, 80);
    ASSERT_TRUE(dropdown.IsOpen());
    // The list covers y 10 to 70, so y 70 is both its bottom edge and the button's top; it still
    // counts as the last row.
    for (const auto& [y, option] : {std::pair{10.0f, 0}, std::pair{45.0f, 1}, std::pair{70.0f, 2}, std::pair{9.0f, -1}}) {
        dropdown.OnCursorPos(50, y);
        EXPECT_EQ(dropdown.GetHoveredOption(), option) << y;
    }
    RecordingSurface surface;
    dropdown.OnCursorPos(50, 15);
    dropdown.Draw(surface);
    ASSERT_EQ(surface.texts.size(), 3u); // the rows (the button has no label)
    EXPECT_EQ(surface.texts[0].text, "a");
    // Labels are centred in their rows, (20 - 14) / 2 = 3 down; the third row starts at 10 + 40 =
    // 50.
    EXPECT_FLOAT_EQ(surface.texts[0].y, 10 + 3);
    EXPECT_FLOAT_EQ(surface.texts[2].y, 50 + 3);
    Press(dropdown, 50, 15);
    EXPECT_EQ(chosen, std::vector<int>{0});
}

// A list wider than its button ends at the button's right edge, but not
// left of the area; its rows are hit and drawn across the whole list.
TEST(DropdownButton, AWideListEndsAtTheButtonsRightEdge)
{
    struct Case {
        float popupWidth;
        Bounds area;
        float popupX, width;
    };
    // The button's right edge is 300, so a list 200 wide starts at 100; an area beginning at 150
    // pushes it right to there.
    const Case cases[] = {
        {200, {0, 0, 400, 300}, 100, 200}, // button 280..300
        {200, {150, 0, 400, 300}, 150, 200},
        {200, {}, 100, 200},
        {10, {0, 0, 400, 300}, 280, 20}, // never narrower than the button
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.popupX);
        DropdownButton dropdown;
        dropdown.SetBounds({280, 10, 20, 20});
        dropdown.options = {"first", "second"};
        dropdown.popupWidth = c.popupWidth;
        dropdown.SetPopupArea(c.area);
        EXPECT_FLOAT_EQ(dropdown.GetPopupBounds().x, c.popupX);
        EXPECT_FLOAT_EQ(dropdown.GetPopupBounds().width, c.width);
    }

    DropdownButton dropdown;
    dropdown.SetBounds({280, 10, 20, 20});
    dropdown.options = {"first", "second"};
    dropdown.popupWidth = 200;
    Press(dropdown, 290, 20);
    ASSERT_TRUE(dropdown.IsOpen());
    // x 110 is far left of the button but inside the list, which spans 100 to 300; y 55 is 25
    // below the list's top at 30, so row 1.
    dropdown.OnCursorPos(110, 55);
    EXPECT_EQ(dropdown.GetHoveredOption(), 1);
    RecordingSurface surface;
    dropdown.Draw(surface);
    ASSERT_EQ(surface.texts.size(), 2u);
    EXPECT_FLOAT_EQ(surface.texts[1].x, 100 + 8);
}

TEST(DropdownButton, ChoosingTogglingAndClosing)
{
    DropdownButton dropdown;
    dropdown.SetBounds({0, 0, 100, 20});
    dropdown.options = {"a", "b", "c"};
    std::vector<int> chosen;
    dropdown.onSelect = [&](int index) { chosen.push_back(index); };

    Press(dropdown, 50, 10);
    Press(dropdown, 50, 45);
    EXPECT_FALSE(dropdown.IsOpen());
    EXPECT_EQ(chosen, std::vector<int>{1});

    Press(dropdown, 50, 10);
    // y 10 lies on the button and above the list, so no row is hovered and the press toggles the
    // list shut.
    Press(dropdown, 50, 10);
    EXPECT_FALSE(dropdown.IsOpen()) << "the button closes an open list without a choice";

    Press(dropdown, 50, 10);
    Press(dropdown, 300, 300);
    EXPECT_FALSE(dropdown.IsOpen()) << "a press elsewhere closes it";
    EXPECT_EQ(chosen.size(), 1u);

    dropdown.options.clear();
    Press(dropdown, 50, 10);
    RecordingSurface surface;
    dropdown.Draw(surface);
    ASSERT_EQ(surface.texts.size(), 1u);
    EXPECT_EQ(surface.texts[0].text, "No options");
    // y 30 falls on the placeholder row, for which _OptionIndexAt gives -1, so onSelect does not
    // run.
    Press(dropdown, 50, 30);
    EXPECT_TRUE(chosen.size() == 1u) << "the empty row cannot be chosen";
}

// The box keeps its default bounds, as none are set. Two presses at the same point report on, then
// off; a press while disabled must add no third report.
TEST(Checkbox, TogglesAndReportsTheNewState)
{
    Checkbox box;
    const Bounds boxBounds = box.GetBoxBounds();
    EXPECT_FLOAT_EQ(boxBounds.y, 4);
    EXPECT_FLOAT_EQ(boxBounds.width, 14);
    std::vector<bool> states;
    box.onToggle = [&](bool state) { states.push_back(state); };
    Press(box, 5, 5);
    Press(box, 5, 5);
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    box.SetEnabled(false);
    Press(box, 5, 5);
    EXPECT_EQ(states.size(), 2u);
}

TEST(Slider, PressJumpsAndDragFollowsClamped)
{
    Slider slider;
    slider.SetBounds({0, 0, 100, 18});
    slider.maximum = 10;
    std::vector<double> reported;
    slider.onChange = [&](double value) { reported.push_back(value); };
    // x 25 of 100 is 0.25, which is exact in binary, so the value in a range of 10 is exactly 2.5.
    Press(slider, 25, 9);
    EXPECT_DOUBLE_EQ(slider.value, 2.5);
    ASSERT_TRUE(slider.IsDragging());
    slider.OnCursorPos(-30, 9);
    EXPECT_DOUBLE_EQ(slider.value, 0);
    slider.OnCursorPos(130, 200);
    EXPECT_DOUBLE_EQ(slider.value, 10) << "the drag follows outside the bounds";
    slider.OnMouseButton(0, 0, 0);
    slider.OnCursorPos(50, 9);
    EXPECT_DOUBLE_EQ(slider.value, 10) << "released";
    // onChange ran for the press and the two drag moves; the release and the move after it add no
    // entry.
    EXPECT_EQ(reported, (std::vector<double>{2.5, 0, 10}));
    EXPECT_TRUE(slider.Contains(50, -4));
    EXPECT_FALSE(slider.Contains(50, -4.5f));

    slider.SetEnabled(false);
    EXPECT_FALSE(slider.Contains(50, 9));
}

TEST(Slider, KnobStaysInsideItsBounds)
{
    struct Case {
        float x, width;
        double minimum, maximum, value;
        float knobX, fillWidth;
    };
    // Half of 100 puts the knob at 50 - 4 = 46, and a full slider stops it at 100 - 8 = 92. An
    // empty range counts as fraction 0, and a slider 4 wide, narrower than the knob, keeps the
    // knob at its left edge.
    for (const Case& c : {Case{0, 100, 0, 1, 0.5, 46, 50}, Case{0, 100, 0, 1, 1, 92, 100},
                          Case{10, 100, 5, 5, 5, 10, 0}, Case{10, 4, 0, 1, 1, 10, 4}}) {
        Slider slider;
        slider.SetBounds({c.x, 0, c.width, 18});
        slider.minimum = c.minimum;
        slider.maximum = c.maximum;
        slider.value = c.value;
        RecordingSurface surface;
        slider.Draw(surface);
        // Draw emits track, fill and knob in that order, so index 1 is the fill and 2 the knob.
        ASSERT_EQ(surface.rects.size(), 3u);
        EXPECT_FLOAT_EQ(surface.rects[1].width, c.fillWidth);
        EXPECT_FLOAT_EQ(surface.rects[2].x, c.knobX) << "width " << c.width << " value " << c.value;
    }
    Slider flat;
    flat.SetBounds({0, 0, 100, 18});
    flat.maximum = 0;
    Press(flat, 80, 9);
    EXPECT_DOUBLE_EQ(flat.value, 0) << "an empty range keeps the minimum";
}

} // namespace
} // namespace tavik::ui
