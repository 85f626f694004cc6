/*
 * Translates the viewport's complexity and colour settings into the entry's terms and sends them
 * when they change. Each sender remembers the renderer and the value it last accepted, so a
 * different renderer is sent both without a reset call. A refused value is not remembered and goes
 * out again on the next call.
 */
#include "hydra/EngineViewParams.h"

#include <pxr/tf/diagnostic.h>

#include <algorithm>

using namespace pxr;

namespace tavik::hydra {

int RefineLevelOf(float complexity)
{
    // The 0.01 absorbs float rounding, so 1.1 reaches level 1; 1.0 gives 0, and 1.8 or more gives
    // 8.
    const float c = std::min(complexity + 0.01f, 2.0f);
    // Written as a negation so that NaN, which std::min passes on here, also reports the error and
    // gives level 0.
    if (!(c >= 1.0f)) {
        TF_CODING_ERROR("Invalid complexity %f, expected range is [1.0,2.0]\n", c);
        return 0;
    }
    int level = 0;
    for (int k = 1; k <= 8; ++k) {
        if (c >= 1.0f + 0.1f * static_cast<float>(k)) {
            level = k;
        }
    }
    return level;
}

void EngineViewParams::SendRefineLevel(const pxr::HdTavikEntryTable& table, pxr::HdTavikRendererHandle* renderer,
                                       const TavikHydraRenderParams& params)
{
    const int level = RefineLevelOf(params.complexity);
    if (renderer == _levelRenderer && level == _level) {
        return;
    }
    if (table.SetRefineLevel(renderer, level)) {
        _levelRenderer = renderer;
        _level = level;
    }
}

pxr::HdTavikColorCorrection MakeColorCorrection(const pxr::TfToken& mode, const pxr::TfToken& display,
                                                const pxr::TfToken& view, const pxr::TfToken& colorSpace,
                                                const pxr::TfToken& look)
{
    // Four of the five fields are strings, so a swapped order would still compile.
    return pxr::HdTavikColorCorrection{mode, display.GetString(), view.GetString(), colorSpace.GetString(),
                                       look.GetString()};
}

bool EngineViewParams::SendColorCorrection(const pxr::HdTavikEntryTable& table,
                                           pxr::HdTavikRendererHandle* renderer,
                                           const pxr::HdTavikColorCorrection& correction)
{
    const auto same = [&](const pxr::HdTavikColorCorrection& other) {
        return other.mode == correction.mode && other.display == correction.display &&
               other.view == correction.view && other.colorSpace == correction.colorSpace &&
               other.looks == correction.looks;
    };
    // False covers both an unchanged correction and a refused one; true means the renderer took a
    // new one.
    if (renderer == _correctionRenderer && _correction && same(*_correction)) {
        return false;
    }
    if (!table.SetColorCorrection(renderer, &correction)) {
        return false;
    }
    _correctionRenderer = renderer;
    _correction = correction;
    return true;
}

} // namespace tavik::hydra
