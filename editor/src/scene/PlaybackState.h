#pragma once

#include "usd/Stage.h"

namespace tavik::scene {

// The timeline of the open stage: frame range and rate from the stage, the
// current frame (a time code) and whether playback runs. The workspace makes
// one, shares it through a std::shared_ptr with every panel, calls Tick every
// frame and SetStage when the stage is replaced; the playback panel drives
// it and the viewport renders at currentFrame. Main thread only; the fields
// are plain values read directly.
//
// Invariants after every timeline computation: startFrame <= endFrame, both
// finite; framesPerSecond finite and > 0. The range is playable only when
// endFrame > startFrame. Every operation that places currentFrame keeps it in
// [startFrame, endFrame].
class PlaybackState {
public:
    // Advances by whole frame periods of the elapsed seconds, keeping the
    // remainder; stops on the end frame, never wraps. Bounded work however
    // large the rate or range.
    void Tick(double seconds);
    void SetCurrentFrame(double frame);
    // Moves by `count` frames when the range is playable and count is not 0.
    void StepFrames(int count);
    void GoToStart();
    void GoToEnd();
    // Starts (not at the end frame) or stops playback of a playable range.
    void TogglePlaying();
    void SetPlaying(bool play);
    // A different stage stops playback and recomputes the timeline from it;
    // the stage already held changes nothing. Null is accepted.
    void SetStage(usd::Stage stage);

    usd::Stage stage;
    double startFrame = 0;
    double endFrame = 0;
    double currentFrame = 0;
    double framesPerSecond = 30;
    double accumulatedTime = 0;
    bool playing = false;

private:
    bool _IsPlayable() const { return endFrame > startFrame; }
    double _ClampFrame(double frame) const;
    void _RecomputeTimeline();
    static bool _ScanTimeSampleRange(const usd::Stage& stage, double& lowest, double& highest);
};

} // namespace tavik::scene
