// The image-file module: texture files read with OpenImageIO (PNG, JPEG,
// EXR, HDR, TIFF and whatever else it reads). Loaded on first use, see
// ImageFileModule.h.
#include "ImageFileModule.h"

#include <OpenImageIO/imageio.h>

#include <chrono>
#include <memory>

namespace pxr {
namespace {

using Clock = std::chrono::steady_clock;

double _Ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::unique_ptr<OIIO::ImageInput> _Open(std::string const& path)
{
    // Texels as stored: OpenImageIO would otherwise premultiply PNG and
    // TIFF colour by alpha, which shading applies itself.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path, &config);
    if (!in) {
        OIIO::geterror(); // consumed, so it does not pile up per thread
        return nullptr;
    }
    if (in->spec().width < 1 || in->spec().height < 1) {
        return nullptr;
    }
    return in;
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

bool _Read(OIIO::ImageInput& in, HdTavikImagePixels& out, bool linearize)
{
    OIIO::ImageSpec const& spec = in.spec();
    int const channels = std::min(spec.nchannels, 4);
    if (channels < 1) {
        return false;
    }
    size_t const pixels = static_cast<size_t>(spec.width) * static_cast<size_t>(spec.height);
    out.width = static_cast<uint32_t>(spec.width);
    out.height = static_cast<uint32_t>(spec.height);

    // A one-channel file stays one channel: the engine samples it as its
    // value in r, g and b at a quarter of the memory.
    if (spec.format == OIIO::TypeDesc::UINT8 && channels == 1) {
        out.channels = 1;
        out.rgba8.resize(pixels);
        auto const start = Clock::now();
        bool const ok = in.read_image(0, 0, 0, 1, OIIO::TypeDesc::UINT8, out.rgba8.data());
        out.readMs = _Ms(start, Clock::now());
        if (!ok) {
            in.geterror();
        }
        return ok;
    }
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
    } else if (channels == 1) {
        out.channels = 1;
        out.rgba8.resize(pixels);
        for (size_t i = 0; i < pixels; ++i) {
            out.rgba8[i] = HdTavikUnorm8(values[i]);
        }
    } else {
        out.rgba8.resize(pixels * 4);
        for (size_t i = 0; i < pixels; ++i) {
            float px[4];
            pixel(i, px);
            for (int c = 0; c < 4; ++c) {
                out.rgba8[4 * i + c] = HdTavikUnorm8(px[c]);
            }
        }
    }
    return true;
}

bool _ReadFile(std::string const& path, bool linearize, HdTavikImagePixels& out)
{
    std::unique_ptr<OIIO::ImageInput> in = _Open(path);
    return in && _Read(*in, out, linearize);
}

bool _EstimateBytes(std::string const& path, uint64_t& bytes)
{
    std::unique_ptr<OIIO::ImageInput> in = _Open(path);
    if (!in) {
        return false;
    }
    OIIO::ImageSpec const& spec = in->spec();
    OIIO::TypeDesc::BASETYPE const base = static_cast<OIIO::TypeDesc::BASETYPE>(spec.format.basetype);
    bool const isFloat = base == OIIO::TypeDesc::HALF || base == OIIO::TypeDesc::FLOAT;
    uint64_t const b = isFloat ? 16 : spec.nchannels == 1 ? 1 : 4;
    uint64_t const m = isFloat ? 48 : b == 1 ? 3 : 12;
    uint64_t const p = spec.pixel_bytes();
    bytes = static_cast<uint64_t>(spec.width) * static_cast<uint64_t>(spec.height) * std::max(b + 2 * p, m);
    return true;
}

} // namespace
} // namespace pxr

extern "C" __attribute__((visibility("default"))) pxr::HdTavikImageFileTable const* HdTavikGetImageFileTable()
{
    static pxr::HdTavikImageFileTable const table{&pxr::_ReadFile, &pxr::_EstimateBytes};
    return &table;
}
