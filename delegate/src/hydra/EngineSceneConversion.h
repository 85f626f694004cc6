#pragma once
// Snapshot to engine scene: keeps the engine's vynengine::Scene between
// frames and converts again only the kinds whose snapshot version moved;
// transform-only and pose-only changes take fast paths that leave the mesh
// map otherwise untouched. The delegate's payloads are converted once per
// payload object and the result is reused while that object lives, so the
// engine, which compares payloads by identity, re-uploads only what changed.
//
// Who calls it: the engine adapter's Sync, on the renderer's thread.

#include "SceneSnapshot.h"

#include <vynengine/Scene.h>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace pxr {

// A light record as the engine draws it.
vynengine::SceneLight HdTavikConvertLight(HdTavikLightData const& light);

class HdTavikEngineSceneConverter final {
public:
    // Brings Scene() up to the snapshot. Returns the number of kinds that
    // were converted again (for tests and statistics).
    int Convert(HdTavikSceneSnapshot const& snapshot);
    vynengine::Scene const& Scene() const { return _scene; }

private:
    // Cached conversion of one payload, valid while the source lives.
    template <class Engine>
    struct _Cached {
        std::weak_ptr<void const> source;
        std::shared_ptr<Engine const> converted;
    };
    template <class Engine, class Source, class Fn>
    std::shared_ptr<Engine const> _Lookup(std::unordered_map<void const*, _Cached<Engine>>& cache,
                                          std::shared_ptr<Source> const& source, Fn&& convert);
    void _Prune();

    vynengine::Scene _scene;
    // Snapshot versions last converted, in snapshot order (scene, lights,
    // meshes, materials, subsets, transforms, poses); all bits set at start.
    std::array<uint64_t, 7> _seen{~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull};
    std::unordered_map<void const*, _Cached<vynengine::SceneGeometry>> _geometries;
    std::unordered_map<void const*, _Cached<::HdTavikSkinData>> _skins;
    std::unordered_map<void const*, _Cached<vynengine::ScenePose>> _poses;
    std::unordered_map<void const*, _Cached<vynengine::SceneCurveGeometry>> _curves;
};

} // namespace pxr
