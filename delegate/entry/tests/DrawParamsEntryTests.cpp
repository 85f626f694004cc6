// The draw parameters of libhdTavik's table, loaded as the editor loads it:
// each draw mode, lighting, override and wireframe colours, the alpha
// threshold, clip planes and dashed bounding boxes, checked at chosen
// pixels of 64 x 64 frames seen through an orthographic camera down -z
// (2.6 units across). Frames are written as artefacts (.ppm) beside the
// test binary.

#include "LoadedPlugin.h"
#include "SceneFixture.h"

#include "hdTavik/Entry.h"

#include <gtest/gtest.h>

#include <pxr/gf/rotation.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <set>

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
            ASSERT_TRUE(Table().Render(_renderer));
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
