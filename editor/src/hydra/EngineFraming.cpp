/*
 * Sends framing and highlight colour to the renderer only when they differ from what it last
 * accepted. Send converts the current framing with MakeEntryFraming and updates its stored copies
 * only when the table call succeeds, so a refused value is tried again next time. It does not
 * compare renderers: Forget has to come before the first Send to another one.
 */
#include "hydra/EngineFraming.h"

namespace tavik::hydra {

namespace {

bool SameFraming(const std::optional<pxr::HdTavikFraming>& a, const std::optional<pxr::HdTavikFraming>& b)
{
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return a->displayWindow == b->displayWindow && a->dataWindow == b->dataWindow &&
           a->pixelAspectRatio == b->pixelAspectRatio && a->windowPolicy == b->windowPolicy;
}

} // namespace

TavikHydraFraming ViewportFraming(const pxr::GfVec4d& viewport, int bufferHeight)
{
    const int x = static_cast<int>(viewport[0]);
    const int width = static_cast<int>(viewport[2]);
    const int height = static_cast<int>(viewport[3]);
    // With y 100 and height 600 in a buffer of 1080 rows, top is 380 and the display window ends
    // at 980.
    const int top = bufferHeight - static_cast<int>(viewport[1]) - height;
    TavikHydraFraming framing;
    framing.dataWindow = pxr::GfRect2i(pxr::GfVec2i(x, top), width, height);
    framing.displayWindow = pxr::GfRange2f(pxr::GfVec2f(float(x), float(top)),
                                           pxr::GfVec2f(float(x + width), float(top + height)));
    return framing;
}

std::optional<pxr::HdTavikFraming> MakeEntryFraming(const TavikHydraFraming& framing, TavikHydraWindowPolicy policy)
{
    // IsValid only rules out an aspect of 0; this form also turns away negative values and NaN.
    if (!framing.IsValid() || !(framing.pixelAspectRatio > 0.0f)) {
        return std::nullopt;
    }
    pxr::HdTavikFraming out;
    out.displayWindow = framing.displayWindow;
    const pxr::GfRect2i& data = framing.dataWindow;
    // GfRect2i maxima are inclusive: x 0 and width 800 give 799 here, while the display window
    // ends at 800.
    out.dataWindow = pxr::GfVec4i(data.GetMinX(), data.GetMinY(), data.GetMaxX(), data.GetMaxY());
    out.pixelAspectRatio = framing.pixelAspectRatio;
    out.windowPolicy = static_cast<int32_t>(policy);
    return out;
}

void EngineFraming::Forget()
{
    // Needed besides _sentFraming, where an empty value can also mean that "no framing" was sent.
    _framingSent = false;
    _sentFraming.reset();
    _sentSelectionColor.reset();
}

bool EngineFraming::Send(const pxr::HdTavikEntryTable& table, pxr::HdTavikRendererHandle* renderer)
{
    bool sent = false;
    const std::optional<pxr::HdTavikFraming> framing = MakeEntryFraming(GetFraming(), GetEffectivePolicy());
    if (!_framingSent || !SameFraming(framing, _sentFraming)) {
        if (table.SetFraming(renderer, framing ? &*framing : nullptr)) {
            _framingSent = true;
            _sentFraming = framing;
            sent = true;
        }
    }
    if (_sentSelectionColor != _selectionColor && table.SetSelectionColor(renderer, &_selectionColor)) {
        _sentSelectionColor = _selectionColor;
        sent = true;
    }
    return sent;
}

} // namespace tavik::hydra
