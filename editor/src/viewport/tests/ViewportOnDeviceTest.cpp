// The viewport with its renderer on a started UI renderer (a GLFW window
// under the test's X display, the software Vulkan driver), driven with
// synthetic input the way the workspace drives it: rotate drags on the
// rings as drawn, rectangle selections one pixel high or wide, and framing.
#include "render/VulkanDevice.h"
#include "render/capture/FrameCapture.h"
#include "scene/StageSelection.h"
#include "scripting/PythonHost.h"
#include "services/FileLocations.h"
#include "services/PluginPathResolver.h"
#include "testsupport/TempDirectory.h"
#include "usd/Stage.h"
#include "usd/geom/Imageable.h"
#include "viewport/Viewport.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include <pxr/gf/rotation.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tavik::ui {
namespace {

using pxr::GfVec3d;

// The panel stands off the window's corner, as below the workspace's menu strip.
constexpr int kX = 30;
constexpr int kY = 40;
constexpr int kButtonLeft = 0;
constexpr int kKeyKeypad5 = 325;
constexpr int kPress = 1;
constexpr int kRelease = 0;

class ViewportOnDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under an X server";
        app::PluginPathResolver::Initialize();
        scripting::PythonHost::Get().InitializeInterpreterOnly();
        ASSERT_EQ(glfwInit(), GLFW_TRUE);
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        window = glfwCreateWindow(640, 480, "ui_viewport_device_tests", nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        glfwGetFramebufferSize(window, &width, &height);
        device = new render::VulkanDevice;
        device->Initialize(window, app::ShaderDirectory(), app::AssetDirectory() / "fonts", std::uint32_t(width),
                           std::uint32_t(height));
    }

    static void TearDownTestSuite()
    {
        if (device)
            device->Shutdown();
        delete device;
        device = nullptr;
        if (window)
            glfwDestroyWindow(window);
        glfwTerminate();
    }

    void TearDown() override
    {
        if (_viewport)
            _viewport->ReleaseRenderResources(*device);
    }

    // A viewport over the whole window showing the stage written from `usda`;
    // the picture of its first frame goes to `firstFrame` when given.
    Viewport& Show(std::string const& usda, std::optional<render::FrameCapture>* firstFrame = nullptr)
    {
        // A new file each time: an open layer would be shared with the last stage.
        std::filesystem::path const file = _folder / ("stage" + std::to_string(++_shown) + ".usda");
        std::ofstream(file) << usda;
        _stage = usd::Stage::Open(file.string());
        if (_viewport)
            _viewport->ReleaseRenderResources(*device);
        _viewport = std::make_unique<Viewport>();
        _viewport->SetBounds(kX, kY, width - kX, height - kY);
        _viewport->SetStage(_stage);
        _viewport->EnsureRenderResources(*device);
        std::optional<render::FrameCapture> picture = Frame(firstFrame != nullptr);
        if (firstFrame)
            *firstFrame = std::move(picture);
        EXPECT_TRUE(_viewport->IsHydraOutputReady()) << "the first frame produced no image";
        return *_viewport;
    }

    // One workspace frame; with `capture` the presented picture comes back.
    std::optional<render::FrameCapture> Frame(bool capture = false)
    {
        Viewport& viewport = *_viewport;
        viewport.OnTick(1.0 / 60.0);
        viewport.RenderContent(*device);
        bool begun = false;
        for (int attempt = 0; attempt < 3 && !begun; ++attempt)
            begun = device->BeginFrame();
        if (!begun)
            return std::nullopt;
        // No panel template here: the panel's own lists stay empty, so the
        // picture is the composite alone.
        viewport.ResetCommands();
        device->BeginRendering();
        device->BeginSecondaryCommandBuffer(viewport.GetCommandBuffer());
        viewport.RecordRenderCommands(*device);
        device->EndSecondaryCommandBuffer(viewport.GetCommandBuffer());
        device->ExecuteSecondaryCommandBuffer(viewport.GetCommandBuffer());
        device->EndRendering();
        if (capture)
            device->RequestFrameCapture();
        device->EndFrame();
        if (!capture)
            return std::nullopt;
        return render::TakeCapturedFrame(*device);
    }

    // A left drag through the cursor positions, a frame after each move.
    void Drag(std::vector<pxr::GfVec2d> const& points, int mods = 0)
    {
        _viewport->OnCursorPos(points.front()[0], points.front()[1]);
        _viewport->OnMouseButton(kButtonLeft, kPress, mods);
        for (std::size_t i = 1; i < points.size(); ++i) {
            _viewport->OnCursorPos(points[i][0], points[i][1]);
            Frame();
        }
        _viewport->OnMouseButton(kButtonLeft, kRelease, mods);
        Frame();
    }

    GfVec3d Screen(GfVec3d const& world) const
    {
        GfVec3d screen(0.0);
        ViewportRect const rect{double(kX), double(kY), double(width - kX), double(height - kY)};
        EXPECT_TRUE(ViewportCamera::ProjectWorldToScreen(_viewport->GetViewMatrix(), _viewport->GetProjectionMatrix(),
                                                         rect, world, &screen));
        return screen;
    }

    usd::Stage const& GetStage() const { return _stage; }
    std::filesystem::path const& Folder() const { return _folder.Path(); }

    // Frames until the renderer stops drawing new ones (textures loaded,
    // accumulation done), then the presented picture.
    std::optional<render::FrameCapture> Settled()
    {
        for (int i = 0, still = 0; i < 400 && still < 3; ++i) {
            uint64_t const before = _viewport->GetRenderedFrameCount();
            Frame();
            still = _viewport->GetRenderedFrameCount() == before ? still + 1 : 0;
        }
        return Frame(true);
    }

    static GLFWwindow* window;
    static render::VulkanDevice* device;
    static int width;
    static int height;

private:
    testing::TempDirectory _folder;
    int _shown = 0;
    usd::Stage _stage;
    std::unique_ptr<Viewport> _viewport;
};

GLFWwindow* ViewportOnDevice::window = nullptr;
render::VulkanDevice* ViewportOnDevice::device = nullptr;
int ViewportOnDevice::width = 0;
int ViewportOnDevice::height = 0;

// A tall piece standing at the origin, modelled Z-up under a parent that
// turns it to Y-up, as an opened Z-up file is.
constexpr char kChessStage[] = R"(#usda 1.0
(
    upAxis = "Y"
)
def Xform "World"
{
    double xformOp:rotateX = -90
    uniform token[] xformOpOrder = ["xformOp:rotateX"]

    def Cube "King"
    {
        double size = 1
        float3[] extent = [(-0.5, -0.5, -0.5), (0.5, 0.5, 0.5)]
        double3 xformOp:scale = (0.6, 0.6, 2)
        uniform token[] xformOpOrder = ["xformOp:scale"]
        color3f[] primvars:displayColor = [(0.8, 0.8, 0.8)]
    }
}
)";

// A king standing on a board as a chess set's file brings it: Z-up content
// under the parent that turns it to Y-up, the board turned and moved, the
// piece with a translate, rotate and scale stack of its own.
constexpr char kBoardStage[] = R"(#usda 1.0
(
    upAxis = "Y"
)
def Xform "World"
{
    double xformOp:rotateX = -90
    uniform token[] xformOpOrder = ["xformOp:rotateX"]

    def Xform "Board"
    {
        double3 xformOp:translate = (0.5, -0.3, 0)
        float3 xformOp:rotateXYZ = (0, 0, 30)
        uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:rotateXYZ"]

        def Cube "King"
        {
            double size = 1
            float3[] extent = [(-0.5, -0.5, -0.5), (0.5, 0.5, 0.5)]
            double3 xformOp:translate = (0.15, 0.45, 0.48)
            float3 xformOp:rotateXYZ = (0, 0, 90)
            float3 xformOp:scale = (0.2, 0.2, 0.96)
            uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:rotateXYZ", "xformOp:scale"]
            color3f[] primvars:displayColor = [(0.8, 0.8, 0.8)]
        }
    }
}
)";

// The king of the first stage with a box far to its left: the view frames
// both, so the king stands far off the view axis, and in the orthographic
// view the line from the eye to it runs on the other side of the X ring's
// plane than the view direction does.
std::string const kOffAxisStage = std::string(kChessStage) + R"(
def Cube "Far"
{
    double size = 1
    double3 xformOp:translate = (-6, 0, 0)
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
)";

// Which ring colour a pixel shows: 0 red (X), 1 green (Y), 2 blue (Z), -1 none.
int RingColour(render::FrameCapture::Rgba p)
{
    int const r = p.r, g = p.g, b = p.b;
    if (r > g + 70 && r > b + 70)
        return 0;
    if (g > r + 60 && g > b + 60)
        return 1;
    if (b > r + 60 && b > g + 30)
        return 2;
    return -1;
}

struct RingPixel {
    int x = 0, y = 0;
};

// A pixel of the ring drawn in `colour`, at least `radius` pixels from the
// centre on screen and within 3 pixels of the ring's curve `ring` (points on
// screen; the grid's axis lines share the rings' colours), below the panel's
// header (from `top`) and more than 14 pixels from every pixel of the other
// two rings, so that only this ring is within the pick radius.
std::optional<RingPixel> FindRingPixel(render::FrameCapture const& frame, int colour, GfVec3d const& centre,
                                       double radius, std::vector<GfVec3d> const& ring, int top)
{
    std::vector<RingPixel> others;
    std::vector<RingPixel> mine;
    for (std::uint32_t y = 0; y < frame.height; ++y)
        for (std::uint32_t x = 0; x < frame.width; ++x) {
            int const c = RingColour(frame.At(x, y));
            if (c == colour)
                mine.push_back({int(x), int(y)});
            else if (c >= 0)
                others.push_back({int(x), int(y)});
        }
    std::optional<RingPixel> best;
    double bestClearance = 14.0;
    for (RingPixel const& p : mine) {
        if (p.y < top + 4 || std::hypot(p.x - centre[0], p.y - centre[1]) < radius)
            continue;
        double offRing = 1e9;
        for (GfVec3d const& q : ring)
            offRing = std::min(offRing, std::hypot(p.x - q[0], p.y - q[1]));
        if (offRing > 3.0)
            continue;
        double clearance = 1e9;
        for (RingPixel const& o : others)
            clearance = std::min(clearance, std::hypot(double(p.x - o.x), double(p.y - o.y)));
        if (clearance > bestClearance) {
            bestClearance = clearance;
            best = p;
        }
    }
    return best;
}

// The angle of a window point about the centre, in degrees, clockwise (y down).
double ScreenAngle(GfVec3d const& point, GfVec3d const& centre)
{
    return std::atan2(point[1] - centre[1], point[0] - centre[0]) * 180.0 / M_PI;
}

TEST_F(ViewportOnDevice, ARotateDragOnARingTurnsAboutThatRingsAxis)
{
    GfVec3d const axes[] = {GfVec3d(1, 0, 0), GfVec3d(0, 1, 0), GfVec3d(0, 0, 1)};
    char const* const names[] = {"red X ring", "green Y ring", "blue Z ring"};
    struct Scene {
        char const* name;
        std::string usda;
        char const* piece;
        int offAxisRing; // the ring that faces the eye otherwise than the view direction (orthographic), or -1
    };
    Scene const scenes[] = {{"piece at the origin", kChessStage, "/World/King", -1},
                            {"king on a turned board", kBoardStage, "/World/Board/King", -1},
                            {"piece far off the view axis", kOffAxisStage, "/World/King", 0}};
    for (Scene const& scene : scenes) {
        for (int run = 0; run < 6; ++run) {
            int const colour = run % 3;
            bool const orthographic = run >= 3;
            SCOPED_TRACE(std::string(scene.name) + ", " + names[colour] +
                         (orthographic ? ", orthographic" : ", perspective"));
            Viewport& viewport = Show(scene.usda);
            if (orthographic) {
                viewport.OnKey(kKeyKeypad5, kPress, 0);
                viewport.OnKey(kKeyKeypad5, kRelease, 0);
            }
            pxr::SdfPath const king(scene.piece);
            scene::SetStageSelectedPrimPath(GetStage(), king);
            pxr::GfMatrix4d const startWorld = usd::geom::Imageable(GetStage().GetPrimAtPath(king))
                                                   .ComputeLocalToWorldTransform(usd::TimeCode::Default());
            viewport.OnKey('E', kPress, 0); // the rotate tool
            viewport.OnKey('E', kRelease, 0);
            Frame();
            std::optional<render::FrameCapture> const frame = Frame(true);
            ASSERT_TRUE(frame);
            ASSERT_TRUE(viewport.IsGizmoVisible());
            GfVec3d const pivot = viewport.GetGizmoCenter();
            GfVec3d const centre = Screen(pivot);
            if (orthographic && colour == scene.offAxisRing) {
                ViewportCamera const& camera = viewport.GetCamera();
                ASSERT_LT(pxr::GfDot(axes[colour], pivot - camera.eye) * pxr::GfDot(axes[colour], camera.Forward()),
                          0.0)
                    << "the piece no longer stands far enough off the view axis to tell the two apart";
            }
            // The ring's circle on screen, a point every degree.
            GfVec3d const u = axes[(colour + 1) % 3] * viewport.GetGizmoSize();
            GfVec3d const v = axes[(colour + 2) % 3] * viewport.GetGizmoSize();
            std::vector<GfVec3d> ring;
            for (int degree = 0; degree < 360; ++degree)
                ring.push_back(Screen(pivot + u * std::cos(degree * M_PI / 180.0) + v * std::sin(degree * M_PI / 180.0)));
            std::optional<RingPixel> const start =
                FindRingPixel(*frame, colour, centre, 25.0, ring, kY + int(viewport.GetContentTop()));
            ASSERT_TRUE(start) << "no pixel of the ring stands clear of the others";
            // The point of the ring's plane under the start cursor.
            ViewportRect const rect{double(kX), double(kY), double(width - kX), double(height - kY)};
            GfVec3d grabbed(0.0);
            ASSERT_TRUE(viewport.GetCamera().IntersectPlane(rect, start->x, start->y, pivot, axes[colour], &grabbed));

            // Sweep 40 degrees clockwise about the centre on screen, at the start's distance.
            double const r = std::hypot(start->x - centre[0], start->y - centre[1]);
            double const a0 = std::atan2(start->y - centre[1], start->x - centre[0]);
            double const sweep = 40.0 * M_PI / 180.0;
            std::vector<pxr::GfVec2d> points;
            for (int step = 0; step <= 8; ++step) {
                double const a = a0 + sweep * step / 8.0;
                points.emplace_back(step == 0 ? start->x : centre[0] + r * std::cos(a),
                                    step == 0 ? start->y : centre[1] + r * std::sin(a));
            }
            Drag(points);

            // The drag's turn in world space, about the piece's centre.
            pxr::GfMatrix4d const world = usd::geom::Imageable(GetStage().GetPrimAtPath(king))
                                              .ComputeLocalToWorldTransform(usd::TimeCode::Default());
            pxr::GfMatrix4d const turn = startWorld.GetInverse() * world;
            pxr::GfRotation const rotation = turn.ExtractRotation();
            GfVec3d const axis = rotation.GetAxis();
            EXPECT_NEAR(std::abs(pxr::GfDot(axis, axes[colour])), 1.0, 1e-3)
                << "turned about (" << axis[0] << ", " << axis[1] << ", " << axis[2] << ") by " << rotation.GetAngle();
            EXPECT_NEAR(rotation.GetAngle(), 40.0, 2.0);
            EXPECT_LT((turn.Transform(pivot) - pivot).GetLength(), 1e-6) << "the centre stays where it was";
            // The grabbed point goes the way the cursor went: clockwise on screen.
            double moved = ScreenAngle(Screen(turn.Transform(grabbed)), centre) - ScreenAngle(Screen(grabbed), centre);
            moved = std::remainder(moved, 360.0);
            EXPECT_GT(moved, 5.0) << "the ring turned " << moved << " degrees on screen against a 40-degree sweep";
        }
    }
}

// Two boxes side by side, apart from each other.
constexpr char kTwoBoxStage[] = R"(#usda 1.0
(
    upAxis = "Y"
)
def Xform "World"
{
    def Cube "Left"
    {
        double size = 1
        double3 xformOp:translate = (-1.5, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
    def Cube "Right"
    {
        double size = 1
        double3 xformOp:translate = (1.5, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
}
)";

TEST_F(ViewportOnDevice, ARectangleOnePixelHighOrWideSelectsWhatItCrosses)
{
    struct Case {
        char const* name;
        GfVec3d through; // the world point the drag's line passes through on screen
        bool horizontal;
        double reach; // pixels to each side
        std::vector<pxr::SdfPath> selected;
    };
    pxr::SdfPath const left("/World/Left");
    pxr::SdfPath const right("/World/Right");
    Case const cases[] = {
        {"horizontal across both", GfVec3d(0, 0, 0), true, 250, {left, right}},
        {"horizontal into the left one", GfVec3d(-1.5, 0, 0), true, 30, {left}},
        {"horizontal between them", GfVec3d(0, 0, 0), true, 20, {}},
        {"horizontal above them", GfVec3d(0, 1.6, 0), true, 250, {}},
        {"vertical through the right one", GfVec3d(1.5, 0, 0), false, 150, {right}},
        {"vertical between them", GfVec3d(0, 0, 0), false, 150, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Show(kTwoBoxStage);
        GfVec3d const m = Screen(c.through);
        // Exactly one row or one column of pixels.
        pxr::GfVec2d const step = c.horizontal ? pxr::GfVec2d(c.reach, 0) : pxr::GfVec2d(0, c.reach);
        pxr::GfVec2d const middle(m[0], m[1]);
        Drag({middle - step, middle, middle + step});
        std::vector<pxr::SdfPath> selected = scene::GetStageSelectedPrimPaths(GetStage());
        std::sort(selected.begin(), selected.end());
        EXPECT_EQ(selected, c.selected);
    }
}

// A ball lit by two lights far off to the side, seen by a camera far away.
constexpr char kShaderBallStage[] = R"(#usda 1.0
(
    upAxis = "Y"
)
def Xform "World"
{
    def Sphere "Ball"
    {
        double radius = 1
        float3[] extent = [(-1, -1, -1), (1, 1, 1)]
    }
    def RectLight "Key"
    {
        float inputs:width = 4
        float inputs:height = 4
        double3 xformOp:translate = (60, 40, 80)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
    def SphereLight "Fill"
    {
        float inputs:radius = 2
        double3 xformOp:translate = (-90, 20, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
    def Camera "Shot"
    {
        double3 xformOp:translate = (0, 0, 300)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
}
)";

// Eight boxes in a ring of radius 5 about (10, 0, 0), drawn by a point
// instancer standing at (10, 0, 0), whose one prototype sits at the
// instancer's origin.
constexpr char kInstancedRingStage[] = R"(#usda 1.0
(
    upAxis = "Y"
)
def Xform "World"
{
    def PointInstancer "Ring"
    {
        double3 xformOp:translate = (10, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
        rel prototypes = </World/Ring/Prototypes/Piece>
        int[] protoIndices = [0, 0, 0, 0, 0, 0, 0, 0]
        point3f[] positions = [(5.0000, 0, 0.0000),
                                (3.5355, 0, 3.5355),
                                (0.0000, 0, 5.0000),
                                (-3.5355, 0, 3.5355),
                                (-5.0000, 0, 0.0000),
                                (-3.5355, 0, -3.5355),
                                (-0.0000, 0, -5.0000),
                                (3.5355, 0, -3.5355)]

        def Scope "Prototypes"
        {
            def Cube "Piece"
            {
                double size = 1
            }
        }
    }
}
)";

TEST_F(ViewportOnDevice, OpeningFramesTheDrawnGeometryNotTheLights)
{
    Viewport& viewport = Show(kShaderBallStage);
    // The ball's bounds alone: a diagonal of 2 sqrt 3 about the origin.
    EXPECT_NEAR(viewport.GetCamera().sceneSize, 2.0 * std::sqrt(3.0), 1e-3);
    EXPECT_NEAR((viewport.GetCamera().center - GfVec3d(0.0)).GetLength(), 0.0, 1e-6);
    // A light selected on its own is framed where it is.
    scene::SetStageSelectedPrimPath(GetStage(), pxr::SdfPath("/World/Fill"));
    viewport.OnKey('.', kPress, 0);
    EXPECT_NEAR((viewport.GetCamera().center - GfVec3d(-90, 20, 0)).GetLength(), 0.0, 1e-3);
}

TEST_F(ViewportOnDevice, FramingAPickedInstanceGoesToTheInstancesDrawn)
{
    Viewport& viewport = Show(kInstancedRingStage);
    // The ring itself: centre (10, 0, 0).
    EXPECT_NEAR((viewport.GetCamera().center - GfVec3d(10, 0, 0)).GetLength(), 0.0, 1e-3);
    // A click where the nearest piece stands selects what the pick names, the
    // prototype: the piece is drawn where the stage puts it.
    GfVec3d const piece = Screen(GfVec3d(10.0, 0.0, 5.0));
    Drag({{piece[0], piece[1]}});
    std::vector<pxr::SdfPath> const selected = scene::GetStageSelectedPrimPaths(GetStage());
    ASSERT_EQ(selected, std::vector<pxr::SdfPath>{pxr::SdfPath("/World/Ring/Prototypes/Piece")});
    // Framing it flies to the ring of pieces, not to the prototype's own place.
    viewport.OnKey('.', kPress, 0);
    EXPECT_NEAR((viewport.GetCamera().center - GfVec3d(10, 0, 0)).GetLength(), 0.0, 1e-3);
    EXPECT_GT(viewport.GetCamera().sceneSize, 10.0);
}

// Two upright quads facing +Z and no light of the stage's own: on the
// left one of a plain display colour, on the right one textured with
// "swatch.png" (matte, so that no highlight adds to its colour).
constexpr char kUnlitQuadsStage[] = R"(#usda 1.0
(
    upAxis = "Y"
)
def Xform "World"
{
    def Mesh "Plain"
    {
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
        point3f[] points = [(-2.2, 0.5, 0), (-0.2, 0.5, 0), (-0.2, 2.5, 0), (-2.2, 2.5, 0)]
        normal3f[] normals = [(0, 0, 1), (0, 0, 1), (0, 0, 1), (0, 0, 1)] (interpolation = "vertex")
        color3f[] primvars:displayColor = [(0.2, 0.5, 0.2)]
    }
    def Mesh "Textured" (
        prepend apiSchemas = ["MaterialBindingAPI"]
    )
    {
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
        point3f[] points = [(0.2, 0.5, 0), (2.2, 0.5, 0), (2.2, 2.5, 0), (0.2, 2.5, 0)]
        normal3f[] normals = [(0, 0, 1), (0, 0, 1), (0, 0, 1), (0, 0, 1)] (interpolation = "vertex")
        texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1)] (interpolation = "vertex")
        rel material:binding = </World/Swatch>
    }
    def Material "Swatch"
    {
        token outputs:surface.connect = </World/Swatch/Surface.outputs:surface>
        def Shader "Surface"
        {
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor.connect = </World/Swatch/Image.outputs:rgb>
            float inputs:roughness = 1
            token outputs:surface
        }
        def Shader "Image"
        {
            uniform token info:id = "UsdUVTexture"
            asset inputs:file = @./swatch.png@
            float2 inputs:st.connect = </World/Swatch/Reader.outputs:result>
            float3 outputs:rgb
        }
        def Shader "Reader"
        {
            uniform token info:id = "UsdPrimvarReader_float2"
            token inputs:varname = "st"
            float2 outputs:result
        }
    }
}
)";

// Without lights of its own a stage is lit by the camera light. Zooming
// out changes no colour: each quad keeps its framed value within a few per
// cent three and six wheel steps back (what changes is the angle at which
// the light meets it, as the quads come nearer the view's axis); and the
// textured quad shows about its texture's value.
TEST_F(ViewportOnDevice, TheCameraLightKeepsColoursAsTheCameraZooms)
{
    constexpr render::FrameCapture::Rgba kSwatch{90, 140, 200, 255};
    render::FrameCapture swatch;
    swatch.width = swatch.height = 4;
    for (int i = 0; i < 16; ++i)
        swatch.pixels.insert(swatch.pixels.end(), {kSwatch.r, kSwatch.g, kSwatch.b, kSwatch.a});
    ASSERT_TRUE(render::WritePng(swatch, Folder() / "swatch.png"));
    Viewport& viewport = Show(kUnlitQuadsStage);

    GfVec3d const centres[2] = {GfVec3d(-1.2, 1.5, 0.0), GfVec3d(1.2, 1.5, 0.0)};
    auto const colours = [&] {
        std::optional<render::FrameCapture> const frame = Settled();
        std::vector<render::FrameCapture::Rgba> found;
        if (!frame)
            return found;
        for (GfVec3d const& centre : centres) {
            GfVec3d const p = Screen(centre);
            found.push_back(frame->At(std::uint32_t(p[0]), std::uint32_t(p[1])));
        }
        return found;
    };
    std::vector<render::FrameCapture::Rgba> const framed = colours();
    ASSERT_EQ(framed.size(), 2u) << "no picture came back";
    auto const near = [](std::uint8_t value, std::uint8_t wanted, double share) {
        return std::abs(int(value) - int(wanted)) <= std::max(3.0, share * wanted);
    };
    render::FrameCapture::Rgba const textured = framed[1];
    EXPECT_TRUE(near(textured.r, kSwatch.r, 0.08) && near(textured.g, kSwatch.g, 0.08) &&
                near(textured.b, kSwatch.b, 0.08))
        << "the textured quad reads (" << int(textured.r) << ", " << int(textured.g) << ", " << int(textured.b)
        << ") for its texture's (90, 140, 200)";
    int stepsBack = 0;
    for (int steps : {3, 6}) {
        SCOPED_TRACE(std::to_string(steps) + " wheel steps back");
        for (; stepsBack < steps; ++stepsBack)
            viewport.OnScroll(-1.0);
        // Sized by the orbit's distance, which the wheel moves, not by the
        // framed range, which it leaves.
        double const distance = viewport.GetCamera().distance;
        EXPECT_NEAR(viewport.GetCameraLight().radius, 0.005 * distance, 1e-6 * distance);
        EXPECT_NEAR(viewport.GetCameraLight().intensity, distance * distance, 1e-5 * distance * distance);
        std::vector<render::FrameCapture::Rgba> const now = colours();
        ASSERT_EQ(now.size(), 2u);
        for (int quad = 0; quad < 2; ++quad) {
            render::FrameCapture::Rgba const a = framed[quad], b = now[quad];
            EXPECT_TRUE(near(b.r, a.r, 0.06) && near(b.g, a.g, 0.06) && near(b.b, a.b, 0.06))
                << (quad ? "textured" : "plain") << " quad: framed (" << int(a.r) << ", " << int(a.g) << ", "
                << int(a.b) << "), now (" << int(b.r) << ", " << int(b.g) << ", " << int(b.b) << ")";
        }
    }
}

TEST_F(ViewportOnDevice, AMeshLightTurnsTheCameraLightOffFromTheFirstFrame)
{
    // A grey cube whose middle holds a small mesh, a mesh light in one case:
    // the stage then has a light of its own and the viewport's camera light
    // stays off (the renderer, seeing no light it draws, lights the cube
    // from the eye itself, about 17 levels off the viewport's headlight on
    // this cube), already in the first frame.
    auto const stageWith = [](bool meshLight) {
        std::string text = R"(#usda 1.0
(
    upAxis = "Y"
)
def Xform "World"
{
    def Cube "Box"
    {
        double size = 1
        float3[] extent = [(-0.5, -0.5, -0.5), (0.5, 0.5, 0.5)]
        color3f[] primvars:displayColor = [(0.8, 0.8, 0.8)]
    }
    def Mesh "Glow")";
        if (meshLight)
            text.append(" (\n        prepend apiSchemas = [\"MeshLightAPI\"]\n    )");
        text.append(R"(
    {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(-0.1, -0.1, 0), (0.1, -0.1, 0), (0, 0.1, 0)]
        float3[] extent = [(-0.1, -0.1, 0), (0.1, 0.1, 0)]
    }
}
)");
        return text;
    };
    auto const middle = [this](std::optional<render::FrameCapture> const& frame) {
        EXPECT_TRUE(frame.has_value()) << "no picture";
        if (!frame)
            return 0.0;
        GfVec3d const centre = Screen(GfVec3d(0.0));
        render::FrameCapture::Rgba const p = frame->At(std::uint32_t(centre[0]), std::uint32_t(centre[1]));
        return (p.r + p.g + p.b) / 3.0;
    };
    // The cube's middle in the first frame and once the frames are stable.
    auto const shown = [&](bool meshLight) {
        std::optional<render::FrameCapture> first;
        Show(stageWith(meshLight), &first);
        for (int i = 0; i < 3; ++i)
            Frame();
        return std::make_pair(middle(first), middle(Frame(true)));
    };
    auto const [cameraLit, cameraLitLater] = shown(false);
    auto const [meshLit, meshLitLater] = shown(true);
    EXPECT_NEAR(cameraLit, cameraLitLater, 3.0);
    EXPECT_NEAR(meshLit, meshLitLater, 3.0) << "the first frame decided otherwise than the next ones";
    EXPECT_GT(std::abs(meshLitLater - cameraLit), 8.0) << "the camera light shone with a mesh light in the stage";
}

} // namespace
} // namespace tavik::ui
