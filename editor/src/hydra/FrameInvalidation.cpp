/*
 * Compares each request with the parameters and framing of the last rendered frame; a stale mark
 * asks for a new frame even when both match.
 */
#include "hydra/FrameInvalidation.h"

namespace tavik::hydra {

bool FrameInvalidation::NeedsFrame(const TavikHydraRenderParams& params, const TavikHydraFraming& framing) const
{
    return _stale || !(params == _params) || !(framing == _framing);
}

void FrameInvalidation::Rendered(const TavikHydraRenderParams& params, const TavikHydraFraming& framing,
                                 bool converged)
{
    _params = params;
    _framing = framing;
    // Also clears marks set by earlier Invalidate calls, so call this only once those changes are
    // drawn.
    _stale = !converged;
    ++_renderedFrames;
}

} // namespace tavik::hydra
