#include "ShadowMapKey.h"

#include <algorithm>
#include <functional>

namespace vynengine {

ShadowMapKey MakeShadowMapKey(const FrameUniforms& data, uint32_t lightCount, uint32_t layers, int32_t mode,
                              const TaaSceneState& scene, const std::set<std::string>& meshPaths)
{
    ShadowMapKey key;
    key.layers = layers;
    key.mode = mode;
    key.scene = scene;
    const uint32_t n = std::min(lightCount, FrameUniforms::kMaxLights);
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
    for (const std::string& path : meshPaths) {
        combined = (combined ^ hash(path)) * 1099511628211ull;
    }
    key.meshPathsHash = combined;
    key.meshPathCount = meshPaths.size();
    return key;
}

bool SameShadowMaps(const ShadowMapKey& a, const ShadowMapKey& b)
{
    return a.layers == b.layers && a.mode == b.mode && a.scene == b.scene && a.meshPathsHash == b.meshPathsHash &&
           a.meshPathCount == b.meshPathCount && a.lights.size() == b.lights.size() &&
           std::equal(a.lights.begin(), a.lights.end(), b.lights.begin());
}

} // namespace vynengine
