#pragma once
// HdTavikSkinData: the skinning inputs of one skinned mesh, built by the
// delegate's mesh prim and handed to the engine through SceneMesh::skin as a
// shared pointer to const. The engine reads it (skinning, picking, skinned
// bounds) and never changes it.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

struct HdTavikSkinData {
    // (joint index stored as a float, weight), numInfluencesPerComponent per
    // point, or one set for every point when hasConstantInfluences.
    std::vector<std::pair<float, float>> influences;
    // Influences per point; no joint skinning when 0 or less.
    int32_t numInfluencesPerComponent = 0;
    bool hasConstantInfluences = false;
    // (x, y, z offset, blend-shape index stored as a float).
    std::vector<std::array<float, 4>> blendShapeOffsets;
    // Per point: first and past-the-end index into blendShapeOffsets.
    std::vector<std::pair<int32_t, int32_t>> blendShapeOffsetRanges;
    // Joints the influences refer to, ascending, each once.
    std::vector<uint32_t> boundsJoints;
    // Largest summed blend-shape displacement of any point (object units).
    float boundsPadding = 0.0f;
};
