#pragma once

// The per-frame part of the render parameters as the plug-in's entry takes
// them (clear colour, cull style); the engine sends it before every frame
// and pick.

#include "hydra/EngineTypes.h"

#include <hdTavik/Entry.h>

namespace tavik::hydra {

// Cull styles outside the enumeration have no opinion (both faces drawn);
// PrepareBatch has already reported them.
pxr::HdTavikFrameParams MakeFrameParams(const TavikHydraRenderParams& params);

} // namespace tavik::hydra
