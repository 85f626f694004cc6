#pragma once

// The prims the engine adds to the render scene itself, never to the stage:
// the viewport guide (a green up axis of guide purpose at
// "/__TavikViewportGuide/Axes"), the camera light (a disk light at
// "/__TavikCameraLight") and the lights of the lighting context (below
// "/__TavikLightingContext"). Each is shown by sending it and hidden by
// removing it; what was asked for survives a renderer switch and is sent
// again to the next scene input. Owned by the engine; main thread.

#include "hydra/EngineTypes.h"
#include "hydra/SceneInput.h"

#include <vector>

namespace tavik::hydra {

class EngineOverlays final {
public:
    // The scene input of the current renderer (null: none); visible
    // overlays are sent to a new one.
    void Attach(SceneInput* input);

    // Rebuilds the guide when its size (a negative one counts as 0) or
    // visibility changed by 1e-6 or more; size 0 shows an empty guide.
    void SetViewportGuide(double size, bool visible);
    void SetViewportGuideVisible(bool visible);

    // Resends the light only when a parameter differs (NaN always does).
    void SetCameraLight(const TavikHydraCameraLight& light, bool visible);
    void SetCameraLightVisible(bool visible);

    // Replaces the lighting context's lights (none: all removed).
    void SetContextLights(std::vector<pxr::HdTavikLightInput> lights);

    // The guide sits under the root transform; the light does not.
    void SetRootTransform(const pxr::GfMatrix4d& transform) { _rootTransform = transform; }

private:
    void _ApplyGuide();
    void _ApplyCameraLight();
    void _SendGuide();
    void _SendCameraLight();
    void _SendContextLights();

    SceneInput* _input = nullptr;
    pxr::GfMatrix4d _rootTransform{1.0};
    double _guideSize = 0.0;
    bool _guideVisible = false;
    bool _guideInserted = false;
    TavikHydraCameraLight _light;
    bool _hasLight = false;
    bool _lightVisible = false;
    bool _lightInserted = false;
    std::vector<pxr::HdTavikLightInput> _contextLights;
    size_t _contextLightsSent = 0;           // lights of the context in the scene input
};

} // namespace tavik::hydra
