// Instancer records and per-instance transform composition (InstancerRecord.h).

#include "InstancerRecord.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/vec3f.h>
#include <pxr/gf/vec4f.h>
#include <pxr/vt/array.h>

#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace pxr {

namespace {

// The type test is exact and nothing is cast, so an empty or differently typed value comes back as
// an empty array. Callers can then treat a missing primvar like one that is too short.
template <class T>
VtArray<T> _ArrayOf(VtValue const& value)
{
    return value.IsHolding<VtArray<T>>() ? value.UncheckedGet<VtArray<T>>() : VtArray<T>();
}

} // namespace

std::vector<glm::mat4> HdTavikComposeInstanceTransforms(HdTavikInstancePrimvars const& primvars)
{
    VtArray<GfVec3f> const translations = _ArrayOf<GfVec3f>(primvars.translations);
    VtArray<GfVec4f> const rotations = _ArrayOf<GfVec4f>(primvars.rotations);
    VtArray<GfVec3f> const scales = _ArrayOf<GfVec3f>(primvars.scales);
    VtArray<GfMatrix4d> const matrices = _ArrayOf<GfMatrix4d>(primvars.matrices);

    // Three translations with one scale give three transforms, and instances 1 and 2 stay
    // unscaled.
    size_t count = std::max({translations.size(), rotations.size(), scales.size(), matrices.size()});
    // With no primvars at all the instancer still gets one identity transform.
    if (count == 0) {
        count = 1;
    }

    std::vector<glm::mat4> transforms;
    transforms.reserve(count);
    glm::mat4 const identity(1.0f);
    for (size_t i = 0; i < count; ++i) {
        // Each step below multiplies on the right of `m`, so the order of the four blocks is
        // itself the T * R * S * X order; swapping two of them changes the result.
        glm::mat4 m = identity;
        if (i < translations.size()) {
            GfVec3f const& t = translations[i];
            m = glm::translate(m, glm::vec3(t[0], t[1], t[2]));
        }
        if (i < rotations.size()) {
            GfVec4f const& q = rotations[i];
            float const length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            // Dividing by a zero length would put NaN into the matrix. A quaternion such as (2, 0,
            // 0, 0) has length 2 and becomes (1, 0, 0, 0), which is no rotation; q[0] goes in as
            // glm's w.
            if (length > 0.0f) {
                m = m * glm::mat4_cast(glm::quat(q[0] / length, q[1] / length, q[2] / length, q[3] / length));
            }
        }
        if (i < scales.size()) {
            GfVec3f const& s = scales[i];
            m = glm::scale(m, glm::vec3(s[0], s[1], s[2]));
        }
        if (i < matrices.size()) {
            m = m * HdTavikToFloatMatrix(matrices[i]);
        }
        transforms.push_back(m);
    }
    return transforms;
}

std::vector<std::vector<int32_t>> HdTavikReadInstanceIndices(std::vector<VtValue> const& elements)
{
    std::vector<std::vector<int32_t>> lists;
    lists.reserve(elements.size());
    // Every element adds a list, even an empty one, because skipping an unusable element would
    // shift the later lists onto the wrong prototype.
    for (VtValue const& element : elements) {
        VtArray<int> const indices = _ArrayOf<int>(element);
        lists.emplace_back(indices.cbegin(), indices.cend());
    }
    return lists;
}

// Prototypes and index lists both keep their input order, so list i belongs to prototype i. Their
// lengths are not compared here, and a reader of the record has to allow for a mismatch.
HdTavikInstancerData HdTavikBuildInstancerData(HdTavikInstancerInputs const& inputs)
{
    HdTavikInstancerData record;
    record.instancedBy = inputs.instancedBy;
    record.visible = inputs.visible;
    record.transform = HdTavikToFloatMatrix(inputs.transform);
    record.prototypes.assign(inputs.prototypes.cbegin(), inputs.prototypes.cend());
    record.instanceIndices = HdTavikReadInstanceIndices(inputs.instanceIndices);
    record.mask = inputs.mask;
    record.instanceTransforms = HdTavikComposeInstanceTransforms(inputs.primvars);
    return record;
}

} // namespace pxr
