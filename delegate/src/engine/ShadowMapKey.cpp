/*
 * Packs the inputs that decide what a frame's shadow draws produce into one value, and compares
 * two such values. MakeShadowMapKey copies light data, scene state and the camera data the draws
 * depend on, and folds the mesh paths into a digest; SameShadowMaps then compares field by field.
 * A new input to the shadow draws has to enter both functions, or a change in it goes unnoticed.
 */
#include "ShadowMapKey.h"

#include <glm/matrix.hpp>

#include <algorithm>
#include <functional>

namespace vynengine {

ShadowMapKey MakeShadowMapKey(const FrameUniforms& data, uint32_t lightCount, uint32_t layers, int32_t mode,
                              const TaaSceneState& scene, const FrameRequest& request, bool materialShadows)
{
    ShadowMapKey key;
    key.layers = layers;
    key.mode = mode;
    key.scene = scene;
    const uint32_t n = std::min(lightCount, FrameUniforms::kMaxLights);
    // Each light adds 1 + 4 + 96 = 101 floats, so three lights reserve 303.
    key.lights.reserve(size_t(n) * (1 + 4 + 6 * 16));
    for (uint32_t i = 0; i < n; ++i) {
        const FrameLight& light = data.lights[i];
        key.lights.push_back(light.shadowLayer);
        key.lights.insert(key.lights.end(), std::begin(light.shadowParams), std::end(light.shadowParams));
        key.lights.insert(key.lights.end(), &light.shadowMatrices[0][0], &light.shadowMatrices[0][0] + 6 * 16);
    }
    // A hash keeps the per-frame key free of a copy of every path.
    const std::hash<std::string> hash;
    uint64_t combined = 1469598103934665603ull;
    const std::set<std::string>& meshPaths = request.meshPaths;
    for (const std::string& path : meshPaths) {
        // The set iterates in sorted order, so equal sets give equal hashes however they were
        // filled.
        combined = (combined ^ hash(path)) * 1099511628211ull;
    }
    key.meshPathsHash = combined;
    key.meshPathCount = meshPaths.size();

    key.cullStyle = static_cast<int32_t>(request.cullStyle);
    // The planes are in view space, so they move with the camera; without
    // any the view is not read.
    const size_t planes = std::min(request.clipPlanes.size(), kMaxClipPlanes);
    // The length shows which parts are present: two planes give 16 + 8 = 24 floats, the eye adds
    // 3.
    if (planes != 0) {
        key.camera.insert(key.camera.end(), &request.view[0][0], &request.view[0][0] + 16);
        for (size_t i = 0; i < planes; ++i) {
            key.camera.insert(key.camera.end(), &request.clipPlanes[i][0], &request.clipPlanes[i][0] + 4);
        }
    }
    if (materialShadows) {
        const glm::vec4 eye = glm::inverse(request.view)[3];
        key.camera.insert(key.camera.end(), &eye[0], &eye[0] + 3);
    }
    return key;
}

bool SameShadowMaps(const ShadowMapKey& a, const ShadowMapKey& b)
{
    // The size checks must precede std::equal, which takes its length from the first range alone
    // and would read past a shorter second one.
    return a.layers == b.layers && a.mode == b.mode && a.scene == b.scene && a.meshPathsHash == b.meshPathsHash &&
           a.meshPathCount == b.meshPathCount && a.cullStyle == b.cullStyle && a.lights.size() == b.lights.size() &&
           std::equal(a.lights.begin(), a.lights.end(), b.lights.begin()) && a.camera.size() == b.camera.size() &&
           std::equal(a.camera.begin(), a.camera.end(), b.camera.begin());
}

} // namespace vynengine
