// The table's framing and highlight block: how the camera's filmback maps to
// the AOVs and which pixels a frame fills, and the selection outline's
// colour. Frames render the whole AOV; pixels outside the data window are
// given the AOVs' clear values on read-back.

#include "RendererHandle.h"

#include "EntryGuard.h"

#include <pxr/tf/diagnostic.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pxr {

namespace {

uint8_t EncodedByte(float linear, bool srgb)
{
    float v = std::clamp(linear, 0.0f, 1.0f);
    if (srgb) {
        v = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    }
    return static_cast<uint8_t>(std::lround(v * 255.0f));
}

// The bytes of one cleared pixel of `aov` in `format`; empty for a format
// the read-back does not fill.
std::vector<uint8_t> ClearPixel(HdTavikRendererHandle const* renderer, TfToken const& aov, VkFormat format)
{
    std::vector<HdTavikAovBinding> bindings;
    if (aov == "color" && renderer->frame) {
        HdTavikAovBinding binding;
        binding.aovName = aov;
        binding.clearValue = VtValue(renderer->frame->clearColor);
        bindings.push_back(std::move(binding));
    }
    GfVec4f const clear = HdTavikAovClearValue(bindings, aov);
    std::vector<uint8_t> pixel;
    if (format == VK_FORMAT_R8G8B8A8_UNORM) {
        TfToken const mode = renderer->colorCorrector.GetFrameMode();
        bool const srgb = mode == "sRGB" || mode == "openColorIO";
        for (int c = 0; c < 4; ++c) {
            pixel.push_back(EncodedByte(clear[c], srgb && c < 3));
        }
    } else if (format == VK_FORMAT_D32_SFLOAT || format == VK_FORMAT_R32_SFLOAT) {
        pixel.resize(sizeof(float));
        std::memcpy(pixel.data(), &clear[0], sizeof(float));
    } else if (format == VK_FORMAT_R32_SINT) {
        int32_t const value = static_cast<int32_t>(clear[0]);
        pixel.resize(sizeof(int32_t));
        std::memcpy(pixel.data(), &value, sizeof(int32_t));
    }
    return pixel;
}

} // namespace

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

void HdTavikEntryClearOutsideDataWindow(HdTavikRendererHandle const* renderer, TfToken const& aov, void* memory,
                                        HdTavikAovInfo const& info)
{
    if (!renderer->framing) {
        return;
    }
    std::vector<uint8_t> const pixel = ClearPixel(renderer, aov, info.format);
    if (pixel.empty()) {
        return;
    }
    GfVec4i const& window = renderer->framing->dataWindow;
    auto* bytes = static_cast<uint8_t*>(memory);
    for (uint32_t row = 0; row < info.height; ++row) {
        // Rows come bottom first; the data window counts from the top.
        int const y = static_cast<int>(info.height - 1 - row);
        bool const rowInside = y >= window[1] && y <= window[3];
        uint8_t* line = bytes + row * info.rowBytes;
        for (uint32_t x = 0; x < info.width; ++x) {
            int const column = static_cast<int>(x);
            if (!rowInside || column < window[0] || column > window[2]) {
                std::memcpy(line + x * pixel.size(), pixel.data(), pixel.size());
            }
        }
    }
}

} // namespace pxr
