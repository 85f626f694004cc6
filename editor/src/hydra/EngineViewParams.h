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

// The colour correction of a mode and the OpenColorIO display, view, colour
// space and look (an empty token gives an empty text).
pxr::HdTavikColorCorrection MakeColorCorrection(const pxr::TfToken& mode, const pxr::TfToken& display,
                                                const pxr::TfToken& view, const pxr::TfToken& colorSpace,
                                                const pxr::TfToken& look);

class EngineViewParams final {
public:
    // The refine level of `params`, when it is not the one `renderer` has.
    void SendRefineLevel(const pxr::HdTavikEntryTable& table, pxr::HdTavikRendererHandle* renderer,
                         const TavikHydraRenderParams& params);
    // `correction`, when it is not the one `renderer` has; true when sent.
    bool SendColorCorrection(const pxr::HdTavikEntryTable& table, pxr::HdTavikRendererHandle* renderer,
                             const pxr::HdTavikColorCorrection& correction);

private:
    const pxr::HdTavikRendererHandle* _levelRenderer = nullptr;
    int _level = 0;
    const pxr::HdTavikRendererHandle* _correctionRenderer = nullptr;
    std::optional<pxr::HdTavikColorCorrection> _correction;
};

} // namespace tavik::hydra
