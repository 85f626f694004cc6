#pragma once
// The render parameters that reach the plug-in through its refinement and
// colour-correction calls: the refine level complexity stands for, and the
// colour correction. Sent only when they change, and again to a new
// renderer.

#include "hydra/EngineTypes.h"

#include <hdTavik/Entry.h>

#include <optional>

namespace tavik::hydra {

// complexity + 0.01, at most 2.0; the number of thresholds 1.1, 1.2, ...,
// 1.8 it reaches (0 to 8). Below 1.0 (or not a number): the coding error
// "Invalid complexity ..." and level 0.
int RefineLevelOf(float complexity);

class EngineViewParams final {
public:
    // The refine level of `params`, when it is not the one `renderer` has.
    void SendRefineLevel(const pxr::HdTavikEntryTable& table, pxr::HdTavikRendererHandle* renderer,
                         const TavikHydraRenderParams& params);
    // The colour correction of `params`, when it is not the one `renderer` has.
    void SendColorCorrection(const pxr::HdTavikEntryTable& table, pxr::HdTavikRendererHandle* renderer,
                             const TavikHydraRenderParams& params);

private:
    const pxr::HdTavikRendererHandle* _levelRenderer = nullptr;
    int _level = 0;
    const pxr::HdTavikRendererHandle* _correctionRenderer = nullptr;
    std::optional<pxr::HdTavikColorCorrection> _correction;
};

} // namespace tavik::hydra
