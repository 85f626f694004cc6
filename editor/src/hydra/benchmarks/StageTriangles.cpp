// World-space triangles of a stage (StageTriangles.h).

#include "hydra/benchmarks/StageTriangles.h"

#include "usd/Prim.h"
#include "usd/geom/Mesh.h"
#include "usd/geom/PointInstancer.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/sdf/path.h>
#include <pxr/vt/array.h>

#include <algorithm>

namespace tavik::hydra::bench {

namespace {

// Appends the faces of `mesh` moved by `toWorld`.
void AppendMesh(const usd::geom::Mesh& mesh, const pxr::GfMatrix4d& toWorld, std::vector<pxr::GfVec3f>* out)
{
    pxr::VtArray<pxr::GfVec3f> points;
    pxr::VtArray<int> counts, indices;
    // A mesh without points, counts or indices adds no triangles.
    if (!mesh.GetPointsAttr().Get(&points) || !mesh.GetFaceVertexCountsAttr().Get(&counts) ||
        !mesh.GetFaceVertexIndicesAttr().Get(&indices))
        return;
    // Takes a position in the index array, not a point number. The transform runs in double and is
    // narrowed to float afterwards.
    const auto corner = [&](size_t i) { return pxr::GfVec3f(toWorld.Transform(pxr::GfVec3d(points[size_t(indices[i])]))); };
    size_t first = 0;
    for (const int count : counts) {
        // A face of 4 gives corners (0, 1, 2) and (0, 2, 3); a count below 3 gives none. Triangles
        // that would read past the indices are dropped.
        for (int k = 1; k + 1 < count; ++k)
            if (first + size_t(k) + 1 < indices.size())
                out->insert(out->end(), {corner(first), corner(first + size_t(k)), corner(first + size_t(k) + 1)});
        // A negative count moves the offset by 0, so it cannot step back into earlier faces.
        first += size_t(std::max(count, 0));
    }
}

// HasPrefix compares whole path elements and also holds for the root itself: /A/B covers /A/B/C
// but not /A/BC.
bool Under(const pxr::SdfPath& path, const std::vector<pxr::SdfPath>& roots)
{
    return std::any_of(roots.begin(), roots.end(), [&](const pxr::SdfPath& root) { return path.HasPrefix(root); });
}

} // namespace

std::vector<pxr::GfVec3f> WorldTriangles(const usd::Stage& stage)
{
    // Instancers are gathered in a pass of their own, because the mesh pass must know them all
    // before it can leave out what lies below them.
    const std::vector<usd::Prim> prims = stage.Traverse();
    const usd::TimeCode time = usd::TimeCode::Default();
    std::vector<pxr::SdfPath> instancers;
    for (const usd::Prim& prim : prims)
        if (usd::geom::PointInstancer(prim))
            instancers.push_back(prim.GetPath());

    std::vector<pxr::GfVec3f> triangles;
    for (const usd::Prim& prim : prims) {
        const usd::geom::Mesh mesh(prim);
        if (mesh && !Under(prim.GetPath(), instancers))
            AppendMesh(mesh, mesh.ComputeLocalToWorldTransform(time), &triangles);
    }
    for (const pxr::SdfPath& path : instancers) {
        const usd::geom::PointInstancer instancer = usd::geom::PointInstancer::Get(stage, path);
        pxr::SdfPathVector prototypes;
        pxr::VtMatrix4dArray instances;
        pxr::VtArray<int> protoIndices;
        // An instancer lacking its targets, transforms or indices is skipped and the others still
        // count.
        if (!instancer.GetPrototypesRel().GetTargets(&prototypes) ||
            !instancer.ComputeInstanceTransformsAtTime(&instances, time, time) ||
            !instancer.GetProtoIndicesAttr().Get(&protoIndices))
            continue;
        const pxr::GfMatrix4d instancerToWorld = instancer.ComputeLocalToWorldTransform(time);
        // The position p in the target list is the number that protoIndices refers to.
        for (size_t p = 0; p < prototypes.size(); ++p) {
            // Matrices apply from left to right: mesh to prototype root, then the instance
            // transform, then instancer to world. Dividing out the root's world transform keeps it
            // from being applied twice.
            const pxr::GfMatrix4d rootToWorld =
                usd::geom::Imageable::Get(stage, prototypes[p]).ComputeLocalToWorldTransform(time);
            for (const usd::Prim& prim : prims) {
                const usd::geom::Mesh mesh(prim);
                if (!mesh || !prim.GetPath().HasPrefix(prototypes[p]))
                    continue;
                // The instance transforms hold the prototype root's own.
                const pxr::GfMatrix4d inRoot = mesh.ComputeLocalToWorldTransform(time) * rootToWorld.GetInverse();
                // Stops at the shorter of the two arrays, as an instance needs both a transform
                // and an index.
                for (size_t i = 0; i < instances.size() && i < protoIndices.size(); ++i)
                    if (size_t(protoIndices[i]) == p)
                        AppendMesh(mesh, inRoot * instances[i] * instancerToWorld, &triangles);
            }
        }
    }
    return triangles;
}

} // namespace tavik::hydra::bench
