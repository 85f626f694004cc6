// The per-renderer settings rows: toggles, the choice list, the inline
// edit with its validation, and the resets, against the overrides stored in
// the settings file.
#include "app/preferences/tests/PreferencesFixture.h"

#include "app/preferences/PreferencesStyle.h"
#include "hydra/RendererSettings.h"
#include "services/Settings.h"
#include "ui/dialogs/DialogStyle.h"

#include <algorithm>

namespace tavik::ui::test {
namespace {

using Lines = std::vector<std::string>;
using Overrides = std::map<std::string, std::string>;

// GLFW codes.
constexpr int kEscape = 256;
constexpr int kEnter = 257;
constexpr int kBackspace = 259;
constexpr int kRelease = 0;
constexpr int kRepeat = 2;

// What a fresh store reads from the file: the override reached the disk.
Overrides StoredOverrides()
{
    app::Settings fresh(app::Settings::Get().GetFile());
    return app::renderer_settings::LoadOverrides(fresh, kFakeRenderer);
}

class RendererSettingsRows : public PreferencesTest {
protected:
    void SetUp() override
    {
        PreferencesTest::SetUp();
        PublishRendererSettings();
    }
    // The fake renderer's group: its title row and its five settings.
    Lines Group() const
    {
        Lines lines = Section("Viewport");
        auto first = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& line) { return line.rfind("Fake render settings", 0) == 0; });
        return first == lines.end() ? Lines{} : Lines(first, std::min(first + 6, lines.end()));
    }
};

TEST_F(RendererSettingsRows, OneGroupPerPublishedRendererShowsCurrentValues)
{
    UseSettings(R"({"viewport.rendererSettings.HdFakeRendererPlugin": ["tavik:exposure=1.5", "tavik:stale=1"]})");
    Open();
    EXPECT_EQ(Group(), (Lines{"Fake render settings | Applied to every viewport using it [Reset all]",
                              "Ambient occlusion [x] *", "Exposure | +1.5 [Reset] *", "Samples | 4 *",
                              "Shadow mode | PCF v *", "tavik:note | (none) *"}));
    for (std::size_t i = RowIndex("Ambient occlusion"); i < RowIndex("tavik:note") + 1; ++i)
        EXPECT_TRUE(dialog.GetRows()[i].wideLabel) << dialog.GetRows()[i].label;

    // An override of a key the renderer does not publish offers no "Reset all".
    UseSettings(R"({"viewport.rendererSettings.HdFakeRendererPlugin": ["tavik:stale=1"]})");
    Open();
    EXPECT_EQ(Group().front(), "Fake render settings | Applied to every viewport using it");
}

TEST_F(RendererSettingsRows, FlippingAFlagStoresTheOtherValueAndFlippingBackRemovesIt)
{
    Open();
    ClickRow("Ambient occlusion");
    EXPECT_EQ(StoredOverrides(), (Overrides{{"tavik:enableSSAO", "false"}}));
    EXPECT_EQ(Group()[1], "Ambient occlusion [ ] [Reset] *");
    ClickRow("Ambient occlusion");
    EXPECT_EQ(StoredOverrides(), Overrides{});
    EXPECT_EQ(Group()[1], "Ambient occlusion [x] *");

    // A stored value that is no flag reads as the default (on): the flip turns it off.
    UseSettings(R"({"viewport.rendererSettings.HdFakeRendererPlugin": ["tavik:enableSSAO=maybe"]})");
    Open();
    EXPECT_EQ(Group()[1], "Ambient occlusion [x] [Reset] *");
    ClickRow("Ambient occlusion");
    EXPECT_EQ(StoredOverrides(), (Overrides{{"tavik:enableSSAO", "false"}}));
}

TEST_F(RendererSettingsRows, ResetAndResetAllRemoveOverrides)
{
    UseSettings(R"({"viewport.rendererSettings.HdFakeRendererPlugin": ["tavik:exposure=2", "tavik:samples=8",
                    "tavik:stale=1"]})");
    Open();
    ClickButton("Exposure", "Reset");
    EXPECT_EQ(StoredOverrides(), (Overrides{{"tavik:samples", "8"}, {"tavik:stale", "1"}}));
    EXPECT_TRUE(dialog.GetStatus(SectionId::Viewport).text.empty()) << "one reset says nothing";

    ClickButton("Fake render settings", "Reset all");
    EXPECT_EQ(StoredOverrides(), (Overrides{{"tavik:stale", "1"}})) << "keys the renderer does not publish stay";
    EXPECT_EQ(Section("Viewport").back(), "! ~Fake render settings reset to their defaults.");
    EXPECT_EQ(Group().front(), "Fake render settings | Applied to every viewport using it");
}

TEST_F(RendererSettingsRows, TheChoiceListPicksAValueAndClosesWhateverElseIsClicked)
{
    Open();
    ClickRow("Shadow mode");
    ASSERT_TRUE(RowLabelled("Shadow mode").choiceListOpen);

    // Entries (not the field's own value text), the current one in the accent colour.
    const float valueLine = RowTop(RowIndex("Shadow mode")) + 7.0f;
    std::vector<render::TextCommand> entries;
    for (const char* choice : {"Off", "PCF", "PCSS", "RTX"}) {
        for (const render::TextCommand& text : TextsNamed(choice))
            if (text.y != valueLine)
                entries.push_back(text);
    }
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_TRUE(SameColor(entries[1].color, preferences_style::kAccentColor));
    EXPECT_TRUE(SameColor(entries[0].color, dialog_style::kTextColor));
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_FLOAT_EQ(entries[i].y - entries[i - 1].y, 24.0f);

    // A click elsewhere, even on a button, only closes the list.
    ClickButton("Settings file", "Reload");
    EXPECT_FALSE(RowLabelled("Shadow mode").choiceListOpen);
    EXPECT_TRUE(dialog.GetStatus(SectionId::General).text.empty()) << "the button did not run";

    ClickRow("Shadow mode");
    const auto pcss = TextsNamed("PCSS").front();
    Click(pcss.x + 2.0f, pcss.y + 4.0f);
    EXPECT_EQ(StoredOverrides(), (Overrides{{"tavik:shadowMode", "PCSS"}}));
    EXPECT_FALSE(RowLabelled("Shadow mode").choiceListOpen);
    EXPECT_EQ(Group()[4], "Shadow mode | +PCSS [Reset] v *");

    // Choosing the default removes the override again.
    ClickRow("Shadow mode");
    const auto pcf = TextsNamed("PCF").front();
    Click(pcf.x + 2.0f, pcf.y + 4.0f);
    EXPECT_EQ(StoredOverrides(), Overrides{});
    EXPECT_EQ(Group()[4], "Shadow mode | PCF v *");

    // Escape closes only the list.
    ClickRow("Shadow mode");
    Key(kEscape);
    EXPECT_TRUE(keyConsumed);
    EXPECT_TRUE(dialog.IsOpen());
    EXPECT_FALSE(RowLabelled("Shadow mode").choiceListOpen);
}

TEST_F(RendererSettingsRows, TheListOpensBelowItsRowWhenItFitsElseAbove)
{
    // A short window scrolled to the end: the dialog has room below the row.
    Open(1280.0f, 400.0f);
    const Bounds body = dialog.GetBodyBounds();
    dialog.OnScroll(-100.0);
    ClickRow("Shadow mode");
    float top = TextsNamed("Off").front().y - 5.0f;
    EXPECT_FLOAT_EQ(top, RowTop(RowIndex("Shadow mode")) + 28.0f);
    // A click on the list's bottom edge picks the last entry.
    Click(body.x + 0.64f * body.width, top + 4 * 24.0f);
    EXPECT_EQ(StoredOverrides(), (Overrides{{"tavik:shadowMode", "RTX"}}));

    // Scrolled back until the row is the last one shown: the list opens above.
    dialog.OnScroll(100.0);
    while (RowTop(RowIndex("Shadow mode")) + 28.0f > body.Bottom())
        dialog.OnScroll(-1.0);
    ClickRow("Shadow mode");
    ASSERT_TRUE(RowLabelled("Shadow mode").choiceListOpen);
    top = TextsNamed("Off").front().y - 5.0f;
    EXPECT_FLOAT_EQ(top, RowTop(RowIndex("Shadow mode")) - 4 * 24.0f);

    // While it is open nothing else shows hover.
    MoveTo(body.x + 40.0f, RowTop(RowIndex("Ambient occlusion")) + 10.0f);
    for (const render::RectCommand& rect : Draw().rects)
        EXPECT_FALSE(SameColor(rect.color, dialog_style::kHover) && rect.x == body.x && rect.height == 28.0f)
            << "a hovered row at y " << rect.y;
}

TEST_F(RendererSettingsRows, InlineEditsAreValidatedWhenCommitted)
{
    Open();
    ClickRow("Exposure");
    EXPECT_EQ(Group()[2], "Exposure | =0 _ *");
    Key(kBackspace);
    Type("abc");
    Key(kEnter);
    EXPECT_EQ(Group()[2], "Exposure | =abc _ *") << "a refused value keeps the edit open";
    EXPECT_EQ(Section("Viewport").back(), "! -Not saved: Exposure expects a number");
    EXPECT_EQ(StoredOverrides(), Overrides{});

    Key(kEscape);
    EXPECT_TRUE(keyConsumed);
    EXPECT_EQ(Group()[2], "Exposure | 0 *");
    EXPECT_EQ(Section("Viewport").back(), "! -Not saved: Exposure expects a number") << "the error line stays";
    Key(kEscape);
    EXPECT_FALSE(keyConsumed) << "without an edit Escape is the workspace's (it closes the dialog)";

    ClickRow("Exposure");
    Key(kBackspace);
    Type("1.5");
    Key(kEnter);
    EXPECT_EQ(StoredOverrides(), (Overrides{{"tavik:exposure", "1.5"}}));
    EXPECT_EQ(Group()[2], "Exposure | +1.5 [Reset] *");

    // An empty string setting shows "(none)" and edits from empty text.
    ClickRow("tavik:note");
    EXPECT_EQ(Group()[5], "tavik:note _ *");
    Type("hello");
    dialog.Close();
    EXPECT_EQ(StoredOverrides(), (Overrides{{"tavik:exposure", "1.5"}, {"tavik:note", "hello"}}))
        << "closing commits a valid edit";
}

TEST_F(RendererSettingsRows, AClickElsewhereEndsTheEditBeforeItsAction)
{
    Open();
    ClickRow("Exposure");
    Type("2");
    ClickRow("Exposure");
    EXPECT_EQ(Group()[2], "Exposure | =02 _ *") << "clicking the edited row does nothing";

    ClickRow("Samples");
    EXPECT_EQ(StoredOverrides(), (Overrides{{"tavik:exposure", "2"}}));
    EXPECT_EQ(Group()[3], "Samples | =4 _ *");

    // Refused by the click: the error shows, the edit is dropped and the click's action runs.
    Type("x");
    ClickRow("Exposure");
    EXPECT_EQ(Section("Viewport").back(), "! -Not saved: Samples expects a whole number");
    EXPECT_EQ(Group()[3], "Samples | 4 *");
    EXPECT_EQ(Group()[2], "Exposure | =2 [Reset] _ *");

    // Closing with invalid text cancels.
    Key(kBackspace);
    Type("e");
    dialog.Close();
    EXPECT_EQ(StoredOverrides(), (Overrides{{"tavik:exposure", "2"}}));
}

TEST_F(RendererSettingsRows, TypedCharactersAndKeysChangeTheEditText)
{
    struct Case {
        const char* what;
        std::vector<unsigned> typed;
        int backspaces;
        std::string text;
    };
    const Case cases[] = {
        {"two-byte character", {0xE9}, 0, "\xC3\xA9"},
        {"one backspace removes all its bytes", {'a', 0xE9}, 1, "a"},
        {"three and four bytes", {0x20AC, 0x1F600}, 0, "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a surrogate is replaced", {0xD800}, 0, "\xEF\xBF\xBD"},
        {"beyond Unicode is replaced", {0x110000}, 0, "\xEF\xBF\xBD"},
        {"backspace on nothing", {}, 2, ""},
    };
    for (const Case& c : cases) {
        UseSettings("{}");
        Open();
        ClickRow("tavik:note");
        for (unsigned codepoint : c.typed)
            dialog.OnChar(codepoint);
        for (int i = 0; i < c.backspaces; ++i)
            Key(kBackspace);
        EXPECT_EQ(RowLabelled("tavik:note").value, c.text) << c.what;
        EXPECT_TRUE(RowLabelled("tavik:note").editing) << c.what;
        Key(kEscape);
        dialog.Close();
    }

    // Releases are swallowed, repeats act, a repeated Escape does not cancel.
    Open();
    ClickRow("tavik:note");
    Type("abc");
    Key(kBackspace, kRelease);
    EXPECT_TRUE(keyConsumed);
    EXPECT_EQ(RowLabelled("tavik:note").value, "abc");
    Key(kBackspace, kRepeat);
    EXPECT_EQ(RowLabelled("tavik:note").value, "ab");
    Key(kEscape, kRepeat);
    EXPECT_TRUE(RowLabelled("tavik:note").editing);
    Key('A');
    EXPECT_TRUE(keyConsumed) << "other keys are the edit's too";
    // Characters without an edit go nowhere.
    Key(kEscape);
    dialog.OnChar('z');
    EXPECT_EQ(RowLabelled("tavik:note").value, "(none)");
}

} // namespace
} // namespace tavik::ui::test
