#pragma once

// The per-frame part of the render parameters as the plug-in's entry takes
// them (clear colour and cull style; draw mode, colours, alpha threshold,
// clip planes and bounding boxes); the engine sends both before every frame
// and pick.

#include "hydra/EngineTypes.h"

#include <hdTavik/Entry.h>

namespace tavik::hydra {

// Cull styles outside the enumeration have no opinion (both faces drawn);
// PrepareBatch has already reported them.
pxr::HdTavikFrameParams MakeFrameParams(const TavikHydraRenderParams& params);

// Lighting is off in draw modes 0 and 5 whatever enableLighting says; a
// negative alpha threshold becomes 0.1; other draw modes than 0 to 6 are 4.
pxr::HdTavikDrawParams MakeDrawParams(const TavikHydraRenderParams& params);

} // namespace tavik::hydra
