#pragma once
// What a frame's shadow maps show: the shadow-casting lights' layers,
// filter parameters and matrices, and the state of everything that casts
// (the scene versions that move on geometry, transform, pose, material and
// texture changes, and the set of drawn meshes). A frame whose key equals
// the one its target set's maps were last drawn with keeps those maps.
//
// Built by frame recording on the rendering thread.

#include "TaaAccumulation.h"
#include "ViewData.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vynengine {

struct ShadowMapKey {
    uint32_t layers = 0;
    int32_t mode = 0;
    std::vector<float> lights; // per shadowed light: layer, parameters, matrices
    TaaSceneState scene;
    uint64_t meshPathsHash = 0;
    size_t meshPathCount = 0;
};

ShadowMapKey MakeShadowMapKey(const FrameUniforms& data, uint32_t lightCount, uint32_t layers, int32_t mode,
                              const TaaSceneState& scene, const std::set<std::string>& meshPaths);

// Floats compare exactly, so a NaN never matches and the maps are redrawn.
bool SameShadowMaps(const ShadowMapKey& a, const ShadowMapKey& b);

} // namespace vynengine
