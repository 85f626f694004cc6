#include "TextureDecoding.h"

#include <pxr/ar/resolver.h>
#include <pxr/ar/resolverContextBinder.h>
#include <pxr/tf/diagnostic.h>
#include <pxr/work/threadLimits.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace pxr {

namespace {

using Clock = std::chrono::steady_clock;

double _Ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The file's path on disk: the resolver's answer, else the text as given.
std::string _Resolve(std::string const& file)
{
    std::string const resolved = ArGetResolver().Resolve(file).GetPathString();
    return resolved.empty() ? file : resolved;
}

std::unique_ptr<OIIO::ImageInput> _Open(std::string const& file)
{
    // Texels as stored: OpenImageIO would otherwise premultiply PNG and
    // TIFF colour by alpha, which shading applies itself.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(_Resolve(file), &config);
    if (!in) {
        OIIO::geterror(); // consumed, so it does not pile up per thread
        return nullptr;
    }
    if (in->spec().width < 1 || in->spec().height < 1) {
        return nullptr;
    }
    return in;
}

uint8_t _Unorm8(float v)
{
    return static_cast<uint8_t>(std::trunc(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
}

float _Linear(float v)
{
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// Expands C-channel 8-bit pixels read into the tail of `rgba` to RGBA, front
// to back in the same buffer.
void _Expand8(std::vector<uint8_t>& rgba, size_t pixels, int channels)
{
    size_t const base = pixels * (4 - channels);
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t const* src = rgba.data() + base + i * channels;
        uint8_t px[4] = {src[0], src[0], src[0], 255};
        if (channels == 2) {
            px[3] = src[1];
        } else if (channels >= 3) {
            px[1] = src[1];
            px[2] = src[2];
            px[3] = channels == 4 ? src[3] : 255;
        }
        std::copy(px, px + 4, rgba.data() + 4 * i);
    }
}

bool _Read(OIIO::ImageInput& in, vynengine::DecodedImage& out, bool linearize)
{
    OIIO::ImageSpec const& spec = in.spec();
    int const channels = std::min(spec.nchannels, 4);
    if (channels < 1) {
        return false;
    }
    size_t const pixels = static_cast<size_t>(spec.width) * static_cast<size_t>(spec.height);
    out.width = static_cast<uint32_t>(spec.width);
    out.height = static_cast<uint32_t>(spec.height);

    if (spec.format == OIIO::TypeDesc::UINT8) {
        out.rgba8.resize(pixels * 4);
        auto const start = Clock::now();
        bool const ok = in.read_image(0, 0, 0, channels, OIIO::TypeDesc::UINT8,
                                      out.rgba8.data() + pixels * (4 - channels));
        out.readMs = _Ms(start, Clock::now());
        if (!ok) {
            in.geterror();
            return false;
        }
        _Expand8(out.rgba8, pixels, channels);
        return true;
    }

    // Everything wider is read as floats: 16-bit integers become 8-bit
    // pixels, half and float images stay float.
    std::vector<float> values(pixels * channels);
    auto const start = Clock::now();
    bool const ok = in.read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, values.data());
    out.readMs = _Ms(start, Clock::now());
    if (!ok) {
        in.geterror();
        return false;
    }
    OIIO::TypeDesc::BASETYPE const base = static_cast<OIIO::TypeDesc::BASETYPE>(spec.format.basetype);
    out.isFloat = base == OIIO::TypeDesc::HALF || base == OIIO::TypeDesc::FLOAT || base == OIIO::TypeDesc::DOUBLE;
    auto pixel = [&](size_t i, float px[4]) {
        float const* src = values.data() + i * channels;
        px[0] = px[1] = px[2] = src[0];
        px[3] = channels == 2 ? src[1] : 1.0f;
        if (channels >= 3) {
            px[1] = src[1];
            px[2] = src[2];
            px[3] = channels == 4 ? src[3] : 1.0f;
        }
    };
    if (out.isFloat) {
        out.rgba32f.resize(pixels * 4);
        for (size_t i = 0; i < pixels; ++i) {
            float* px = out.rgba32f.data() + 4 * i;
            pixel(i, px);
            if (linearize) {
                for (int c = 0; c < 3; ++c) {
                    px[c] = _Linear(px[c]);
                }
            }
        }
    } else {
        out.rgba8.resize(pixels * 4);
        for (size_t i = 0; i < pixels; ++i) {
            float px[4];
            pixel(i, px);
            for (int c = 0; c < 4; ++c) {
                out.rgba8[4 * i + c] = _Unorm8(px[c]);
            }
        }
    }
    return true;
}

} // namespace

vynengine::DecodedImage HdTavikDecodeTexture(vynengine::SceneTextureBinding const& binding, int role,
                                             ArResolverContext const& context)
{
    // This thread's own copy: the binding lasts for this decode only.
    ArResolverContext const local = context;
    ArResolverContextBinder const bind(local);
    auto const start = Clock::now();
    vynengine::DecodedImage out;
    if (!binding.file.empty()) {
        if (std::unique_ptr<OIIO::ImageInput> in = _Open(binding.file)) {
            // sRGB float data cannot use an sRGB upload format: linearize here.
            if (_Read(*in, out, binding.srgb)) {
                out.convertMs = _Ms(start, Clock::now()) - out.readMs;
                return out;
            }
        }
        TF_WARN("HdTavik cannot read texture %s; using fallback", binding.file.c_str());
    }
    glm::vec4 const colour = binding.hasFallback ? binding.fallback
                             : role == 3        ? glm::vec4(0.5f, 0.5f, 1.0f, 1.0f)
                                                : glm::vec4(1.0f);
    out = vynengine::DecodedImage{};
    out.rgba8 = {_Unorm8(colour.r), _Unorm8(colour.g), _Unorm8(colour.b), _Unorm8(colour.a)};
    out.convertMs = _Ms(start, Clock::now());
    return out;
}

uint64_t HdTavikEstimateTextureBytes(std::string const& file, ArResolverContext const& context)
{
    ArResolverContextBinder const bind(context);
    std::unique_ptr<OIIO::ImageInput> in = _Open(file);
    if (!in) {
        return 4096;
    }
    OIIO::ImageSpec const& spec = in->spec();
    OIIO::TypeDesc::BASETYPE const base = static_cast<OIIO::TypeDesc::BASETYPE>(spec.format.basetype);
    bool const isFloat = base == OIIO::TypeDesc::HALF || base == OIIO::TypeDesc::FLOAT;
    uint64_t const b = isFloat ? 16 : 4;
    uint64_t const m = isFloat ? 48 : 12;
    uint64_t const p = spec.pixel_bytes();
    return static_cast<uint64_t>(spec.width) * static_cast<uint64_t>(spec.height) * std::max(b + 2 * p, m);
}

vynengine::ImageProvider HdTavikMakeImageProvider()
{
    ArResolverContext const context = ArGetResolver().GetCurrentContext();
    vynengine::ImageProvider provider;
    provider.decode = [context](vynengine::SceneTextureBinding const& binding, int role) {
        return HdTavikDecodeTexture(binding, role, context);
    };
    provider.estimateBytes = [context](std::string const& file) {
        return HdTavikEstimateTextureBytes(file, context);
    };
    provider.decodeThreads = static_cast<uint64_t>(std::max(1u, WorkGetConcurrencyLimit()));
    provider.shareFileDecodes = false;
    return provider;
}

} // namespace pxr
