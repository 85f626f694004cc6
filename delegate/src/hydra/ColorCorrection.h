#pragma once
// Colour correction of the colour AOV through OpenColorIO.
//
// The colour AOV holds 8 bits a channel, so it is never corrected from
// linear 8-bit values (they band in the darks): the engine encodes it sRGB
// as in the "sRGB" mode, and the read-back decodes each value back to
// linear floats and runs OpenColorIO's CPU processor over them, then
// quantises the display values again. Light above 1.0 is already clipped by
// then, so views made for high dynamic range lose their highlights.
//
// The config is the one $OCIO names. Without one (OpenColorIO's raw
// config), or when the display, view, colour space or looks do not resolve,
// there is no processor and the frame stays sRGB-encoded; the reason is
// kept for the caller's warning.

#include "hdTavik/Entry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pxr {

class HdTavikColorCorrector final {
public:
    HdTavikColorCorrector();
    ~HdTavikColorCorrector();

    // New settings; the processor is made again only when they changed.
    // True when they changed.
    bool Configure(HdTavikColorCorrection const& settings);
    HdTavikColorCorrection const& GetSettings() const { return _settings; }

    // The mode the engine's frame is asked for: "sRGB" for openColorIO with
    // a processor (the read-back does the rest), else the settings' mode.
    TfToken GetFrameMode() const;
    bool HasProcessor() const { return _processor != nullptr; }
    // Why openColorIO has no processor; empty when it has one or the mode
    // is another.
    std::string const& GetProblem() const { return _problem; }

    // Runs the processor over sRGB-encoded RGBA8 pixels in place (alpha
    // kept); nothing without a processor.
    void Apply(uint8_t* pixels, uint32_t width, uint32_t height, size_t rowBytes) const;

private:
    struct _Processor;

    HdTavikColorCorrection _settings;
    std::unique_ptr<_Processor> _processor;
    std::string _problem;
};

// The sRGB transfer function and its inverse, for values in [0, 1].
float HdTavikSrgbEncode(float linear);
float HdTavikSrgbDecode(float encoded);

} // namespace pxr
