#pragma once
// The table of the image-file module (libhdTavikImageIO, built beside the
// plug-in). OpenImageIO and the few hundred libraries it pulls in are loaded
// only when the first texture file is read: TextureDecoding.cpp opens the
// module on first use, on whichever texture worker gets there first. Both
// sides are built together, so the table passes standard-library types.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace pxr {

// The pixels of one file as the engine uploads them: RGBA, red first, or
// one channel for 8-bit data of a one-channel file.
struct HdTavikImagePixels {
    uint32_t width = 0;
    uint32_t height = 0;
    bool isFloat = false;       // rgba32f holds them, else rgba8
    uint32_t channels = 4;      // bytes per pixel of rgba8: 4 or 1
    std::vector<uint8_t> rgba8;
    std::vector<float> rgba32f;
    double readMs = 0.0;        // time spent in the file reader itself
};

struct HdTavikImageFileTable {
    // Reads the first subimage of the file at `path` (on disk, resolved);
    // `linearize` turns sRGB colour of float images into linear values.
    // False when the file cannot be opened or read. Thread-safe.
    bool (*read)(std::string const& path, bool linearize, HdTavikImagePixels& out);
    // Working bytes a decode of the file needs; false when it cannot be
    // opened. Thread-safe.
    bool (*estimateBytes)(std::string const& path, uint64_t& bytes);
};

// The module's one export, looked up by name.
#define HDTAVIK_IMAGE_FILE_TABLE_SYMBOL "HdTavikGetImageFileTable"
using HdTavikGetImageFileTableFn = HdTavikImageFileTable const* (*)();

inline uint8_t HdTavikUnorm8(float v)
{
    return static_cast<uint8_t>(std::trunc(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
}

} // namespace pxr
