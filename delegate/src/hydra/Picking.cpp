/*
 * Prepares host picks for the engine and translates the results back. The compute functions turn
 * the host's view and projection into a ray, a frustum matrix and world clip planes;
 * HdTavikPickCandidates names the meshes that may be hit, and HdTavikResolvePickHits converts,
 * sorts and thins the hits. Candidates are named by snapshot key and the resolver looks each hit
 * path up under that same key, so both must keep to one naming.
 */
#include "Picking.h"

#include <pxr/gf/matrix4f.h>
#include <pxr/gf/vec4d.h>
#include <pxr/gf/vec4f.h>

#include <algorithm>
#include <utility>

namespace pxr {

// HasPrefix compares whole path elements, and a path is its own prefix: the root /World/A lets in
// /World/A and /World/A/B but not /World/AB. Excludes win over roots, and an empty root list lets
// in everything that is not excluded.
bool HdTavikCollectionIncludes(HdTavikCollection const& collection, SdfPath const& path)
{
    bool const underRoot =
        collection.rootPaths.empty() || std::any_of(collection.rootPaths.begin(), collection.rootPaths.end(),
                                                    [&](SdfPath const& root) { return path.HasPrefix(root); });
    return underRoot && std::none_of(collection.excludePaths.begin(), collection.excludePaths.end(),
                                     [&](SdfPath const& excluded) { return path.HasPrefix(excluded); });
}

namespace {

GfVec3d _Unproject(GfVec4d const& clip, GfMatrix4d const& inverse)
{
    // The point stands left of the matrix, as the row-vector convention needs. Dividing by w
    // undoes the perspective; a w of 0 has no finite point, so the coordinates then stay
    // undivided.
    GfVec4d p = clip * inverse;
    if (p[3] != 0.0) {
        p /= p[3];
    }
    return GfVec3d(p[0], p[1], p[2]);
}

bool _IsMode(TfToken const& mode, char const* name)
{
    return mode.GetString() == name;
}

} // namespace

HdTavikPickRay HdTavikComputePickRay(GfMatrix4d const& view, GfMatrix4d const& projection)
{
    GfMatrix4d const inverse = (view * projection).GetInverse();
    GfVec3d const origin = _Unproject(GfVec4d(0, 0, -1, 1), inverse);
    // A second point deeper on the same line is enough for the direction, so the middle of the
    // depth range serves as well as the far plane. The floor on the length keeps two coinciding
    // points from dividing by zero.
    GfVec3d const p = _Unproject(GfVec4d(0, 0, 0, 1), inverse);
    GfVec3d const delta = p - origin;
    GfVec3d const direction = delta / std::max(delta.GetLength(), 1e-10);
    HdTavikPickRay ray;
    ray.origin = glm::vec3(origin[0], origin[1], origin[2]);
    ray.direction = glm::vec3(direction[0], direction[1], direction[2]);
    return ray;
}

glm::mat4 HdTavikComputePickMatrix(GfMatrix4d const& view, GfMatrix4d const& projection)
{
    GfMatrix4d vp = view * projection;
    for (int row = 0; row < 4; ++row) {
        // With row vectors, column 2 produces clip z and column 3 produces w, so the new z is (w -
        // z) / 2. At the near plane z = -w gives w, which is depth 1; at the far plane z = w gives
        // 0.
        vp[row][2] = 0.5 * (vp[row][3] - vp[row][2]);
    }
    return HdTavikToFloatMatrix(vp);
}

std::vector<glm::vec4> HdTavikWorldClipPlanes(std::vector<GfVec4d> const& cameraPlanes, GfMatrix4d const& view)
{
    // A world point p is at p x view in camera space, so the plane meets it
    // as view x plane (a column).
    std::vector<glm::vec4> planes;
    for (GfVec4d const& plane : cameraPlanes) {
        // For a view that shifts z by -5, the camera plane (0, 0, -1, -1) becomes (0, 0, -1, 4).
        // The world point z = 4 lies at z = -1 in camera space, and both forms give 0 there.
        GfVec4d const world = view * plane;
        planes.emplace_back(world[0], world[1], world[2], world[3]);
    }
    return planes;
}

bool HdTavikPickUsesFrustum(TfToken const& mode)
{
    return _IsMode(mode, "resolveUnique") || _IsMode(mode, "resolveAll") || _IsMode(mode, "resolveDeep");
}

TfToken HdTavikRenderTagOf(TfToken const& purpose)
{
    static TfToken const geometry("geometry");
    return purpose.IsEmpty() || purpose == "default" ? geometry : purpose;
}

bool HdTavikRenderTagsInclude(HdTavikRenderTags const& renderTags, TfToken const& purpose)
{
    return renderTags.empty() ||
           std::find(renderTags.begin(), renderTags.end(), HdTavikRenderTagOf(purpose)) != renderTags.end();
}

std::set<std::string> HdTavikPickCandidates(HdTavikSceneSnapshot const& snapshot, HdTavikCollection const& collection,
                                            HdTavikRenderTags const& renderTags)
{
    std::set<std::string> out;
    for (auto const& [key, mesh] : snapshot.meshes) {
        // The collection is tested on the prim path where the mesh has one, but the key goes into
        // the result, because the key is what finds the mesh in the snapshot again.
        SdfPath const& prim = mesh.primPath.IsEmpty() ? key : mesh.primPath;
        if (mesh.visible && HdTavikCollectionIncludes(collection, prim) &&
            HdTavikRenderTagsInclude(renderTags, mesh.purpose)) {
            out.insert(out.end(), key.GetString());
        }
    }
    return out;
}

std::vector<HdTavikPickHit> HdTavikResolvePickHits(std::vector<vynengine::PickHit> const& hits,
                                                   HdTavikSceneSnapshot const& snapshot,
                                                   HdTavikPickRequest const& request)
{
    GfMatrix4f const vp(request.viewMatrix * request.projectionMatrix);
    std::vector<std::pair<float, HdTavikPickHit>> records;
    records.reserve(hits.size());
    for (vynengine::PickHit const& hit : hits) {
        SdfPath const key(hit.path);
        auto const mesh = snapshot.meshes.find(key);
        HdTavikPickHit out;
        if (mesh != snapshot.meshes.end()) {
            out.objectId = mesh->second.primPath.IsEmpty() ? key : mesh->second.primPath;
            out.instancerId = mesh->second.instancerPath;
            if (!out.instancerId.IsEmpty()) {
                // Outer instancers go in first and the mesh's own instancer last, so the order of
                // the context carries the nesting.
                if (mesh->second.outerInstancers) {
                    out.instancerContext = *mesh->second.outerInstancers;
                }
                out.instancerContext.emplace_back(out.instancerId, mesh->second.instanceNumber);
            }
        } else {
            // A path the snapshot does not hold is still reported, under the engine's own path and
            // without instancer data.
            out.objectId = key;
        }
        out.instanceIndex = hit.instanceId;
        out.elementIndex = static_cast<int>(hit.triangle);
        out.worldSpaceHitPoint = GfVec3d(hit.position.x, hit.position.y, hit.position.z);
        out.worldSpaceHitNormal = GfVec3f(hit.normal.x, hit.normal.y, hit.normal.z);
        GfVec4f const clip = GfVec4f(hit.position.x, hit.position.y, hit.position.z, 1.0f) * vp;
        // Maps OpenGL depth from -1..1 to 0..1, so z / w = 0.5 gives 0.75. A w of 0 counts as
        // farthest.
        out.normalizedDepth = clip[3] == 0.0f ? 1.0f : 0.5f * (clip[2] / clip[3] + 1.0f);
        records.emplace_back(hit.distance, std::move(out));
    }
    // The reduction below relies on nearest first; hits at equal distance keep the engine's order.
    std::stable_sort(records.begin(), records.end(),
                     [](auto const& a, auto const& b) { return a.first < b.first; });

    TfToken const& mode = request.resolveMode;
    bool const all = _IsMode(mode, "resolveAll");
    bool const deep = _IsMode(mode, "resolveDeep");
    bool const keepGoing = all || _IsMode(mode, "resolveUnique");
    std::set<std::pair<SdfPath, int>> seen;
    std::vector<HdTavikPickHit> out;
    for (auto& [distance, hit] : records) {
        // Except in resolveAll, only the nearest hit of each object and instance pair survives:
        // two triangles of one mesh give one hit, two instances of it give two.
        if (!all && !seen.emplace(hit.objectId, hit.instanceIndex).second) {
            continue;
        }
        out.push_back(std::move(hit));
        if (deep) {
            if (static_cast<int>(out.size()) >= request.maxNumDeepEntries) {
                break;
            }
        } else if (!keepGoing) {
            break;
        }
    }
    return out;
}

} // namespace pxr
