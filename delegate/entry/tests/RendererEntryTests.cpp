// The renderer behind libhdTavik's table, loaded through OpenUSD's plug-in
// registry as the editor loads it and fed the shared fixture scene: picks in
// every resolve mode, the fixture texture decoded through OpenImageIO, and
// frames whose primId image must agree pixel for pixel with CPU picks
// through the pixel centres (so silhouettes are exact without a stored
// image), follow one moved prim and lose a removed one.

#include "GoldenImage.h"
#include "LoadedLibraries.h"
#include "LoadedPlugin.h"
#include "PixelMismatches.h"
#include "SceneFixture.h"

#include "hdTavik/Entry.h"

#include <pxr/gf/frustum.h>
#include <pxr/gf/rotation.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

using namespace pxr;
using namespace hdtavik_test;

namespace {

constexpr int kSize = 64;

// A statistic as a number (counts are 64-bit integers, times doubles); 0
// when absent or of another type.
double StatNumber(VtDictionary const& stats, char const* key)
{
    auto const it = stats.find(key);
    if (it == stats.end()) {
        return 0.0;
    }
    return it->second.IsHolding<int64_t>() ? static_cast<double>(it->second.UncheckedGet<int64_t>())
           : it->second.IsHolding<double>() ? it->second.UncheckedGet<double>()
                                            : 0.0;
}

// The fixture camera: from (0, 4, 12), 15 degrees down, 35 mm on the
// default 15.2908 mm vertical aperture.
GfMatrix4d CameraToWorld()
{
    return GfMatrix4d().SetRotate(GfRotation(GfVec3d(1, 0, 0), -15.0)) *
           GfMatrix4d().SetTranslate(GfVec3d(0.0, 4.0, 12.0));
}

// A narrow pick frustum through the point (x, y) of the view, in pixels
// from the top left corner (a pixel's centre is at + 0.5).
HdTavikPickRequest PixelPick(double x, double y, char const* mode = "resolveNearestToCamera")
{
    double const nearPlane = 0.1;
    double const halfHeight = nearPlane * 0.5 * 15.2908 / 35.0;
    double const halfWidth = halfHeight; // square image
    double const cx = -halfWidth + x * (2.0 * halfWidth / kSize);
    double const cy = halfHeight - y * (2.0 * halfHeight / kSize);
    double const e = 1e-5;
    GfFrustum frustum;
    frustum.SetProjectionType(GfFrustum::Perspective);
    frustum.SetWindow(GfRange2d(GfVec2d((cx - e) / nearPlane, (cy - e) / nearPlane),
                                GfVec2d((cx + e) / nearPlane, (cy + e) / nearPlane)));
    frustum.SetNearFar(GfRange1d(nearPlane, 100.0));
    frustum.SetViewDistance(1.0);
    HdTavikPickRequest request;
    request.viewMatrix = CameraToWorld().GetInverse();
    request.projectionMatrix = frustum.ComputeProjectionMatrix();
    request.resolveMode = TfToken(mode);
    return request;
}

class RendererEntry : public RendererTest {
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        for (FixturePrim const& prim : FixtureScene(FixtureTexture())) {
            ASSERT_TRUE(Table().SetPrim(_renderer, &prim.path, &prim.record, nullptr)) << prim.path;
        }
        SdfPath const camera = FixturePaths::Camera();
        ASSERT_TRUE(Table().SetCamera(_renderer, &camera));
        ASSERT_TRUE(Table().SetAovSize(_renderer, kSize, kSize));
    }

    std::vector<HdTavikPickHit> Pick(HdTavikPickRequest const& request)
    {
        std::vector<HdTavikPickHit> hits;
        EXPECT_TRUE(Table().Pick(_renderer, &request, &hits));
        return hits;
    }

    // The prim id a CPU pick finds through a point of the view (pixel units,
    // y from the top).
    int32_t PickedId(double x, double y)
    {
        std::map<SdfPath, int32_t> const ids = {{FixturePaths::Plane(), 1},
                                                {FixturePaths::Box(), 2},
                                                {FixturePaths::Sphere(), 3},
                                                {FixturePaths::PrototypeMesh(), 4}};
        std::vector<HdTavikPickHit> const hits = Pick(PixelPick(x, y));
        if (hits.empty()) {
            return -1;
        }
        auto const it = ids.find(hits[0].objectId);
        return it == ids.end() ? -2 : it->second;
    }

    // Pixels whose rendered prim id differs from the CPU pick through the
    // pixel centre. Rows run bottom to top, as in Hydra's render buffers. A
    // silhouette edge passing exactly through a centre is a tie the
    // rasteriser and the ray may break differently, so a pixel also agrees
    // when a pick a hundredth of a pixel away finds the rendered id.
    size_t SilhouetteMismatches(std::vector<int32_t> const& rendered)
    {
        size_t count = 0;
        for (int row = 0; row < kSize; ++row) {
            for (int x = 0; x < kSize; ++x) {
                int32_t const id = rendered[static_cast<size_t>(row) * kSize + x];
                double const cx = x + 0.5;
                double const cy = kSize - 1 - row + 0.5;
                if (PickedId(cx, cy) == id) {
                    continue;
                }
                bool tie = false;
                for (auto [dx, dy] : {std::pair{0.01, 0.0}, {-0.01, 0.0}, {0.0, 0.01}, {0.0, -0.01}}) {
                    tie = tie || PickedId(cx + dx, cy + dy) == id;
                }
                if (!tie) {
                    ++count;
                    ADD_FAILURE() << "pixel (" << x << ", row " << row << ") renders " << id << ", the pick finds "
                                  << PickedId(cx, cy);
                }
            }
        }
        return count;
    }

    // Renders; false (the caller skips) while the engine records no frames.
    bool RenderOrPending(std::string* pending)
    {
        Diagnostics diagnostics;
        bool const rendered = Table().Render(_renderer, nullptr);
        for (std::string const& text : diagnostics.Errors()) {
            if (text.find("not built yet") != std::string::npos) {
                *pending = text;
                return false;
            }
        }
        EXPECT_TRUE(rendered) << ::testing::PrintToString(diagnostics.Errors());
        return rendered;
    }

    std::vector<int32_t> RenderedIds()
    {
        std::vector<int32_t> ids(kSize * kSize);
        HdTavikAovInfo info;
        TfToken const aov("primId");
        EXPECT_TRUE(Table().ReadAov(_renderer, &aov, ids.data(), ids.size() * 4, &info));
        return ids;
    }
};

TEST_F(RendererEntry, PicksInEachResolveMode)
{
    // The view's centre meets the box.
    struct Case {
        char const* mode;
        int maxDeep;
        std::vector<SdfPath> objects;
    };
    for (Case const& c : {Case{"resolveNearestToCamera", 0, {FixturePaths::Box()}},
                          Case{"resolveNearestToCenter", 0, {FixturePaths::Box()}}}) {
        std::vector<SdfPath> objects;
        for (HdTavikPickHit const& hit : Pick(PixelPick(32.5, 32.5, c.mode))) {
            objects.push_back(hit.objectId);
        }
        EXPECT_EQ(objects, c.objects) << c.mode;
    }
    // The frustum-wide modes also report triangles the ray misses but whose
    // projection overlaps the frustum, at their centroid's distance: the
    // plane's two large triangles come with the box's, in some order.
    std::vector<HdTavikPickHit> const unique = Pick(PixelPick(32.5, 32.5, "resolveUnique"));
    std::set<SdfPath> uniqueObjects;
    for (HdTavikPickHit const& hit : unique) {
        uniqueObjects.insert(hit.objectId);
    }
    EXPECT_EQ(unique.size(), uniqueObjects.size()) << "one hit per prim";
    EXPECT_EQ(uniqueObjects, (std::set<SdfPath>{FixturePaths::Box(), FixturePaths::Plane()}));
    HdTavikPickRequest deep = PixelPick(32.5, 32.5, "resolveDeep");
    deep.maxNumDeepEntries = 1;
    EXPECT_EQ(Pick(deep).size(), 1u);
    std::vector<HdTavikPickHit> const all = Pick(PixelPick(32.5, 32.5, "resolveAll"));
    EXPECT_GT(all.size(), unique.size()) << "every triangle, the box's several";

    // Each of the instancer's three crates, looked at straight: the
    // prototype, the instancer and that crate's instance number.
    GfVec3d const eye = CameraToWorld().ExtractTranslation();
    std::vector<GfVec3f> const crates = FixtureInstanceTranslations();
    for (size_t i = 0; i < crates.size(); ++i) {
        HdTavikPickRequest request = PixelPick(32.5, 32.5);
        request.viewMatrix = GfMatrix4d().SetLookAt(eye, GfVec3d(crates[i]), GfVec3d(0, 1, 0));
        std::vector<HdTavikPickHit> const hits = Pick(request);
        ASSERT_EQ(hits.size(), 1u) << "crate " << i;
        EXPECT_EQ(hits[0].objectId, FixturePaths::PrototypeMesh());
        EXPECT_EQ(hits[0].instancerId, FixturePaths::Instancer());
        EXPECT_EQ(hits[0].instanceIndex, static_cast<int>(i));
        std::vector<std::pair<SdfPath, int>> const context{{FixturePaths::Instancer(), static_cast<int>(i)}};
        EXPECT_EQ(hits[0].instancerContext, context);
    }
    EXPECT_TRUE(Pick(PixelPick(32.5, 32.5)).front().instancerContext.empty()) << "the box is no copy";
}

TEST_F(RendererEntry, FramesAndPicksCoverTheirCollectionAndRenderTags)
{
    std::string pending;
    if (!RenderOrPending(&pending)) {
        GTEST_SKIP() << "the engine does not record frames yet: " << pending;
    }
    auto shown = [&](HdTavikRenderRequest const& request) {
        EXPECT_TRUE(Table().Render(_renderer, &request));
        std::vector<int32_t> const ids = RenderedIds();
        return std::set<int32_t>(ids.begin(), ids.end());
    };
    // The box as a proxy: drawn only when the proxy tag is asked for.
    HdTavikMeshInput proxy = BoxMesh(GfVec3f(0.0f, 0.5f, 0.0f), 1.0f, 2);
    proxy.purpose = TfToken("proxy");
    HdTavikPrimInput const record = proxy;
    HdTavikLocatorSet const dirty{TfToken(HdTavikLocators::Purpose)};
    SdfPath const box = FixturePaths::Box();
    ASSERT_TRUE(Table().SetPrim(_renderer, &box, &record, &dirty));

    std::set<int32_t> const all = shown({});
    ASSERT_TRUE(all.count(1) && all.count(2) && all.count(3) && all.count(4))
        << "plane, box, sphere and crates in view";
    std::set<int32_t> withoutBox = all;
    withoutBox.erase(2);
    std::set<int32_t> const crates{-1, 4};

    struct Case {
        char const* name;
        HdTavikRenderRequest request;
        std::set<int32_t> ids; // -1: background
    };
    TfToken const geometry("geometry"), proxyTag("proxy");
    std::vector<Case> const cases = {
        {"geometry only", {{}, {geometry}}, withoutBox},
        {"geometry and proxy", {{}, {geometry, proxyTag}}, all},
        {"box and sphere, sphere excluded", {{{box, FixturePaths::Sphere()}, {FixturePaths::Sphere()}}, {}}, {-1, 2}},
        {"the instancer's sub-tree", {{{FixturePaths::Instancer()}, {}}, {geometry}}, crates},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.request), c.ids);
    }

    // Picks take the same tags: without proxy the ray through the box's
    // centre meets what lies behind it.
    HdTavikPickRequest request = PixelPick(32.5, 32.5);
    request.renderTags = {geometry, proxyTag};
    std::vector<HdTavikPickHit> hits = Pick(request);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].objectId, box);
    request.renderTags = {geometry};
    hits = Pick(request);
    EXPECT_TRUE(hits.empty() || hits[0].objectId != box);
}

TEST_F(RendererEntry, DefaultAovFormatsNameWhatTheRendererWrites)
{
    struct Case {
        char const* aov;
        bool produced;
    };
    for (Case const& c : {Case{"color", true}, Case{"depth", true}, Case{"primId", true}, Case{"instanceId", true},
                          Case{"normal", false}, Case{"Neye", false}, Case{"primvars:st", false}}) {
        TfToken const aov(c.aov);
        VkFormat format = VK_FORMAT_R8_UNORM;
        ASSERT_TRUE(Table().GetDefaultAovFormat(_renderer, &aov, &format)) << c.aov;
        EXPECT_EQ(format != VK_FORMAT_UNDEFINED, c.produced) << c.aov;
    }
    EXPECT_FALSE(Table().GetDefaultAovFormat(nullptr, nullptr, nullptr));
}

TEST_F(RendererEntry, TheFixtureTextureIsDecodedThroughOpenImageIo)
{
    Diagnostics diagnostics;
    // Material generation runs on the engine's queue; each sync collects
    // what finished and decodes the textures of generated materials.
    double loads = 0.0;
    double readMs = 0.0;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (readMs <= 0.0 && std::chrono::steady_clock::now() < deadline) {
        Pick(PixelPick(32.5, 32.5));
        VtDictionary stats;
        ASSERT_TRUE(Table().GetStatistics(_renderer, &stats));
        loads = StatNumber(stats, "tavikTextureLoads");
        readMs = StatNumber(stats, "tavikTextureReadMs");
        if (readMs <= 0.0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_GE(loads, 1.0) << "the sphere's texture was never loaded";
    EXPECT_GT(readMs, 0.0) << "the file was not read by the decoder";
    // Read by the image-file module the first texture loaded.
    EXPECT_TRUE(IsLibraryLoaded("libhdTavikImageIO"));
    EXPECT_TRUE(IsLibraryLoaded("libOpenImageIO"));
    for (std::string const& warning : diagnostics.warnings) {
        EXPECT_EQ(warning.find("cannot read texture"), std::string::npos) << warning;
    }
}

// Pending the engine's frame recording (skipped with the engine's message
// until Render draws): the rendered primId image equals CPU picks through
// every pixel centre, a moved box changes only box pixels, a removed sphere
// leaves no sphere pixel, and colour matches the committed reference.
TEST_F(RendererEntry, FramesAgreeWithPicksFollowAMoveAndLoseARemovedPrim)
{
    std::string pending;
    if (!RenderOrPending(&pending)) {
        GTEST_SKIP() << "the engine does not record frames yet: " << pending;
    }
    std::vector<int32_t> const rendered = RenderedIds();
    EXPECT_EQ(SilhouetteMismatches(rendered), 0u) << "primId silhouettes differ from the CPU picks";

    std::vector<float> depth(kSize * kSize);
    HdTavikAovInfo info;
    TfToken const depthAov("depth");
    ASSERT_TRUE(Table().ReadAov(_renderer, &depthAov, depth.data(), depth.size() * 4, &info));
    vyncore::test::PixelMismatches disagreements;
    for (size_t i = 0; i < depth.size(); ++i) {
        disagreements.check((depth[i] < 1.0f) == (rendered[i] >= 0), int(i % kSize), int(i / kSize),
                            [&](std::ostream& out) { out << "depth " << depth[i] << ", primId " << rendered[i]; });
    }
    EXPECT_TRUE(disagreements.none()) << "depth and primId disagree";

    // The sphere's material is generated and its texture decoded on the
    // engine's workers: the colour compared is that of a frame rendered once
    // nothing is pending and the texture is loaded.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto textureLoaded = [&] {
        VtDictionary stats;
        EXPECT_TRUE(Table().GetStatistics(_renderer, &stats));
        return StatNumber(stats, "tavikTextureLoads") >= 1.0;
    };
    while (!(Table().IsConverged(_renderer) && textureLoaded()) && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(Table().Render(_renderer, nullptr));
    }
    ASSERT_TRUE(Table().IsConverged(_renderer) && textureLoaded()) << "the sphere's material never finished";
    ASSERT_TRUE(Table().Render(_renderer, nullptr));
    EXPECT_EQ(RenderedIds(), rendered) << "finishing the material changes no silhouette";

    std::vector<uint8_t> color(kSize * kSize * 4);
    TfToken const colorAov("color");
    ASSERT_TRUE(Table().ReadAov(_renderer, &colorAov, color.data(), color.size(), &info));
    // At most 1 % of the channels may differ by more than 8.
    EXPECT_TRUE(vyncore::testing::MatchesGolden(std::filesystem::path(HDTAVIK_TEST_DATA_DIR) / "fixture_color_64.png",
                                                color, kSize, kSize, {8, 0.01, 255.0}, HDTAVIK_TEST_OUTPUT_DIR));

    // Move the box aside: only pixels that showed or now show the box change.
    HdTavikMeshInput moved = BoxMesh(GfVec3f(0.0f, 0.5f, 0.0f), 1.0f, 2);
    moved.transform.SetTranslate(GfVec3d(-1.0, 0.0, 0.0));
    HdTavikPrimInput const record = moved;
    HdTavikLocatorSet const dirty{TfToken(HdTavikLocators::Transform)};
    SdfPath const box = FixturePaths::Box();
    ASSERT_TRUE(Table().SetPrim(_renderer, &box, &record, &dirty));
    ASSERT_TRUE(Table().Render(_renderer, nullptr));
    std::vector<int32_t> const after = RenderedIds();
    size_t changed = 0;
    vyncore::test::PixelMismatches withoutTheBox;
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i] != rendered[i]) {
            ++changed;
            withoutTheBox.check(after[i] == 2 || rendered[i] == 2, int(i % kSize), int(i / kSize),
                                [&](std::ostream& out) { out << "primId " << rendered[i] << " -> " << after[i]; });
        }
    }
    EXPECT_TRUE(withoutTheBox.none()) << "pixels changed without the box";
    EXPECT_GT(changed, 0u);

    SdfPath const sphere = FixturePaths::Sphere();
    ASSERT_TRUE(Table().RemovePrim(_renderer, &sphere));
    ASSERT_TRUE(Table().Render(_renderer, nullptr));
    std::vector<int32_t> const removed = RenderedIds();
    EXPECT_EQ(std::count(rendered.begin(), rendered.end(), 3) > 0, true) << "the sphere was in view";
    EXPECT_EQ(std::count(removed.begin(), removed.end(), 3), 0);
    EXPECT_EQ(SilhouetteMismatches(removed), 0u);
}

} // namespace
