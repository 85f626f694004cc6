/*
 * Turns elapsed seconds into whole-frame steps along a range taken from the stage. SetStage
 * derives range and rate once per new stage; Tick then moves currentFrame and carries the unused
 * fraction of a period in accumulatedTime. Operations that place the frame or change the playing
 * state clear that fraction, so the next advance needs a full period again. An empty range (start
 * equal to end) leaves playback unable to start.
 */
#include "scene/PlaybackState.h"

#include <pxr/sdf/layer.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavik::scene {

namespace {

constexpr double kDefaultFramesPerSecond = 30.0;
// Rates below this count as this when ticking, so a frame period stays finite.
constexpr double kLowestTickRate = 0.001;

bool LayerHasFramesPerSecond(const pxr::SdfLayerHandle& layer) { return layer && layer->HasFramesPerSecond(); }

} // namespace

void PlaybackState::Tick(double seconds)
{
    if (!playing || !_IsPlayable() || !std::isfinite(seconds) || seconds <= 0) {
        return;
    }
    const double period = 1.0 / std::max(framesPerSecond, kLowestTickRate);
    double pending = accumulatedTime + seconds;
    // Whole periods in the pending time, as repeated subtraction counts
    // them; the quotient may be off by one in its last bit, so nudge it once
    // (a nudge loop would not end where periods + 1 == periods).
    double periods = std::floor(pending / period);
    // The sign of the remainder shows which way the quotient was rounded.
    if (periods > 0 && pending - periods * period < 0) {
        --periods;
    } else if (pending - (periods + 1) * period >= 0) {
        ++periods;
    }
    if (periods < 1) {
        // Less than one period has gathered: keep it, or ticks shorter than a frame would never
        // add up to one.
        accumulatedTime = pending;
        return;
    }
    // Reached when playback was started on the end frame, which SetPlaying allows: it stops after
    // one full period.
    if (currentFrame >= endFrame) {
        playing = false;
        accumulatedTime = 0;
        currentFrame = endFrame;
        return;
    }
    // Frames left until the end: the step that reaches it stops playback and
    // drops the remaining time.
    const double framesToEnd = std::ceil(endFrame - currentFrame);
    if (periods >= framesToEnd) {
        currentFrame = endFrame;
        playing = false;
        accumulatedTime = 0;
        return;
    }
    // At 4 frames per second the period is 0.25 s: a pending 0.6 s moves 2 frames and keeps 0.1 s.
    currentFrame = std::min(endFrame, currentFrame + periods);
    accumulatedTime = pending - periods * period;
    if (currentFrame >= endFrame) {
        playing = false;
        accumulatedTime = 0;
    }
}

void PlaybackState::SetCurrentFrame(double frame)
{
    currentFrame = _ClampFrame(frame);
    accumulatedTime = 0;
}

void PlaybackState::StepFrames(int count)
{
    if (!_IsPlayable() || count == 0) {
        return;
    }
    // Clamping makes a step past either end stop there; `playing` is left as it was.
    currentFrame = _ClampFrame(currentFrame + count);
    accumulatedTime = 0;
}

void PlaybackState::GoToStart()
{
    currentFrame = _ClampFrame(startFrame);
    accumulatedTime = 0;
}

void PlaybackState::GoToEnd()
{
    currentFrame = _ClampFrame(endFrame);
    accumulatedTime = 0;
}

void PlaybackState::TogglePlaying()
{
    if (!_IsPlayable()) {
        playing = false;
        return;
    }
    if (playing) {
        playing = false;
        accumulatedTime = 0;
    } else if (currentFrame < endFrame) {
        playing = true;
        accumulatedTime = 0;
    }
}

void PlaybackState::SetPlaying(bool play)
{
    playing = play && _IsPlayable();
    accumulatedTime = 0;
}

void PlaybackState::SetStage(usd::Stage newStage)
{
    if (newStage == stage) {
        return;
    }
    stage = std::move(newStage);
    playing = false;
    accumulatedTime = 0;
    _RecomputeTimeline();
}

double PlaybackState::_ClampFrame(double frame) const
{
    // NaN would slip through min and max unpredictably, so non-finite frames go to the start.
    if (!std::isfinite(frame)) {
        return startFrame;
    }
    return std::min(endFrame, std::max(startFrame, frame));
}

void PlaybackState::_RecomputeTimeline()
{
    startFrame = endFrame = currentFrame = 0;
    framesPerSecond = kDefaultFramesPerSecond;
    if (!stage) {
        return;
    }
    // The stage is asked only when a layer authors a rate; otherwise OpenUSD would answer with its
    // own fallback of 24, not the default here.
    if (LayerHasFramesPerSecond(stage.GetSessionLayer()) || LayerHasFramesPerSecond(stage.GetRootLayer())) {
        const double rate = stage.GetFramesPerSecond();
        framesPerSecond = std::isfinite(rate) && rate > 0 ? rate : kDefaultFramesPerSecond;
    }
    if (stage.HasAuthoredTimeCodeRange()) {
        startFrame = stage.GetStartTimeCode();
        endFrame = stage.GetEndTimeCode();
    } else {
        double lowest = 0;
        double highest = 0;
        if (_ScanTimeSampleRange(stage, lowest, highest)) {
            startFrame = lowest;
            endFrame = highest;
        }
    }
    // A reversed or non-finite range collapses to 0..0, which is not playable.
    if (std::isfinite(startFrame) && std::isfinite(endFrame) && startFrame <= endFrame) {
        currentFrame = startFrame;
    } else {
        startFrame = endFrame = currentFrame = 0;
    }
}

bool PlaybackState::_ScanTimeSampleRange(const usd::Stage& stage, double& lowest, double& highest)
{
    // Starts as an inverted range; the caller uses the bounds only when this returns true.
    lowest = std::numeric_limits<double>::max();
    highest = -std::numeric_limits<double>::max();
    return stage && stage.TraverseTimeSampleBounds(&lowest, &highest);
}

} // namespace tavik::scene
