// Writes the start-up asset: a rounded cube with smooth vertex normals as a
// crate file, its default prim and meters per unit set. Run by the build
// (native Sdf only, no interpreter):
//   default_mesh_generator <output.usdc>

#include <pxr/gf/vec3f.h>
#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/layer.h>
#include <pxr/sdf/primSpec.h>
#include <pxr/sdf/schema.h>
#include <pxr/sdf/valueTypeName.h>
#include <pxr/vt/array.h>
#include <pxr/vt/types.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>

namespace {

using pxr::GfVec3f;
using pxr::TfToken;

// Quads per cube edge and the corner radius (half-size 1): enough rows for
// the rounded edges to shade smoothly while the asset stays small.
constexpr int kDivisions = 16;
constexpr float kRadius = 0.3f;
const GfVec3f kColor(0.80f, 0.46f, 0.22f);

struct Mesh {
    pxr::VtVec3fArray points;
    pxr::VtVec3fArray normals;
    pxr::VtIntArray counts;
    pxr::VtIntArray indices;
};

// Lattice points on the cube's surface are shared between faces, so the
// mesh is closed; each is pushed out from the inner box by the radius.
Mesh BuildRoundedCube()
{
    Mesh mesh;
    std::map<std::array<int, 3>, int> vertexOf;
    auto vertex = [&](std::array<int, 3> lattice) {
        auto [it, added] = vertexOf.emplace(lattice, static_cast<int>(mesh.points.size()));
        if (added) {
            GfVec3f onCube;
            GfVec3f inner;
            for (int axis = 0; axis < 3; ++axis) {
                onCube[axis] = -1.0f + 2.0f * static_cast<float>(lattice[axis]) / kDivisions;
                inner[axis] = std::clamp(onCube[axis], -1.0f + kRadius, 1.0f - kRadius);
            }
            const GfVec3f normal = (onCube - inner).GetNormalized();
            mesh.points.push_back(inner + normal * kRadius);
            mesh.normals.push_back(normal);
        }
        return it->second;
    };
    // Each face: the fixed axis and its side, and the two running axes in
    // the order that winds the quads counter-clockwise seen from outside.
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            int u = (axis + 1) % 3;
            int v = (axis + 2) % 3;
            if (side == 0) {
                std::swap(u, v);
            }
            for (int i = 0; i < kDivisions; ++i) {
                for (int j = 0; j < kDivisions; ++j) {
                    const int corners[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
                    mesh.counts.push_back(4);
                    for (const auto& corner : corners) {
                        std::array<int, 3> lattice{};
                        lattice[axis] = side == 0 ? 0 : kDivisions;
                        lattice[u] = corner[0];
                        lattice[v] = corner[1];
                        mesh.indices.push_back(vertex(lattice));
                    }
                }
            }
        }
    }
    return mesh;
}

template <class T>
void Author(const pxr::SdfPrimSpecHandle& prim, const char* name, const pxr::SdfValueTypeName& type, const T& value,
            pxr::SdfVariability variability = pxr::SdfVariabilityVarying)
{
    pxr::SdfAttributeSpecHandle attribute = pxr::SdfAttributeSpec::New(prim, name, type, variability);
    attribute->SetDefaultValue(pxr::VtValue(value));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.usdc>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path output = argv[1];
    const Mesh mesh = BuildRoundedCube();

    pxr::SdfLayerRefPtr layer = pxr::SdfLayer::CreateAnonymous("default_mesh.usdc");
    pxr::SdfPrimSpecHandle prim = pxr::SdfPrimSpec::New(layer, "RoundedCube", pxr::SdfSpecifierDef, "Mesh");
    const auto& types = pxr::SdfValueTypeNames;
    Author(prim, "points", types->Point3fArray, mesh.points);
    Author(prim, "normals", types->Normal3fArray, mesh.normals);
    layer->SetField(pxr::SdfPath("/RoundedCube.normals"), TfToken("interpolation"), pxr::VtValue(TfToken("vertex")));
    Author(prim, "faceVertexCounts", types->IntArray, mesh.counts);
    Author(prim, "faceVertexIndices", types->IntArray, mesh.indices);
    Author(prim, "extent", types->Float3Array, pxr::VtVec3fArray{GfVec3f(-1), GfVec3f(1)});
    Author(prim, "primvars:displayColor", types->Color3fArray, pxr::VtVec3fArray{kColor});
    layer->SetField(pxr::SdfPath("/RoundedCube.primvars:displayColor"), TfToken("interpolation"),
                    pxr::VtValue(TfToken("constant")));
    // Normals carry the smooth look; subdividing would round the cube away.
    Author(prim, "subdivisionScheme", types->Token, TfToken("none"), pxr::SdfVariabilityUniform);

    layer->SetDefaultPrim(TfToken("RoundedCube"));
    const pxr::SdfPath root = pxr::SdfPath::AbsoluteRootPath();
    layer->SetField(root, TfToken("upAxis"), pxr::VtValue(TfToken("Y")));
    layer->SetField(root, TfToken("metersPerUnit"), pxr::VtValue(1.0));

    std::error_code ignored;
    std::filesystem::create_directories(output.parent_path(), ignored);
    std::filesystem::remove(output, ignored);
    if (!layer->Export(output.string())) {
        std::fprintf(stderr, "default_mesh_generator: failed to write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
