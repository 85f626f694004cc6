/*
 * Copies the panel's render parameters into the plug-in's two per-frame records, replacing
 * out-of-range enumeration values and negative thresholds with fixed defaults on the way.
 */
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

pxr::HdTavikDrawParams MakeDrawParams(const TavikHydraRenderParams& params)
{
    pxr::HdTavikDrawParams draw;
    draw.drawMode = params.drawMode >= 0 && params.drawMode <= 6 ? params.drawMode : 4;
    // Tests the corrected mode, so it must follow the line above: a mode of 9 has become 4 and
    // keeps its lighting.
    draw.enableLighting = draw.drawMode != 0 && draw.drawMode != 5 && params.enableLighting;
    draw.overrideColor = params.overrideColor;
    draw.wireframeColor = params.wireframeColor;
    // Zero is not negative and passes through unchanged.
    draw.alphaThreshold = params.alphaThreshold < 0.0f ? 0.1f : params.alphaThreshold;
    draw.clipPlanes = params.clipPlanes;
    draw.bboxes = params.bboxes;
    draw.bboxLineColor = params.bboxLineColor;
    draw.bboxLineDashSize = params.bboxLineDashSize;
    return draw;
}

} // namespace tavik::hydra
