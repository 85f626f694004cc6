/*
 * Finds picked triangles on the CPU by walking the meshes of a scene. For each mesh PickScene
 * takes the rest or posed points, moves each triangle to world space and drops the faces that are
 * culled. It then tries the exact ray test and, if that fails and a region matrix was given, clips
 * the triangle and compares its projected bounds with the region. Hits from both tests gather in
 * one vector that is sorted by distance at the end. An atomic flag outlives the calls and limits
 * the warning about bad indices.
 */
#include "Picking.h"

#include "vynengine/SkinData.h"

#include "Reports.h"

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <atomic>
#include <cmath>

namespace vynengine {

namespace {

std::atomic<bool> warnedMalformedPick{false};

glm::vec3 ToWorld(const glm::mat4& objectToWorld, const glm::vec3& p)
{
    return glm::vec3(objectToWorld * glm::vec4(p, 1.0f));
}

// Möller–Trumbore, both faces; the ray parameter of the hit or a negative
// value for a miss.
bool RayHit(const glm::vec3& o, const glm::vec3& d, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
            float& t)
{
    const glm::vec3 e1 = b - a, e2 = c - a;
    const glm::vec3 p = glm::cross(d, e2);
    const float det = glm::dot(e1, p);
    // A determinant near zero means that the ray runs parallel to the triangle or that the
    // triangle has no area. Writing the test as a negation also turns away NaN, which would pass a
    // plain "less than" check.
    if (!(std::fabs(det) > 1e-8f))
        return false;
    const glm::vec3 s = o - a;
    // u and v are the weights of corners b and c, and a gets the rest: u = 0.25 and v = 0.5 leave
    // 0.25 for a. A sum above 1 lies beyond the edge from b to c.
    const float u = glm::dot(s, p) / det;
    if (u < 0.0f || u > 1.0f)
        return false;
    const glm::vec3 q = glm::cross(s, e1);
    const float v = glm::dot(d, q) / det;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    // t counts in lengths of d, and a negative value lies behind the origin.
    t = glm::dot(e2, q) / det;
    return t >= 0.0f;
}

// A point exactly on a plane is kept, and an empty list keeps every point.
bool Kept(const std::vector<glm::vec4>& planes, const glm::vec3& p)
{
    for (const glm::vec4& plane : planes) {
        if (glm::dot(glm::vec3(plane), p) + plane.w < 0.0f)
            return false;
    }
    return true;
}

// A triangle and what is left of it after each plane cuts a corner off.
struct Polygon {
    // Cutting a convex polygon with a plane adds at most one corner, so this size is enough as
    // long as no more than kMaxClipPlanes planes are applied. PickScene shortens the list to that
    // length.
    std::array<glm::vec3, 3 + kMaxClipPlanes> points;
    size_t count = 0;
};

// The part of the triangle that the planes keep (Sutherland-Hodgman).
Polygon ClipTriangle(const glm::vec3 (&world)[3], const std::vector<glm::vec4>& planes)
{
    Polygon polygon;
    std::copy(std::begin(world), std::end(world), polygon.points.begin());
    polygon.count = 3;
    for (const glm::vec4& plane : planes) {
        Polygon kept;
        for (size_t i = 0; i < polygon.count; ++i) {
            const glm::vec3& a = polygon.points[i];
            const glm::vec3& b = polygon.points[(i + 1) % polygon.count];
            const float da = glm::dot(glm::vec3(plane), a) + plane.w;
            const float db = glm::dot(glm::vec3(plane), b) + plane.w;
            if (da >= 0.0f)
                kept.points[kept.count++] = a;
            // An edge crosses the plane when just one of its ends is kept, and then da - db cannot
            // be zero. With da = 3 and db = -1 the new corner lies 3 / 4 of the way from a to b.
            if ((da >= 0.0f) != (db >= 0.0f))
                kept.points[kept.count++] = a + (b - a) * (da / (da - db));
        }
        polygon = kept;
        if (polygon.count == 0)
            break;
    }
    return polygon;
}

// Whether the polygon's projected per-axis extents overlap the region.
bool RegionHit(const glm::mat4& viewProjection, const Polygon& world)
{
    if (world.count == 0)
        return false;
    glm::vec3 low(std::numeric_limits<float>::max()), high(-std::numeric_limits<float>::max());
    for (size_t k = 0; k < world.count; ++k) {
        const glm::vec4 clip = viewProjection * glm::vec4(world.points[k], 1.0f);
        // A corner with w near zero has no finite projection, so the whole triangle counts as
        // outside.
        if (std::fabs(clip.w) < 1e-8f)
            return false;
        const glm::vec3 ndc = glm::vec3(clip) / clip.w;
        low = glm::min(low, ndc);
        high = glm::max(high, ndc);
    }
    // Only bounds are compared, so a slanting triangle can count as a hit although its surface
    // passes beside the region. Bounds that merely touch the region count too.
    return !(high.x < -1.0f || low.x > 1.0f || high.y < -1.0f || low.y > 1.0f || high.z < 0.0f || low.z > 1.0f);
}

// Divides by the corner count, so the polygon must not be empty; RegionHit has turned empty ones
// away before PickScene calls this.
glm::vec3 Centroid(const Polygon& polygon)
{
    glm::vec3 sum(0.0f);
    for (size_t k = 0; k < polygon.count; ++k)
        sum += polygon.points[k];
    return sum / static_cast<float>(polygon.count);
}

} // namespace

// Returns one point per rest position, in the same order, so triangle indices stay valid. The
// geometry pointer is not checked here; PickScene tests it before calling.
std::vector<glm::vec3> PosedPositions(const SceneMesh& mesh)
{
    const std::vector<glm::vec3>& rest = mesh.geometry->positions;
    if (!mesh.skin || rest.empty())
        return rest;
    const HdTavikSkinData& skin = *mesh.skin;
    static const ScenePose kEmptyPose;
    const ScenePose& pose = mesh.pose ? *mesh.pose : kEmptyPose;

    std::vector<glm::vec3> posed(rest.size());
    const int32_t perPoint = skin.numInfluencesPerComponent;
    for (size_t i = 0; i < rest.size(); ++i) {
        glm::vec3 p = rest[i];
        if (i < skin.blendShapeOffsetRanges.size()) {
            const auto [first, end] = skin.blendShapeOffsetRanges[i];
            // Both ends of the range are limited to the offsets that exist: a first index of -1
            // starts at 0, and an end past the array stops at its last entry.
            for (int32_t k = std::max(first, 0); k < end && size_t(k) < skin.blendShapeOffsets.size(); ++k) {
                // The first three components are the displacement and the fourth is the shape
                // index held as a float. A weight of 0.5 with displacement (2, 0, 0) moves the
                // point by (1, 0, 0).
                const auto& offset = skin.blendShapeOffsets[size_t(k)];
                // A negative or non-finite shape index names no weight.
                if (!(offset[3] >= 0.0f) || offset[3] >= float(pose.blendShapeWeights.size()))
                    continue;
                const float weight = pose.blendShapeWeights[static_cast<size_t>(offset[3])];
                p += weight * glm::vec3(offset[0], offset[1], offset[2]);
            }
        }
        // Without joint matrices (no pose at all, or one that only carries
        // blend-shape weights) nothing survives skinning: keep the point where
        // it is, as the GPU skinning does, instead of collapsing it.
        if (perPoint > 0 && !pose.jointMatrices.empty()) {
            // Constant influences make every point read the same first block. Otherwise each point
            // has its own: with four per point, point 5 reads entries 20 to 23. A short array
            // gives the last points fewer influences.
            const size_t begin = skin.hasConstantInfluences ? 0 : i * size_t(perPoint);
            const size_t end = std::min(begin + size_t(perPoint), skin.influences.size());
            glm::vec3 sum(0.0f);
            for (size_t k = begin; k < end; ++k) {
                const auto [joint, weight] = skin.influences[k];
                // The joint index is a float as well, and the negated comparison rejects NaN
                // before the cast. The sum is not divided by the total weight, so the weights of a
                // point are expected to add up to 1.
                if (weight == 0.0f || !(joint >= 0.0f) || joint >= float(pose.jointMatrices.size()))
                    continue;
                sum += weight * glm::vec3(pose.jointMatrices[static_cast<size_t>(joint)] * glm::vec4(p, 1.0f));
            }
            p = sum;
        }
        posed[i] = p;
    }
    return posed;
}

std::vector<PickHit> PickScene(const Scene& scene, const glm::vec3& origin, const glm::vec3& direction,
                               const std::set<std::string>& primPaths, const glm::mat4* frustum,
                               uint64_t* skippedTriangles, CullStyle cullStyle,
                               const std::vector<glm::vec4>& clipPlanes)
{
    std::vector<PickHit> hits;
    uint64_t skipped = 0;
    // As many planes as frames draw with.
    const std::vector<glm::vec4> planes(clipPlanes.begin(),
                                        clipPlanes.begin() + std::ptrdiff_t(std::min(clipPlanes.size(), kMaxClipPlanes)));
    for (const auto& [path, mesh] : scene.meshes) {
        if (!mesh.visible || !mesh.geometry || !primPaths.count(path))
            continue;
        const SceneGeometry& geometry = *mesh.geometry;
        if (geometry.triangles.size() < 3)
            continue;
        // Unskinned meshes are read in place; skinned ones posed into a copy.
        std::vector<glm::vec3> posedCopy;
        if (mesh.skin)
            posedCopy = PosedPositions(mesh);
        const std::vector<glm::vec3>& posed = mesh.skin ? posedCopy : geometry.positions;
        const std::vector<uint32_t>& indices = geometry.triangles;
        // A mirroring transform turns the winding over, as it does on screen.
        int32_t culled = CulledFaces(cullStyle, mesh.doubleSided);
        // Codes 1 and 2 name the two faces, so 3 - culled swaps them; 0 culls nothing and must
        // stay 0.
        if (culled != 0 && glm::determinant(glm::mat3(mesh.transform)) < 0.0f)
            culled = 3 - culled;
        for (size_t k = 0; 3 * k + 2 < indices.size(); ++k) {
            glm::vec3 world[3];
            bool valid = true;
            for (int c = 0; c < 3; ++c) {
                const uint32_t index = indices[3 * k + c];
                if (index < posed.size())
                    world[c] = ToWorld(mesh.transform, posed[index]);
                else if (index < geometry.positions.size())
                    world[c] = ToWorld(mesh.transform, geometry.positions[index]);
                else
                    valid = false;
            }
            if (!valid) {
                ++skipped;
                continue;
            }
            if (culled != 0) {
                // Counter-clockwise corners face their normal; the ray
                // looks at the front when it runs against it.
                const float facing = glm::dot(glm::cross(world[1] - world[0], world[2] - world[0]), direction);
                // By corner order, code 1 drops triangles turned away from the ray and code 2
                // those turned towards it. An edge-on triangle gives 0 and passes both.
                if (culled == 1 ? facing > 0.0f : facing < 0.0f)
                    continue;
            }
            float t = 0.0f;
            glm::vec3 position;
            float distance;
            // A ray hit on a part that the planes cut away does not end the matter: with a region
            // matrix the triangle can still be found by the part that remains.
            if (RayHit(origin, direction, world[0], world[1], world[2], t) && Kept(planes, origin + t * direction)) {
                position = origin + t * direction;
                // This is a world distance only if the direction has length 1. The region branch
                // stores a true length and the sort compares both, so callers should pass a unit
                // direction.
                distance = t;
            } else if (frustum) {
                const Polygon kept = ClipTriangle(world, planes);
                if (!RegionHit(*frustum, kept))
                    continue;
                // The region test yields no point on the ray, so the mean of the kept corners
                // serves as the position and gives the distance for sorting.
                position = Centroid(kept);
                distance = glm::length(position - origin);
            } else {
                continue;
            }
            PickHit hit;
            hit.path = path;
            hit.instanceId = mesh.instanceId;
            hit.primId = mesh.primId;
            // Counts index triples from the start of the mesh, so skipped and culled triangles
            // still take up a number.
            hit.triangle = static_cast<uint32_t>(k);
            hit.position = position;
            // A zero-area triangle found by the region test has no normal.
            const glm::vec3 n = glm::cross(world[1] - world[0], world[2] - world[0]);
            const float length = glm::length(n);
            hit.normal = length > 0.0f ? n / length : glm::vec3(0.0f);
            hit.distance = distance;
            hits.push_back(std::move(hit));
        }
    }
    std::sort(hits.begin(), hits.end(), [](const PickHit& a, const PickHit& b) { return a.distance < b.distance; });
    // The exchange sets the flag and returns its old value in one step, so two simultaneous calls
    // cannot both report.
    if (skipped > 0 && !warnedMalformedPick.exchange(true))
        vyncore::report("Tavik: picking skipped " + std::to_string(skipped) + " triangles whose points lie out of range");
    if (skippedTriangles)
        *skippedTriangles += skipped;
    return hits;
}

} // namespace vynengine
