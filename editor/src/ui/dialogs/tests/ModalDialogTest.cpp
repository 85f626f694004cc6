/*
 * Checks the shared dialog frame through two concrete dialogs: one that scales its body and never
 * scrolls, and one whose content is 948 pixels high and scrolls in an 800 high window. Geometry is
 * read from the public getters; drawing goes to a surface that records rectangles, texts and
 * images in lists, which the tests search by text, size or colour. Several expected numbers rest
 * on the shortcut table adding up to that height, so a changed table changes them.
 */
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/ShortcutsDialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tavik::ui {
namespace {

// Records what a dialog draws; text is measured at 0.5 pixel per size unit
// per byte, so widths are predictable.
struct RecordingSurface final : DrawSurface {
    struct Rect {
        float x, y, width, height;
        render::Color color;
    };
    struct Text {
        std::string text;
        float x, y, size;
    };
    struct Image {
        std::filesystem::path path;
        float x, y, width, height;
    };
    void Draw(float x, float y, float width, float height, render::Color const& color) override
    {
        rects.push_back({x, y, width, height, color});
    }
    void DrawText(std::string_view text, float x, float y, float size, render::Color const&, render::Font) override
    {
        texts.push_back({std::string(text), x, y, size});
    }
    void DrawImage(std::filesystem::path const& path, float x, float y, float width, float height,
                   render::Color const&) override
    {
        images.push_back({path, x, y, width, height});
    }
    float MeasureTextWidth(std::string_view text, float size, render::Font) const override
    {
        // The 15 byte name line is 150 wide at size 20.
        return 0.5f * size * static_cast<float>(text.size());
    }
    bool HasText(std::string const& text) const
    {
        for (auto const& t : texts)
            if (t.text == text)
                return true;
        return false;
    }
    std::vector<Rect> rects;
    std::vector<Text> texts;
    std::vector<Image> images;
};

TEST(ModalDialog, GeometryFollowsTheWindow)
{
    struct Case {
        char const* what;
        bool shortcuts;
        float windowWidth, windowHeight;
        float x, y, width, height, bodyHeight, maxScroll;
    };
    // Width and height are the smaller of the wanted size and the window less 48. The shortcuts
    // want 32 + 24 + 948 + 8 = 1012; at 800 high they get 752, so the body is 752 - 64 = 688 and
    // 948 - 688 = 260 is left to scroll. In a 20 x 20 window the size is zero and the whole
    // content counts as scrollable.
    Case const cases[] = {
        {"about 1280x800", false, 1280, 800, 480, 276, 320, 248, 216, 0},
        {"about 300 high keeps its height", false, 1280, 300, 480, 26, 320, 248, 216, 0},
        {"about 200 high shrinks", false, 1280, 200, 480, 24, 320, 152, 120, 0},
        {"about 60 wide", false, 60, 800, 24, 276, 12, 248, 216, 0},
        {"shortcuts 1280x800", true, 1280, 800, 360, 24, 560, 752, 688, 260},
        {"shortcuts tall window: no scroll", true, 1280, 1200, 360, 94, 560, 1012, 948, 0},
        {"shortcuts in nothing", true, 20, 20, 10, 10, 0, 0, 0, 948},
    };
    for (Case const& c : cases) {
        AboutDialog about;
        ShortcutsDialog shortcuts;
        ModalDialog& dialog = c.shortcuts ? static_cast<ModalDialog&>(shortcuts) : about;
        dialog.Open(c.windowWidth, c.windowHeight);
        Bounds const b = dialog.GetBounds();
        EXPECT_FLOAT_EQ(b.x, c.x) << c.what;
        EXPECT_FLOAT_EQ(b.y, c.y) << c.what;
        EXPECT_FLOAT_EQ(b.width, c.width) << c.what;
        EXPECT_FLOAT_EQ(b.height, c.height) << c.what;
        EXPECT_FLOAT_EQ(dialog.GetBodyBounds().height, c.bodyHeight) << c.what;
        EXPECT_FLOAT_EQ(dialog.GetMaxScroll(), c.maxScroll) << c.what;
    }
}

TEST(ModalDialog, AboutBodyScalesWithItsSpace)
{
    AboutDialog about;
    RecordingSurface surface;
    about.Open(1280, 800);
    about.Draw(surface);
    ASSERT_EQ(surface.images.size(), 1u);
    EXPECT_EQ(surface.images[0].path.filename(), "app_icon.svg");
    EXPECT_FLOAT_EQ(surface.images[0].width, 112.0f);
    EXPECT_FLOAT_EQ(surface.images[0].x, 640.0f - 56.0f);
    // Dialog top, title bar and the space above the icon.
    EXPECT_FLOAT_EQ(surface.images[0].y, 276.0f + 32.0f + 20.0f);
    EXPECT_TRUE(surface.HasText("About"));
    EXPECT_TRUE(surface.HasText("TavikZuro 0.4.0"));
    EXPECT_TRUE(surface.HasText("X"));

    RecordingSurface small;
    about.SetBounds(1280, 200);
    about.Draw(small);
    ASSERT_EQ(small.images.size(), 1u);
    // A 200 high window leaves 152 for the dialog and 120 for the body, so the scale is 120 / 216.
    EXPECT_NEAR(small.images[0].width, 112.0f * 120.0f / 216.0f, 1e-3);
    // The name line (20 x scale at 0.5 px per byte) fits, so keeps its size.
    for (auto const& t : small.texts)
        if (t.text == "TavikZuro 0.4.0")
            EXPECT_NEAR(t.size, 20.0f * 120.0f / 216.0f, 1e-3);

    // A narrow dialog shrinks the texts to the available width instead.
    RecordingSurface narrow;
    // Here the scale stays 1 and the name line, 150 wide at size 20, must shrink on its own.
    about.SetBounds(220, 800); // 172 wide, 148 available
    about.Draw(narrow);
    for (auto const& t : narrow.texts)
        if (t.text == "TavikZuro 0.4.0")
            EXPECT_LE(0.5f * t.size * t.text.size(), 148.0f + 1e-3f);
}

TEST(ModalDialog, TooSmallShowsOnlyTheBackdrop)
{
    AboutDialog about;
    RecordingSurface surface;
    // One pixel below the 36 needed to draw the frame.
    about.Open(83, 800); // 35 wide
    about.Draw(surface);
    ASSERT_EQ(surface.rects.size(), 1u);
    EXPECT_FLOAT_EQ(surface.rects[0].width, 83.0f);
    EXPECT_FLOAT_EQ(surface.rects[0].color.a, 0.45f);
    EXPECT_TRUE(surface.texts.empty());
    // It still takes events and closes as usual.
    about.OnCursorPos(0, 0);
    // (0, 0) is outside the frame, so the press closes it.
    EXPECT_TRUE(about.OnMouseButton(0, 1));
    EXPECT_FALSE(about.IsOpen());
}

TEST(ModalDialog, ClicksEdgesAndTheCloseBox)
{
    AboutDialog about;
    EXPECT_FALSE(about.OnMouseButton(0, 1)); // closed: not consumed
    about.Open(1280, 800);                   // (480, 276) 320 x 248
    struct Press {
        float x, y;
        int button, action;
        bool staysOpen;
    };
    Press const presses[] = {
        {480, 276, 0, 1, true},   // top-left edge is inside
        {800, 524, 0, 1, true},   // bottom-right edge is inside
        {600, 600, 1, 1, true},   // right press outside: consumed, nothing happens
        {100, 100, 0, 0, true},   // release outside: the same
        {479, 300, 0, 1, false},  // one pixel outside closes
    };
    // The dialog is not reopened between presses, so the closing one must stay last.
    for (Press const& p : presses) {
        about.OnCursorPos(p.x, p.y);
        EXPECT_TRUE(about.OnMouseButton(p.button, p.action));
        EXPECT_EQ(about.IsOpen(), p.staysOpen) << p.x << "," << p.y;
    }
    about.Open(1280, 800);
    about.OnCursorPos(800 - 28 + 12, 276 + 4 + 12); // the close box
    RecordingSurface surface;
    about.Draw(surface);
    bool hovered = false;
    // No other rectangle of the about dialog is 24 by 24, and the close box draws its background
    // just while hovered.
    for (auto const& r : surface.rects)
        hovered |= r.width == 24.0f && r.height == 24.0f && r.color.r == 0.24f;
    EXPECT_TRUE(hovered);
    EXPECT_TRUE(about.OnMouseButton(0, 1));
    EXPECT_FALSE(about.IsOpen());
}

TEST(ModalDialog, WheelScrollsOnlyAScrollableBodyAndReopeningStartsAtTheTop)
{
    AboutDialog about;
    // The 216 content exceeds the 120 body, but a dialog that is not scrollable reports a limit of
    // 0.
    about.Open(1280, 200);
    about.OnScroll(-3);
    EXPECT_FLOAT_EQ(about.GetScroll(), 0.0f);

    ShortcutsDialog shortcuts;
    shortcuts.Open(1280, 800);
    shortcuts.OnScroll(-2);
    EXPECT_FLOAT_EQ(shortcuts.GetScroll(), 80.0f);
    shortcuts.OnScroll(-100);
    EXPECT_FLOAT_EQ(shortcuts.GetScroll(), 260.0f);
    shortcuts.OnScroll(1);
    EXPECT_FLOAT_EQ(shortcuts.GetScroll(), 220.0f);
    shortcuts.SetBounds(1280, 1000); // taller window: the scroll is clamped to the new maximum
    // 1000 - 48 = 952 high, less 64 for title, header and padding: 888 visible, so 948 - 888 = 60.
    EXPECT_FLOAT_EQ(shortcuts.GetScroll(), 60.0f);
    shortcuts.Close();
    shortcuts.Open(1280, 800);
    EXPECT_FLOAT_EQ(shortcuts.GetScroll(), 0.0f);
}

TEST(ModalDialog, ShortcutsDrawOnlyWholeRowsAndAThumbOfTheVisibleShare)
{
    ShortcutsDialog shortcuts;
    shortcuts.Open(1280, 800); // body from 80 to 768
    RecordingSurface top;
    shortcuts.Draw(top);
    EXPECT_TRUE(top.HasText("Action"));
    EXPECT_TRUE(top.HasText("Shortcut"));
    EXPECT_TRUE(top.HasText("General"));
    EXPECT_TRUE(top.HasText("Ctrl+Shift+Z"));
    // Unscrolled, the content ends at 80 + 948 = 1028, past the body's bottom at 768.
    EXPECT_FALSE(top.HasText("Toggle comment")); // the last row is below the body
    bool thumb = false;
    // The scrollbar thumb is the one rectangle 4 wide.
    for (auto const& r : top.rects)
        if (r.width == 4.0f) {
            thumb = true;
            EXPECT_NEAR(r.height, 688.0f * 688.0f / 948.0f, 1e-2);
            EXPECT_FLOAT_EQ(r.x, 360.0f + 560.0f - 8.0f);
            EXPECT_FLOAT_EQ(r.y, 80.0f);
        }
    EXPECT_TRUE(thumb);

    // 13 pixels scrolled: the first section row (26 high) is cut by the top.
    shortcuts.OnScroll(-13.0 / 40.0);
    RecordingSurface cut;
    shortcuts.Draw(cut);
    EXPECT_FALSE(cut.HasText("General"));
    // The title, close mark and headings are fixed and lie outside the body, so they are exempt.
    for (auto const& t : cut.texts)
        if (t.text != "Action" && t.text != "Shortcut" && t.text != "Keyboard Shortcuts" && t.text != "X") {
            // Entry text sits 4 below its row's top, so this is the row's top with a 2 pixel
            // tolerance.
            EXPECT_GE(t.y - 4.0f, 80.0f - 2.0f) << t.text;
            EXPECT_LE(t.y, 768.0f) << t.text;
        }

    shortcuts.OnScroll(-100);
    RecordingSurface bottom;
    shortcuts.Draw(bottom);
    EXPECT_TRUE(bottom.HasText("Toggle comment"));
    EXPECT_TRUE(bottom.HasText("Ctrl+/"));
    // At the limit of 260 the view shows content from 260 on, and the row with Undo lies above it.
    EXPECT_FALSE(bottom.HasText("Undo"));
}

TEST(ModalDialog, ClosedDialogDrawsNothingAndIgnoresKeys)
{
    ShortcutsDialog shortcuts;
    RecordingSurface surface;
    shortcuts.Draw(surface);
    EXPECT_TRUE(surface.rects.empty());
    // Closed, so OnKey stops before the hook; once open, the base hook answers false, as this
    // dialog has none of its own.
    EXPECT_FALSE(shortcuts.OnKey(256, 1, 0));
    shortcuts.Open(800, 600);
    EXPECT_FALSE(shortcuts.OnKey(256, 1, 0)); // Escape is left to the owner
}

} // namespace
} // namespace tavik::ui
