#pragma once

// Whether the viewport engine must render a new frame, or whether the last
// frame's image still shows what the panel asks for. A frame goes stale
// when a record reaches the renderer's scene input (stage edits, time
// samples, selection, overlays, lights), when the engine calls the renderer
// itself (buffer size, camera, settings), when the frame's parameters or
// framing differ from the last frame's, and when the renderer said its last
// frame was not final (materials still compiling, accumulation running).
// Owned by the engine; main thread.

#include "hydra/EngineTypes.h"

#include <cstdint>

namespace tavik::hydra {

class FrameInvalidation final {
public:
    void Invalidate() { _stale = true; }
    bool NeedsFrame(const TavikHydraRenderParams& params, const TavikHydraFraming& framing) const;
    // After a rendered frame; `converged` false keeps the next frame due.
    void Rendered(const TavikHydraRenderParams& params, const TavikHydraFraming& framing, bool converged);
    // Frames rendered since the engine's start; the panel re-uses its copy
    // of the image while this stays.
    uint64_t RenderedFrames() const { return _renderedFrames; }

private:
    bool _stale = true;
    TavikHydraRenderParams _params;
    TavikHydraFraming _framing;
    uint64_t _renderedFrames = 0;
};

} // namespace tavik::hydra
