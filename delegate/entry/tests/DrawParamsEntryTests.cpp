// The draw parameters of libhdTavik's table, loaded as the editor loads it:
// each draw mode, lighting, override and wireframe colours, the alpha
// threshold, clip planes and dashed bounding boxes, checked at chosen
// pixels of 64 x 64 frames seen through an orthographic camera down -z
// (2.6 units across). Frames are written as artefacts (.ppm) beside the
// test binary.

#include "LoadedPlugin.h"
#include "PixelMismatches.h"
#include "SceneFixture.h"

#include "hdTavik/Entry.h"

#include <gtest/gtest.h>

#include <pxr/gf/frustum.h>
#include <pxr/gf/rotation.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <set>
#include <string>

using namespace pxr;
using namespace hdtavik_test;

namespace {

constexpr int kSize = 64;
SdfPath const kMesh("/Mesh");
SdfPath const kCamera("/Camera");
SdfPath const kMaterial("/Looks/HalfClear");
GfVec3f const kColor(0.2f, 0.6f, 0.4f);

// Pixel column (or row from the bottom) of a scene x (or y).
int PixelOf(double coordinate)
{
    return int(std::floor((coordinate / 1.3 * 0.5 + 0.5) * kSize));
}

using Rgb = std::array<int, 3>;

class DrawParamsEntry : public RendererTest {
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(Table().SetAovSize(_renderer, kSize, kSize));
        // Plain shading: pixels compare without occlusion noise or shadows.
        Setting("tavik:enableSSAO", VtValue(false));
        Setting("tavik:shadowMode", VtValue(std::string("Off")));
        HdTavikFrameParams frame;
        frame.clearColor = GfVec4f(0.0f, 0.0f, 0.0f, 1.0f);
        ASSERT_TRUE(Table().SetFrameParams(_renderer, &frame));
        ASSERT_TRUE(LookThroughOrthographicCamera(_renderer, kCamera, 2.6f));
        // From the upper left behind the camera, so shading varies across the view.
        HdTavikLightInput sun;
        sun.type = TfToken("distantLight");
        sun.transform = GfMatrix4d().SetRotate(GfRotation(GfVec3d(1, 0, 0), -30.0) * GfRotation(GfVec3d(0, 1, 0), -30.0));
        sun.parameters["intensity"] = VtValue(3.0f);
        sun.parameters["normalize"] = VtValue(true);
        HdTavikPrimInput const sunRecord = sun;
        SdfPath const sunPath("/Sun");
        ASSERT_TRUE(Table().SetPrim(_renderer, &sunPath, &sunRecord, nullptr));
    }

    void Setting(char const* key, VtValue const& value)
    {
        TfToken const token(key);
        ASSERT_TRUE(Table().SetRenderSetting(_renderer, &token, &value));
    }

    void AddMesh(HdTavikMeshInput mesh)
    {
        for (HdTavikPrimvarInput& primvar : mesh.primvars) {
            if (primvar.name == "displayColor") {
                primvar.value = VtValue(VtVec3fArray{kColor});
            }
        }
        HdTavikPrimInput const record = mesh;
        ASSERT_TRUE(Table().SetPrim(_renderer, &kMesh, &record, nullptr));
    }
    // A coarse unit sphere, so faces are several pixels wide.
    void AddSphere(bool authoredNormals = false)
    {
        HdTavikMeshInput sphere = SphereMesh(GfVec3f(0.0f), 1.0f, 8, 12, 5);
        if (authoredNormals) {
            for (HdTavikPrimvarInput const& primvar : sphere.primvars) {
                if (primvar.name == "points") {
                    VtVec3fArray normals = primvar.value.Get<VtVec3fArray>();
                    for (GfVec3f& n : normals) {
                        n.Normalize();
                    }
                    sphere.primvars.push_back({TfToken("normals"), VtValue(normals), TfToken("vertex")});
                    break;
                }
            }
        }
        AddMesh(sphere);
    }

    // Renders with `params` until converged; the colour and primId AOVs.
    void Render(HdTavikDrawParams const& params, std::string const& artefact)
    {
        ASSERT_TRUE(Table().SetDrawParams(_renderer, &params));
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        do {
            ASSERT_TRUE(Table().Render(_renderer, nullptr));
        } while (!Table().IsConverged(_renderer) && std::chrono::steady_clock::now() < deadline);
        _color.assign(kSize * kSize * 4, 0);
        _ids.assign(kSize * kSize, 0);
        HdTavikAovInfo info;
        TfToken const color("color");
        TfToken const primId("primId");
        ASSERT_TRUE(Table().ReadAov(_renderer, &color, _color.data(), _color.size(), &info));
        ASSERT_TRUE(Table().ReadAov(_renderer, &primId, _ids.data(), _ids.size() * 4, &info));
        std::ofstream out(artefact + ".ppm", std::ios::binary);
        out << "P6 " << kSize << " " << kSize << " 255\n";
        for (int row = kSize - 1; row >= 0; --row) {
            for (int x = 0; x < kSize; ++x) {
                out.write(reinterpret_cast<char const*>(&_color[(size_t(row) * kSize + x) * 4]), 3);
            }
        }
    }

    // x from the left, row from the bottom.
    Rgb At(int x, int row) const
    {
        uint8_t const* p = &_color[(size_t(row) * kSize + x) * 4];
        return {p[0], p[1], p[2]};
    }
    int32_t IdAt(int x, int row) const { return _ids[size_t(row) * kSize + x]; }

    static bool Near(Rgb const& a, Rgb const& b, int tolerance = 3)
    {
        for (int i = 0; i < 3; ++i) {
            if (std::abs(a[i] - b[i]) > tolerance) {
                return false;
            }
        }
        return true;
    }
    static Rgb Bytes(GfVec3f const& c)
    {
        return {int(std::lround(c[0] * 255.0f)), int(std::lround(c[1] * 255.0f)), int(std::lround(c[2] * 255.0f))};
    }

    // Distinct colours inside the silhouette.
    size_t DistinctColours() const
    {
        std::set<Rgb> colours;
        for (int row = 0; row < kSize; ++row) {
            for (int x = 0; x < kSize; ++x) {
                if (IdAt(x, row) >= 0) {
                    colours.insert(At(x, row));
                }
            }
        }
        return colours.size();
    }

    std::vector<uint8_t> _color;
    std::vector<int32_t> _ids;
};

TEST_F(DrawParamsEntry, UnlitModesShowTheBaseColourAndTheOverrideMixesOverIt)
{
    AddSphere();
    Rgb const base = Bytes(kColor);
    int const centre = kSize / 2;
    struct Case {
        int drawMode;
        bool enableLighting;
        GfVec4f overrideColor;
        Rgb expected;
        char const* name;
    };
    Case const cases[] = {
        {5, true, GfVec4f(0.0f), base, "draw_mode_5"},
        {4, false, GfVec4f(0.0f), base, "draw_mode_4_unlit"},
        {99, false, GfVec4f(0.0f), base, "draw_mode_99_unlit"},
        {5, true, GfVec4f(1.0f, 0.0f, 0.0f, 0.5f), Bytes(GfVec3f(0.6f, 0.3f, 0.2f)), "override_half_red"},
        {5, true, GfVec4f(0.0f, 0.0f, 1.0f, 1.0f), Bytes(GfVec3f(0.0f, 0.0f, 1.0f)), "override_blue"},
    };
    for (Case const& c : cases) {
        HdTavikDrawParams params;
        params.drawMode = c.drawMode;
        params.enableLighting = c.enableLighting;
        params.overrideColor = c.overrideColor;
        Render(params, c.name);
        EXPECT_EQ(IdAt(centre, centre), 5) << c.name;
        for (auto [x, row] : {std::pair{centre, centre}, std::pair{centre - 12, centre + 6}}) {
            Rgb const got = At(x, row);
            EXPECT_TRUE(Near(got, c.expected)) << c.name << " at " << x << "," << row << ": " << got[0] << " "
                                               << got[1] << " " << got[2];
        }
    }
    // Lit, the sphere is shaded: its rim is darker than its centre.
    HdTavikDrawParams lit;
    Render(lit, "draw_mode_4");
    EXPECT_FALSE(Near(At(centre, centre), base, 6));
    EXPECT_NE(At(centre, centre), At(centre + 22, centre));
}

TEST_F(DrawParamsEntry, FlatHullsShadeGeneratedNormalsPerFace)
{
    for (bool authored : {false, true}) {
        AddSphere(authored);
        std::string const suffix = authored ? "_authored_normals" : "";
        HdTavikDrawParams params;
        params.drawMode = 4;
        Render(params, "smooth_hull" + suffix);
        size_t const smooth = DistinctColours();
        std::vector<uint8_t> const smoothColor = _color;
        params.drawMode = 3;
        Render(params, "flat_hull" + suffix);
        size_t const flat = DistinctColours();
        params.drawMode = 6;
        Render(params, "flat_hull_6" + suffix);
        EXPECT_EQ(DistinctColours(), flat);
        if (authored) {
            EXPECT_EQ(_color, smoothColor) << "authored normals stay as they are";
        } else {
            // About one colour per visible face when flat; a gradient when smooth.
            EXPECT_LT(flat * 3, smooth) << "flat " << flat << ", smooth " << smooth;
            EXPECT_LT(flat, 80u);
        }
    }
}

TEST_F(DrawParamsEntry, WireAndPointsDrawEdgesAndVertices)
{
    AddMesh(BoxMesh(GfVec3f(0.0f), 2.0f, 7));
    int const left = PixelOf(-1.0);  // the front face's left edge
    int const middle = kSize / 2;
    // Inside the front face and off its diagonal.
    int const insideX = PixelOf(-0.5);
    int const insideRow = PixelOf(0.4);
    Rgb const wire = {255, 255, 0};
    auto const wireNear = [&](int x, int row) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (Near(At(x + dx, row), wire, 2)) {
                return true;
            }
        }
        return false;
    };

    HdTavikDrawParams params;
    params.wireframeColor = GfVec4f(1.0f, 1.0f, 0.0f, 1.0f);
    params.drawMode = 1;
    Render(params, "draw_mode_1_wire");
    EXPECT_TRUE(wireNear(left, middle));
    EXPECT_TRUE(wireNear(kSize - 1 - left, middle));
    EXPECT_EQ(IdAt(insideX, insideRow), -1) << "wire leaves the faces empty";
    EXPECT_TRUE(Near(At(insideX, insideRow), Rgb{0, 0, 0}, 1));

    params.drawMode = 2;
    Render(params, "draw_mode_2_wire_on_surface");
    EXPECT_TRUE(wireNear(left, middle));
    EXPECT_EQ(IdAt(insideX, insideRow), 7);
    EXPECT_FALSE(Near(At(insideX, insideRow), wire, 40)) << "the surface shows between the edges";

    // Points: the front corners (and the back ones behind them), nothing between.
    params.drawMode = 0;
    params.enableLighting = true; // forced off
    Render(params, "draw_mode_0_points");
    int const low = PixelOf(-1.0);
    int const high = PixelOf(1.0) - 1; // the last pixel of the square
    bool corner = false;
    for (int dx = -2; dx <= 2; ++dx) {
        for (int dy = -2; dy <= 2; ++dy) {
            corner = corner || IdAt(std::clamp(low + dx, 0, kSize - 1), std::clamp(high + dy, 0, kSize - 1)) == 7;
        }
    }
    EXPECT_TRUE(corner) << "a point at the top-left corner";
    EXPECT_EQ(IdAt(middle, middle), -1);
    EXPECT_EQ(IdAt(insideX, insideRow), -1);
}

TEST_F(DrawParamsEntry, AlphaThresholdDiscardsThinnerSurfaces)
{
    HdTavikMaterialInput material;
    SdfPath const surface = kMaterial.AppendChild(TfToken("Surface"));
    HdTavikNetworkNode& node = material.nodes[surface];
    node.nodeTypeId = TfToken("UsdPreviewSurface");
    node.parameters[TfToken("diffuseColor")] = VtValue(GfVec3f(0.8f, 0.2f, 0.2f));
    node.parameters[TfToken("opacity")] = VtValue(0.3f);
    material.terminals[TfToken("surface")] = HdTavikNetworkConnection{surface, TfToken("surface")};
    HdTavikPrimInput const materialRecord = material;
    ASSERT_TRUE(Table().SetPrim(_renderer, &kMaterial, &materialRecord, nullptr));
    HdTavikMeshInput box = BoxMesh(GfVec3f(0.0f), 2.0f, 7);
    box.materialBinding = kMaterial;
    AddMesh(box);

    struct Case {
        float threshold;
        bool drawn;
    };
    for (Case const c : {Case{-1.0f, true}, Case{0.1f, true}, Case{0.0f, true}, Case{0.5f, false}, Case{0.31f, false}}) {
        HdTavikDrawParams params;
        params.alphaThreshold = c.threshold;
        Render(params, "alpha_threshold_" + std::to_string(int(c.threshold * 100)));
        EXPECT_EQ(IdAt(kSize / 2, kSize / 2) == 7, c.drawn) << "threshold " << c.threshold;
    }
}

TEST_F(DrawParamsEntry, ClipPlanesCutTheSphere)
{
    AddSphere();
    int const centre = kSize / 2;
    int const left = PixelOf(-0.6);
    int const right = PixelOf(0.6);
    struct Case {
        std::vector<GfVec4d> planes;
        bool left, right, top, bottom;
        char const* name;
    };
    Case const cases[] = {
        {{}, true, true, true, true, "clip_none"},
        {{GfVec4d(1, 0, 0, 0)}, false, true, true, true, "clip_keep_right"},         // camera-space x >= 0
        {{GfVec4d(-1, 0, 0, 0.3)}, true, false, true, true, "clip_keep_left"},       // x <= 0.3
        {{GfVec4d(1, 0, 0, 0), GfVec4d(0, -1, 0, 0.2)}, false, true, false, true, "clip_two"}, // and y <= 0.2
        // A plane facing away from the camera's view direction cuts nothing in front of it.
        {{GfVec4d(0, 0, -1, -5)}, true, true, true, true, "clip_z_behind"},
    };
    for (Case const& c : cases) {
        HdTavikDrawParams params;
        params.clipPlanes = c.planes;
        Render(params, c.name);
        EXPECT_EQ(IdAt(left, centre) == 5, c.left) << c.name;
        EXPECT_EQ(IdAt(right, centre) == 5, c.right) << c.name;
        EXPECT_EQ(IdAt(right, PixelOf(0.6)) == 5, c.top && c.right) << c.name;
        EXPECT_EQ(IdAt(right, PixelOf(-0.6)) == 5, c.bottom && c.right) << c.name;
    }
}

// A sphere of radius 0.5 at the origin in front of a wall at z = -1.5, and a
// clip plane through the sphere's centre that keeps x >= z: it cuts the
// sphere's front-left half away and keeps all of the wall in view.
class ClippedSphereEntry : public DrawParamsEntry {
protected:
    static constexpr int kSphereId = 5;
    static constexpr int kWallId = 9;

    void AddScene()
    {
        // Two-sided: once cut open, its inside shows and casts shadows too.
        HdTavikMeshInput sphere = SphereMesh(GfVec3f(0.0f), 0.5f, 24, 32, kSphereId);
        sphere.doubleSided = true;
        AddMesh(sphere);
        HdTavikPrimInput const wall = BoxMesh(GfVec3f(0.0f, 0.0f, -3.0f), 3.0f, kWallId); // front face at z = -1.5
        SdfPath const wallPath("/Wall");
        ASSERT_TRUE(Table().SetPrim(_renderer, &wallPath, &wall, nullptr));
    }

    // Camera space of the camera at z = 10: x - (z_c + 10) >= 0.
    static std::vector<GfVec4d> CutPlanes() { return {GfVec4d(1, 0, -1, -10)}; }
    static bool Kept(GfVec3d const& p) { return p[0] - p[2] >= 0.0; }

    // Scene x (or y) of a pixel column (or row from the bottom).
    static double CoordinateOf(int pixel) { return ((pixel + 0.5) / kSize * 2.0 - 1.0) * 1.3; }

    void ExpectCutAwayCastsNoShadow(char const* mode, std::string const& suffix);
};

// Whether the segment from `from` towards the light meets the sphere, and
// whether it meets the part the plane keeps.
struct Blocking {
    bool whole = false;
    bool kept = false;
};

Blocking BlockedTowards(GfVec3d const& from, GfVec3d const& toLight)
{
    double const b = GfDot(from, toLight);
    double const c = GfDot(from, from) - 0.25;
    double const discriminant = b * b - c;
    Blocking blocking;
    if (discriminant <= 0.0) {
        return blocking;
    }
    double const t1 = -b - std::sqrt(discriminant), t2 = -b + std::sqrt(discriminant);
    if (t2 <= 0.0) {
        return blocking;
    }
    blocking.whole = true;
    // The chord's points go linearly across the plane: its ends decide.
    GfVec3d const a = from + toLight * std::max(t1, 0.0), e = from + toLight * t2;
    blocking.kept = a[0] - a[2] >= 0.0 || e[0] - e[2] >= 0.0;
    return blocking;
}

// What the plane cuts away casts no shadow: the wall behind the cut half is
// lit where only that half stood in the light's way, and stays dark where
// the kept half does. Checked, in shadow `mode`, on wall pixels whose class
// does not change within two pixels; images end in `suffix`.
void ClippedSphereEntry::ExpectCutAwayCastsNoShadow(char const* mode, std::string const& suffix)
{
    AddScene();
    // From the right and in front: the shadow falls to the left, behind
    // where the cut half was.
    HdTavikLightInput sun;
    sun.type = TfToken("distantLight");
    sun.transform = GfMatrix4d().SetRotate(GfRotation(GfVec3d(0, 1, 0), 31.0));
    sun.parameters["intensity"] = VtValue(3.0f);
    sun.parameters["normalize"] = VtValue(true);
    HdTavikPrimInput const sunRecord = sun;
    SdfPath const sunPath("/Sun");
    ASSERT_TRUE(Table().SetPrim(_renderer, &sunPath, &sunRecord, nullptr));
    GfVec3d const toLight = sun.transform.TransformDir(GfVec3d(0, 0, 1)).GetNormalized();

    // The wall's shading varies across it: each pixel is judged against the
    // same pixel without shadows.
    HdTavikDrawParams params;
    Setting("tavik:shadowMode", VtValue(std::string("Off")));
    Render(params, "clip_shadow_none" + suffix);
    std::vector<uint8_t> const unshadowed = _color;
    Setting("tavik:shadowMode", VtValue(std::string(mode)));
    Render(params, "clip_shadow_whole" + suffix);
    std::vector<uint8_t> const wholeColor = _color;
    std::vector<int32_t> const wholeIds = _ids;
    params.clipPlanes = CutPlanes();
    Render(params, "clip_shadow_cut" + suffix);

    enum Class { Lit, CutShadow, KeptShadow, Mixed };
    auto const classOf = [&](int x, int row) {
        Class seen = Mixed;
        for (int dx = -2; dx <= 2; dx += 2) {
            for (int dy = -2; dy <= 2; dy += 2) {
                Blocking const b = BlockedTowards(GfVec3d(CoordinateOf(x + dx), CoordinateOf(row + dy), -1.5), toLight);
                Class const c = !b.whole ? Lit : b.kept ? KeptShadow : CutShadow;
                if (seen != Mixed && seen != c) {
                    return Mixed;
                }
                seen = c;
            }
        }
        return seen;
    };
    auto const luminance = [](std::vector<uint8_t> const& color, int x, int row) {
        uint8_t const* p = &color[(size_t(row) * kSize + x) * 4];
        return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    };
    // Lit stays lit when cut; the cut half's shadow goes with it (the whole
    // sphere shadows it); the kept half's shadow stays.
    char const* const expected[] = {"lit, cut > 0.8 lit", "cut half's shadow, whole < 0.5 lit < cut / 0.8",
                                    "kept half's shadow, whole and cut < 0.5 lit"};
    int counts[3] = {0, 0, 0};
    vyncore::test::PixelMismatches mismatches;
    for (int row = 2; row < kSize - 2; ++row) {
        for (int x = 2; x < kSize - 2; ++x) {
            Class const c = classOf(x, row);
            size_t const i = size_t(row) * kSize + x;
            double const lit = luminance(unshadowed, x, row);
            if (c == Mixed || IdAt(x, row) != kWallId || wholeIds[i] != kWallId || lit < 20.0) {
                continue;
            }
            ++counts[c];
            double const whole = luminance(wholeColor, x, row), cut = luminance(_color, x, row);
            bool const ok = c == Lit         ? cut > 0.8 * lit
                            : c == CutShadow ? whole < 0.5 * lit && cut > 0.8 * lit
                                             : whole < 0.5 * lit && cut < 0.5 * lit;
            mismatches.check(ok, x, row, [&](std::ostream& out) {
                out << expected[c] << ": lit " << lit << ", whole " << whole << ", cut " << cut;
            });
        }
    }
    EXPECT_TRUE(mismatches.none());
    EXPECT_GT(counts[CutShadow], 20) << "the cut half's shadow shows on the wall";
    EXPECT_GT(counts[KeptShadow], 20) << "the kept half's shadow shows on the wall";
}

TEST_F(ClippedSphereEntry, WhatIsCutAwayCastsNoShadow)
{
    ExpectCutAwayCastsNoShadow("PCF", "");
}

// Ray-traced shadows: opaque geometry runs no any-hit test, so the rays
// themselves must stop where the planes cut.
TEST_F(ClippedSphereEntry, WhatIsCutAwayCastsNoRayTracedShadow)
{
    ExpectCutAwayCastsNoShadow("RTX", "_rtx");
    VtDictionary stats;
    ASSERT_TRUE(Table().GetStatistics(_renderer, &stats));
    auto const passes = stats.find("tavikRayTracedShadowPasses");
    ASSERT_NE(passes, stats.end()) << "the frames fell back from ray-traced shadows";
    ASSERT_TRUE(passes->second.IsHolding<int64_t>());
    EXPECT_GT(passes->second.UncheckedGet<int64_t>(), 0);
}

// A pick through the cut part goes on to what lies behind it.
TEST_F(ClippedSphereEntry, APickThroughTheCutPartHitsWhatIsBehind)
{
    AddScene();
    struct Case {
        double x;
        bool cut;
        SdfPath expected;
        char const* name;
    };
    // At x = -0.45 the plane keeps nothing of the sphere; at 0.45 its front.
    Case const cases[] = {
        {-0.45, false, kMesh, "left, whole"},
        {-0.45, true, SdfPath("/Wall"), "left, cut"},
        {0.45, true, kMesh, "right, cut"},
    };
    for (Case const& c : cases) {
        HdTavikDrawParams params;
        if (c.cut) {
            params.clipPlanes = CutPlanes();
        }
        ASSERT_TRUE(Table().SetDrawParams(_renderer, &params));
        HdTavikPickRequest request;
        request.viewMatrix = GfMatrix4d().SetTranslate(GfVec3d(0.0, 0.0, -10.0));
        GfFrustum frustum;
        frustum.SetProjectionType(GfFrustum::Orthographic);
        frustum.SetWindow(GfRange2d(GfVec2d(c.x - 0.01, -0.01), GfVec2d(c.x + 0.01, 0.01)));
        frustum.SetNearFar(GfRange1d(0.1, 100.0));
        request.projectionMatrix = frustum.ComputeProjectionMatrix();
        std::vector<HdTavikPickHit> hits;
        ASSERT_TRUE(Table().Pick(_renderer, &request, &hits)) << c.name;
        ASSERT_FALSE(hits.empty()) << c.name;
        EXPECT_EQ(hits[0].objectId, c.expected) << c.name;
        if (c.cut) {
            EXPECT_TRUE(Kept(hits[0].worldSpaceHitPoint)) << c.name;
        }
    }
}

TEST_F(DrawParamsEntry, BoundingBoxesAreDashedInTheirColour)
{
    int const topRow = PixelOf(1.0);
    auto const edgeRuns = [&](Rgb const& colour, int row, int from, int to) {
        // Pixels of the colour along one edge row, and how many gaps between them.
        int lit = 0;
        int gaps = 0;
        bool previous = false;
        for (int x = from; x <= to; ++x) {
            bool on = false;
            for (int dy = -1; dy <= 1; ++dy) {
                on = on || Near(At(x, row + dy), colour, 2);
            }
            lit += on;
            gaps += previous && !on;
            previous = on;
        }
        return std::pair{lit, gaps};
    };
    int const from = PixelOf(-0.9);
    int const to = PixelOf(0.9);
    int const span = to - from + 1;

    HdTavikDrawParams params;
    params.bboxes = {GfBBox3d(GfRange3d(GfVec3d(-1.0), GfVec3d(1.0)))};
    params.bboxLineColor = GfVec4f(0.0f, 1.0f, 0.0f, 1.0f);
    params.bboxLineDashSize = 0.0f;
    Render(params, "bbox_solid");
    auto const [solid, solidGaps] = edgeRuns({0, 255, 0}, topRow, from, to);
    EXPECT_EQ(solid, span);
    EXPECT_EQ(solidGaps, 0);

    params.bboxLineDashSize = 3.0f;
    Render(params, "bbox_dashed");
    auto const [dashed, dashGaps] = edgeRuns({0, 255, 0}, topRow, from, to);
    EXPECT_GE(dashGaps, 4) << "dashes of 3 pixels and gaps of 3 along a 44-pixel edge";
    EXPECT_GT(dashed, span / 3);
    EXPECT_LT(dashed, span * 2 / 3 + 4);

    // The box's transform moves it; the line colour follows the parameter.
    GfMatrix4d moved(1.0);
    moved.SetTranslate(GfVec3d(0.0, -0.5, 0.0));
    params.bboxes = {GfBBox3d(GfRange3d(GfVec3d(-1.0), GfVec3d(1.0)), moved)};
    params.bboxLineColor = GfVec4f(1.0f, 0.0f, 1.0f, 1.0f);
    params.bboxLineDashSize = 0.0f;
    Render(params, "bbox_moved");
    EXPECT_EQ(edgeRuns({255, 0, 255}, PixelOf(0.5), from, to).first, span);
    EXPECT_EQ(edgeRuns({255, 0, 255}, topRow, from, to).first, 0);
}

} // namespace
