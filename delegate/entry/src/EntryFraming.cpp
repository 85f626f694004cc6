// The table's framing and highlight block: how the camera's filmback maps to
// the AOVs and which pixels a frame fills, and the selection outline's
// colour. The engine renders only the data window; every AOV keeps its
// clear value outside it.

#include "RendererHandle.h"

#include "EntryGuard.h"

#include <pxr/tf/diagnostic.h>

#include <cmath>

namespace pxr {

bool HdTavikEntrySetFraming(HdTavikRendererHandle* renderer, HdTavikFraming const* framing)
{
    if (!renderer) {
        TF_CODING_ERROR("HdTavik SetFraming: missing argument");
        return false;
    }
    if (framing) {
        GfVec2f const size = framing->displayWindow.GetSize();
        GfVec4i const& data = framing->dataWindow;
        if (!(size[0] > 0.0f) || !(size[1] > 0.0f) || !(framing->pixelAspectRatio > 0.0f) ||
            !std::isfinite(framing->pixelAspectRatio) || data[2] < data[0] || data[3] < data[1] ||
            framing->windowPolicy < 0 || framing->windowPolicy > 4) {
            TF_CODING_ERROR("HdTavik SetFraming: display window %g x %g, data window (%d, %d)-(%d, %d), pixel "
                            "aspect %g, window policy %d is not a framing",
                            size[0], size[1], data[0], data[1], data[2], data[3], framing->pixelAspectRatio,
                            framing->windowPolicy);
            return false;
        }
    }
    return HdTavikGuarded("SetFraming", false, [&] {
        renderer->framing = framing ? std::optional<HdTavikFraming>(*framing) : std::nullopt;
        return true;
    });
}

bool HdTavikEntrySetSelectionColor(HdTavikRendererHandle* renderer, GfVec4f const* color)
{
    if (!renderer || !color) {
        TF_CODING_ERROR("HdTavik SetSelectionColor: missing argument");
        return false;
    }
    return HdTavikGuarded("SetSelectionColor", false, [&] {
        renderer->selectionColor = *color;
        return true;
    });
}

void HdTavikEntryApplyFraming(HdTavikRendererHandle const* renderer, HdTavikRenderTask* task)
{
    task->framing = renderer->framing;
    task->selectionColor = renderer->selectionColor;
}

} // namespace pxr
