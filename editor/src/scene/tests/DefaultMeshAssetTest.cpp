// The start-up asset the build generates: a closed mesh wound outwards, with
// one unit normal per point, a default prim and meters per unit.
#include "scene/StageOpening.h"

#include "services/FileLocations.h"

#include <pxr/gf/vec3f.h>
#include <pxr/sdf/layer.h>
#include <pxr/sdf/schema.h>
#include <pxr/vt/types.h>

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace tavik::scene {
namespace {

using pxr::SdfPath;
using pxr::TfToken;

template <class T>
T Value(const pxr::SdfLayerRefPtr& layer, const char* path)
{
    const pxr::VtValue value = layer->GetField(SdfPath(path), pxr::SdfFieldKeys->Default);
    EXPECT_TRUE(value.IsHolding<T>()) << path;
    return value.GetWithDefault<T>();
}

TEST(DefaultMeshAsset, ClosedOutwardMeshWithNormals)
{
    const pxr::SdfLayerRefPtr layer =
        pxr::SdfLayer::FindOrOpen((app::AssetDirectory() / kDefaultMeshFileName).string());
    ASSERT_TRUE(layer) << "the build did not make " << kDefaultMeshFileName;
    const SdfPath prim = layer->GetDefaultPrimAsPath();
    ASSERT_TRUE(layer->GetPrimAtPath(prim));
    EXPECT_EQ(layer->GetPrimAtPath(prim)->GetTypeName(), TfToken("Mesh"));
    EXPECT_EQ(layer->GetField(SdfPath::AbsoluteRootPath(), TfToken("metersPerUnit")), pxr::VtValue(1.0));

    const std::string base = prim.GetString();
    const auto points = Value<pxr::VtVec3fArray>(layer, (base + ".points").c_str());
    const auto normals = Value<pxr::VtVec3fArray>(layer, (base + ".normals").c_str());
    const auto counts = Value<pxr::VtIntArray>(layer, (base + ".faceVertexCounts").c_str());
    const auto indices = Value<pxr::VtIntArray>(layer, (base + ".faceVertexIndices").c_str());
    ASSERT_EQ(points.size(), normals.size());
    for (const pxr::GfVec3f& normal : normals) {
        ASSERT_NEAR(normal.GetLength(), 1.0f, 1e-5f);
    }

    // Every directed edge is met once the other way round: no holes, and the
    // faces agree on their winding; each face turns towards its normals.
    std::map<std::pair<int, int>, int> edges;
    std::size_t offset = 0;
    for (const int count : counts) {
        ASSERT_GE(count, 3);
        ASSERT_LE(offset + count, indices.size());
        const pxr::GfVec3f& a = points[indices[offset]];
        const pxr::GfVec3f faceNormal = pxr::GfCross(points[indices[offset + 1]] - a, points[indices[offset + 2]] - a);
        EXPECT_GT(pxr::GfDot(faceNormal, normals[indices[offset]]), 0.0f) << "face at " << offset;
        for (int k = 0; k < count; ++k) {
            ++edges[{indices[offset + k], indices[offset + (k + 1) % count]}];
        }
        offset += count;
    }
    EXPECT_EQ(offset, indices.size());
    for (const auto& [edge, uses] : edges) {
        ASSERT_EQ(uses, 1) << edge.first << "-" << edge.second;
        ASSERT_EQ(edges.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
    }
}

} // namespace
} // namespace tavik::scene
