#pragma once
// The mip chain of a decoded 8-bit image made on the host, on the decode
// threads: the software device blits one level after the other on the
// rendering thread, which held every texture upload back.

#include "vynengine/Scene.h"

#include <cstdint>

namespace vynengine {

// Appends levels 1 .. n of a power-of-two, 8-bit image (one or four
// channels) to its pixels, each the 2 x 2 mean of the one above it (sRGB
// colour averaged as light, alpha and linear data as stored), and sets
// `storedLevels`. Other images (float, non-power-of-two, external pixels,
// already chained) are left alone and keep the device's blits.
void AppendMipChain(DecodedImage& image, bool srgb);

} // namespace vynengine
