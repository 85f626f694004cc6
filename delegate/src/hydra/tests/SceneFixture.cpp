/*
 * Builds the meshes, material, light, camera and instancer of one small scene as plain input
 * records, each paired with its path. The mesh builders share one helper that fixes the layout of
 * the primvar list, and the scene function places their results and links them by path: sphere to
 * material, crate to instancer. Nothing here keeps state, so each call returns fresh records that
 * a test may alter. Sizes and positions are chosen together, and tests compare against the
 * resulting counts, colours and translations, so a change here has to be matched there.
 */
#include "SceneFixture.h"

#include <pxr/gf/rotation.h>
#include <pxr/sdf/assetPath.h>

#include <cmath>

using namespace pxr;

namespace hdtavik_test {

namespace {

HdTavikPrimvarInput Primvar(char const* name, VtValue value, char const* interpolation = "vertex")
{
    return HdTavikPrimvarInput{TfToken(name), std::move(value), TfToken(interpolation)};
}

// The order of the primvars matters: points are at index 0 and displayColor at index 1, and tests
// that spoil a record address them by these indices. The colour is a one-element array with
// constant interpolation, so it covers the whole mesh. Further primvars must be appended after
// these two.
HdTavikMeshInput MeshOf(VtVec3fArray points, VtIntArray counts, VtIntArray indices, GfVec3f color, int primId)
{
    HdTavikMeshInput mesh;
    mesh.faceVertexCounts = std::move(counts);
    mesh.faceVertexIndices = std::move(indices);
    mesh.primvars.push_back(Primvar("points", VtValue(std::move(points))));
    mesh.primvars.push_back(Primvar("displayColor", VtValue(VtVec3fArray{color}), "constant"));
    mesh.primId = primId;
    return mesh;
}

} // namespace

HdTavikMeshInput BoxMesh(GfVec3f const& c, float size, int primId)
{
    float const h = size * 0.5f;
    VtVec3fArray points;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose the sign on x, y and z. Corner 5 is binary 101, so with
        // size 1 it lies at c + (0.5, -0.5, 0.5). The face indices below rely on this numbering.
        points.push_back(c + GfVec3f(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h));
    }
    // Counter-clockwise seen from outside (right-handed).
    VtIntArray const indices{0, 4, 6, 2, /* -x */ 1, 3, 7, 5, /* +x */ 0, 1, 5, 4, /* -y */
                             2, 6, 7, 3, /* +y */ 0, 2, 3, 1, /* -z */ 4, 5, 7, 6 /* +z */};
    // The parentheses matter: this makes six faces of four corners each, where braces would make
    // the two-element array {6, 4}.
    return MeshOf(points, VtIntArray(6, 4), indices, GfVec3f(0.8f, 0.5f, 0.2f), primId);
}

HdTavikMeshInput PlaneMesh(float size, int primId)
{
    float const h = size * 0.5f;
    VtVec3fArray const points{GfVec3f(-h, 0, -h), GfVec3f(h, 0, -h), GfVec3f(h, 0, h), GfVec3f(-h, 0, h)};
    // The corners are visited backwards so that the face looks up: the first edge runs along +z
    // and the next along +x, and z cross x is +y. The order 0, 1, 2, 3 would face down.
    return MeshOf(points, VtIntArray{4}, VtIntArray{0, 3, 2, 1}, GfVec3f(0.5f, 0.5f, 0.5f), primId);
}

// Builds a grid of (rings + 1) x (segments + 1) points, so 12 rings and 24 segments give 325
// points and 288 quads. The last column repeats the positions of the first, which lets st run up
// to 1 at the seam instead of jumping back to 0 inside a quad. At the poles a whole row falls on
// one position, so quads there have two corners in the same place. Both counts must be positive,
// since they are divisors.
HdTavikMeshInput SphereMesh(GfVec3f const& c, float radius, int rings, int segments, int primId)
{
    VtVec3fArray points;
    VtVec2fArray st;
    for (int r = 0; r <= rings; ++r) {
        double const theta = M_PI * r / rings;
        for (int s = 0; s <= segments; ++s) {
            double const phi = 2.0 * M_PI * s / segments;
            // The minus sign on z makes a growing phi turn from +x towards -z. The winding used
            // for the quads faces outward only with this direction.
            GfVec3f const n(static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::cos(theta)),
                            static_cast<float>(-std::sin(theta) * std::sin(phi)));
            points.push_back(c + n * radius);
            // The top pole, r = 0, gets the second coordinate 1 and the bottom pole 0, so the
            // image stands upright on the sphere.
            st.push_back(GfVec2f(static_cast<float>(s) / segments, 1.0f - static_cast<float>(r) / rings));
        }
    }
    VtIntArray counts;
    VtIntArray indices;
    // The row stride is segments + 1 because of the repeated seam column: with 24 segments, ring 1
    // starts at point 25.
    auto at = [&](int r, int s) { return r * (segments + 1) + s; };
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            counts.push_back(4);
            // Outward winding: down the ring, then along it.
            for (int v : {at(r, s), at(r + 1, s), at(r + 1, s + 1), at(r, s + 1)}) {
                indices.push_back(v);
            }
        }
    }
    HdTavikMeshInput mesh = MeshOf(points, counts, indices, GfVec3f(0.9f, 0.9f, 0.9f), primId);
    mesh.primvars.push_back(Primvar("st", VtValue(st)));
    return mesh;
}

// Builds a chain of three nodes below the material's path: the reader supplies st to the texture,
// and the texture's rgb feeds the diffuse colour. The connections and the surface terminal name
// nodes by full path, so these paths must match the keys in the node map.
HdTavikMaterialInput CheckerMaterial(SdfPath const& material, std::filesystem::path const& texture)
{
    SdfPath const surface = material.AppendChild(TfToken("Surface"));
    SdfPath const image = material.AppendChild(TfToken("Texture"));
    SdfPath const reader = material.AppendChild(TfToken("StReader"));
    HdTavikMaterialInput out;
    HdTavikNetworkNode& surfaceNode = out.nodes[surface];
    surfaceNode.nodeTypeId = TfToken("UsdPreviewSurface");
    surfaceNode.parameters[TfToken("roughness")] = VtValue(0.4f);
    surfaceNode.inputConnections[TfToken("diffuseColor")] = {HdTavikNetworkConnection{image, TfToken("rgb")}};
    HdTavikNetworkNode& imageNode = out.nodes[image];
    imageNode.nodeTypeId = TfToken("UsdUVTexture");
    // The same string is given as authored and as resolved path, so the record carries a resolved
    // path without an asset resolver having run.
    imageNode.parameters[TfToken("file")] = VtValue(SdfAssetPath(texture.string(), texture.string()));
    imageNode.parameters[TfToken("sourceColorSpace")] = VtValue(TfToken("sRGB"));
    imageNode.inputConnections[TfToken("st")] = {HdTavikNetworkConnection{reader, TfToken("result")}};
    HdTavikNetworkNode& readerNode = out.nodes[reader];
    readerNode.nodeTypeId = TfToken("UsdPrimvarReader_float2");
    readerNode.parameters[TfToken("varname")] = VtValue(TfToken("st"));
    out.terminals[TfToken("surface")] = HdTavikNetworkConnection{surface, TfToken("surface")};
    return out;
}

std::vector<GfVec3f> FixtureInstanceTranslations()
{
    // The height 0.25 is half the crate's size of 0.5, so the copies rest on the plane at y = 0.
    return {GfVec3f(-3.0f, 0.25f, 2.5f), GfVec3f(-2.0f, 0.25f, 2.5f), GfVec3f(-1.0f, 0.25f, 2.5f)};
}

// Prim ids 1 to 4 go to plane, box, sphere and crate, and the tests look for them, so they must
// stay distinct. The box and the sphere are raised by half their height to stand on the plane.
std::vector<FixturePrim> FixtureScene(std::filesystem::path const& texture)
{
    std::vector<FixturePrim> prims;
    prims.push_back({FixturePaths::Plane(), PlaneMesh(10.0f, 1)});
    prims.push_back({FixturePaths::Box(), BoxMesh(GfVec3f(0.0f, 0.5f, 0.0f), 1.0f, 2)});

    HdTavikMeshInput sphere = SphereMesh(GfVec3f(2.5f, 1.0f, 0.0f), 1.0f, 12, 24, 3);
    // The binding names a material that comes later in the list. This works because the scene
    // input flushes by priority, materials before meshes, and not in feed order alone.
    sphere.materialBinding = FixturePaths::Material();
    prims.push_back({FixturePaths::Sphere(), sphere});
    prims.push_back({FixturePaths::Material(), CheckerMaterial(FixturePaths::Material(), texture)});

    HdTavikLightInput sun;
    sun.type = TfToken("distantLight");
    // Light travels along -z of the light; tilted down onto the scene.
    sun.transform = GfMatrix4d().SetRotate(GfRotation(GfVec3d(1, 0, 0), -50.0) * GfRotation(GfVec3d(0, 1, 0), 30.0));
    // Normalized, so the intensity is the illuminance it gives (3, not 3
    // times the sun disc's solid angle): the frame tests need a lit scene.
    sun.parameters["intensity"] = VtValue(3.0f);
    sun.parameters["angle"] = VtValue(0.53f);
    sun.parameters["normalize"] = VtValue(true);
    prims.push_back({FixturePaths::Sun(), sun});

    HdTavikCameraInput camera;
    // From (0, 4, 12), looking down 15 degrees at the scene.
    camera.transform = GfMatrix4d().SetRotate(GfRotation(GfVec3d(1, 0, 0), -15.0)) *
                       GfMatrix4d().SetTranslate(GfVec3d(0.0, 4.0, 12.0));
    camera.focalLength = 35.0f;
    camera.clippingRange = GfVec2f(0.1f, 100.0f);
    prims.push_back({FixturePaths::Camera(), camera});

    HdTavikInstancerInput instancer;
    instancer.prototypes = VtArray<SdfPath>{FixturePaths::Prototype()};
    // The outer list runs parallel to the prototypes: its single entry says that the one prototype
    // is drawn as instances 0, 1 and 2, which index the translations below.
    instancer.instanceIndices = {VtValue(VtIntArray{0, 1, 2})};
    VtVec3fArray translations;
    for (GfVec3f const& t : FixtureInstanceTranslations()) {
        translations.push_back(t);
    }
    instancer.translations = VtValue(translations);
    prims.push_back({FixturePaths::Instancer(), instancer});
    // The crate is centred on the origin, so the place of a copy is given by its instance
    // translation alone. It names its instancer, while the instancer names the prototype root
    // above it; both links are needed for the expansion.
    HdTavikMeshInput crate = BoxMesh(GfVec3f(0.0f, 0.0f, 0.0f), 0.5f, 4);
    crate.instancedBy = VtArray<SdfPath>{FixturePaths::Instancer()};
    prims.push_back({FixturePaths::PrototypeMesh(), crate});
    return prims;
}

std::filesystem::path FixtureTexture()
{
    return std::filesystem::path(HDTAVIK_FIXTURE_DATA_DIR) / "card.png";
}

} // namespace hdtavik_test
