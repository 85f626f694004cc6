// The dialog's frame: row geometry, drawing, scrolling and the window
// sizes it is drawn at. Text is measured at 7 pixels per byte.
#include "app/preferences/tests/PreferencesFixture.h"

#include "app/preferences/PreferencesStyle.h"
#include "services/Settings.h"
#include "ui/dialogs/DialogStyle.h"

namespace tavik::ui::test {
namespace {

using namespace preferences_style;

bool HasRect(const RecordingSurface& drawn, const Bounds& b, const render::Color& color)
{
    for (const render::RectCommand& rect : drawn.rects)
        if (rect.x == b.x && rect.y == b.y && rect.width == b.width && rect.height == b.height &&
            SameColor(rect.color, color))
            return true;
    return false;
}

const render::TextCommand* DrawnText(const RecordingSurface& drawn, const std::string& text)
{
    for (const render::TextCommand& command : drawn.texts)
        if (command.text == text)
            return &command;
    return nullptr;
}

TEST_F(PreferencesTest, RowsButtonsAndColumnsSitWhereTheLayoutPutsThem)
{
    Open(); // 1280 x 800: the dialog is 680 wide at x 300
    const Bounds body = dialog.GetBodyBounds();
    ASSERT_FLOAT_EQ(body.x, 300.0f);
    ASSERT_FLOAT_EQ(body.width, 680.0f);
    const float top = RowTop(RowIndex("Settings file"));
    const RecordingSurface& drawn = Draw();

    // Buttons packed from 16 pixels inside the right edge, 7.5 per byte + 20 wide, 6 apart.
    struct ButtonCase {
        const char* label;
        Bounds bounds;
    };
    const ButtonCase buttons[] = {
        {"Reload", {899.0f, top + 3.0f, 65.0f, 22.0f}},
        {"Open in editor", {768.0f, top + 3.0f, 125.0f, 22.0f}},
    };
    for (const ButtonCase& c : buttons) {
        EXPECT_TRUE(HasRect(drawn, c.bounds, kControlBackground)) << c.label;
        const render::TextCommand* label = DrawnText(drawn, c.label);
        ASSERT_NE(label, nullptr) << c.label;
        EXPECT_FLOAT_EQ(label->x, c.bounds.x + (c.bounds.width - 7.0f * std::string(c.label).size()) / 2.0f);
        EXPECT_FLOAT_EQ(label->y, top + 7.0f);
    }

    // Headings at 12, labels at 24, values at 34 % of the body.
    struct TextCase {
        const char* text;
        float x;
        float y;
    };
    const std::size_t viewport = RowIndex("Viewport");
    const TextCase texts[] = {
        {"General", 312.0f, RowTop(0) + 6.0f},
        {"Settings file", 324.0f, top + 7.0f},
        {"Default renderer", 324.0f, RowTop(viewport + 1) + 7.0f},
        {"Used by the Viewport at startup", 300.0f + 0.34f * 680.0f, RowTop(viewport + 1) + 7.0f},
        {"Automatic", 344.0f, RowTop(viewport + 2) + 7.0f}, // after its check box
    };
    for (const TextCase& c : texts) {
        const render::TextCommand* text = DrawnText(drawn, c.text);
        ASSERT_NE(text, nullptr) << c.text;
        EXPECT_FLOAT_EQ(text->x, c.x) << c.text;
        EXPECT_FLOAT_EQ(text->y, c.y) << c.text;
    }

    // The checked box of "Automatic"; the second item row after a heading is striped.
    const float automatic = RowTop(viewport + 2);
    EXPECT_TRUE(HasRect(drawn, {327.0f, automatic + 11.0f, 6.0f, 6.0f}, kAccentColor));
    EXPECT_TRUE(HasRect(drawn, {300.0f, automatic, 680.0f, 28.0f}, dialog_style::kStripeBackground));
    EXPECT_TRUE(HasRect(drawn, {300.0f, RowTop(viewport), 680.0f, 26.0f}, dialog_style::kSectionBackground));

    // A hovered selectable row.
    MoveTo(400.0f, RowTop(RowIndex("Fake")) + 3.0f);
    EXPECT_TRUE(HasRect(Draw(), {300.0f, RowTop(RowIndex("Fake")), 680.0f, 28.0f}, dialog_style::kHover));
}

TEST_F(PreferencesTest, ALongSettingsPathKeepsItsEnd)
{
    Open();
    const std::string path = app::Settings::Get().GetFile().string();
    // The value column ends 6 pixels before "Open in editor" (x 768): 230.8 pixels hold 32 bytes.
    const std::string shown = "..." + path.substr(path.size() - 29);
    const render::TextCommand* text = DrawnText(Draw(), shown);
    ASSERT_NE(text, nullptr) << "expected " << shown;
    EXPECT_FLOAT_EQ(text->x, 300.0f + 0.34f * 680.0f);
}

TEST_F(PreferencesTest, RowsCutByTheBodyAreNeitherDrawnNorHit)
{
    Open(1280.0f, 300.0f);
    dialog.OnScroll(-1.0); // 40 pixels down: the "Settings file" row is half above the body
    const Bounds body = dialog.GetBodyBounds();
    ASSERT_FLOAT_EQ(RowTop(RowIndex("Settings file")), body.y - 14.0f);
    const RecordingSurface& drawn = Draw();
    EXPECT_EQ(DrawnText(drawn, "Settings file"), nullptr);
    EXPECT_EQ(DrawnText(drawn, "Reload"), nullptr);
    Click(910.0f, body.y + 5.0f); // on the visible part of its "Reload" button
    EXPECT_TRUE(dialog.GetStatus(SectionId::General).text.empty());
    EXPECT_TRUE(dialog.IsOpen());

    // Nothing drawn reaches below the body either.
    for (const render::TextCommand& text : drawn.texts)
        if (text.y > body.y)
            EXPECT_LE(text.y + 14.0f, body.Bottom()) << text.text;
}

TEST_F(PreferencesTest, EveryTextFitsItsRowAtEachWindowSize)
{
    PublishRendererSettings();
    UseSettings(R"({"viewport.rendererSettings.HdFakeRendererPlugin": ["tavik:shadowMode=RTX"]})");
    // 1280 x 800 at 100 %; the same window at 200 % is 640 x 400 logical pixels; a narrow one.
    const std::pair<float, float> windows[] = {{1280.0f, 800.0f}, {640.0f, 400.0f}, {420.0f, 300.0f}};
    for (const auto& [width, height] : windows) {
        Open(width, height);
        const Bounds body = dialog.GetBodyBounds();
        EXPECT_FLOAT_EQ(body.width, std::min(680.0f, width - 48.0f));
        for (int step = 0; step < 40; ++step) {
            for (const render::TextCommand& text : Draw().texts) {
                if (text.y < body.y)
                    continue; // the title bar
                EXPECT_LE(text.x + 7.0f * text.text.size(), body.Right()) << text.text << " at width " << width;
                EXPECT_GE(text.x, body.x) << text.text;
            }
            dialog.OnScroll(-1.0);
        }
        dialog.Close();
    }
}

} // namespace
} // namespace tavik::ui::test
