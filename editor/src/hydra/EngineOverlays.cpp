/*
 * Keeps what was asked for (size, parameters, visibility) apart from what the current scene input
 * holds (the inserted flags and the count of sent lights). Setters store the request, and the
 * apply and send methods bring the input in line with it. Without an input the request is only
 * stored, and Attach sends it once there is one. An inserted flag is true only while _input is
 * set, which is why the setters use _input right after testing a flag.
 */
#include "hydra/EngineOverlays.h"

#include "hydra/RenderScenePaths.h"

#include <algorithm>
#include <cmath>

namespace tavik::hydra {

using namespace pxr;

void EngineOverlays::Attach(SceneInput* input)
{
    // The old input went with its renderer: nothing is inserted in the new one.
    _input = input;
    _guideInserted = false;
    _lightInserted = false;
    _contextLightsSent = 0;
    _ApplyGuide();
    _ApplyCameraLight();
    _SendContextLights();
}

// ---- Viewport guide ----------------------------------------------------------------------

void EngineOverlays::SetViewportGuide(double size, bool visible)
{
    size = std::max(size, 0.0);
    // _guideSize is left alone on this return, so tiny changes add up and take effect once they
    // reach 1e-6 in total.
    if (std::abs(_guideSize - size) < 1e-6 && _guideVisible == visible) {
        return;
    }
    _guideSize = size;
    _guideVisible = visible;
    // Clearing the flag makes _ApplyGuide send the guide again at its new size, if it is visible.
    if (_guideInserted) {
        _input->RemovePrim(kViewportGuidePath);
        _guideInserted = false;
    }
    SetViewportGuideVisible(visible);
}

void EngineOverlays::SetViewportGuideVisible(bool visible)
{
    _guideVisible = visible;
    _ApplyGuide();
}

void EngineOverlays::_ApplyGuide()
{
    if (!_input) {
        return;
    }
    if (_guideVisible && !_guideInserted) {
        _SendGuide();
        // Set even for size 0, when _SendGuide sends nothing; a later size comes through
        // SetViewportGuide, which clears the flag first.
        _guideInserted = true;
    } else if (!_guideVisible && _guideInserted) {
        _input->RemovePrim(kViewportGuidePath);
        _guideInserted = false;
    }
}

void EngineOverlays::_SendGuide()
{
    if (_guideSize <= 0.0) {
        return; // an empty guide: nothing in the render scene
    }
    HdTavikBasisCurvesInput axes;
    axes.curveVertexCounts = VtIntArray({2});
    axes.type = TfToken("linear");
    axes.wrap = TfToken("nonperiodic");
    axes.purpose = TfToken("guide"); // drawn only in frames with the guide render tag
    // Read at the moment of sending, so SetRootTransform has to come before the call that shows
    // the guide.
    axes.transform = _rootTransform;
    axes.primvars = {
        {TfToken("points"), VtValue(VtVec3fArray({GfVec3f(0.0f), GfVec3f(0.0f, float(_guideSize), 0.0f)})),
         TfToken("vertex")},
        {TfToken("widths"), VtValue(VtFloatArray({2.5f})), TfToken("constant")},
        {TfToken("displayColor"), VtValue(VtVec3fArray({GfVec3f(0.03310476f, 0.63828325f, 0.10048152f)})),
         TfToken("constant")},
    };
    _input->SetPrim(kViewportGuideAxesPath, HdTavikPrimInput(axes), nullptr);
}

// ---- Camera light ------------------------------------------------------------------------

void EngineOverlays::SetCameraLight(const TavikHydraCameraLight& light, bool visible)
{
    // _hasLight makes the first call store the light even when it equals the defaults.
    const bool same = _hasLight && light.transform == _light.transform &&
                      light.radius == _light.radius && light.intensity == _light.intensity &&
                      light.coneAngle == _light.coneAngle && light.coneSoftness == _light.coneSoftness;
    if (!same) {
        _light = light;
        _hasLight = true;
        // A light not yet inserted is left to SetCameraLightVisible below, so it is not sent
        // twice.
        if (_lightInserted) {
            _SendCameraLight(); // replaces the prim: the renderer sees one changed light
        }
    }
    SetCameraLightVisible(visible);
}

void EngineOverlays::SetCameraLightVisible(bool visible)
{
    _lightVisible = visible;
    _ApplyCameraLight();
}

void EngineOverlays::_ApplyCameraLight()
{
    // Before the first SetCameraLight there are no parameters to send, so asking for visibility
    // alone shows nothing.
    if (!_input || !_hasLight) {
        return;
    }
    if (_lightVisible && !_lightInserted) {
        _SendCameraLight();
        _lightInserted = true;
    } else if (!_lightVisible && _lightInserted) {
        _input->RemovePrim(kCameraLightPath);
        _lightInserted = false;
    }
}

void EngineOverlays::_SendCameraLight()
{
    HdTavikLightInput light;
    light.type = TfToken("diskLight");
    light.transform = _light.transform; // resets the transform stack: no root transform
    light.parameters["color"] = VtValue(GfVec3f(1.0f));
    light.parameters["intensity"] = VtValue(_light.intensity);
    light.parameters["exposure"] = VtValue(0.0f);
    light.parameters["diffuse"] = VtValue(1.0f);
    light.parameters["specular"] = VtValue(1.0f);
    // With normalize on, a larger radius spreads the same power over a larger disk instead of
    // adding light.
    light.parameters["normalize"] = VtValue(true);
    // While this is false the colour temperature below has no effect.
    light.parameters["enableColorTemperature"] = VtValue(false);
    light.parameters["colorTemperature"] = VtValue(6500.0f);
    light.parameters["radius"] = VtValue(_light.radius);
    light.parameters["shaping:focus"] = VtValue(0.0f);
    light.parameters["shaping:cone:angle"] = VtValue(_light.coneAngle);
    light.parameters["shaping:cone:softness"] = VtValue(_light.coneSoftness);
    light.parameters["shadow:enable"] = VtValue(false);
    // It stands in for the renderer's own camera light, so that renderer
    // setting still turns it off.
    light.parameters["tavik:cameraLight"] = VtValue(true);
    _input->SetPrim(kCameraLightPath, HdTavikPrimInput(light), nullptr);
}

// ---- Lighting-context lights --------------------------------------------------------------

void EngineOverlays::SetContextLights(std::vector<HdTavikLightInput> lights)
{
    // Hosts set the lighting state every frame: the same lights sent again
    // would make every frame stale.
    const auto same = [](const HdTavikLightInput& x, const HdTavikLightInput& y) {
        return x.type == y.type && x.transform == y.transform && x.visible == y.visible &&
               x.parameters == y.parameters;
    };
    // Without an input the list is always stored, for Attach to send later. This form of
    // std::equal also compares the lengths, so a shorter stored list is not read past its end.
    if (_input && _contextLightsSent == lights.size() &&
        std::equal(lights.begin(), lights.end(), _contextLights.begin(), _contextLights.end(), same)) {
        return;
    }
    _contextLights = std::move(lights);
    _SendContextLights();
}

void EngineOverlays::_SendContextLights()
{
    if (!_input) {
        return;
    }
    // The old lights go through their common parent path before the new ones are numbered from 0;
    // going from three lights to one would otherwise leave light1 and light2 behind.
    if (_contextLightsSent > 0) {
        _input->RemovePrim(kLightingContextPath);
        _contextLightsSent = 0;
    }
    for (size_t i = 0; i < _contextLights.size(); ++i) {
        const SdfPath path = kLightingContextPath.AppendChild(TfToken("light" + std::to_string(i)));
        _input->SetPrim(path, HdTavikPrimInput(_contextLights[i]), nullptr);
    }
    _contextLightsSent = _contextLights.size();
}

} // namespace tavik::hydra
