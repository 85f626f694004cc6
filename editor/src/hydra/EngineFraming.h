#pragma once
// The framing, window policy and highlight colour of the engine's frames as
// the plug-in's entry takes them. Kept by the engine, sent before a frame
// only when they changed, and again to a new renderer.

#include "hydra/EngineTypes.h"

#include <hdTavik/Entry.h>

#include <optional>

namespace tavik::hydra {

// The entry's framing for `framing` under `policy`; none when the framing is
// not valid (the camera then fills the buffer as it is).
std::optional<pxr::HdTavikFraming> MakeEntryFraming(const TavikHydraFraming& framing, TavikHydraWindowPolicy policy);

class EngineFraming final {
public:
    void SetFraming(const TavikHydraFraming& framing) { _framing = framing; }
    const TavikHydraFraming& GetFraming() const { return _framing; }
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
    TavikHydraWindowPolicy _policy = TavikHydraWindowPolicy::MatchVertically;
    std::optional<TavikHydraWindowPolicy> _override;
    pxr::GfVec4f _selectionColor{1.0f, 1.0f, 0.0f, 1.0f};

    bool _framingSent = false;
    std::optional<pxr::HdTavikFraming> _sentFraming;
    std::optional<pxr::GfVec4f> _sentSelectionColor;
};

} // namespace tavik::hydra
