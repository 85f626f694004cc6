// Light record from a parameter map (LightRecord.h).

#include "LightRecord.h"

#include "Blackbody.h"

#include <pxr/gf/vec3f.h>
#include <pxr/tf/diagnostic.h>
#include <pxr/tf/staticTokens.h>
#include <pxr/sdf/assetPath.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace pxr {

// The type tokens select the formulas in _SizeFactor and _Size. A type outside this list falls
// through to factor 1 and size 0.
TF_DEFINE_PRIVATE_TOKENS(_tokens,
    (sphereLight)
    (diskLight)
    (rectLight)
    (distantLight)
    (domeLight)
    (automatic)
    (latlong)
);

namespace {

// Unauthored sun-like intensity of distant lights.
constexpr float kDistantIntensity = 50000.0f;
// Apparent diameter of the sun in degrees, the unauthored distant angle.
constexpr float kDistantAngle = 0.53f;
constexpr float kPi = 3.1415927f;

// Typed lookup over the caller's dictionary, held by reference, so an instance must not outlive
// the inputs it was built from.
class _Parameters {
public:
    explicit _Parameters(VtDictionary const& values) : _values(values) {}

    // T is deduced from the fallback, so the literal at the call decides which authored type is
    // accepted: 0.5f reads floats, whereas 0.5 would ask for a double and ignore every authored
    // float.
    template <class T>
    T Get(char const* name, T const& fallback) const
    {
        auto it = _values.find(name);
        return it != _values.end() && it->second.IsHolding<T>() ? it->second.UncheckedGet<T>() : fallback;
    }

private:
    VtDictionary const& _values;
};

float _SizeFactor(TfToken const& type, _Parameters const& parameters, bool normalize)
{
    // Spheres come before the general normalize test because their normalized factor is not 1: pi
    // r^2 over the sphere's area 4 pi r^2 is 0.25 for any radius. Without normalize, the default
    // radius 0.5 gives about 0.785.
    if (type == _tokens->sphereLight) {
        float const radius = parameters.Get("radius", 0.5f);
        return normalize ? 0.25f : kPi * radius * radius;
    }
    if (normalize) {
        return 1.0f;
    }
    if (type == _tokens->diskLight) {
        float const radius = parameters.Get("radius", 0.5f);
        return kPi * radius * radius;
    }
    if (type == _tokens->rectLight) {
        return parameters.Get("width", 1.0f) * parameters.Get("height", 1.0f);
    }
    // The angle is the full diameter in degrees, hence the halving. At 0.53 the half angle is
    // about 0.004625 rad and 1 - cos is about 1.07e-5, a difference that float arithmetic would
    // keep to only two or three digits. The result is about 6.72e-5 sr.
    if (type == _tokens->distantLight) {
        // Solid angle of the sun disk, in double precision.
        double const halfAngle = static_cast<double>(parameters.Get("angle", kDistantAngle)) * std::numbers::pi / 180.0 * 0.5;
        return static_cast<float>((1.0 - std::cos(halfAngle)) * 2.0 * std::numbers::pi);
    }
    return 1.0f;
}

// The unit depends on the type: a radius for spheres and disks, half the diagonal for rects,
// degrees for distant lights, and 0 for the rest. Normalize has no influence here.
float _Size(TfToken const& type, _Parameters const& parameters)
{
    if (type == _tokens->sphereLight || type == _tokens->diskLight) {
        return parameters.Get("radius", 0.5f);
    }
    if (type == _tokens->rectLight) {
        float const height = parameters.Get("height", 1.0f);
        float const width = parameters.Get("width", 1.0f);
        // A 3 x 4 rect has a diagonal of 5 and so a size of 2.5.
        return std::hypot(width, height) * 0.5f;
    }
    if (type == _tokens->distantLight) {
        return parameters.Get("angle", kDistantAngle);
    }
    return 0.0f;
}

std::string _DomeTexture(SdfPath const& path, _Parameters const& parameters)
{
    SdfAssetPath const file = parameters.Get("texture:file", SdfAssetPath());
    // The first non-empty path wins: resolved, then evaluated, then as authored, so a file that
    // did not resolve still leaves a name in the record.
    std::string texture = !file.GetResolvedPath().empty()    ? file.GetResolvedPath()
                          : !file.GetEvaluatedPath().empty() ? file.GetEvaluatedPath()
                                                             : file.GetAuthoredPath();
    // Leaving before the format test keeps a dome without a texture file from warning about its
    // format.
    if (texture.empty()) {
        return texture;
    }
    TfToken const format = parameters.Get("texture:format", _tokens->automatic);
    if (format != _tokens->automatic && format != _tokens->latlong) {
        TF_WARN("HdTavik dome light %s: texture:format '%s' is unsupported; using a uniform dome", path.GetText(),
                format.GetText());
        texture.clear();
    }
    return texture;
}

} // namespace

HdTavikLightData HdTavikBuildLightData(SdfPath const& path, HdTavikLightInputs const& inputs)
{
    _Parameters const parameters(inputs.parameters);
    TfToken const& type = inputs.type;

    HdTavikLightData light;
    light.type = type;
    light.transform = HdTavikToFloatMatrix(inputs.transform);
    light.visible = inputs.visible;

    GfVec3f color = parameters.Get("color", GfVec3f(1.0f));
    // The fallback is chosen before the size factor is applied, so an unauthored distant light at
    // the default angle ends at 50000 * 6.72e-5, about 3.36, and at 50000 with normalize on.
    // Exposure is stored separately and not folded in.
    light.intensity = parameters.Get("intensity", type == _tokens->distantLight ? kDistantIntensity : 1.0f);
    light.exposure = parameters.Get("exposure", 0.0f);
    light.intensity *= _SizeFactor(type, parameters, parameters.Get("normalize", false));

    light.coneAngle = parameters.Get("shaping:cone:angle", 180.0f);
    // The unauthored 180 becomes 90 here, while an authored 30 stays 30.
    if (type == _tokens->rectLight || type == _tokens->diskLight) {
        // Area lights emit into a hemisphere.
        light.coneAngle = std::min(light.coneAngle, 90.0f);
    }
    light.coneSoftness = parameters.Get("shaping:cone:softness", 0.0f);
    light.castsShadow = parameters.Get("shadow:enable", true);
    light.cameraLight = parameters.Get("tavik:cameraLight", false);
    light.size = _Size(type, parameters);
    // Only domes look at the texture parameters, so a stray texture:format on another light type
    // raises no warning.
    if (type == _tokens->domeLight) {
        light.texturePath = _DomeTexture(path, parameters);
    }

    // The temperature tints the authored colour by component-wise multiplication rather than
    // replacing it. A colorTemperature without the enable flag has no effect.
    if (parameters.Get("enableColorTemperature", false)) {
        color = GfCompMult(color, HdTavikBlackbodyTemperatureAsRgb(parameters.Get("colorTemperature", 6500.0f)));
    }
    light.color = glm::vec3(color[0], color[1], color[2]);

    // Inspection aid: presence is enough, whatever the value.
    if (std::getenv("HD_TAVIK_DUMP_SHADERS")) {
        TF_WARN("HdTavik light %s intensity=%g exposure=%g", path.GetText(), static_cast<double>(light.intensity),
                static_cast<double>(light.exposure));
    }
    return light;
}

} // namespace pxr
