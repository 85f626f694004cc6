#pragma once
// The framing, window policy and highlight colour of the engine's frames as
// the plug-in's entry takes them. Kept by the engine, sent before a frame
// only when they changed, and again to a new renderer.

#include "hydra/EngineTypes.h"

#include <hdTavik/Entry.h>

#include <pxr/gf/vec4d.h>

#include <optional>

namespace tavik::hydra {

// The entry's framing for `framing` under `policy`; none when the framing is
// not valid (the camera then fills the buffer as it is).
std::optional<pxr::HdTavikFraming> MakeEntryFraming(const TavikHydraFraming& framing, TavikHydraWindowPolicy policy);

// The framing of a render viewport (x, y from the bottom left, width,
// height, as Hydra's viewports are) in a buffer `bufferHeight` rows high:
// that rectangle as display and data window, rows counted from the top.
TavikHydraFraming ViewportFraming(const pxr::GfVec4d& viewport, int bufferHeight);

class EngineFraming final {
public:
    void SetFraming(const TavikHydraFraming& framing) { _framing = framing; }
    // Used while no valid framing is set.
    void SetViewportFraming(const TavikHydraFraming& framing) { _viewportFraming = framing; }
    // The framing frames are rendered with: the one set, else the viewport's.
    const TavikHydraFraming& GetFraming() const { return _framing.IsValid() ? _framing : _viewportFraming; }
    void SetWindowPolicy(TavikHydraWindowPolicy policy) { _policy = policy; }
    void SetOverrideWindowPolicy(const std::optional<TavikHydraWindowPolicy>& policy) { _override = policy; }
    // The override when there is one, else the window policy.
    TavikHydraWindowPolicy GetEffectivePolicy() const { return _override.value_or(_policy); }
    void SetSelectionColor(const pxr::GfVec4f& color) { _selectionColor = color; }
    const pxr::GfVec4f& GetSelectionColor() const { return _selectionColor; }

    // A new renderer has been told nothing yet.
    void Forget();
    // Sends what `renderer` has not got; true when anything was sent (the
    // next frame then differs).
    bool Send(const pxr::HdTavikEntryTable& table, pxr::HdTavikRendererHandle* renderer);

private:
    TavikHydraFraming _framing;
    TavikHydraFraming _viewportFraming;
    TavikHydraWindowPolicy _policy = TavikHydraWindowPolicy::MatchVertically;
    std::optional<TavikHydraWindowPolicy> _override;
    pxr::GfVec4f _selectionColor{1.0f, 1.0f, 0.0f, 1.0f};

    bool _framingSent = false;
    std::optional<pxr::HdTavikFraming> _sentFraming;
    std::optional<pxr::GfVec4f> _sentSelectionColor;
};

} // namespace tavik::hydra
