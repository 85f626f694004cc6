/*
 * Checks the playback panel in three ways: its number formatting, a bare panel driven through
 * RunCommand and GetProperty, and a panel built from the installed template and driven by mouse
 * events. Test and panel share one PlaybackState through a shared_ptr, so a command given to the
 * panel is checked on the clock, and a clock changed by the test is checked through the panel.
 * Properties are read right after a change, while widgets, their bounds and their enabled state
 * are read after LayoutComponents.
 */
#include "scene/PlaybackState.h"
#include "services/FileLocations.h"
#include "testsupport/LogRecorder.h"
#include "ui/playback/PlaybackPanel.h"
#include "ui/schema/Tokens.h"
#include "ui/widgets/Slider.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace tavik::ui {
namespace {

// Button and action numbers for DispatchMouseButton; kLeft and kRelease are both 0, so only the
// argument position tells them apart.
constexpr int kLeft = 0, kRelease = 0, kPress = 1;

// Sets the fields directly, without checks, so a test can hand the panel an empty, reversed or NaN
// range.
std::shared_ptr<scene::PlaybackState> Clock(double start, double end, double current, double fps = 24.0)
{
    auto clock = std::make_shared<scene::PlaybackState>();
    clock->startFrame = start;
    clock->endFrame = end;
    clock->currentFrame = current;
    clock->framesPerSecond = fps;
    return clock;
}

// A missing property or one of another type records a failure and yields T(), so the test runs on
// and reports its remaining checks too.
template <class T>
T Property(PlaybackPanel const& panel, pxr::TfToken const& name)
{
    pxr::VtValue const value = panel.GetProperty(name);
    EXPECT_TRUE(value.IsHolding<T>()) << name;
    return value.IsHolding<T>() ? value.UncheckedGet<T>() : T();
}

void Transport(PlaybackPanel& panel, char const* verb)
{
    CommandArgs args;
    args.argument = pxr::TfToken(verb);
    panel.RunCommand(PlaybackPanelTokens()->transport, args);
}

void SetFrame(PlaybackPanel& panel, double frame)
{
    CommandArgs args;
    args.value = frame;
    panel.RunCommand(PlaybackPanelTokens()->setFrame, args);
}

TEST(PlaybackPanel, FormatsFrames)
{
    struct Case {
        double value;
        char const* text;
    };
    // A value very close to a whole number prints without decimals, others with two: 11.9995 is
    // 0.0005 away and gives "12", while 12.002 is 0.002 away and gives "12.00". The -0.0004 case
    // makes sure that no "-0" appears.
    Case const cases[] = {{12.0004, "12"}, {12.002, "12.00"}, {-3.0, "-3"}, {23.976, "23.98"}, {12.5, "12.50"},
                          {-0.0004, "0"},  {0.0, "0"},        {11.9995, "12"}, {-2.25, "-2.25"}, {1e6, "1000000"}};
    for (Case const& c : cases)
        EXPECT_EQ(PlaybackPanel::FormatFrame(c.value), c.text) << c.value;
    // NaN has no nearest whole number, so the exact text is left open and just the absence of a
    // decimal point is required.
    EXPECT_EQ(PlaybackPanel::FormatFrame(std::numeric_limits<double>::quiet_NaN()).find('.'), std::string::npos);
}

TEST(PlaybackPanel, WithoutAClockShowsAnEmptyTimelineAndIgnoresCommands)
{
    auto const* t = PlaybackPanelTokens();
    PlaybackPanel panel;
    EXPECT_EQ(panel.GetPanelType(), schema::Tokens()->PlaybackPanel);
    EXPECT_FALSE(panel.SupportsSearch());
    EXPECT_FALSE(Property<bool>(panel, t->hasPlayback));
    EXPECT_FALSE(Property<bool>(panel, t->playing));
    // With no clock to ask, the rate shown is 30, not the 24 that the Clock helper defaults to.
    EXPECT_EQ(Property<std::string>(panel, t->frameInfo), "Frame 0 / 0   30 fps");
    EXPECT_EQ(Property<std::string>(panel, t->startInfo), "Start 0");
    EXPECT_FALSE(Property<bool>(panel, t->hasStartInfo));
    for (pxr::TfToken const& frame : {t->startFrame, t->endFrame, t->currentFrame})
        EXPECT_EQ(Property<double>(panel, frame), 0.0) << frame;
    // Both commands must return without a clock to act on; the playing property then still reads
    // false.
    SetFrame(panel, 5.0);
    Transport(panel, "playPause");
    EXPECT_FALSE(Property<bool>(panel, t->playing));
    // Base properties still answer.
    EXPECT_TRUE(panel.GetProperty(schema::Tokens()->title).IsHolding<std::string>());
    // An unknown name yields an empty VtValue, which callers can tell apart from a property
    // holding a default.
    EXPECT_TRUE(panel.GetProperty(pxr::TfToken("unknown")).IsEmpty());
}

TEST(PlaybackPanel, ShowsTheClock)
{
    auto const* t = PlaybackPanelTokens();
    PlaybackPanel panel;
    panel.SetPlaybackState(Clock(1, 48, 12.5, 24));
    EXPECT_TRUE(Property<bool>(panel, t->hasPlayback));
    EXPECT_EQ(Property<std::string>(panel, t->frameInfo), "Frame 12.50 / 48   24 fps");
    EXPECT_EQ(Property<std::string>(panel, t->startInfo), "Start 1");
    EXPECT_EQ(Property<double>(panel, t->startFrame), 1.0);
    EXPECT_EQ(Property<double>(panel, t->endFrame), 48.0);
    EXPECT_EQ(Property<double>(panel, t->currentFrame), 12.5);

    struct Case {
        double start;
        bool shown;
    };
    // The label is hidden for a start of exactly 0. NaN compares unequal to 0, so it counts as
    // shown. Each turn also replaces the clock of the same panel.
    for (Case const c : {Case{0, false}, Case{1, true}, Case{-10, true},
                         Case{std::numeric_limits<double>::quiet_NaN(), true}}) {
        panel.SetPlaybackState(Clock(c.start, 100, 0));
        EXPECT_EQ(Property<bool>(panel, t->hasStartInfo), c.shown) << c.start;
    }
    // The rate follows the same rounding as frames: 23.976 becomes "23.98", while 24 above has no
    // decimals.
    panel.SetPlaybackState(Clock(0, 100, 0, 23.976));
    EXPECT_EQ(Property<std::string>(panel, t->frameInfo), "Frame 0 / 100   23.98 fps");
}

TEST(PlaybackPanel, CommandsDriveTheClock)
{
    PlaybackPanel panel;
    auto clock = Clock(1, 48, 10);
    panel.SetPlaybackState(clock);

    struct Step {
        char const* verb;
        double frame;
        bool playing;
    };
    // The rows run in order on one clock that starts at 10, so each expected frame builds on the
    // row before. "next" at 48 and "previous" at 1 stay at the ends, and "bogus" stands between
    // the two playPause rows to show that an unknown verb leaves a playing clock playing.
    Step const steps[] = {{"next", 11, false},  {"previous", 10, false}, {"last", 48, false},
                          {"next", 48, false},  {"first", 1, false},     {"previous", 1, false},
                          {"playPause", 1, true}, {"bogus", 1, true},    {"playPause", 1, false}};
    for (Step const& step : steps) {
        Transport(panel, step.verb);
        EXPECT_EQ(clock->currentFrame, step.frame) << step.verb;
        EXPECT_EQ(clock->playing, step.playing) << step.verb;
        EXPECT_EQ(Property<bool>(panel, PlaybackPanelTokens()->playing), step.playing) << step.verb;
    }

    // A fractional frame is kept as given, not rounded to a whole one.
    SetFrame(panel, 20.5);
    EXPECT_EQ(clock->currentFrame, 20.5);
    SetFrame(panel, 500); // the clock clamps into its range
    EXPECT_EQ(clock->currentFrame, 48.0);
    SetFrame(panel, -7);
    EXPECT_EQ(clock->currentFrame, 1.0);
}

TEST(PlaybackPanel, ARangeWithoutLengthIgnoresTheTransport)
{
    for (double end : {1.0, 0.0}) { // empty, then reversed
        SCOPED_TRACE(end);
        PlaybackPanel panel;
        auto clock = Clock(1, end, 1);
        panel.SetPlaybackState(clock);
        EXPECT_FALSE(Property<bool>(panel, PlaybackPanelTokens()->hasPlayback));
        for (char const* verb : {"first", "previous", "playPause", "next", "last"})
            Transport(panel, verb);
        SetFrame(panel, 30);
        EXPECT_EQ(clock->currentFrame, 1.0);
        EXPECT_FALSE(clock->playing);
    }
}

// Builds the panel from the installed template, so that the tests cover the component paths,
// bindings and commands authored there as well as the panel's code.
class InstalledPlaybackTemplate : public ::testing::Test {
protected:
    void SetUp() override
    {
        usd::Stage templates = usd::Stage::Open(app::PanelTemplatesFile().string());
        // Created before the build, so that messages logged while the components are made are
        // caught; a template that builds with a complaint fails at the check below.
        testing::LogRecorder log;
        panel.SetBounds(0, 0, 900, 80);
        panel.BuildComponents(templates.GetPrimAtPath(pxr::SdfPath("/Templates/PlaybackPanel")),
                              {{schema::Tokens()->PlaybackPanel, "Playback", 0}});
        EXPECT_TRUE(log.Take().empty());
        panel.SetPlaybackState(clock);
        // Needed after the clock is set: Click and the slider test read bounds and widget values
        // that come from a layout.
        panel.LayoutComponents();
    }

    // Presses and releases at the centre of the component's last laid-out bounds. A width of 0
    // means hidden. The ASSERT then leaves just this helper, and the calling test goes on.
    void Click(char const* component)
    {
        Bounds const b = panel.GetComponentBounds(std::string("Root/Body/Transport/") + component);
        ASSERT_GT(b.width, 0.0f) << component << " is not laid out";
        panel.DispatchCursorPos(b.x + b.width / 2, b.y + b.height / 2);
        panel.DispatchMouseButton(kLeft, kPress, 0);
        panel.DispatchMouseButton(kLeft, kRelease, 0);
    }

    std::shared_ptr<scene::PlaybackState> clock = Clock(1, 48, 10);
    PlaybackPanel panel;
};

// The template's buttons carry the verbs the panel dispatches.
TEST_F(InstalledPlaybackTemplate, ButtonsDriveTheClock)
{
    // These four clicks share one layout, because a change of frame does not move the buttons.
    Click("Next");
    EXPECT_EQ(clock->currentFrame, 11.0);
    Click("Previous");
    EXPECT_EQ(clock->currentFrame, 10.0);
    Click("Last");
    EXPECT_EQ(clock->currentFrame, 48.0);
    Click("First");
    EXPECT_EQ(clock->currentFrame, 1.0);

    EXPECT_EQ(panel.GetComponentBounds("Root/Body/Transport/Pause").width, 0.0f);
    Click("Play");
    EXPECT_TRUE(clock->playing);
    // Play and Pause change places at the next layout; without this call Pause would still have no
    // width and could not be clicked.
    panel.LayoutComponents();
    EXPECT_EQ(panel.GetComponentBounds("Root/Body/Transport/Play").width, 0.0f); // pause shows in its place
    Click("Pause");
    EXPECT_FALSE(clock->playing);
}

TEST_F(InstalledPlaybackTemplate, SliderFollowsTheClockAndIsOffWithoutARange)
{
    // The node and its slider are looked up once and read again after later layouts, so a layout
    // must update them in place.
    ComponentNode* node = panel.GetComponents().Find("Root/Body/Transport/Time");
    ASSERT_NE(node, nullptr);
    auto* slider = dynamic_cast<Slider*>(node->widget.get());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimum, 1.0);
    EXPECT_EQ(slider->maximum, 48.0);
    EXPECT_EQ(slider->value, 10.0);
    EXPECT_TRUE(node->enabled);
    // The start label shows only for a range not starting at 0.
    EXPECT_GT(panel.GetComponentBounds("Root/Body/Transport/Start").width, 0.0f);

    // The range is now 1 to 1 and has no length. Writing the field does not clamp currentFrame, so
    // it stays at 10, and the click on Next must leave it there.
    clock->endFrame = 1.0;
    panel.LayoutComponents();
    EXPECT_FALSE(node->enabled);
    Click("Next");
    EXPECT_EQ(clock->currentFrame, 10.0);

    // The range 0 to 1 starts at 0, which hides the start label.
    clock->startFrame = 0.0;
    panel.LayoutComponents();
    EXPECT_EQ(panel.GetComponentBounds("Root/Body/Transport/Start").width, 0.0f);
}

} // namespace
} // namespace tavik::ui
