/*
 * Connects the playback layout to the shared playback clock. Properties are computed from the
 * clock whenever the layout asks for them, and the two commands bound in the constructor pass
 * changes back to it, so the panel keeps no timeline values that could go stale. Reading works
 * without a clock by falling back to default numbers, while both commands first require a clock
 * with a usable range.
 */
#include "ui/playback/PlaybackPanel.h"

#include "scene/PlaybackState.h"
#include "ui/schema/Tokens.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace tavik::ui {

// Immortal tokens skip reference counting, which suits these because they live in a static object
// until the program ends.
PlaybackPanelTokensType::PlaybackPanelTokensType()
    : hasPlayback("hasPlayback", pxr::TfToken::Immortal)
    , playing("playing", pxr::TfToken::Immortal)
    , frameInfo("frameInfo", pxr::TfToken::Immortal)
    , startInfo("startInfo", pxr::TfToken::Immortal)
    , hasStartInfo("hasStartInfo", pxr::TfToken::Immortal)
    , startFrame("startFrame", pxr::TfToken::Immortal)
    , endFrame("endFrame", pxr::TfToken::Immortal)
    , currentFrame("currentFrame", pxr::TfToken::Immortal)
    , setFrame("setFrame", pxr::TfToken::Immortal)
    , transport("transport", pxr::TfToken::Immortal)
    , first("first", pxr::TfToken::Immortal)
    , previous("previous", pxr::TfToken::Immortal)
    , playPause("playPause", pxr::TfToken::Immortal)
    , next("next", pxr::TfToken::Immortal)
    , last("last", pxr::TfToken::Immortal)
{
}

const PlaybackPanelTokensType* PlaybackPanelTokens()
{
    static const PlaybackPanelTokensType tokens;
    return &tokens;
}

namespace {

// The clock's numbers, or those of an empty timeline at 30 fps.
struct Timeline {
    double start = 0.0;
    double end = 0.0;
    double current = 0.0;
    double fps = 30.0;
    bool playing = false;
};

// Copies the values out, so a missing clock needs no further checks: the frame text then reads
// "Frame 0 / 0   30 fps".
Timeline Read(scene::PlaybackState const* clock)
{
    if (!clock)
        return {};
    return {clock->startFrame, clock->endFrame, clock->currentFrame, clock->framesPerSecond, clock->playing};
}

} // namespace

PlaybackPanel::PlaybackPanel()
{
    auto const* t = PlaybackPanelTokens();
    // Availability is checked when the command runs, not when it is bound, since the constructor
    // runs before a clock has been set and the range can change later.
    BindCommand(t->setFrame, [this](CommandArgs const& args) {
        if (_PlaybackAvailable())
            GetPlaybackState()->SetCurrentFrame(args.value);
    });
    BindCommand(t->transport, [this](CommandArgs const& args) { _Transport(args.argument); });
}

PlaybackPanel::~PlaybackPanel() = default;

pxr::TfToken PlaybackPanel::GetPanelType() const { return schema::Tokens()->PlaybackPanel; }

pxr::VtValue PlaybackPanel::GetProperty(pxr::TfToken const& property) const
{
    auto const* t = PlaybackPanelTokens();
    Timeline const timeline = Read(GetPlaybackState().get());
    if (property == t->hasPlayback)
        return pxr::VtValue(_PlaybackAvailable());
    // Reports the clock's own flag, even when the range is empty and hasPlayback is false.
    if (property == t->playing)
        return pxr::VtValue(timeline.playing);
    if (property == t->frameInfo)
        return pxr::VtValue("Frame " + FormatFrame(timeline.current) + " / " + FormatFrame(timeline.end) + "   " +
                            FormatFrame(timeline.fps) + " fps");
    if (property == t->startInfo)
        return pxr::VtValue("Start " + FormatFrame(timeline.start));
    if (property == t->hasStartInfo)
        return pxr::VtValue(!(timeline.start == 0.0)); // NaN counts as a start to show
    if (property == t->startFrame)
        return pxr::VtValue(timeline.start);
    if (property == t->endFrame)
        return pxr::VtValue(timeline.end);
    if (property == t->currentFrame)
        return pxr::VtValue(timeline.current);
    // Names not handled above go to the base class, which keeps shared properties such as the
    // title working.
    return Panel::GetProperty(property);
}

std::string PlaybackPanel::FormatFrame(double value)
{
    std::ostringstream out;
    double const whole = std::round(value);
    // With this tolerance 29.9995 prints as "30", while 23.976 is 0.024 away from 24 and prints as
    // "23.98". NaN and infinity fail the comparison and take the second branch.
    if (std::abs(value - whole) <= 0.001)
        out << std::fixed << std::setprecision(0) << whole + 0.0; // -0 prints as 0
    else
        out << std::fixed << std::setprecision(2) << value;
    return out.str();
}

bool PlaybackPanel::_PlaybackAvailable() const
{
    auto const& clock = GetPlaybackState();
    // The comparison is strict, so a range of a single frame counts as unavailable, as does one
    // with NaN at either end.
    return clock && clock->endFrame > clock->startFrame;
}

void PlaybackPanel::_Transport(pxr::TfToken const& verb)
{
    // This check also covers null, which the dereference below relies on.
    if (!_PlaybackAvailable())
        return;
    auto const* t = PlaybackPanelTokens();
    scene::PlaybackState& clock = *GetPlaybackState();
    // A verb that matches none of the five leaves the clock unchanged.
    if (verb == t->first)
        clock.GoToStart();
    else if (verb == t->previous)
        clock.StepFrames(-1);
    else if (verb == t->playPause)
        clock.TogglePlaying();
    else if (verb == t->next)
        clock.StepFrames(1);
    else if (verb == t->last)
        clock.GoToEnd();
}

} // namespace tavik::ui
