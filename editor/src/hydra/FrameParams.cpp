#include "hydra/FrameParams.h"

namespace tavik::hydra {

pxr::HdTavikFrameParams MakeFrameParams(const TavikHydraRenderParams& params)
{
    pxr::HdTavikFrameParams frame;
    frame.clearColor = params.clearColor;
    const int32_t cullStyle = static_cast<int32_t>(params.cullStyle);
    frame.cullStyle = cullStyle >= 0 && cullStyle <= 4 ? cullStyle : 0;
    return frame;
}

} // namespace tavik::hydra
