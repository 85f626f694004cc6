/*
 * Translates the viewer's draw parameters into the engine's frame request: surface look, clip
 * planes and bounding boxes. Both lists are cleared before they are filled, so a request can be
 * reused between frames without keeping old entries. Fields of the request not set here keep the
 * caller's values.
 */
#include "DrawParams.h"

#include "SceneRecords.h"

namespace pxr {

namespace {

glm::vec4 _ToVec4(GfVec4f const& v)
{
    return glm::vec4(v[0], v[1], v[2], v[3]);
}

} // namespace

void HdTavikApplyDrawParams(HdTavikDrawParams const& params, vynengine::FrameRequest* request)
{
    vynengine::SurfaceLook& look = request->look;
    // An unknown mode becomes 4, smooth lit surface, which also keeps the index into styles within
    // its seven entries.
    int32_t const mode = params.drawMode >= 0 && params.drawMode <= 6 ? params.drawMode : 4;
    using Style = vynengine::SurfaceStyle;
    static constexpr Style styles[7] = {Style::Points,  Style::Wire,    Style::WireOnSurface, Style::Surface,
                                        Style::Surface, Style::Surface, Style::Surface};
    look.style = styles[mode];
    // Modes 3 to 6 share the Surface style and differ only in these two flags: 3 and 6 are flat, 4
    // and 5 are not, and 5 is unlit.
    look.flatGeneratedNormals = mode == 3 || mode == 6;
    look.lighting = mode != 0 && mode != 5 && params.enableLighting;
    look.overrideColor = _ToVec4(params.overrideColor);
    look.wireframeColor = _ToVec4(params.wireframeColor);
    // A negative threshold means unset and becomes 0.1; an explicit 0 is kept.
    look.alphaThreshold = params.alphaThreshold < 0.0f ? 0.1f : params.alphaThreshold;

    request->clipPlanes.clear();
    for (GfVec4d const& plane : params.clipPlanes) {
        // Planes beyond the engine's limit are dropped, and the first ones in order win.
        if (request->clipPlanes.size() == vynengine::kMaxClipPlanes) {
            break;
        }
        request->clipPlanes.emplace_back(plane[0], plane[1], plane[2], plane[3]);
    }

    request->boxes.clear();
    for (GfBBox3d const& bbox : params.bboxes) {
        GfRange3d const& range = bbox.GetRange();
        // An empty range has its minimum above its maximum, which would give an inverted box.
        if (range.IsEmpty()) {
            continue;
        }
        vynengine::FrameBox box;
        // The corners stay in the box's own space and the matrix places them, so a rotated box is
        // not widened to the world axes.
        box.transform = HdTavikToFloatMatrix(bbox.GetMatrix());
        box.min = glm::vec3(range.GetMin()[0], range.GetMin()[1], range.GetMin()[2]);
        box.max = glm::vec3(range.GetMax()[0], range.GetMax()[1], range.GetMax()[2]);
        request->boxes.push_back(box);
    }
    request->boxColor = _ToVec4(params.bboxLineColor);
    request->boxDashSize = params.bboxLineDashSize;
}

} // namespace pxr
