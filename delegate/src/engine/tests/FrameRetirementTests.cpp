// Frames in flight and the objects that wait for them: frames that finish
// out of order, and objects retired while some run.

#include "FrameRetirement.h"

#include <gtest/gtest.h>

#include <memory>

namespace vynengine {
namespace {

TEST(FrameRetirement, AFrameCountsAsFinishedOnlyWithEveryEarlierOne)
{
    FrameRetirement frames;
    EXPECT_EQ(frames.LastFrame(), 0u);
    EXPECT_TRUE(frames.Finished(0));
    auto first = frames.BeginFrame();
    auto second = frames.BeginFrame();
    auto third = frames.BeginFrame();
    EXPECT_EQ(frames.LastFrame(), 3u);

    second.reset(); // finished before the first one
    EXPECT_FALSE(frames.Finished(1));
    EXPECT_FALSE(frames.Finished(2)) << "the first frame still runs";
    first.reset();
    EXPECT_TRUE(frames.Finished(2));
    EXPECT_FALSE(frames.Finished(3));
    third.reset();
    EXPECT_TRUE(frames.Finished(3));
}

TEST(FrameRetirement, RetiredObjectsWaitForTheFramesBegunBeforeThem)
{
    FrameRetirement frames;
    // Nothing runs: the object goes at once.
    auto idle = std::make_shared<int>(1);
    std::weak_ptr<int> idleSeen = idle;
    frames.Retire(std::move(idle));
    EXPECT_TRUE(idleSeen.expired());

    auto running = frames.BeginFrame();
    auto object = std::make_shared<int>(2);
    std::weak_ptr<int> seen = object;
    frames.Retire(std::move(object));
    auto later = frames.BeginFrame(); // begun after the retirement: not waited for
    frames.Collect();
    EXPECT_FALSE(seen.expired()) << "the frame that may use it still runs";
    EXPECT_EQ(frames.RetiredCount(), 1u);
    running.reset();
    frames.Collect();
    EXPECT_TRUE(seen.expired());
    EXPECT_EQ(frames.RetiredCount(), 0u);
    later.reset();
}

} // namespace
} // namespace vynengine
