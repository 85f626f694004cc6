#pragma once
// What a frame's shadow maps show: the shadow-casting lights' layers,
// filter parameters and matrices, the state of everything that casts
// (the scene versions that move on geometry, transform, pose, material and
// texture changes, and the set of drawn meshes), and what the shadow draws
// read of the camera: the cull style, the clip planes with the view they
// are given in, and the camera position where masked materials shade their
// shadow fragments. A frame whose key equals the one its target set's maps
// were last drawn with keeps those maps.
//
// Built by frame recording on the rendering thread.

#include "TaaAccumulation.h"
#include "ViewData.h"

#include "vynengine/Frame.h"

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
    int32_t cullStyle = 0;
    std::vector<float> camera; // clip planes and their view; the eye when shaded
};

// `materialShadows`: some shadow draw runs a material's own fragment shader,
// which may read the camera position.
ShadowMapKey MakeShadowMapKey(const FrameUniforms& data, uint32_t lightCount, uint32_t layers, int32_t mode,
                              const TaaSceneState& scene, const FrameRequest& request, bool materialShadows);

// Floats compare exactly, so a NaN never matches and the maps are redrawn.
bool SameShadowMaps(const ShadowMapKey& a, const ShadowMapKey& b);

} // namespace vynengine
