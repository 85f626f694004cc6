// Scene synchronisation of skinned meshes and dome lights through a whole
// engine on the software device: skin uploads, the skinning run of a frame
// only after a pose change, and the environments kept per dome texture.
#include "EngineFixture.h"
#include "RendererImpl.h"

#include "Buffer.h"
#include "vynengine/SkinData.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace vynengine {
namespace {

using testing::MakeCreateInfo;
using testing::MakeSubmit;
using testing::TemporaryFolder;

struct SkinAndDomeSyncTest : ::testing::Test {
    TemporaryFolder unused;
    std::unique_ptr<Renderer> renderer;
    Scene scene;
    ImageProvider provider;
    int decodes = 0;

    SkinAndDomeSyncTest()
    {
        RendererCreateInfo info = MakeCreateInfo(unused);
        info.shaderDirectory = TAVIK_ENGINE_SHADER_SOURCE_DIR;
        renderer = std::make_unique<Renderer>(std::move(info));
        provider.decode = [this](const SceneTextureBinding& binding, int) {
            ++decodes;
            DecodedImage image;
            image.width = 8;
            image.height = 4;
            image.isFloat = true;
            image.rgba32f.assign(8 * 4 * 4, binding.file == "bright.exr" ? 4.0f : 0.5f);
            return image;
        };
        provider.estimateBytes = [](const std::string&) { return uint64_t{16}; };
        provider.decodeThreads = 1;
    }
    Renderer::Impl& State() { return renderer->State(); }
    void Sync() { renderer->Sync(scene, provider); }
    double Stat(const std::string& key) const
    {
        const auto stats = renderer->GetStats();
        const auto found = stats.find(key);
        return found == stats.end() ? -1.0 : found->second;
    }
    void RecordSkinning()
    {
        MakeSubmit()([&](VkCommandBuffer cmd) { State().RecordSkinning(cmd, *State().frameSlots[0]); });
    }
    // A quad whose one joint lifts it by `lift` along z.
    SceneMesh& AddSkinnedQuad(const std::string& path, const std::shared_ptr<const SceneGeometry>& geometry, float lift)
    {
        auto skin = std::make_shared<HdTavikSkinData>();
        skin->numInfluencesPerComponent = 1;
        skin->hasConstantInfluences = true;
        skin->influences = {{0.0f, 1.0f}};
        auto pose = std::make_shared<ScenePose>();
        pose->jointMatrices = {glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, lift))};
        SceneMesh& mesh = scene.meshes[path];
        mesh.geometry = geometry;
        mesh.skin = skin;
        mesh.pose = pose;
        return mesh;
    }
    std::shared_ptr<Group> GroupOf(const std::string& path)
    {
        for (const auto& group : State().groups)
            if (group->meshPath == path)
                return group;
        return nullptr;
    }
};

std::shared_ptr<SceneGeometry> Quad()
{
    auto geometry = std::make_shared<SceneGeometry>();
    geometry->positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    geometry->triangles = {0, 1, 2, 0, 2, 3};
    return geometry;
}

TEST_F(SkinAndDomeSyncTest, SkinnedMeshesUploadOnceAndSkinAfterEachPoseChange)
{
    const auto geometry = Quad();
    const SceneMesh& mesh = AddSkinnedQuad("/skinned", geometry, 1.0f);
    const auto skin = mesh.skin;
    const auto pose = mesh.pose;
    scene.meshes["/rigid"].geometry = geometry;
    Sync();

    const std::shared_ptr<Group> skinned = GroupOf("/skinned"), rigid = GroupOf("/rigid");
    ASSERT_TRUE(skinned && rigid);
    ASSERT_TRUE(skinned->skinSet);
    EXPECT_EQ(skinned->skin, skin);
    EXPECT_FALSE(rigid->skinSet);
    const PackedSkin packed = PackSkin(*skinned->surfaceGeometry, *skin);
    EXPECT_EQ(Stat("skinUploadBytes"), double(packed.bytes.size()));

    RecordSkinning();
    EXPECT_EQ(Stat("skinningDispatches"), 1.0);
    EXPECT_EQ(Stat("skinnedVertices"), double(VertexCount(*skinned->surfaceGeometry)));
    EXPECT_EQ(Stat("skinningPoseBytes"), 112.0);
    ASSERT_TRUE(State().frameSlots[0]->skinningPose);
    EXPECT_EQ(State().frameSlots[0]->skinningPose->buffer->size(), 65536u);

    // No pose change since: nothing is recorded.
    RecordSkinning();
    EXPECT_EQ(Stat("skinningDispatches"), 1.0);

    // A pose-only update skins again and keeps the uploaded skin.
    auto moved = std::make_shared<ScenePose>(*pose);
    moved->jointMatrices[0] = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 2));
    scene.meshes["/skinned"].pose = moved;
    scene.posesVersion += 1;
    const auto skinSet = skinned->skinSet;
    Sync();
    EXPECT_EQ(skinned->skinSet, skinSet);
    RecordSkinning();
    EXPECT_EQ(Stat("skinningDispatches"), 2.0);
    EXPECT_EQ(Stat("skinUploadBytes"), double(packed.bytes.size())) << "uploaded once";
}

// A new skin for a mesh while a frame recorded with its old set may still
// run: the old set lives until that frame has finished.
TEST_F(SkinAndDomeSyncTest, ANewSkinKeepsTheOldSetUntilEarlierFramesFinish)
{
    AddSkinnedQuad("/skinned", Quad(), 1.0f);
    Sync();
    const std::shared_ptr<Group> group = GroupOf("/skinned");
    ASSERT_TRUE(group && group->skinSet);
    const std::weak_ptr<const void> oldSet = group->skinSet;

    std::shared_ptr<const void> inFlight = State().frames.BeginFrame();
    const size_t retiredBefore = State().frames.RetiredCount();
    AddSkinnedQuad("/skinned", scene.meshes["/skinned"].geometry, 2.0f);
    scene.meshesVersion += 1;
    scene.posesVersion += 1;
    Sync();
    ASSERT_EQ(GroupOf("/skinned"), group) << "the group is reused";
    EXPECT_NE(group->skinSet, oldSet.lock());
    EXPECT_FALSE(oldSet.expired()) << "still bound by the frame in flight";
    EXPECT_EQ(State().frames.RetiredCount(), retiredBefore + 1);

    inFlight.reset();
    Sync();
    EXPECT_TRUE(oldSet.expired()) << "dropped once the frame finished";
}

TEST_F(SkinAndDomeSyncTest, DomeTexturesLoadOncePerPathWhileALightUsesThem)
{
    SceneLight dome;
    dome.kind = 2;
    dome.texture.file = "sky.exr";
    scene.lights["/a"] = dome;
    scene.lights["/b"] = dome; // the same texture: one environment
    SceneLight hidden = dome;
    hidden.visible = false;
    hidden.texture.file = "bright.exr";
    scene.lights["/hidden"] = hidden;
    Sync();
    EXPECT_EQ(decodes, 1);
    EXPECT_EQ(Stat("environmentLoads"), 1.0);
    ASSERT_EQ(State().environments.size(), 1u);
    const auto sky = State().EnvironmentFor(&scene.lights["/a"]);
    EXPECT_EQ(sky, State().environments.at("sky.exr"));
    EXPECT_EQ(State().EnvironmentFor(&scene.lights["/b"]), sky);

    // Lights without a loaded texture get the white default.
    const auto fallback = State().EnvironmentFor(nullptr);
    EXPECT_NE(fallback, sky);
    EXPECT_EQ(State().EnvironmentFor(&hidden), fallback);
    SceneLight uniform = dome;
    uniform.texture.file.clear();
    EXPECT_EQ(State().EnvironmentFor(&uniform), fallback);

    // A light change that keeps the path keeps the environment; dropping
    // every user drops it.
    scene.lights["/a"].intensity = 2.0f;
    scene.lightsVersion += 1;
    Sync();
    EXPECT_EQ(decodes, 1);
    EXPECT_EQ(State().environments.at("sky.exr"), sky);
    scene.lights.erase("/a");
    scene.lights.erase("/b");
    scene.lightsVersion += 1;
    Sync();
    EXPECT_TRUE(State().environments.empty());

    // Without a decode function a new path cannot load.
    scene.lights["/a"] = dome;
    scene.lightsVersion += 1;
    provider.decode = nullptr;
    EXPECT_THROW(Sync(), std::invalid_argument);
}

} // namespace
} // namespace vynengine
