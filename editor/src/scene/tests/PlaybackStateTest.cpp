// The playback clock: timeline from the stage, stepping and ticking.
#include "scene/PlaybackState.h"
#include "scene/tests/SceneTestSupport.h"
#include "testsupport/HangGuard.h"
#include "testsupport/TempDirectory.h"

#include <pxr/sdf/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>

namespace tavik::scene {
namespace {

using pxr::SdfPath;
using pxr::TfToken;
using tavik::testing::HangGuard;

// Ticks take microseconds; one that counts its periods in a loop that does
// not end fails here, by name, instead of at ctest's timeout.
constexpr std::chrono::seconds kTickLimit{2};

// Builds a stage that has a time range but no samples. The bounds are authored as given, so a
// caller can also pass a reversed range such as 10 to 2.
usd::Stage RangeStage(double start, double end)
{
    usd::Stage stage = usd::Stage::CreateInMemory();
    stage.SetStartTimeCode(start);
    stage.SetEndTimeCode(end);
    return stage;
}

// Writes the clock's fields directly instead of going through SetStage and SetPlaying, so a test
// can start from any rate and frame, including a fractional one such as 47.5.
PlaybackState Playing(double start, double end, double fps, double frame)
{
    PlaybackState clock;
    clock.startFrame = start;
    clock.endFrame = end;
    clock.framesPerSecond = fps;
    clock.currentFrame = frame;
    clock.playing = true;
    return clock;
}

// The clock's frame stepping as one subtraction per frame period.
void TickByPeriods(PlaybackState& s, double seconds)
{
    // Writing the range check as a negated comparison also turns away a NaN bound, for which a
    // plain end <= start test would be false.
    if (!s.playing || !(s.endFrame > s.startFrame) || !std::isfinite(seconds) || seconds <= 0) {
        return;
    }
    // The floor on the rate keeps a zero or negative rate from giving an infinite or negative
    // period. The longest period is therefore 1000 seconds.
    const double period = 1.0 / std::max(s.framesPerSecond, 0.001);
    double pending = s.accumulatedTime + seconds;
    // The loop runs once per elapsed period, so this reference only suits modest rates. At the
    // 1e12 frames per second used further down it would not finish in time.
    while (pending >= period && s.playing) {
        pending -= period;
        // Reached only when the clock was already at or past the end on entry, because the step
        // below stops playback as soon as it lands on the end.
        if (s.currentFrame >= s.endFrame) {
            s.playing = false;
            s.accumulatedTime = 0;
            s.currentFrame = s.endFrame;
            return;
        }
        // A fractional frame can overshoot: 47.5 + 1 is 48.5, which is cut to an end of 48.
        s.currentFrame = std::min(s.endFrame, s.currentFrame + 1);
        if (s.currentFrame >= s.endFrame) {
            s.playing = false;
            // Time left over after the last frame is dropped, so a later start does not begin with
            // a stale part of a period.
            pending = 0;
        }
    }
    s.accumulatedTime = pending;
}

TEST(PlaybackState, TimelineComesFromTheStage)
{
    PlaybackState clock;
    clock.SetStage(RangeStage(1, 48));
    EXPECT_EQ(clock.startFrame, 1);
    EXPECT_EQ(clock.endFrame, 48);
    EXPECT_EQ(clock.currentFrame, 1);
    // No rate is authored on this stage, and the clock expects 30 here rather than USD's own
    // fallback of 24.
    EXPECT_EQ(clock.framesPerSecond, 30);

    // A session value of 0 means that no session rate is authored. A session rate overrides the
    // root's, so 24 with 48 gives 48. Rates that are zero or negative after composition become 30,
    // while 0.0001 is kept as it is: the floor on tiny rates belongs to ticking, not to the stored
    // value.
    struct Case {
        double root, session, expected;
    } const cases[] = {{24, 0, 24}, {24, 48, 48}, {0, -1, 30}, {-5, 0, 30}, {0.0001, 0, 0.0001}};
    for (const Case& c : cases) {
        usd::Stage stage = RangeStage(1, 48);
        stage.GetRootLayer()->SetFramesPerSecond(c.root);
        if (c.session != 0) {
            stage.GetSessionLayer()->SetFramesPerSecond(c.session);
        }
        clock.SetStage(stage);
        EXPECT_EQ(clock.framesPerSecond, c.expected) << c.root << " / " << c.session;
    }

    // A reversed range counts as no range, and without samples to fall back on the timeline
    // collapses to 0..0.
    clock.SetStage(RangeStage(10, 2));
    EXPECT_EQ(clock.startFrame, 0);
    EXPECT_EQ(clock.endFrame, 0);
    EXPECT_EQ(clock.currentFrame, 0);
    // An invalid stage must also reset the rate, which the last case above left at 0.0001.
    clock.SetStage(usd::Stage());
    EXPECT_EQ(clock.endFrame, 0);
    EXPECT_EQ(clock.framesPerSecond, 30);
}

TEST(PlaybackState, WithoutRangeTheTraversedTimeSamplesSpanIt)
{
    usd::Stage stage = usd::Stage::CreateInMemory();
    // Defines the prim only if the path holds none yet, so a prim made beforehand in another way,
    // such as the class below, keeps its specifier.
    const auto sample = [&](const char* path, double time) {
        usd::Prim prim = stage.GetPrimAtPath(SdfPath(path));
        if (!prim.IsValid()) {
            prim = stage.DefinePrim(SdfPath(path), TfToken("Xform"));
        }
        prim.CreateAttribute(TfToken("value"), pxr::SdfValueTypeNames->Double).Set(1.0, usd::TimeCode(time));
    };
    sample("/A", 10);
    sample("/B", 5);
    sample("/B/C", 20);
    // Prims the default traversal does not visit do not count.
    sample("/Off", -100);
    stage.GetPrimAtPath(SdfPath("/Off")).SetActive(false);
    // Must come before the sample call, which would otherwise define /Class as an ordinary prim
    // and let its sample at 100 count.
    stage.CreateClassPrim(SdfPath("/Class"));
    sample("/Class", 100);
    sample("/Inst/Child", 200);
    stage.GetPrimAtPath(SdfPath("/Inst")).GetReferences().AddInternalReference(SdfPath("/B"));
    // Once /Inst is instanceable, its children come from the referenced /B alone, so the local
    // /Inst/Child with its sample at 200 is no longer composed. What remains is 10, 5 and 20,
    // hence the range 5..20.
    stage.GetPrimAtPath(SdfPath("/Inst")).SetInstanceable(true);

    PlaybackState clock;
    clock.SetStage(stage);
    EXPECT_EQ(clock.startFrame, 5);
    EXPECT_EQ(clock.endFrame, 20);
    EXPECT_EQ(clock.currentFrame, 5);

    // The only sampled prim is inactive, so the sample at 3 is ignored and the range is 0..0.
    usd::Stage hidden = usd::Stage::CreateInMemory();
    hidden.DefinePrim(SdfPath("/Off")).CreateAttribute(TfToken("v"), pxr::SdfValueTypeNames->Double)
        .Set(1.0, usd::TimeCode(3));
    hidden.GetPrimAtPath(SdfPath("/Off")).SetActive(false);
    clock.SetStage(hidden);
    EXPECT_EQ(clock.startFrame, 0);
    EXPECT_EQ(clock.endFrame, 0);
}

// Samples that only a value clip holds count, also when the clip's layer is
// opened only once a value is asked for (a manifest names the attributes),
// and a stage whose layers hold no samples has no range.
TEST(PlaybackState, ValueClipSamplesSpanTheTimeline)
{
    tavik::testing::TempDirectory folder;
    // The samples at 3 and 7 exist only in this clip. The root layer merely declares the
    // attribute, so a search through the root layer's own samples would find nothing.
    testing::WriteUsda(folder / "clip.usda", "def \"Model\"\n{\n    double value.timeSamples = {3: 1, 7: 2}\n}\n");
    testing::WriteUsda(folder / "manifest.usda", "over \"Model\"\n{\n    double value\n}\n");
    const std::filesystem::path root = testing::WriteUsda(folder / "root.usda", R"(def Xform "Model" (
    clips = {
        dictionary default = {
            asset[] assetPaths = [@./clip.usda@]
            double2[] active = [(3, 0)]
            string primPath = "/Model"
            asset manifestAssetPath = @./manifest.usda@
        }
    }
)
{
    double value
}
)");
    PlaybackState clock;
    clock.SetStage(usd::Stage::Open(root.string()));
    EXPECT_EQ(clock.startFrame, 3);
    EXPECT_EQ(clock.endFrame, 7);

    usd::Stage still = usd::Stage::CreateInMemory();
    // Set without a time code authors a default value, which is not a time sample and gives no
    // range.
    still.DefinePrim(SdfPath("/Still")).CreateAttribute(TfToken("v"), pxr::SdfValueTypeNames->Double).Set(1.0);
    clock.SetStage(still);
    EXPECT_EQ(clock.startFrame, 0);
    EXPECT_EQ(clock.endFrame, 0);
}

TEST(PlaybackState, UnplayableRangeRefusesToStepAndPlay)
{
    PlaybackState clock;
    // The empty stage gives 0..0. Since the end is not after the start, both ways of starting
    // playback must leave the clock stopped, and each requested frame is clamped back to 0.
    clock.SetStage(usd::Stage::CreateInMemory());
    clock.TogglePlaying();
    EXPECT_FALSE(clock.playing);
    clock.SetPlaying(true);
    EXPECT_FALSE(clock.playing);
    clock.StepFrames(3);
    EXPECT_EQ(clock.currentFrame, 0);
    clock.SetCurrentFrame(7);
    EXPECT_EQ(clock.currentFrame, 0);
}

TEST(PlaybackState, FramesAreClampedToTheRange)
{
    PlaybackState clock;
    clock.SetStage(RangeStage(1, 48));
    // Non-finite frames go to the start, even positive infinity, which plain clamping would send
    // to 48. Fractions inside the range are kept, not rounded.
    const std::pair<double, double> cases[] = {{std::nan(""), 1},
                                               {std::numeric_limits<double>::infinity(), 1},
                                               {1000, 48},
                                               {-3, 1},
                                               {12.5, 12.5}};
    for (const auto& [frame, expected] : cases) {
        // Set to a nonzero value each time, so that the check for 0 below proves the seek cleared
        // it.
        clock.accumulatedTime = 0.01;
        clock.SetCurrentFrame(frame);
        EXPECT_EQ(clock.currentFrame, expected) << frame;
        EXPECT_EQ(clock.accumulatedTime, 0);
    }
    clock.GoToStart();
    clock.accumulatedTime = 0.02;
    // The frame cannot move below 1, yet the step still clears the partial period. A step of 0, by
    // contrast, leaves it alone.
    clock.StepFrames(-1);
    EXPECT_EQ(clock.currentFrame, 1);
    EXPECT_EQ(clock.accumulatedTime, 0);
    clock.accumulatedTime = 0.02;
    clock.StepFrames(0);
    EXPECT_EQ(clock.accumulatedTime, 0.02);
    clock.StepFrames(5);
    EXPECT_EQ(clock.currentFrame, 6);
    clock.GoToEnd();
    EXPECT_EQ(clock.currentFrame, 48);
    // No start at the end frame.
    clock.TogglePlaying();
    EXPECT_FALSE(clock.playing);
    // Moves to frame 47, which is enough for playback to be allowed again.
    clock.StepFrames(-1);
    clock.TogglePlaying();
    EXPECT_TRUE(clock.playing);
}

TEST(PlaybackState, TickStepsWholePeriodsAndStopsAtTheEnd)
{
    const HangGuard guard(kTickLimit, "Tick");
    PlaybackState clock = Playing(1, 48, 10, 1);
    // At 10 frames per second a period is 0.1 s, so 0.25 s holds two whole periods: frame 1
    // becomes 3 and 0.05 s is carried over.
    clock.Tick(0.25);
    EXPECT_EQ(clock.currentFrame, 3);
    EXPECT_NEAR(clock.accumulatedTime, 0.05, 1e-12);
    EXPECT_TRUE(clock.playing);

    // Starts from a clock with carried time, so a rejected tick must preserve both the frame and
    // the 0.05 s.
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        const PlaybackState before = clock;
        clock.Tick(bad);
        EXPECT_EQ(clock.currentFrame, before.currentFrame) << bad;
        EXPECT_EQ(clock.accumulatedTime, before.accumulatedTime) << bad;
    }

    PlaybackState nearEnd = Playing(1, 48, 10, 47.5);
    nearEnd.Tick(0.1);
    EXPECT_EQ(nearEnd.currentFrame, 48);
    EXPECT_FALSE(nearEnd.playing);
    EXPECT_EQ(nearEnd.accumulatedTime, 0);

    // The rate is raised to 0.001, making a period 1000 s. The first 999 s only accumulate, and
    // the last second completes the period.
    PlaybackState slow = Playing(1, 48, 0.0001, 1);
    slow.Tick(999);
    EXPECT_EQ(slow.currentFrame, 1);
    slow.Tick(1);
    EXPECT_EQ(slow.currentFrame, 2);
}

TEST(PlaybackState, TickMatchesSteppingPeriodByPeriod)
{
    const HangGuard guard(kTickLimit, "Tick");
    // The fixed seed repeats the same runs, so a failing run and tick number can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> fps(0.5, 240);
    std::uniform_real_distribution<double> seconds(0.0, 0.5);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    for (int run = 0; run < 300; ++run) {
        // Ends vary from 40 to 52 and starts lie below 31, so each run has room to play. Every
        // third run starts on a fractional frame to cover the clamp at the end.
        PlaybackState arithmetic = Playing(0, 40 + run % 13, fps(random), std::floor(fraction(random) * 30) +
                                                                          (run % 3 == 0 ? fraction(random) : 0));
        PlaybackState stepped = arithmetic;
        // Checking only the reference clock is enough to end the loop, because both playing flags
        // are asserted equal after each tick.
        for (int tick = 0; tick < 40 && stepped.playing; ++tick) {
            const double elapsed = seconds(random);
            arithmetic.Tick(elapsed);
            TickByPeriods(stepped, elapsed);
            ASSERT_EQ(arithmetic.currentFrame, stepped.currentFrame) << "run " << run << " tick " << tick;
            ASSERT_EQ(arithmetic.playing, stepped.playing) << "run " << run << " tick " << tick;
            // Repeated subtraction rounds differently from a single calculation, so the carried
            // time is compared with a tolerance while frames must match exactly.
            ASSERT_NEAR(arithmetic.accumulatedTime, stepped.accumulatedTime, 1e-9) << "run " << run;
        }
    }
}

// Elapsed times on a period boundary, where pending / period rounds to the
// neighbouring whole number: the step counts the periods that fit, and the
// time kept stays within one period.
TEST(PlaybackState, TickCountsWholePeriodsOnAPeriodBoundary)
{
    const HangGuard guard(kTickLimit, "Tick");
    const double third = 1.0 / 3.0;
    struct Case {
        const char* what;
        double seconds;
        double frames;
    };
    const Case cases[] = {
        {"seven periods, whose quotient rounds below 7", 7 * third, 7},
        {"fourteen periods, whose quotient rounds below 14", 14 * third, 14},
        {"just under three periods, whose quotient rounds up to 3", std::nextafter(1.0, 0.0), 2},
        {"just under nine periods, whose quotient rounds up to 9", std::nextafter(3.0, 0.0), 8},
    };
    for (const Case& c : cases) {
        PlaybackState clock = Playing(0, 100, 3, 0);
        clock.Tick(c.seconds);
        EXPECT_EQ(clock.currentFrame, c.frames) << c.what;
        EXPECT_GE(clock.accumulatedTime, 0.0) << c.what;
        // The bound is strict: a whole period left over would mean that a frame was missed.
        EXPECT_LT(clock.accumulatedTime, third) << c.what;
        EXPECT_TRUE(clock.playing) << c.what;
    }
}

TEST(PlaybackState, HugeRateAndRangeAdvanceInOneTick)
{
    const HangGuard guard(kTickLimit, "Tick");
    PlaybackState clock = Playing(0, 1e15, 1e12, 0);
    // This tick spans 2.5e12 periods, so the frame has to be computed, not counted in a loop.
    clock.Tick(2.5);
    EXPECT_EQ(clock.currentFrame, 2.5e12);
    EXPECT_TRUE(clock.playing);
    // 1e4 s would add 1e16 frames, past the end at 1e15, so the clock clamps there and stops.
    clock.Tick(1e4);
    EXPECT_EQ(clock.currentFrame, 1e15);
    EXPECT_FALSE(clock.playing);
}

TEST(PlaybackState, SameStageKeepsPlaybackAnotherStopsIt)
{
    const usd::Stage stage = RangeStage(1, 48);
    PlaybackState clock;
    clock.SetStage(stage);
    clock.StepFrames(4);
    clock.SetPlaying(true);
    // Setting the same stage again keeps frame 5 and the playing flag.
    clock.SetStage(stage);
    EXPECT_TRUE(clock.playing);
    EXPECT_EQ(clock.currentFrame, 5);
    // The range is identical but the stage is a different one, so the reset depends on the stage's
    // identity and not on its timeline.
    clock.SetStage(RangeStage(1, 48));
    EXPECT_FALSE(clock.playing);
    EXPECT_EQ(clock.currentFrame, 1);
}

} // namespace
} // namespace tavik::scene
