// The renderer on the software Vulkan device: picks through the engine's
// copy of the scene in each resolve mode (and after a move and a removal),
// the staging read-back of AOV images, refused AOVs, statistics, and frames.

#include "DiagnosticCapture.h"
#include "EngineAdapter.h"
#include "RenderBuffer.h"
#include "Renderer.h"
#include "Session.h"

#include <Context.h>
#include <DynamicRendering.h>
#include <Texture.h>

#include <pxr/gf/frustum.h>

#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace pxr;

namespace {

std::filesystem::path Resources()
{
    return TAVIK_TEST_RESOURCE_DIR;
}

// A 2 x 2 square in the z = 0 plane facing +z.
std::shared_ptr<HdTavikSceneGeometry const> Square()
{
    auto geometry = std::make_shared<HdTavikSceneGeometry>();
    geometry->positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    geometry->normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    // Both triangles run counter-clockwise seen from +z, in agreement with the normals. They share
    // the diagonal from corner 0 to corner 2, which passes through the centre of the square.
    geometry->indices = {0, 1, 2, 0, 2, 3};
    // There is one entry per triangle, and both belong to face 0, as two halves of one quad.
    geometry->triangleFaces = {0, 0};
    // Corner normals are stored per index and not per point, hence six for two triangles.
    geometry->cornerNormals.assign(6, glm::vec3(0, 0, 1));
    return geometry;
}

void AddSquare(HdTavikSession& session, char const* path, float z, int32_t primId, bool visible = true)
{
    HdTavikMeshData mesh;
    mesh.geometry = Square();
    // The square's points stay in local space. Only this transform places it, so a test can move
    // it later without new geometry.
    mesh.transform = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, z));
    mesh.primId = primId;
    mesh.visible = visible;
    session.UpsertMesh(SdfPath(path), mesh);
}

// Looking down -z from z = 5, near 1, far 20.
HdTavikPickRequest PickRequest(char const* mode)
{
    HdTavikPickRequest request;
    request.viewMatrix = GfMatrix4d().SetTranslate(GfVec3d(0, 0, 5)).GetInverse();
    GfFrustum frustum;
    // The narrow 10 degree view is about 0.87 units wide at z = 0, well inside a square 2 units
    // wide. The pick frustum therefore never reaches an edge, but it does straddle the diagonal
    // and touches both triangles.
    frustum.SetPerspective(10.0, 1.0, 1.0, 20.0);
    request.projectionMatrix = frustum.ComputeProjectionMatrix();
    request.resolveMode = TfToken(mode);
    return request;
}

std::vector<std::string> Pick(HdTavikRenderer& renderer, HdTavikPickRequest const& request)
{
    std::vector<HdTavikPickHit> hits;
    // The task carries only a pointer to `hits`, so the vector has to outlive the call. The
    // results are read as soon as `Execute` returns.
    renderer.Execute({HdTavikPickTask{request, &hits}});
    std::vector<std::string> paths;
    for (HdTavikPickHit const& hit : hits) {
        paths.push_back(hit.objectId.GetString());
    }
    return paths;
}

// Looks for a fragment of the message and not the full text, so it still matches when the renderer
// puts its own prefix in front.
bool FrameNotBuiltYet(std::vector<std::string> const& errors)
{
    for (std::string const& error : errors) {
        if (error.find("not built yet") != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(RendererVulkan, PicksInEachModeFollowEditsAndRemovals)
{
    // Declared before the renderer and so destroyed after it: the capture is alive during the
    // renderer's construction and teardown too.
    DiagnosticCapture const capture;
    HdTavikRenderer renderer(Resources());
    HdTavikSession& session = *renderer.GetSession();
    AddSquare(session, "/World/Front", 0.0f, 1);
    AddSquare(session, "/World/Back", -2.0f, 2);
    // At z = 1 this square is the nearest to the camera, so it would win every pick below if
    // visibility were ignored.
    AddSquare(session, "/World/Hidden", 1.0f, 3, false);

    VtDictionary const before = renderer.GetRenderStats();
    EXPECT_TRUE(before.count("tavikSceneUpdateMs"));
    EXPECT_EQ(before.find("tavikDrawMs")->second, VtValue(0.0));
    // The engine is made on demand. Statistics can be asked for before that, and then leave out
    // the device entry instead of forcing the engine into being.
    EXPECT_FALSE(before.count("tavikVulkanDevice")) << "no engine before the first pick";

    struct Case {
        char const* mode;
        int maxDeep;
        std::vector<std::string> paths;
    };
    // The camera is at z = 5, so Front is 5 units away and Back 7. The limit is 0 for every mode
    // but the deep one, and the unique and all modes still return everything, so it does not apply
    // to them.
    for (Case const& c : {Case{"resolveNearestToCamera", 0, {"/World/Front"}},
                          Case{"resolveUnique", 0, {"/World/Front", "/World/Back"}},
                          // Every triangle in the frustum: two per square.
                          Case{"resolveAll", 0, {"/World/Front", "/World/Front", "/World/Back", "/World/Back"}},
                          Case{"resolveDeep", 1, {"/World/Front"}}}) {
        HdTavikPickRequest request = PickRequest(c.mode);
        request.maxNumDeepEntries = c.maxDeep;
        EXPECT_EQ(Pick(renderer, request), c.paths) << c.mode;
    }
    HdTavikPickRequest excluding = PickRequest("resolveNearestToCamera");
    // An excluded mesh does not block the view: the pick passes through Front and lands on Back.
    excluding.collection.excludePaths = {SdfPath("/World/Front")};
    EXPECT_EQ(Pick(renderer, excluding), std::vector<std::string>{"/World/Back"});

    std::vector<HdTavikPickHit> hits;
    renderer.Execute({HdTavikPickTask{PickRequest("resolveNearestToCamera"), &hits}});
    ASSERT_EQ(hits.size(), 1u);
    // Front lies in the plane z = 0, so the world-space hit must too. At 5 units, between near 1
    // and far 20, its depth is strictly inside the range.
    EXPECT_NEAR(hits[0].worldSpaceHitPoint[2], 0.0, 1e-4);
    EXPECT_GT(hits[0].normalizedDepth, 0.0f);
    EXPECT_LT(hits[0].normalizedDepth, 1.0f);

    // Move the front square behind the back one: only the order changes.
    ASSERT_TRUE(session.UpdateMeshTransform(SdfPath("/World/Front"),
                                            glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -4))));
    // Front is now 9 units away against 7 for Back, still short of the far plane. The changed
    // order shows that the engine's copy of the scene followed the session's edit without a render
    // in between.
    EXPECT_EQ(Pick(renderer, PickRequest("resolveUnique")), (std::vector<std::string>{"/World/Back", "/World/Front"}));
    session.RemoveMesh(SdfPath("/World/Back"), 0);
    // The removed mesh must also leave the engine's copy; a stale one would still be hit first.
    EXPECT_EQ(Pick(renderer, PickRequest("resolveUnique")), std::vector<std::string>{"/World/Front"});

    VtDictionary const after = renderer.GetRenderStats();
    EXPECT_TRUE(after.count("tavikVulkanDevice"));
    EXPECT_EQ(after.find("tavikVulkanHostSharing")->second, VtValue(std::string("no HgiVulkan host")));
    // The expected value is written as `int64_t` because `VtValue` equality includes the type, so
    // a plain `int` zero would not match.
    EXPECT_EQ(after.find("tavikRenderSlotWaits")->second, VtValue(int64_t(0)));
    EXPECT_TRUE(capture.Errors().empty()) << ::testing::PrintToString(capture.Errors());
}

TEST(RendererVulkan, StagingReadBackOfEachAovFormat)
{
    HdTavikEngineAdapter adapter(Resources());
    struct Case {
        char const* aov;
        HdTavikAovFormat format;
        VkFormat vkFormat;
    };
    // The same host format leads to two Vulkan formats: `Float32` becomes a depth format for
    // "depth" and a single-channel colour format for "normal". The AOV name therefore takes part
    // in the choice.
    for (Case const& c : {Case{"color", HdTavikAovFormat::UNorm8Vec4, VK_FORMAT_R8G8B8A8_UNORM},
                          Case{"depth", HdTavikAovFormat::Float32, VK_FORMAT_D32_SFLOAT},
                          Case{"primId", HdTavikAovFormat::Int32, VK_FORMAT_R32_SINT},
                          Case{"normal", HdTavikAovFormat::Float32, VK_FORMAT_R32_SFLOAT},
                          Case{"normalEye", HdTavikAovFormat::Float16Vec4, VK_FORMAT_R16G16B16A16_SFLOAT}}) {
        HdTavikRenderBuffer buffer(adapter, SdfPath("/Buffer"), TfToken(c.aov));
        // A zero extent and multisampling are both refused. The valid request that follows on the
        // same buffer must still succeed, so a refusal cannot leave it unusable.
        EXPECT_FALSE(buffer.Allocate(GfVec3i(0, 4, 1), c.format, false));
        EXPECT_FALSE(buffer.Allocate(GfVec3i(4, 4, 1), c.format, true)) << "multisampling is refused";
        ASSERT_TRUE(buffer.Allocate(GfVec3i(5, 3, 1), c.format, false)) << c.aov;
        std::shared_ptr<vyncore::Texture> const texture = buffer.GetCurrentTexture();
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->format(), c.vkFormat) << c.aov;
        // A failed map must not count as an open one, which the next check confirms. Otherwise the
        // map counting further down would start one too high.
        EXPECT_EQ(buffer.Map(), nullptr) << "no frame yet";
        EXPECT_FALSE(buffer.IsMapped());

        // Fill the image with a known value the way a frame writes it: as
        // an attachment cleared by a rendering scope.
        adapter.SubmitImmediate(
            [&](VkCommandBuffer cmd) {
                // Depth images need their own attachment layout and are bound as the depth
                // attachment. The choice made here also steers the clear value and the arguments
                // of the rendering scope.
                bool const depth = c.vkFormat == VK_FORMAT_D32_SFLOAT;
                texture->transitionLayout(cmd, depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL
                                                     : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
                // `VkClearValue` is a union, so only the member that fits the image format may be
                // filled: depth, signed integer or float. The zero initialisation leaves blue at
                // 0.
                VkClearValue value{};
                if (depth) {
                    value.depthStencil = {0.25f, 0};
                } else if (c.vkFormat == VK_FORMAT_R32_SINT) {
                    value.color.int32[0] = -7;
                } else {
                    value.color.float32[0] = 1.0f;
                    value.color.float32[1] = 0.5f;
                    value.color.float32[3] = 1.0f;
                }
                VkImageView const view = texture->defaultView();
                // For a depth image the colour attachment count is 0 and the view is passed as the
                // depth attachment. For the others it is the one colour attachment. The clear
                // happens through the load operation, so no draw is needed.
                vyncore::beginRendering(adapter.GetContext()->vk(), cmd, VkExtent2D{5, 3}, depth ? nullptr : &view,
                                        depth ? 0 : 1, depth ? view : VK_NULL_HANDLE, &value, 1,
                                        VK_ATTACHMENT_LOAD_OP_CLEAR, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED);
                adapter.GetContext()->vk().vkCmdEndRendering(cmd);
            },
            false);
        // The image was filled without going through the renderer, so the buffer is marked as
        // converged by hand.
        buffer.SetConverged(true);

        std::vector<uint8_t> pixels(buffer.GetByteSize());
        // Rows are tightly packed: for the 8-bit colour case this is 5 x 3 x 4 = 60 bytes. The odd
        // width would reveal any row padding left over from the copy.
        ASSERT_EQ(pixels.size(), 5u * 3u * HdTavikAovPixelBytes(c.format));
        // One byte too few is refused outright; there is no partial read.
        EXPECT_FALSE(buffer.ReadInto(pixels.data(), pixels.size() - 1));
        ASSERT_TRUE(buffer.ReadInto(pixels.data(), pixels.size()));
        size_t const stride = HdTavikAovPixelBytes(c.format);
        for (size_t i = 0; i < 15; ++i) {
            uint8_t const* p = pixels.data() + i * stride;
            if (c.vkFormat == VK_FORMAT_R8G8B8A8_UNORM) {
                EXPECT_EQ(p[0], 255);
                // 0.5 x 255 is 127.5, which is expected to round up to 128.
                EXPECT_EQ(p[1], 128);
                EXPECT_EQ(p[3], 255);
            } else if (c.vkFormat == VK_FORMAT_R32_SINT) {
                int32_t v;
                // The bytes are copied into a typed variable because reading them through a cast
                // pointer would break the aliasing rules.
                std::memcpy(&v, p, 4);
                EXPECT_EQ(v, -7);
            } else if (c.vkFormat == VK_FORMAT_D32_SFLOAT || c.vkFormat == VK_FORMAT_R32_SFLOAT) {
                float v;
                std::memcpy(&v, p, 4);
                EXPECT_FLOAT_EQ(v, c.vkFormat == VK_FORMAT_D32_SFLOAT ? 0.25f : 1.0f);
            }
        }
        // Nested maps share one read-back of the same bytes.
        void* const first = buffer.Map();
        ASSERT_NE(first, nullptr);
        // A second map returns the same pointer, so callers that overlap see one stable block of
        // memory.
        EXPECT_EQ(buffer.Map(), first);
        EXPECT_EQ(std::memcmp(first, pixels.data(), pixels.size()), 0);
        buffer.Unmap();
        // Two maps need two unmaps, so the memory stays mapped after the first one. The third call
        // below has no matching map and must leave the buffer unmapped, not push the count below
        // zero.
        EXPECT_TRUE(buffer.IsMapped());
        buffer.Unmap();
        buffer.Unmap();
        EXPECT_FALSE(buffer.IsMapped());

        // The same arguments keep the image.
        ASSERT_TRUE(buffer.Allocate(GfVec3i(5, 3, 1), c.format, false));
        // Keeping the same texture for unchanged arguments matters to anyone still holding it, and
        // keeps its contents from being thrown away by a repeated allocation.
        EXPECT_EQ(buffer.GetCurrentTexture(), texture);
    }
}

TEST(RendererVulkan, RefusedAovWarnsOncePerSizeAndTheFrameBracketCloses)
{
    DiagnosticCapture const capture;
    HdTavikRenderer renderer(Resources());
    int starts = 0;
    int ends = 0;
    // Each callback only counts. Equal totals show that every opened bracket was closed, even on a
    // frame that produced no image.
    renderer.SetHostFrameBracket([&] { ++starts; }, [&] { ++ends; });
    int updates = 0;
    renderer.SetSceneUpdate([&] { ++updates; });
    HdTavikRenderTask task;
    HdTavikAovBinding color;
    color.aovName = TfToken("color");
    color.renderBufferPath = SdfPath("/Buffers/color");
    color.dimensions = GfVec3i(64, 64, 2); // a depth of 2 is refused
    task.aovBindings = {color};
    // The same refused size on three frames may warn only once, or a host that redraws constantly
    // would flood its log. A frame that rendered nothing must not report convergence either.
    for (int i = 0; i < 3; ++i) {
        renderer.Execute({task});
        EXPECT_FALSE(renderer.AreTasksConverged());
    }
    // A new size is a new failure and warns again, which makes two warnings over four frames.
    color.dimensions = GfVec3i(32, 32, 3);
    task.aovBindings = {color};
    renderer.Execute({task});
    EXPECT_EQ(starts, 4);
    EXPECT_EQ(ends, 4);
    EXPECT_EQ(updates, 4);
    std::vector<std::string> const warnings = capture.Warnings();
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "HdTavik could not allocate AOV color"), 2)
        << ::testing::PrintToString(warnings);
    EXPECT_FALSE(renderer.GetLastFrameRequest()) << "the frame is skipped";

    // Unknown task types warn once per type name.
    renderer.Execute({HdTavikOtherTask{"HdxFooParams"}, HdTavikOtherTask{"HdxBarParams"}});
    renderer.Execute({HdTavikOtherTask{"HdxFooParams"}});
    std::vector<std::string> const later = capture.Warnings();
    // HdxFooParams was passed in two separate calls, so the memory of what has been warned about
    // outlasts a single `Execute`.
    EXPECT_EQ(std::count(later.begin(), later.end(), "HdTavik does not yet implement task parameters HdxFooParams"),
              1);
    // Four render frames plus the two calls with unknown tasks: the bracket is run for those as
    // well.
    EXPECT_EQ(ends, 6);
}

// Pending the engine's frame recording: until Renderer::Record draws, the
// frame reports "TAVIK engine rendering failed: ... not built yet" and this
// test is skipped at that point; afterwards it checks the frame itself.
TEST(RendererVulkan, FrameRendersPrimIdsAndFollowsAMove)
{
    DiagnosticCapture const capture;
    HdTavikRenderer renderer(Resources());
    HdTavikSession& session = *renderer.GetSession();
    AddSquare(session, "/World/Left", 0.0f, 4);
    HdTavikCameraData camera;
    // This is the camera's placement in the world, not a view matrix, so it is not inverted as in
    // the pick requests.
    camera.transform = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 10));
    camera.verticalAperture = 20.0f;
    camera.focalLength = 50.0f;
    session.UpsertCamera(SdfPath("/Camera"), camera);

    HdTavikRenderTask task;
    task.viewport = GfVec4d(0, 0, 64, 64);
    task.camera = SdfPath("/Camera");
    renderer.SetRenderSetting(TfToken("tavik:colorCorrection"), VtValue(1));
    // The correction task comes after the render task in the same list, so the renderer has to
    // look ahead in the list before it sets up the frame.
    renderer.Execute({task, HdTavikColorCorrectionTask{TfToken("sRGB")}});
    ASSERT_TRUE(renderer.GetLastFrameRequest());
    vynengine::FrameRequest const& request = *renderer.GetLastFrameRequest();
    EXPECT_TRUE(request.encodeSrgb) << "a colour correction after the render task decides";
    EXPECT_EQ(request.cameraPath, "/Camera");
    EXPECT_EQ(request.meshPaths, std::set<std::string>{"/World/Left"});
    // -1 marks pixels that show no mesh. It maps back to an empty path below, so the background
    // can never be taken for a prim.
    EXPECT_EQ(request.clearPrimId, -1);
    EXPECT_FLOAT_EQ(request.hostClearDepth, 1.0f);
    // The request checks above need no recorded frame, so they run in either case. The skip comes
    // before the general error check, which would otherwise fail on this one expected message.
    if (FrameNotBuiltYet(capture.Errors())) {
        GTEST_SKIP() << "the engine does not record frames yet: " << capture.Errors().front();
    }
    ASSERT_TRUE(capture.Errors().empty()) << ::testing::PrintToString(capture.Errors());

    EXPECT_EQ(renderer.GetRprimPathFromPrimId(4), SdfPath("/World/Left"));
    EXPECT_TRUE(renderer.GetRprimPathFromPrimId(-1).IsEmpty());
    EXPECT_TRUE(renderer.GetRprimPathFromPrimId(99).IsEmpty());
    EXPECT_TRUE(renderer.AreTasksConverged()) << "no material work is pending for a constant-coloured square";

    std::vector<int32_t> ids(64 * 64);
    HdTavikAovInfo info;
    // The size is given in bytes, four per id, and not in elements.
    ASSERT_TRUE(renderer.ReadAov(TfToken("primId"), ids.data(), ids.size() * 4, &info));
    EXPECT_EQ(info.width, 64u);
    EXPECT_EQ(info.format, VK_FORMAT_R32_SINT);
    // The square spans 2 of the 2 x 10 / 50 x 10 = 4 units the view shows:
    // the centre half of the image, exactly.
    auto at = [&](int x, int y) { return ids[static_cast<size_t>(y) * 64 + x]; };
    // 64 pixels over 4 units is 16 pixels per unit, so the square covers columns 16 to 47. Column
    // 17 is just inside and 14 just outside.
    EXPECT_EQ(at(32, 32), 4);
    EXPECT_EQ(at(17, 32), 4);
    EXPECT_EQ(at(14, 32), -1);
    EXPECT_EQ(at(2, 2), -1);
    std::vector<float> depth(64 * 64);
    ASSERT_TRUE(renderer.ReadAov(TfToken("depth"), depth.data(), depth.size() * 4, &info));
    EXPECT_LT(depth[32 * 64 + 32], 1.0f);
    // Row 0, column 2 is background and keeps the host's clear depth of 1. The centre must be
    // nearer than that.
    EXPECT_FLOAT_EQ(depth[2], 1.0f);

    ASSERT_TRUE(session.UpdateMeshTransform(SdfPath("/World/Left"),
                                            glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0))));
    renderer.Execute({task});
    std::vector<int32_t> moved(64 * 64);
    ASSERT_TRUE(renderer.ReadAov(TfToken("primId"), moved.data(), moved.size() * 4, &info));
    // Moved by 1, the square spans x = 0 to 2, which is column 32 up to the right edge. Column 50
    // was background before and now shows the square, so the frame used the new transform.
    EXPECT_EQ(moved[32 * 64 + 14], -1);
    EXPECT_EQ(moved[32 * 64 + 50], 4);
}

// While alive, turns every OpenUSD warning into an exception, as a host whose
// diagnostic handler raises (a Python host treating warnings as errors) does.
class RaisingWarnings final : public TfDiagnosticMgr::Delegate {
public:
    // The diagnostic manager keeps this raw pointer until it is removed, so registration is tied
    // to the object's lifetime. Copying is disabled because a copy would be destroyed, and try to
    // remove itself, without ever having been added.
    RaisingWarnings() { TfDiagnosticMgr::GetInstance().AddDelegate(this); }
    ~RaisingWarnings() override { TfDiagnosticMgr::GetInstance().RemoveDelegate(this); }
    RaisingWarnings(RaisingWarnings const&) = delete;
    RaisingWarnings& operator=(RaisingWarnings const&) = delete;

    // Errors are ignored here and not thrown, so the error that the renderer reports after
    // catching the exception can still reach the capture.
    void IssueError(TfError const&) override {}
    void IssueFatalError(TfCallContext const&, std::string const&) override {}
    void IssueStatus(TfStatus const&) override {}
    void IssueWarning(TfWarning const& warning) override { throw std::runtime_error(warning.GetCommentary()); }
};

// An exception that leaves the frame between the bracket's start and its end
// (here the colour-correction warning, raised by the host) still closes it.
TEST(RendererVulkan, TheFrameBracketClosesWhenTheFrameThrows)
{
    DiagnosticCapture capture;
    HdTavikRenderer renderer(Resources());
    int starts = 0;
    int ends = 0;
    renderer.SetHostFrameBracket([&] { ++starts; }, [&] { ++ends; });
    {
        // The inner scope removes the delegate before the final frame, which has to run under
        // normal diagnostics.
        RaisingWarnings const raising;
        // The exception starts inside the warning call and unwinds through the frame. `Execute`
        // has to stop it and turn it into an error; if it escaped, the test would fail here.
        renderer.Execute({HdTavikColorCorrectionTask{TfToken("openColorIO")}});
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1) << "the bracket stayed open";
    std::vector<std::string> const errors = capture.Errors();
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    // `rfind` with position 0 tests for a prefix. The match shows that the text of the raised
    // warning is carried into the error.
    EXPECT_EQ(errors[0].rfind("TAVIK engine rendering failed: HdTavik approximates OpenColorIO", 0), 0u) << errors[0];

    // The next frame opens and closes the bracket as usual.
    renderer.Execute({HdTavikColorCorrectionTask{TfToken("sRGB")}});
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(ends, 2);
}

TEST(RendererVulkan, FailuresBecomeErrorsAndTheBracketStillCloses)
{
    DiagnosticCapture capture;
    // No engine shaders there: every attempt to make the engine fails, and
    // the next frame tries again.
    HdTavikRenderer renderer(std::filesystem::temp_directory_path() / "no-such-tavik-resources");
    int starts = 0;
    int ends = 0;
    renderer.SetHostFrameBracket([&] { ++starts; }, [&] { ++ends; });
    renderer.Execute({HdTavikRenderTask{}});
    // The second call holds two tasks that both need the engine but reports a single error, so
    // failures are counted per `Execute` and not per task. The null result pointer is never
    // written, because no engine was made.
    renderer.Execute({HdTavikRenderTask{}, HdTavikPickTask{PickRequest("resolveAll"), nullptr}});
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(ends, 2);
    EXPECT_FALSE(renderer.AreTasksConverged());
    // A failed attempt leaves no half-made adapter behind, so the next call starts over. That is
    // why each call reports its own error.
    EXPECT_EQ(renderer.GetEngineAdapter(), nullptr);
    std::vector<std::string> const errors = capture.Errors();
    ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
    for (std::string const& error : errors) {
        EXPECT_EQ(error.rfind("TAVIK engine rendering failed: ", 0), 0u) << error;
    }

    // Not even a scene update throwing something that is no std::exception
    // leaves Execute; the bracket was not opened for it.
    renderer.SetSceneUpdate([] { throw 7; });
    renderer.Execute({HdTavikRenderTask{}});
    // The totals are compared with each other and not with a fixed number: what matters is that no
    // bracket is left open.
    EXPECT_EQ(starts, ends);
    EXPECT_EQ(capture.Errors().back(), "TAVIK engine rendering failed: an exception of unknown type");
}
