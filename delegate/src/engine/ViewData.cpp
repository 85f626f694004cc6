// BuildViewData and the light helpers of the engine frame data.

#include "ViewData.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vynengine {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
// Angular diameter (radians) of a distant light made from a dome's sun.
constexpr float kDomeSunDiameter = 0.009250244f;
// FillShadowMaps also writes this distance as the literal 0.1f into shadowParams. The two must be
// changed together, or the stored near distance no longer matches the matrices.
constexpr double kShadowNear = 0.1;

void Store(float* out, const glm::vec3& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Copies 16 floats column by column, the order glm stores them in, so the target must have room
// for 16.
void Store(float* out, const glm::mat4& m)
{
    std::memcpy(out, &m[0][0], 64);
}

glm::vec3 Position(const SceneLight& light)
{
    return glm::vec3(light.transform[3]);
}

// The third column without its scale. It points against the direction the light shines: the shadow
// cameras below look along -axis. A column of length zero gives +Z instead of a division by zero.
glm::vec3 Axis(const SceneLight& light)
{
    const glm::vec3 axis(light.transform[2]);
    const float length = glm::length(axis);
    return length > 0.0f ? axis / length : glm::vec3(0.0f, 0.0f, 1.0f);
}

// Half the cone's opening, in radians. The lower bound keeps its tangent above zero, since the
// spot projection divides by it.
float OuterAngle(const SceneLight& light)
{
    return std::min(kPi, std::max(0.001f, light.outerConeAngle));
}

// lookAtRH needs an up vector that is not parallel to the view direction. For axes close to
// vertical Y would be, so Z takes over.
glm::vec3 UpFor(const glm::vec3& axis)
{
    return std::abs(axis.y) < 0.99f ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(0.0f, 0.0f, 1.0f);
}

// Reversed-depth perspective with near 0.1 and far F: near maps to 1.
glm::mat4 Perspective(double focal, double far)
{
    // A point at view depth d gets z = 0.1 * (far - d) / (far - 0.1) and w = d. At d = 0.1 this
    // gives 0.1 / 0.1 = 1, and at d = far it gives 0.
    glm::mat4 m(0.0f);
    m[0][0] = static_cast<float>(focal);
    m[1][1] = static_cast<float>(focal);
    m[2][2] = static_cast<float>(kShadowNear / (far - kShadowNear));
    m[2][3] = -1.0f;
    m[3][2] = static_cast<float>(kShadowNear * far / (far - kShadowNear));
    return m;
}

// Reversed depth as well, for an eye on the sphere's surface looking at its centre. The sphere
// spans view depths 0 to 2 * radius, which map to 1 and 0; with radius 10 the centre at depth 10
// lands on 0.5. Sideways, -radius to radius fills -1 to 1.
glm::mat4 Orthographic(double radius)
{
    glm::mat4 m(0.0f);
    m[0][0] = static_cast<float>(1.0 / radius);
    m[1][1] = static_cast<float>(1.0 / radius);
    m[2][2] = static_cast<float>(1.0 / (2.0 * radius));
    m[3][2] = 1.0f;
    m[3][3] = 1.0f;
    return m;
}

struct SceneSphere {
    glm::vec3 center{0.0f};
    float radius = 1.0f;
};

// Joins the world boxes of the visible groups that the request lists and wraps a sphere around the
// result. With no such group it stays at the camera position with radius 1.
SceneSphere ShadowSphere(const FrameUniforms& frame, const FrameRequest& request,
                         const std::vector<std::shared_ptr<Group>>& groups)
{
    SceneSphere sphere;
    sphere.center = glm::vec3(frame.cameraPosition[0], frame.cameraPosition[1], frame.cameraPosition[2]);
    glm::vec3 lo(0.0f);
    glm::vec3 hi(0.0f);
    bool any = false;
    for (const std::shared_ptr<Group>& group : groups) {
        if (!group->visible || request.meshPaths.count(group->meshPath) == 0) {
            continue;
        }
        const WorldBounds bounds = GroupWorldBounds(*group);
        const glm::vec3 c(bounds.center);
        const glm::vec3 e(bounds.halfExtent);
        // The first group sets both corners. Starting from the zero vectors instead would pull the
        // world origin into the box.
        lo = any ? glm::min(lo, c - e) : c - e;
        hi = any ? glm::max(hi, c + e) : c + e;
        any = true;
    }
    if (any) {
        sphere.center = (lo + hi) * 0.5f;
        // Slightly more than half the diagonal, so the box corners stay inside the map: a 4 x 4 x
        // 2 box has the diagonal 6 and gets 3.06 instead of 3. The minimum keeps the radius above
        // zero for flat or point-like scenes, since Orthographic divides by it.
        sphere.radius = std::max(0.1f, 0.51f * glm::length(hi - lo));
    }
    return sphere;
}

// Shadow data of one record in modes 1 and 2; returns the layers it takes.
uint32_t FillShadowMaps(FrameLight& record, const SceneLight& light, int32_t shadowMode, const SceneSphere& sphere)
{
    const glm::vec3 position = Position(light);
    const glm::vec3 axis = Axis(light);
    const float outer = OuterAngle(light);
    // Ends up in the fourth parameter as the filter word: 0 for hard shadows, 1 for soft
    // perspective maps, 2 for soft orthographic ones. BuildViewData writes 3 there for mode 3.
    const float penumbra = (shadowMode == 2 && light.radius > 0.0f) ? 1.0f : 0.0f;
    // Reaches the far side of the scene sphere but at least 4000: a light 5000 away from a sphere
    // of radius 100 gets 5100.
    const double far = std::max(4000.0, static_cast<double>(glm::length(position - sphere.center)) + sphere.radius);
    // Reads record.omni, so the caller must set it first. Six square views with focal length 1
    // cover 90 degrees each and together every direction.
    if (record.omni != 0.0f) {
        // The faces follow the layer order of a cube map, +X, -X, +Y, -Y, +Z, -Z, and the up
        // vectors belong to the same layout. Reordering one table without the other turns the
        // faces.
        static const glm::vec3 kDirections[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        static const glm::vec3 kUps[6] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};
        const float params[4] = {light.radius * 0.5f, 0.1f, static_cast<float>(far), penumbra};
        std::memcpy(record.shadowParams, params, sizeof(params));
        const glm::mat4 projection = Perspective(1.0, far);
        for (int face = 0; face < 6; ++face) {
            Store(record.shadowMatrices[face],
                  projection * glm::lookAtRH(position, position + kDirections[face], kUps[face]));
        }
        return 6;
    }
    if (light.kind == 3) {
        // The light's radius as a share of the map's width at distance 1, where the map spans 2 *
        // tan(outer). With an outer angle of 45 degrees and radius 0.2 this is 0.1. The omni case
        // uses the same formula with a tangent of 1.
        const float params[4] = {light.radius / (2.0f * std::tan(std::min(1.5f, outer))), 0.1f,
                                 static_cast<float>(far), penumbra};
        std::memcpy(record.shadowParams, params, sizeof(params));
        const glm::mat4 projection = Perspective(1.0 / std::tan(static_cast<double>(outer)), far);
        Store(record.shadowMatrices[0], projection * glm::lookAtRH(position, position - axis, UpFor(axis)));
        return 1;
    }
    const double r = sphere.radius;
    // For a distant light the radius field holds an angular diameter, so half of it goes into the
    // tangent. Dividing by the map's width 2 * r turns the spread per unit of depth into a share
    // of the map.
    const float params[4] = {static_cast<float>(std::tan(std::min(1.0, light.radius / 2.0)) / (2.0 * r)), 0.0f,
                             static_cast<float>(2.0 * r), penumbra * 2.0f};
    std::memcpy(record.shadowParams, params, sizeof(params));
    Store(record.shadowMatrices[0],
          Orthographic(r) * glm::lookAtRH(sphere.center + sphere.radius * axis, sphere.center, UpFor(axis)));
    return 1;
}

// The host's camera light is a headlight: its light on a surface does not
// depend on the surface's distance, so zooming changes no colour. Its
// intensity, which the host scales with its orbit distance for a light that
// falls off, is left out; pi makes a matte surface facing it show its base
// colour.
glm::vec3 RecordRadiance(const SceneLight& light)
{
    return light.cameraLight ? light.color * std::exp2(light.exposure) * kPi : LightRadiance(light);
}

} // namespace

// Gives the axis-aligned box around the transformed box without visiting its corners: each world
// axis sums the absolute contributions of the three object axes. A half extent of (1, 1, 0) turned
// 45 degrees about Z becomes about (1.414, 1.414, 0).
WorldBounds TransformBounds(const glm::mat4& objectToWorld, const glm::vec3& center, const glm::vec3& halfExtent)
{
    WorldBounds bounds;
    bounds.center = objectToWorld * glm::vec4(center, 1.0f);
    for (int j = 0; j < 3; ++j) {
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k) {
            sum += std::abs(objectToWorld[k][j]) * halfExtent[k];
        }
        bounds.halfExtent[j] = sum;
    }
    return bounds;
}

// Removes the scale of each column but not a shear, so the result is a pure rotation or reflection
// if the columns were perpendicular. A zero column becomes the matching unit axis.
std::array<glm::vec3, 3> LightBasis(const SceneLight& light)
{
    std::array<glm::vec3, 3> basis{};
    for (int i = 0; i < 3; ++i) {
        const glm::vec3 column(light.transform[i]);
        const float length = glm::length(column);
        glm::vec3 unit(0.0f);
        unit[i] = 1.0f;
        basis[i] = length > 0.0f ? column / length : unit;
    }
    return basis;
}

glm::vec3 LightRadiance(const SceneLight& light)
{
    // Exposure counts in stops: colour 1, intensity 3 and exposure 2 give 3 * 4 = 12.
    return light.color * light.intensity * std::exp2(light.exposure);
}

// Turns the scene's lights into the fixed array of the frame and returns how many shadow map
// layers they take, which is 0 outside modes 1 and 2. The caller must have filled
// frame.cameraPosition, since the shadow sphere may start from it. On return domeLight is null or
// points into the scene, so it is valid as long as that light is. Entries past lightCount are left
// as they were.
uint32_t BuildViewData(FrameUniforms& frame, const Scene& scene, const FrameRequest& request, int32_t shadowMode,
                       const std::vector<std::shared_ptr<Group>>& groups, const glm::mat4& cameraTransform,
                       const DomeLightSource& domeLights, const SceneLight*& domeLight)
{
    domeLight = nullptr;
    // 1. Candidates: the visible primary light first, then path order.
    std::vector<const SceneLight*> candidates;
    const auto shines = [&](const SceneLight& light) {
        return light.visible && (!light.cameraLight || request.enableCameraLight);
    };
    auto primary = scene.lights.find(request.primaryLight);
    const bool hasPrimary = primary != scene.lights.end() && shines(primary->second);
    if (hasPrimary) {
        candidates.push_back(&primary->second);
    }
    for (const auto& [path, light] : scene.lights) {
        // Compares addresses so that the primary light is not listed twice. hasPrimary is tested
        // first, because the iterator may be the end of the map.
        if (shines(light) && !(hasPrimary && &light == &primary->second)) {
            candidates.push_back(&light);
        }
    }

    // 2, 3. Records. Lights made here live only for this call.
    std::vector<SceneLight> records;
    // Points at a scene light or at cameraLight, not into records, whose elements may move when
    // the vector grows. The first light with a record of its own supplies the ambient term; suns
    // taken from a dome do not.
    const SceneLight* ambientSource = nullptr;
    for (const SceneLight* light : candidates) {
        // Candidates past the limit are dropped, including a dome that would come later. The
        // primary light stands first, so it is not among those cut off.
        if (records.size() >= FrameUniforms::kMaxLights) {
            break;
        }
        if (light->kind == 0 || light->kind == 1 || light->kind == 3) {
            records.push_back(*light);
            ambientSource = ambientSource ? ambientSource : light;
        } else if (light->kind == 2 && domeLight == nullptr) {
            // The first dome reached is handed to the caller, and further ones are skipped. Its
            // strongest directions become distant lights, as far as there is room.
            domeLight = light;
            const std::array<glm::vec3, 3> basis = LightBasis(*light);
            const glm::mat3 b(basis[0], basis[1], basis[2]);
            const glm::vec3 domeRadiance = LightRadiance(*light);
            for (const EnvironmentPass::DominantLight& dominant : domeLights(*light)) {
                if (records.size() >= FrameUniforms::kMaxLights) {
                    break;
                }
                SceneLight sun;
                sun.kind = 0;
                const glm::vec3 direction(dominant.direction[0], dominant.direction[1], dominant.direction[2]);
                // Turned from the dome's space into the world without its scale. The third column
                // is what Axis reads back, so the direction must point towards the sun.
                sun.transform[2] = glm::vec4(b * direction, 0.0f);
                sun.color = glm::vec3(dominant.colour[0], dominant.colour[1], dominant.colour[2]) * domeRadiance;
                sun.radius = kDomeSunDiameter;
                records.push_back(sun);
            }
        }
    }
    // Declared outside the block because ambientSource may point at it until the ambient colour
    // has been stored.
    SceneLight cameraLight;
    // A dome counts as lighting even when it yields no distant light, so it prevents this
    // replacement light.
    if (records.empty() && domeLight == nullptr && request.enableCameraLight) {
        cameraLight.kind = 3;
        cameraLight.transform = cameraTransform;
        cameraLight.color = glm::vec3(5.0f);
        records.push_back(cameraLight);
        ambientSource = &cameraLight;
    }

    // 4 - 6. Count and ambient.
    frame.lightCount = static_cast<float>(records.size());
    Store(frame.ambient, ambientSource ? ambientSource->ambient : glm::vec3(0.0f));

    // 7. The sphere the shadow maps must cover.
    SceneSphere sphere;
    sphere.center = glm::vec3(frame.cameraPosition[0], frame.cameraPosition[1], frame.cameraPosition[2]);
    // The bounds of all groups are gathered just for the modes that draw shadow maps.
    if ((shadowMode == 1 || shadowMode == 2) && !records.empty()) {
        sphere = ShadowSphere(frame, request, groups);
    }

    // 8. Records with their shadow data.
    uint32_t layers = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const SceneLight& light = records[i];
        FrameLight& record = frame.lights[i];
        Store(record.position, Position(light));
        record.kind = static_cast<float>(light.kind);
        Store(record.axis, Axis(light));
        Store(record.radiance, RecordRadiance(light));
        record.headlight = light.cameraLight ? 1.0f : 0.0f;
        const float outer = OuterAngle(light);
        record.cosOuter = std::cos(outer);
        // Clamped between 0 and the outer angle, so cosInner is at least cosOuter. An inner angle
        // of 1.0 with an outer of 0.5 gives 0.878 for both.
        record.cosInner = std::cos(std::min(outer, std::max(0.0f, light.innerConeAngle)));
        // A cone with a half angle of 90 degrees or more does not fit into one perspective view,
        // so it is handled like a point light with six faces. Must be set before FillShadowMaps.
        record.omni = (light.kind == 1 || (light.kind == 3 && outer >= kHalfPi)) ? 1.0f : 0.0f;
        record.planar = light.kind == 3 && light.planarEmitter ? 1.0f : 0.0f;
        if (!light.castsShadow) {
            // Zero matrices and filter word: the lighting reads it unshadowed.
            record.shadowLayer = static_cast<float>(shadowMode == 3 ? i : layers);
            std::memset(record.shadowParams, 0, sizeof(record.shadowParams));
            std::memset(record.shadowMatrices, 0, sizeof(record.shadowMatrices));
        } else if (shadowMode == 3) {
            // In this mode the layer is the record's own index and no map layers are counted. The
            // size is the tangent of half the angular diameter for distant lights and the radius
            // in scene units for the others.
            record.shadowLayer = static_cast<float>(i);
            const float size = light.kind == 0 ? std::tan(std::min(1.0f, light.radius / 2.0f))
                                               : std::max(0.0f, light.radius);
            const float params[4] = {size, 0.0f, 0.0f, 3.0f};
            std::memcpy(record.shadowParams, params, sizeof(params));
        } else if (shadowMode == 1 || shadowMode == 2) {
            // The record keeps the first of its layers. A point light, a spot and a distant light,
            // all casting, start at 0, 6 and 7, and the function returns 8.
            record.shadowLayer = static_cast<float>(layers);
            layers += FillShadowMaps(record, light, shadowMode, sphere);
        }
    }
    return layers;
}

} // namespace vynengine
