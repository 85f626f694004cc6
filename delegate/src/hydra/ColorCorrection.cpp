/*
 * Turns colour settings into an OpenColorIO CPU processor and runs it over 8-bit frames in place.
 * Configure comes first: it leaves either a processor or, when building one failed, a problem
 * text. GetFrameMode and Apply then both depend on whether the processor exists, so the encoding
 * asked of the engine matches the one Apply decodes. No lock guards this state, so Configure must
 * not run while another thread is inside Apply.
 */
#include "ColorCorrection.h"

#include <OpenColorIO/OpenColorAppHelpers.h>
#include <OpenColorIO/OpenColorIO.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace OCIO = OCIO_NAMESPACE;

namespace pxr {

// Defined here so that the header can hold the processor without including OpenColorIO.
struct HdTavikColorCorrector::_Processor {
    OCIO::ConstCPUProcessorRcPtr cpu;
};

namespace {

bool SameSettings(HdTavikColorCorrection const& a, HdTavikColorCorrection const& b)
{
    // Must compare every setting that MakeProcessor reads; one left out here could change without
    // the processor being made again.
    return a.mode == b.mode && a.display == b.display && a.view == b.view && a.colorSpace == b.colorSpace &&
           a.looks == b.looks;
}

// The processor from `settings`, or null with the reason in `problem`.
OCIO::ConstCPUProcessorRcPtr MakeProcessor(HdTavikColorCorrection const& settings, std::string* problem)
{
    char const* const configPath = std::getenv("OCIO");
    if (!configPath || !*configPath) {
        *problem = "no OpenColorIO config ($OCIO is not set)";
        return nullptr;
    }
    // Copies, because defaults may be filled in below and the error message then reports the names
    // really used.
    std::string display = settings.display;
    std::string view = settings.view;
    std::string const source = settings.colorSpace.empty() ? std::string(OCIO::ROLE_SCENE_LINEAR)
                                                           : settings.colorSpace;
    try {
        OCIO::ConstConfigRcPtr const config = OCIO::Config::CreateFromFile(configPath);
        // The display is settled before the view, since the default view is looked up for that
        // display.
        if (display.empty()) {
            display = config->getDefaultDisplay();
        }
        if (view.empty()) {
            view = config->getDefaultView(display.c_str());
        }
        OCIO::DisplayViewTransformRcPtr const transform = OCIO::DisplayViewTransform::Create();
        transform->setSrc(source.c_str());
        transform->setDisplay(display.c_str());
        transform->setView(view.c_str());
        OCIO::ConstProcessorRcPtr processor;
        if (settings.looks.empty()) {
            processor = config->getProcessor(transform);
        } else {
            // The looks take this route because the pipeline can override the looks that the
            // chosen view brings with it, which the plain transform above does not do.
            OCIO::LegacyViewingPipelineRcPtr const pipeline = OCIO::LegacyViewingPipeline::Create();
            pipeline->setDisplayViewTransform(transform);
            pipeline->setLooksOverrideEnabled(true);
            pipeline->setLooksOverride(settings.looks.c_str());
            processor = pipeline->getProcessor(config, config->getCurrentContext());
        }
        // Kept inside the try block, so a failure while building the CPU processor is reported
        // like one from the config.
        return processor->getDefaultCPUProcessor();
    } catch (OCIO::Exception const& error) {
        *problem = "'" + source + "' to display '" + display + "', view '" + view + "'" +
                   (settings.looks.empty() ? std::string() : ", looks '" + settings.looks + "'") + " in " +
                   configPath + ": " + error.what();
        return nullptr;
    }
}

std::array<float, 256> const& DecodeTable()
{
    // Built once, on first use, and thread-safe as a function-local static. An 8-bit channel has
    // only 256 values, so the table spares a pow call per channel.
    static std::array<float, 256> const table = [] {
        std::array<float, 256> values{};
        for (size_t i = 0; i < values.size(); ++i) {
            values[i] = HdTavikSrgbDecode(float(i) / 255.0f);
        }
        return values;
    }();
    return table;
}

uint8_t Quantise(float value)
{
    // Clamping first keeps the cast in range, and adding 0.5 rounds to nearest: 0.5 becomes 128,
    // and 1.0 becomes 255.5, cut to 255.
    return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

} // namespace

float HdTavikSrgbEncode(float linear)
{
    // The two branches meet at the threshold: 0.0031308 * 12.92 is about 0.04045, the value at
    // which HdTavikSrgbDecode switches.
    return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

float HdTavikSrgbDecode(float encoded)
{
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

HdTavikColorCorrector::HdTavikColorCorrector() = default;
// Defaulted here and not in the header, because unique_ptr needs the complete _Processor to delete
// it.
HdTavikColorCorrector::~HdTavikColorCorrector() = default;

bool HdTavikColorCorrector::Configure(HdTavikColorCorrection const& settings)
{
    if (SameSettings(settings, _settings)) {
        // Equal settings return early even if the last attempt failed, so a broken config is not
        // loaded again on each call and its problem text stays.
        return false;
    }
    _settings = settings;
    // The old processor goes before the new one is tried, so a failure leaves none instead of one
    // made from earlier settings.
    _processor.reset();
    _problem.clear();
    if (settings.mode == "openColorIO") {
        if (OCIO::ConstCPUProcessorRcPtr cpu = MakeProcessor(settings, &_problem)) {
            _processor = std::make_unique<_Processor>(_Processor{std::move(cpu)});
        }
    }
    return true;
}

TfToken HdTavikColorCorrector::GetFrameMode() const
{
    static TfToken const srgb("sRGB");
    return _processor ? srgb : _settings.mode;
}

void HdTavikColorCorrector::Apply(uint8_t* pixels, uint32_t width, uint32_t height, size_t rowBytes) const
{
    if (!_processor || !pixels || width == 0 || height == 0) {
        return;
    }
    std::array<float, 256> const& decode = DecodeTable();
    std::vector<float> row(size_t(width) * 4);
    for (uint32_t y = 0; y < height; ++y) {
        // Rows are found through rowBytes, which may exceed width * 4; padding bytes are neither
        // read nor written.
        uint8_t* const line = pixels + size_t(y) * rowBytes;
        for (size_t i = 0; i < row.size(); ++i) {
            // Every fourth value is alpha, which is not sRGB-encoded, so it is only scaled and
            // skips the table.
            row[i] = (i % 4 == 3) ? float(line[i]) / 255.0f : decode[line[i]];
        }
        // Describes the row buffer as an image one pixel high with 4 channels. It refers to the
        // buffer without copying, so apply changes the row in place.
        OCIO::PackedImageDesc image(row.data(), long(width), 1, 4);
        _processor->cpu->apply(image);
        for (size_t i = 0; i < row.size(); ++i) {
            // Alpha is not written back, so its bytes stay exact whatever the processor did to it.
            if (i % 4 != 3) {
                line[i] = Quantise(row[i]);
            }
        }
    }
}

} // namespace pxr
