/*
 * Turns each light of a lighting context into one light record, in the same order. The dome flag
 * is tested first, then the w of the position chooses between a distant and a sphere light;
 * colour, intensity and shadow are set alike for all three.
 */
#include "hydra/LightingContext.h"

#include <pxr/gf/rotation.h>
#include <pxr/gf/vec3d.h>

namespace tavik::hydra {

using namespace pxr;

std::vector<HdTavikLightInput> ToLightInputs(const TavikHydraLightingContext& context)
{
    std::vector<HdTavikLightInput> inputs;
    if (!context.GetUseLighting()) {
        return inputs;
    }
    for (const TavikHydraSimpleLight& light : context.GetLights()) {
        HdTavikLightInput input;
        const GfVec4f& p = light.position;
        if (light.isDomeLight) {
            input.type = TfToken("domeLight");
            input.transform = light.transform;
        } else if (p[3] == 0.0f) {
            // A distant light shines along its local -z: turn -z away from
            // the direction the light comes from.
            input.type = TfToken("distantLight");
            // Transforms a direction, so the light's translation has no effect.
            const GfVec3d towards = light.transform.TransformDir(GfVec3d(p[0], p[1], p[2]));
            GfMatrix4d rotation(1.0);
            // A zero direction gives no rotation; the identity stays and the light shines along
            // -z.
            if (towards.GetLength() > 0.0) {
                // Turning +z onto the direction points -z the opposite way: a light from (1, 0, 0)
                // shines along -x.
                rotation.SetRotate(GfRotation(GfVec3d(0.0, 0.0, 1.0), towards));
            }
            input.transform = rotation;
        } else {
            input.type = TfToken("sphereLight");
            GfMatrix4d translation(1.0);
            // Divides by w before transforming: (2, 4, 6, 2) is the point (1, 2, 3).
            translation.SetTranslate(light.transform.Transform(GfVec3d(p[0], p[1], p[2]) / p[3]));
            input.transform = translation;
            input.parameters["radius"] = VtValue(0.0f);
        }
        input.parameters["color"] = VtValue(GfVec3f(light.diffuse[0], light.diffuse[1], light.diffuse[2]));
        input.parameters["intensity"] = VtValue(1.0f);
        // The diffuse colour is the light's whole strength, whatever its size.
        input.parameters["normalize"] = VtValue(true);
        input.parameters["shadow:enable"] = VtValue(light.hasShadow);
        inputs.push_back(std::move(input));
    }
    return inputs;
}

} // namespace tavik::hydra
