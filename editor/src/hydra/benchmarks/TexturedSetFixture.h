#pragma once

// A stage shaped like a textured game set, for the viewport benchmarks: 32
// pieces of 6 kinds, each kind a lathed mesh of 10k-30k triangles in its own
// file, referenced; the 16 pawns as the copies of two point instancers; a
// board and its frame. Every kind and side has a MaterialX standard_surface
// reading base-colour, normal and roughness images (and metalness per kind),
// 42 images of `imageSize` squared in all: 23 in colour, 19 single-channel,
// shared across materials as a real set shares them.

#include <filesystem>
#include <string>

namespace tavik::hydra::benchmark {

struct TexturedSetCounts {
    int pieces = 0;
    int colourImages = 0;
    int greyImages = 0;
    long long triangles = 0;
};

// Writes the set into `folder` (made when missing) unless a complete one of
// the same version and image size is there already; returns the root layer's
// path. Images are written on all cores. Throws std::runtime_error when a
// file cannot be written.
std::filesystem::path WriteTexturedSet(const std::filesystem::path& folder, int imageSize,
                                       TexturedSetCounts* counts = nullptr);

} // namespace tavik::hydra::benchmark
