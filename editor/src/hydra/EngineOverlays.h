#pragma once

// The prims the engine adds to the render scene itself, never to the stage:
// the viewport guide (a green up axis of guide purpose at
// "/__TavikViewportGuide/Axes") and the camera light (a disk light at
// "/__TavikCameraLight"). Each is shown by sending it and hidden by removing
// it; what was asked for survives a renderer switch and is sent again to the
// next scene input. Owned by the engine; main thread.

#include "hydra/EngineTypes.h"
#include "hydra/SceneInput.h"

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
    // Whether the frame draws guide purpose; the guide is resent when it flips.
    void SetGuidesShown(bool shown);

    // Resends the light only when a parameter differs (NaN always does).
    void SetCameraLight(const TavikHydraCameraLight& light, bool visible);
    void SetCameraLightVisible(bool visible);

    // The guide sits under the root transform; the light does not.
    void SetRootTransform(const pxr::GfMatrix4d& transform) { _rootTransform = transform; }

private:
    void _ApplyGuide();
    void _ApplyCameraLight();
    void _SendGuide();
    void _SendCameraLight();

    SceneInput* _input = nullptr;
    pxr::GfMatrix4d _rootTransform{1.0};
    double _guideSize = 0.0;
    bool _guideVisible = false;
    bool _guideInserted = false;
    bool _guidesShown = false;
    TavikHydraCameraLight _light;
    bool _hasLight = false;
    bool _lightVisible = false;
    bool _lightInserted = false;
};

} // namespace tavik::hydra
