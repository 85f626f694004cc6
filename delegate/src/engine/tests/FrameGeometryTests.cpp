// The frame's G-buffer on the software device: the primId and instanceId
// outputs of a small scene, exact against the silhouettes the camera sees.

#include "EngineFixture.h"
#include "RendererImpl.h"

#include "Context.h"
#include "Texture.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstring>
#include <filesystem>

namespace vynengine {
namespace {

namespace fs = std::filesystem;
constexpr uint32_t kSize = 64;

// A square of side 2 x halfWidth centred on (cx, cy) at depth z, facing +Z.
std::shared_ptr<SceneGeometry> Square(float cx, float cy, float halfWidth, float z)
{
    auto g = std::make_shared<SceneGeometry>();
    g->positions = {{cx - halfWidth, cy - halfWidth, z},
                    {cx + halfWidth, cy - halfWidth, z},
                    {cx + halfWidth, cy + halfWidth, z},
                    {cx - halfWidth, cy + halfWidth, z}};
    g->normals.assign(4, glm::vec3(0, 0, 1));
    g->triangles = {0, 1, 2, 0, 2, 3};
    g->triangleFaces = {0, 1};
    return g;
}

struct Outputs {
    std::shared_ptr<vyncore::Texture> color, depth, primIds, instanceIds;
};

std::shared_ptr<vyncore::Texture> MakeOutput(VkFormat format, VkImageUsageFlags attachment)
{
    return testing::SharedContext()->createTexture(VK_IMAGE_TYPE_2D, format, 0,
                                                   attachment | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                                       VK_IMAGE_USAGE_SAMPLED_BIT,
                                                   {kSize, kSize, 1}, 1, 1, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                                   false, VK_SAMPLE_COUNT_1_BIT, "test output");
}

struct FrameGeometryTest : ::testing::Test {
    testing::TemporaryFolder shaders;
    std::unique_ptr<Renderer> renderer;
    Scene scene;
    ImageProvider provider;
    Outputs outputs;

    void SetUp() override
    {
        // The fixture writes a placeholder "gbuffer.slang"; the real files replace it.
        RendererCreateInfo info = testing::MakeCreateInfo(shaders);
        for (const auto& entry : fs::directory_iterator(TAVIK_ENGINE_SHADER_SOURCE_DIR)) {
            fs::copy_file(entry.path(), shaders.Path() / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
        renderer = std::make_unique<Renderer>(std::move(info));
        provider.decode = [](const SceneTextureBinding&, int) { return DecodedImage{}; };
        provider.estimateBytes = [](const std::string&) { return uint64_t{16}; };
        provider.decodeThreads = 1;
        outputs.color = MakeOutput(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
        outputs.depth = MakeOutput(VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
        outputs.primIds = MakeOutput(VK_FORMAT_R32_SINT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
        outputs.instanceIds = MakeOutput(VK_FORMAT_R32_SINT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);

        // A near square on the left, a far one on the right, and a large far
        // plane behind both that the near square partly hides.
        AddMesh("/near", Square(-0.5f, 0.0f, 0.4f, 0.0f), 1, 10);
        AddMesh("/far", Square(0.5f, 0.0f, 0.4f, -1.0f), 2, 20);
        AddMesh("/plane", Square(0.0f, -0.6f, 0.9f, -2.0f), 3, 30);
    }

    void AddMesh(const std::string& path, std::shared_ptr<SceneGeometry> geometry, int primId, int instanceId)
    {
        SceneMesh& mesh = scene.meshes[path];
        mesh.geometry = std::move(geometry);
        mesh.primId = primId;
        mesh.instanceId = instanceId;
    }

    FrameRequest Request() const
    {
        FrameRequest request;
        const vyncore::Texture* const textures[4] = {outputs.color.get(), outputs.depth.get(), outputs.primIds.get(),
                                                     outputs.instanceIds.get()};
        testing::SetFrontView(request, textures, kSize);
        request.cameraPath = "/camera";
        request.meshPaths = {"/near", "/far", "/plane"};
        request.clearPrimId = -1;
        request.clearInstanceId = -7;
        return request;
    }

    // The id images of one frame, row-major.
    std::pair<std::vector<int32_t>, std::vector<int32_t>> Render(const FrameRequest& request)
    {
        Renderer::Impl& engine = renderer->State();
        RecordResult result;
        testing::MakeSubmit()([&](VkCommandBuffer cmd) { result = engine.RecordFrame(cmd, request, 0); });
        EXPECT_EQ(result.outputLayouts[2], static_cast<uint32_t>(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
        const auto read = [](vyncore::Texture& texture) {
            texture.setLayout(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            const std::vector<uint8_t> bytes = testing::ReadTexture(texture, 0);
            std::vector<int32_t> ids(bytes.size() / 4);
            std::memcpy(ids.data(), bytes.data(), bytes.size());
            return ids;
        };
        return {read(*outputs.primIds), read(*outputs.instanceIds)};
    }
};

int32_t At(const std::vector<int32_t>& image, uint32_t x, uint32_t y)
{
    return image.at(y * kSize + x);
}

TEST_F(FrameGeometryTest, IdsMatchTheSilhouettesAndTheFilter)
{
    renderer->Sync(scene, provider);
    const FrameRequest request = Request();
    const auto [prims, instances] = Render(request);

    // Left half of the centre row: the near square; right: the far one;
    // lower middle: the plane, which the near square hides where they overlap.
    struct Probe {
        uint32_t x, y;
        int32_t prim, instance;
    };
    const uint32_t mid = kSize / 2;
    const Probe probes[] = {
        {20, mid, 1, 10},  // near square
        {42, mid, 2, 20},  // far square
        {mid, 44, 3, 30},  // plane, below both squares
        {mid, 56, -1, -7}, // background below the plane
        {mid, 4, -1, -7},  // and above everything
        {1, 1, -1, -7},
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(At(prims, p.x, p.y), p.prim) << p.x << "," << p.y;
        EXPECT_EQ(At(instances, p.x, p.y), p.instance) << p.x << "," << p.y;
    }
    // Every id pixel pairs one prim id with its own instance id.
    for (size_t i = 0; i < prims.size(); ++i) {
        if (prims[i] != -1) {
            ASSERT_EQ(instances[i], prims[i] * 10) << i;
        } else {
            ASSERT_EQ(instances[i], -7) << i;
        }
    }

    // Culling on and off give the same ids; a mesh left out of meshPaths is
    // absent and uncovers what lay behind it.
    FrameRequest culled = request;
    culled.enableCulling = true;
    FrameRequest unculled = request;
    unculled.enableCulling = false;
    EXPECT_EQ(Render(culled).first, Render(unculled).first);

    FrameRequest filtered = request;
    filtered.meshPaths.erase("/near");
    const auto withoutNear = Render(filtered).first;
    for (const int32_t id : withoutNear) {
        ASSERT_NE(id, 1);
    }
    EXPECT_EQ(At(withoutNear, 20, mid), -1) << "nothing behind the near square on the left at the centre row";
}

// The first frame of a slot publishes no timer; the next frame of that slot
// publishes all nine from the finished one.
TEST_F(FrameGeometryTest, TimersPublishFromTheSlotsPreviousFrame)
{
    renderer->Sync(scene, provider);
    if (!renderer->State().frameSlots[0]->queries) {
        GTEST_SKIP() << "the device cannot time its queue";
    }
    Render(Request());
    const char* timers[] = {"cullingGpuMs", "shadowGpuMs",         "geometryGpuMs", "ssaoGpuMs", "lightingGpuMs",
                            "curvesGpuMs",  "directLightingGpuMs", "displayGpuMs",  "taaGpuMs"};
    for (const char* timer : timers) {
        EXPECT_EQ(renderer->GetStats().count(timer), 0u) << timer;
    }
    Render(Request());
    const auto stats = renderer->GetStats();
    for (const char* timer : timers) {
        ASSERT_EQ(stats.count(timer), 1u) << timer;
        // Elapsed milliseconds: a wrapped or unset clock shows as negative, NaN or huge.
        EXPECT_TRUE(stats.at(timer) >= 0.0 && stats.at(timer) < 60000.0) << timer << " = " << stats.at(timer);
    }
    EXPECT_EQ(stats.at("deferredFrames"), 2.0);
    EXPECT_GT(stats.at("drawMs"), 0.0);
}

} // namespace
} // namespace vynengine
