#pragma once

// In place of Glf's simple lighting (GlfSimpleLight, GlfSimpleMaterial,
// GlfSimpleLightingContext), which cannot be installed here: the records a
// caller of SetLightingState fills, and the conversion of their lights into
// the light prims the engine sends to the renderer. The only file that knows
// these stand-ins; a swap for the real Glf types touches this pair alone.

#include <hdTavik/Entry.h>

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/vec3f.h>
#include <pxr/gf/vec4f.h>

#include <memory>
#include <vector>

namespace tavik::hydra {

// One light as GlfSimpleLight holds it. `position` has w 0 for a light from a
// direction (towards the light), else a point light; `transform` takes it to
// world space.
struct TavikHydraSimpleLight {
    pxr::GfMatrix4d transform{1.0};
    pxr::GfVec4f position{0.0f, 0.0f, 1.0f, 0.0f};
    pxr::GfVec4f diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    bool hasShadow = false;
    bool isDomeLight = false;
};
using TavikHydraSimpleLightVector = std::vector<TavikHydraSimpleLight>;

struct TavikHydraSimpleMaterial {
    pxr::GfVec4f ambient{0.2f, 0.2f, 0.2f, 1.0f};
    pxr::GfVec4f diffuse{0.8f, 0.8f, 0.8f, 1.0f};
    pxr::GfVec4f specular{0.0f, 0.0f, 0.0f, 1.0f};
    pxr::GfVec4f emission{0.0f, 0.0f, 0.0f, 1.0f};
    float shininess = 0.0001f;
};

// The lighting state handed to the renderer: lights, material, scene ambient
// and whether lighting is used at all. Owned by whoever made it; the engine
// copies the lights out when it is given one.
class TavikHydraLightingContext final {
public:
    static std::shared_ptr<TavikHydraLightingContext> New() { return std::make_shared<TavikHydraLightingContext>(); }

    void SetLights(const TavikHydraSimpleLightVector& lights) { _lights = lights; }
    const TavikHydraSimpleLightVector& GetLights() const { return _lights; }
    void SetMaterial(const TavikHydraSimpleMaterial& material) { _material = material; }
    const TavikHydraSimpleMaterial& GetMaterial() const { return _material; }
    void SetSceneAmbient(const pxr::GfVec4f& ambient) { _sceneAmbient = ambient; }
    const pxr::GfVec4f& GetSceneAmbient() const { return _sceneAmbient; }
    void SetUseLighting(bool use) { _useLighting = use; }
    bool GetUseLighting() const { return _useLighting; }

private:
    TavikHydraSimpleLightVector _lights;
    TavikHydraSimpleMaterial _material;
    pxr::GfVec4f _sceneAmbient{0.01f, 0.01f, 0.01f, 1.0f};
    bool _useLighting = false;
};

// The context's lights as the renderer's light prims: a dome light, a
// distant light shining away from a direction, or a point (sphere) light,
// coloured by the diffuse colour. None while lighting is not used. The
// material and the scene ambient have no counterpart in the renderer.
std::vector<pxr::HdTavikLightInput> ToLightInputs(const TavikHydraLightingContext& context);

} // namespace tavik::hydra
