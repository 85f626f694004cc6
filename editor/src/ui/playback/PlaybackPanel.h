#pragma once

#include "ui/panels/Panel.h"

#include <string>

namespace tavik::ui {

// Properties, commands and transport verbs of the playback panel; built on
// the first call (thread-safe), read-only afterwards.
struct PlaybackPanelTokensType {
    PlaybackPanelTokensType();

    const pxr::TfToken hasPlayback;
    const pxr::TfToken playing;
    const pxr::TfToken frameInfo;
    const pxr::TfToken startInfo;
    const pxr::TfToken hasStartInfo;
    const pxr::TfToken startFrame;
    const pxr::TfToken endFrame;
    const pxr::TfToken currentFrame;
    const pxr::TfToken setFrame;
    const pxr::TfToken transport;
    const pxr::TfToken first;
    const pxr::TfToken previous;
    const pxr::TfToken playPause;
    const pxr::TfToken next;
    const pxr::TfToken last;
};
const PlaybackPanelTokensType* PlaybackPanelTokens();

// The timeline transport of the open stage. Stateless: it shows and drives
// the shared playback clock the workspace hands it (SetPlaybackState); its
// layout's slider fires "setFrame" and its buttons "transport" with a verb
// as commandArgument. Without a clock, or with a range whose end is not
// past its start, it shows the frame texts and ignores both commands.
// Main thread only.
class PlaybackPanel : public Panel {
public:
    PlaybackPanel();
    ~PlaybackPanel() override;

    pxr::TfToken GetPanelType() const override;
    pxr::VtValue GetProperty(pxr::TfToken const& property) const override;
    bool SupportsSearch() const override { return false; }

    // A whole number when within 0.001 of one, else two decimals.
    static std::string FormatFrame(double value);

private:
    bool _PlaybackAvailable() const;
    void _Transport(pxr::TfToken const& verb);
};

} // namespace tavik::ui
