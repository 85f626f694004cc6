// Scene synchronisation on the software device, checked through the
// statistics and the resident records: the fast paths, reuse and rebuild of
// groups, subsets, shared instances, removals, curves, the shader-source
// watch and what a failing sync leaves behind.

#include "EngineFixture.h"
#include "FakeMaterialSystem.h"
#include "RendererImpl.h"
#include "SurfaceGeometry.h"

#include "Buffer.h"
#include "Texture.h"

#include "vynengine/SkinData.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace vynengine {
namespace {

using testing::FakeMaterialSystem;
using testing::MakeCreateInfoWithShaders;
using testing::MakeInstance;
using testing::TemporaryFolder;

// A quad of two triangles (faces 0 and 1) at height z.
std::shared_ptr<SceneGeometry> Quad(float z = 0.0f)
{
    // The corners are shared: triangle 0, 1, 2 is face 0 and triangle 0, 2, 3 is face 1. Tests
    // count six indices for each whole quad.
    auto geometry = std::make_shared<SceneGeometry>();
    geometry->positions = {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
    geometry->normals.assign(4, glm::vec3(0, 0, 1));
    geometry->texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    geometry->triangles = {0, 1, 2, 0, 2, 3};
    geometry->triangleFaces = {0, 1};
    return geometry;
}

// A strip of n quads, faces 0 .. n - 1, one triangle pair each.
std::shared_ptr<SceneGeometry> Strip(int faces)
{
    auto geometry = std::make_shared<SceneGeometry>();
    // The loop runs one past the face count because n quads need n + 1 columns of two points.
    // Strip(4) thus has 10 points and 24 indices, numbers the batch test relies on. Normals and
    // texcoords are left empty.
    for (int f = 0; f <= faces; ++f) {
        geometry->positions.push_back({static_cast<float>(f), 0, 0});
        geometry->positions.push_back({static_cast<float>(f), 1, 0});
    }
    for (uint32_t f = 0; f < static_cast<uint32_t>(faces); ++f) {
        // Column f holds points 2 * f (y = 0) and 2 * f + 1 (y = 1), so quad f reaches from a and
        // a + 1 to a + 2 and a + 3.
        const uint32_t a = 2 * f;
        geometry->triangles.insert(geometry->triangles.end(), {a, a + 2, a + 3, a, a + 3, a + 1});
        const int32_t face = static_cast<int32_t>(f);
        geometry->triangleFaces.insert(geometry->triangleFaces.end(), {face, face});
    }
    return geometry;
}

// Shared setup: a test fills the scene, calls Make and then Sync, and reads the outcome through
// State and Stat. The renderer is declared after the shader folder, the material system and the
// submit switch, so it is destroyed before them.
struct SceneSyncTest : ::testing::Test {
    TemporaryFolder shaders;
    std::shared_ptr<FakeMaterialSystem> system = std::make_shared<FakeMaterialSystem>();
    std::shared_ptr<bool> failSubmits = std::make_shared<bool>(false);
    std::unique_ptr<Renderer> renderer;
    Scene scene;
    ImageProvider provider;

    SceneSyncTest()
    {
        // The default decoder returns an empty image; tests that care about pixels replace it. The
        // single decode thread keeps callbacks that append to a plain vector from racing one
        // another.
        provider.decode = [](const SceneTextureBinding&, int) { return DecodedImage{}; };
        provider.estimateBytes = [](const std::string&) { return uint64_t{16}; };
        provider.decodeThreads = 1;
    }

    // May be called again within a test: the new engine replaces the old one, while the scene
    // stays and is synchronised from scratch.
    void Make(std::function<void(RendererCreateInfo&)> adjust = nullptr)
    {
        RendererCreateInfo info = MakeCreateInfoWithShaders(shaders);
        info.materialSystem = system;
        info.materialLibrary = "/materialx";
        // Buffer copies go through a submit the test can make fail.
        SubmitFunction real = info.submitUpload;
        // The lambda captures copies of the submit function and of the shared flag, so a test can
        // flip the flag after the engine was built.
        std::shared_ptr<bool> fail = failSubmits;
        info.submitImmediate = [real, fail](const std::function<void(VkCommandBuffer)>& record) {
            if (*fail) {
                throw std::runtime_error("submission refused");
            }
            return real(record);
        };
        // Runs last, so a test can override anything set above.
        if (adjust) {
            adjust(info);
        }
        renderer = std::make_unique<Renderer>(std::move(info));
    }

    Renderer::Impl& State() { return renderer->State(); }
    void Sync() { renderer->Sync(scene, provider); }
    // Returns -1 for a key that is absent, which keeps "never counted" apart from a count of zero.
    double Stat(const std::string& key) const
    {
        const auto stats = renderer->GetStats();
        auto found = stats.find(key);
        return found == stats.end() ? -1.0 : found->second;
    }
    // Adds or replaces a mesh without raising a version. After the first sync the test has to
    // raise meshesVersion itself.
    SceneMesh& AddMesh(const std::string& path, std::shared_ptr<const SceneGeometry> geometry,
                       const std::string& material = "")
    {
        SceneMesh& mesh = scene.meshes[path];
        mesh.geometry = std::move(geometry);
        mesh.materialPath = material;
        return mesh;
    }
    // Material path and index count of each group, in list order.
    std::vector<std::pair<std::string, size_t>> GroupSummary()
    {
        // Each entry reads "mesh material", so a group without a material ends in a space. A group
        // without geometry counts zero indices.
        std::vector<std::pair<std::string, size_t>> summary;
        for (const auto& group : State().groups) {
            summary.emplace_back(group->meshPath + " " + group->materialPath,
                                 group->surfaceGeometry ? IndexCount(*group->surfaceGeometry) : 0);
        }
        return summary;
    }
};

TEST_F(SceneSyncTest, FirstSyncBuildsEverythingAndAnUnchangedSceneChangesNothing)
{
    Make();
    AddMesh("/a", Quad(0), "/red");
    AddMesh("/b", Quad(1));
    scene.materials["/red"].baseColor = glm::vec3(1, 0, 0);
    scene.materials["/red"].hasSurface = true;
    scene.lights["/key"] = SceneLight{};
    Sync();
    // /b comes first although /a sorts before it by path: groups are ordered by material path, and
    // the empty one precedes "/red".
    EXPECT_EQ(GroupSummary(), (std::vector<std::pair<std::string, size_t>>{{"/b ", 6}, {"/a /red", 6}}));
    EXPECT_EQ(State().groups[1]->materialBlock.colour, glm::vec3(1, 0, 0));
    EXPECT_EQ(State().groups[0]->materialBlock.colour, glm::vec3(0.72f, 0.74f, 0.78f)) << "no material: display colour";
    EXPECT_EQ(Stat("surfaceMeshes"), 2.0);
    // Two uploads, because each Quad call made its own geometry object.
    EXPECT_EQ(Stat("surfaceVertexUploads"), 2.0);
    EXPECT_EQ(Stat("bindingUpdates"), 2.0);
    EXPECT_EQ(Stat("surfaceParameterUploads"), 2.0);
    EXPECT_EQ(Stat("lightingUploads"), 1.0);
    // Elapsed milliseconds: a wrapped or unset clock shows as negative, NaN or huge.
    EXPECT_TRUE(Stat("resourceSyncMs") >= 0.0 && Stat("resourceSyncMs") < 60000.0) << Stat("resourceSyncMs");
    EXPECT_EQ(State().sceneGeneration, 1u);
    EXPECT_EQ(State().batchVersion, 1u);
    EXPECT_TRUE(State().fallbackTexture);
    EXPECT_EQ(State().previousScene.meshes.size(), 2u);

    // The full set of statistics is compared, the elapsed time included, so an unchanged scene
    // must return before the timed work starts.
    const auto before = renderer->GetStats();
    const auto groups = State().groups;
    Sync();
    EXPECT_EQ(renderer->GetStats(), before);
    // Compares pointers, so rebuilding equal groups would not pass.
    EXPECT_EQ(State().groups, groups);
    EXPECT_EQ(State().sceneGeneration, 1u);
}

TEST_F(SceneSyncTest, TransformPoseAndLightChangesTakeTheFastPath)
{
    Make();
    AddMesh("/a", Quad());
    Sync();
    const auto groups = State().groups;
    const double syncMs = Stat("resourceSyncMs");
    const uint64_t poses = State().poseVersion;

    scene.meshes["/a"].transform = glm::translate(glm::mat4(1.0f), glm::vec3(5, 0, 0));
    // Edits are announced through the version counters. Only transformsVersion moves here, which
    // is what lets Sync take the short path.
    scene.transformsVersion += 1;
    Sync();
    EXPECT_EQ(State().sceneGeneration, 2u);
    EXPECT_EQ(State().poseVersion, poses);
    EXPECT_EQ(Stat("transformUpdates"), 1.0);
    // The stored time must stay exactly the same, which shows that the full resource sync did not
    // run again.
    EXPECT_EQ(Stat("resourceSyncMs"), syncMs);
    EXPECT_EQ(State().batchVersion, 1u);
    EXPECT_EQ(State().groups, groups) << "the same group objects";
    // glm matrices are column-major, so [3][0] is the x translation.
    EXPECT_EQ(State().groups[0]->transform[3][0], 5.0f);
    EXPECT_EQ(State().previousScene.meshes["/a"].transform[3][0], 5.0f);

    auto pose = std::make_shared<ScenePose>();
    // The mesh gets skin and pose together, announced by the pose version alone.
    scene.meshes["/a"].skin = std::make_shared<HdTavikSkinData>();
    scene.meshes["/a"].pose = pose;
    scene.posesVersion += 1;
    Sync();
    EXPECT_EQ(State().previousScene.meshes["/a"].pose, pose) << "skinned meshes take their new pose";
    // The transform and the pose sync each moved the generation by one; poseVersion moved only for
    // the pose.
    EXPECT_EQ(State().sceneGeneration, 3u);
    EXPECT_EQ(State().poseVersion, poses + 1);
    EXPECT_EQ(Stat("poseUpdates"), 1.0);

    scene.lightsVersion += 1;
    scene.lights["/new"] = SceneLight{};
    Sync();
    EXPECT_EQ(Stat("lightingUploads"), 2.0);
    // The new light must also reach the remembered scene, as the next sync compares against that.
    EXPECT_EQ(State().previousScene.lights.size(), 1u);
    EXPECT_EQ(State().sceneGeneration, 3u) << "lights alone move no generation";
    EXPECT_EQ(Stat("resourceSyncMs"), syncMs);
}

// Reads the parameter bytes as 32-bit words. The copy through memcpy avoids a misaligned or
// aliased read from a byte array.
uint32_t ParameterWord(const MaterialBlock& block, size_t index)
{
    uint32_t word;
    std::memcpy(&word, block.parameters.data() + 4 * index, 4);
    return word;
}

TEST_F(SceneSyncTest, ConstantMaterialsPackTheirSlotTexturesAndWraps)
{
    Make();
    std::vector<std::string> decoded;
    provider.decode = [&decoded](const SceneTextureBinding& binding, int) {
        decoded.push_back(binding.file);
        DecodedImage image;
        // Four bytes make one RGBA pixel.
        image.rgba8 = {10, 20, 30, 255};
        return image;
    };
    SceneMaterial& material = scene.materials["/wood"];
    material.hasSurface = true;
    material.metallic = 0.25f;
    material.roughness = 0.75f;
    material.textures[0].file = "albedo.png";
    material.textures[0].wrapS = "clamp";
    material.textures[0].wrapT = "mirror";
    material.textures[3].file = "normal.png";
    material.textures[3].wrapT = "black";
    // Given a file to show that clearing the slot also prevents its decode: the name must not
    // appear in the decoded list below.
    material.textures[5].file = "dropped.png"; // slot 5 is always cleared
    AddMesh("/a", Quad(), "/wood");
    Sync();
    ASSERT_EQ(State().groups.size(), 1u);
    const Group& group = *State().groups[0];
    EXPECT_TRUE(group.slotTextures[0]);
    EXPECT_TRUE(group.slotTextures[3]);
    EXPECT_FALSE(group.slotTextures[5]);
    // Collected into a set because the order of the decodes is not part of the contract.
    const std::set<std::string> decodedFiles(decoded.begin(), decoded.end());
    EXPECT_EQ(decodedFiles, (std::set<std::string>{"albedo.png", "normal.png"}));
    const MaterialBlock& block = group.materialBlock;
    EXPECT_EQ(block.flags, 0u);
    EXPECT_EQ(block.shaderKey, 0u);
    EXPECT_EQ(block.metallic, 0.25f);
    EXPECT_EQ(block.roughness, 0.75f);
    // 32 bytes are eight words: four for the texture slots, then four for their wrap codes.
    ASSERT_EQ(block.parameters.size(), 32u);
    // The slot words all hold the "no texture" pattern, even for the two slots in use. Those
    // textures are listed in block.textures, each with the byte offset of its word.
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(ParameterWord(block, k), 0xFFFFFFFFu) << "slot word " << k;
    }
    // The packing is that of the sampler index with the filter bit left at zero: 8 * 1 for clamp
    // plus 2 * 2 for mirror gives 12.
    EXPECT_EQ(ParameterWord(block, 4), 8u * 1 + 2u * 2) << "clamp in U, mirror in V";
    EXPECT_EQ(ParameterWord(block, 5), 0u);
    EXPECT_EQ(ParameterWord(block, 6), 2u * 3) << "slot 3 packs as the third entry";
    ASSERT_EQ(block.textures.size(), 2u);
    EXPECT_EQ(block.textures[0].offset, 0u);
    // Byte offset 8 is word 2, the third entry, which matches the position of slot 3's wrap code.
    EXPECT_EQ(block.textures[1].offset, 8u);
    // The texture is identified by its view handle, stored as an integer.
    EXPECT_EQ(block.textures[1].texture, reinterpret_cast<uint64_t>(group.slotTextures[3]->defaultView()));
    EXPECT_EQ(group.materialTextures.size(), 2u);

    // Without a decode function the texture cannot be read: Sync says so.
    material.textures[0].file = "other.png";
    scene.materialsVersion += 1;
    // The file name above is new, so the texture kept from the first sync cannot stand in for it
    // and the decoder is needed.
    provider.decode = nullptr;
    try {
        Sync();
        ADD_FAILURE() << "a sync that needs a decode ran without one";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Texture image provider is missing");
    }
}

// Both meshes hold the same geometry pointer and the same source path, as copies of one prototype
// would.
TEST_F(SceneSyncTest, InstanceCopiesShareOnePreparedGeometry)
{
    Make();
    auto prototype = Quad();
    AddMesh("/inst0", prototype, "/m").sourcePath = "/proto";
    AddMesh("/inst1", prototype, "/m").sourcePath = "/proto";
    Sync();
    ASSERT_EQ(State().groups.size(), 2u);
    EXPECT_EQ(Stat("surfaceVertexUploads"), 1.0) << "one preparation job";
    EXPECT_EQ(State().groups[0]->surfaceGeometry, State().groups[1]->surfaceGeometry);
    // The groups stay separate objects even though they share the prepared geometry.
    EXPECT_NE(State().groups[0], State().groups[1]);

    // A materials change rebuilds every group; geometry comes from the cache.
    scene.materialsVersion += 1;
    const auto prepared = State().groups[0]->surfaceGeometry;
    Sync();
    // Two groups were bound in the first sync and two more in this one, while the upload count
    // stays at one.
    EXPECT_EQ(Stat("bindingUpdates"), 4.0);
    EXPECT_EQ(Stat("surfaceVertexUploads"), 1.0);
    EXPECT_EQ(State().groups[0]->surfaceGeometry, prepared);
}

// Each face goes to the last subset, in path order, that lists it, and unlisted faces stay with
// the mesh. Subsets a and b count. c has no material, d has no face list and e belongs to another
// path, so those three take no faces.
TEST_F(SceneSyncTest, SubsetsSplitAMeshByFaceWithTheLaterSubsetWinning)
{
    Make();
    auto strip = Strip(4);
    // Triangles past triangleFaces belong to face -1.
    strip->triangles.insert(strip->triangles.end(), {0, 1, 2});
    AddMesh("/m", strip, "/base");
    scene.subsets["/m/a"] = {"/matA", std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{0, 1}), 1};
    scene.subsets["/m/b"] = {"/matB", std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1, 2}), 1};
    scene.subsets["/m/c"] = {"", std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{3}), 1};
    scene.subsets["/m/d"] = {"/matD", nullptr, 1};
    scene.subsets["/other/e"] = {"/matE", std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{3}), 1};
    Sync();
    // Face 0: A; faces 1, 2: B; face 3 and the extra triangle: the mesh's own.
    EXPECT_EQ(GroupSummary(), (std::vector<std::pair<std::string, size_t>>{
                                  {"/m /base", 9}, {"/m /matA", 6}, {"/m /matB", 12}}));
    // The record holds versions only for subsets that took part, which is why a change to c below
    // is not noticed as a change to the mesh.
    EXPECT_EQ(State().meshRecords.at("/m").subsetVersions,
              (std::map<std::string, uint64_t>{{"/m/a", 1}, {"/m/b", 1}}));

    // A subset that does not count changing its version leaves the mesh alone.
    scene.subsets["/m/c"].version = 2;
    scene.subsetsVersion += 1;
    const auto groups = State().groups;
    Sync();
    // Raising subsetsVersion makes Sync look at the subsets again, yet the group objects must be
    // the same ones.
    EXPECT_EQ(State().groups, groups);

    // Removing a counting subset rebuilds the mesh: face 1 returns to A.
    scene.subsets.erase("/m/b");
    scene.subsetsVersion += 1;
    Sync();
    // A now has faces 0 and 1, 12 indices. The mesh has faces 2 and 3 plus the extra triangle, 6 +
    // 6 + 3 = 15.
    EXPECT_EQ(GroupSummary(), (std::vector<std::pair<std::string, size_t>>{{"/m /base", 15}, {"/m /matA", 12}}));
}

// Every byte of the published batches' buffers, after the queued copies ran;
// empty when the device does not map them for the host.
std::vector<std::vector<uint8_t>> BatchBytes(Renderer::Impl& state)
{
    // Copies may still be queued at this point. Without the flush the buffers would be read before
    // their contents arrive.
    state.uploads->FlushCopies();
    std::vector<std::vector<uint8_t>> bytes;
    for (const BindlessBatch& batch : *state.batches->List()) {
        // Five buffers for each batch in a fixed order; the comparison test turns a position in
        // the result back into a batch and buffer number with 5 as the divisor.
        for (const auto& buffer : {batch.vertexBuffer, batch.indexBuffer, batch.drawBuffer, batch.materialBuffer,
                                   batch.drawIdentifierBuffer}) {
            const auto* data = static_cast<const uint8_t*>(buffer->allocationInfo().pMappedData);
            if (!data)
                return {};
            // Makes device writes visible to the host where the memory is not coherent, so it has
            // to come before the bytes are copied.
            buffer->invalidate(0, buffer->size());
            bytes.emplace_back(data, data + buffer->size());
        }
    }
    return bytes;
}

// What the draws of each batch read, layout aside: positions, attributes
// (with extras), indices, draw records, identifiers, and the material
// records up to the length of the same buffer of `reference`.
std::vector<std::vector<uint8_t>> BatchContents(Renderer::Impl& state, Renderer::Impl& reference)
{
    state.uploads->FlushCopies();
    // Does not check for an unmapped buffer. The caller has to make sure first that the device
    // maps them, as the growth test does with its early skip.
    const auto read = [](vyncore::Buffer& buffer, uint64_t offset, uint64_t size) {
        const auto* data = static_cast<const uint8_t*>(buffer.allocationInfo().pMappedData);
        buffer.invalidate(0, buffer.size());
        return std::vector<uint8_t>(data + offset, data + offset + size);
    };
    std::vector<std::vector<uint8_t>> contents;
    const auto& list = *state.batches->List();
    const auto& references = *reference.batches->List();
    // A difference in batch count is reported without stopping; the loop then covers only the
    // batches both sides have.
    EXPECT_EQ(list.size(), references.size());
    for (size_t b = 0; b < std::min(list.size(), references.size()); ++b) {
        const BindlessBatch& batch = list[b];
        const uint64_t vertices = batch.vertexCount;
        // Takes the furthest end of any range as the number of indices in use. The buffer may be
        // larger, and its spare room holds nothing worth comparing.
        uint64_t indices = 0;
        for (const SurfaceSubset& range : batch.ranges)
            indices = std::max<uint64_t>(indices, range.firstIndex + range.indexCount);
        contents.push_back(read(*batch.vertexBuffer, 0, 12 * vertices));
        contents.push_back(read(*batch.vertexBuffer, batch.attributeOffset, 16 * vertices));
        // The offset of the extras counts from the start of the attributes, and zero means the
        // batch has none.
        if (batch.extrasOffset != 0)
            contents.push_back(read(*batch.vertexBuffer, batch.attributeOffset + batch.extrasOffset, 16 * vertices));
        contents.push_back(read(*batch.indexBuffer, 0, 4 * indices));
        contents.push_back(read(*batch.drawBuffer, 0, 32 * batch.draws.size()));
        contents.push_back(read(*batch.drawIdentifierBuffer, 0, 8 * batch.draws.size()));
        // Cut to the reference's length because a kept buffer may be larger than a fresh one. The
        // reference must not hold the larger buffer, or the read would run past the end.
        contents.push_back(read(*batch.materialBuffer, 0, references[b].materialBuffer->size()));
    }
    return contents;
}


// Synchronises one scene with two engines, first with direct geometry and buffer writes, then with
// both switched off, and requires identical bytes.
TEST_F(SceneSyncTest, DirectPathsGiveTheSameDeviceBuffersAsTheGeneralPath)
{
    auto strip = Strip(6);
    // Heights and normals repeat with different periods and the texcoords follow the strip's
    // columns, so swapped or shifted points would show in the bytes.
    for (size_t p = 0; p < strip->positions.size(); ++p) {
        strip->positions[p].z = 0.05f * static_cast<float>(p % 3);
        strip->normals.push_back(glm::normalize(glm::vec3(0.1f * static_cast<float>(p % 4), 0, 1)));
        strip->texcoords.push_back({0.2f * static_cast<float>(p / 2), static_cast<float>(p % 2)});
    }
    auto bare = Strip(3);
    auto faceVarying = Quad(2);
    // Six normals and six texcoords, one for each triangle corner. Corners that share a point
    // disagree, for example point 0 has two different normals, so these vertices cannot be taken
    // straight from the points.
    faceVarying->cornerNormals = {{0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    faceVarying->primvars["st"] = {{0, 0}, {1, 0}, {1, 1}, {0.5f, 0}, {1, 1}, {0, 1}};
    auto tangents = Quad(3);
    // Authored tangents, which a path that derived its own from the texcoords would not reproduce.
    tangents->tangents.assign(4, glm::vec4(0, 1, 0, -1));
    scene.materials["/plain"].hasSurface = true;
    scene.materials["/bumpy"].hasSurface = true;
    scene.materials["/bumpy"].textures[3].file = "normal.png"; // a normal map reads tangents
    AddMesh("/indexed", strip, "/plain");
    AddMesh("/indexedBumpy", strip, "/bumpy");
    AddMesh("/bare", bare);
    AddMesh("/faceVarying", faceVarying, "/bumpy");
    AddMesh("/faceVaryingPlain", faceVarying, "/plain");
    AddMesh("/tangents", tangents, "/bumpy");
    AddMesh("/subsets", strip, "/plain");
    // Faces 1 and 4 are not adjacent, so the subset and what remains of the mesh both have gaps in
    // their index lists.
    scene.subsets["/subsets/a"] = {"/bumpy", std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1, 4}), 1};

    Make();
    Sync();
    const std::vector<std::vector<uint8_t>> direct = BatchBytes(State());
    if (direct.empty())
        GTEST_SKIP() << "the device does not map batch buffers for the host";
    // Per-point geometries: the strip (without tangents, with them, and its
    // two subset lists), the bare strip and the authored tangents.
    EXPECT_EQ(Stat("geometryDirect"), 6.0);
    EXPECT_GT(Stat("bufferDirectBytes"), 0.0);
    size_t tangentWords = 0;
    for (const auto& group : State().groups) {
        std::vector<PackedAttribute> attributes(VertexCount(*group->surfaceGeometry));
        // Only the attribute output is passed; the null pointers leave out positions and extras.
        WriteVertices(*group->surfaceGeometry, 0, attributes.size(), nullptr, attributes.data(), nullptr);
        for (const PackedAttribute& attribute : attributes)
            tangentWords += attribute.tangent != 0;
    }
    // Guards the comparison below, which would also hold if neither path wrote any tangent.
    EXPECT_GT(tangentWords, 0u) << "the normal-mapped groups carry tangents";

    // Replaces the first engine. The bytes read from it are plain copies and stay valid.
    Make([](RendererCreateInfo& info) {
        info.directGeometry = false;
        info.directBufferWrites = false;
    });
    Sync();
    // The counters must be absent, not merely zero.
    EXPECT_EQ(Stat("geometryDirect"), -1.0);
    EXPECT_EQ(Stat("bufferDirectBytes"), -1.0);
    const std::vector<std::vector<uint8_t>> general = BatchBytes(State());
    // Asserted because the loop indexes both lists with the same number.
    ASSERT_EQ(direct.size(), general.size());
    for (size_t b = 0; b < direct.size(); ++b)
        EXPECT_EQ(direct[b], general[b]) << "buffer " << b % 5 << " of batch " << b / 5;
}

// Follows the buffers of one batch through growth, an append in place, a removal and a re-add. The
// vertex capacity goes from 10 to 20 to 40 and then stays.
TEST_F(SceneSyncTest, KeptBatchBuffersGrowTakeAppendsInPlaceAndAreReused)
{
    // Four strips of 10 vertices and 24 indices, one material: each joins
    // the one batch after the earlier ones.
    Make();
    // One edit and one sync: adds or erases a strip, then raises the version so that Sync sees it.
    const auto step = [&](const std::string& path, bool add) {
        if (add)
            AddMesh(path, Strip(4), "/m");
        else
            scene.meshes.erase(path);
        scene.meshesVersion += 1;
        Sync();
    };
    // Identity is enough here, as the test asks whether the same buffers are in use and not what
    // they hold.
    const auto buffers = [&] {
        const BindlessBatch& batch = State().batches->List()->front();
        return std::pair(batch.vertexBuffer.get(), batch.indexBuffer.get());
    };
    // The kept engine's batches must read like those of an engine that
    // synchronised the same scene once.
    const auto expectFreshContents = [&](const char* when) {
        // The kept engine is moved aside because Make assigns to the same member, and put back at
        // the end so the test goes on with its buffers and statistics.
        std::unique_ptr<Renderer> kept = std::move(renderer);
        Make();
        Sync();
        // The fresh engine serves as its own reference, so its material records are read in full;
        // the kept engine's are then cut to that length.
        const auto fresh = BatchContents(State(), State());
        const auto contents = BatchContents(kept->State(), State());
        EXPECT_EQ(contents, fresh) << when;
        renderer = std::move(kept);
    };

    step("/a", true);
    if (!State().batches->List()->front().vertexBuffer->allocationInfo().pMappedData)
        GTEST_SKIP() << "the device does not map batch buffers for the host";
    EXPECT_EQ(State().batches->List()->front().vertexCapacity, 10u) << "a first sync allocates exactly";
    step("/b", true); // 20 vertices: grows to 20
    // 30 vertices exceed 20, and the capacity doubles to 40 instead of growing to fit. That leaves
    // exactly the room the next strip needs.
    step("/c", true); // 30: grows to 40
    const auto grown = buffers();
    EXPECT_EQ(State().batches->List()->front().vertexCapacity, 40u);
    const double created = Stat("batchBuffersCreated");
    step("/d", true); // 40: fits
    EXPECT_EQ(buffers(), grown) << "an append within capacity writes into the same buffers";
    EXPECT_EQ(Stat("batchAppends"), 1.0);
    expectFreshContents("after the append");
    const double createdByAppend = Stat("batchBuffersCreated") - created;
    // Three buffers are per draw: draw records, material records and identifiers. The vertex and
    // index buffers are ruled out by the identity check above.
    EXPECT_LE(createdByAppend, 3.0) << "only per-draw records may need new buffers";

    // Removing a mesh in the middle rewrites the batch elsewhere: the
    // published buffers stay as they were for frames that read them.
    step("/b", false);
    // The strips after /b have to move down, which would change data that earlier frames may still
    // be reading if it were done in place.
    EXPECT_NE(buffers().first, grown.first);
    EXPECT_EQ(State().batches->List()->front().vertexCapacity, 40u) << "capacity never shrinks";
    expectFreshContents("after a removal");
    // Re-adding it takes the earlier buffers back: no frame reads them.
    const double reused = Stat("batchBuffersReused");
    step("/b", true);
    EXPECT_EQ(buffers(), grown);
    // At least the vertex and the index buffer must come from the set put aside by the removal.
    EXPECT_GE(Stat("batchBuffersReused") - reused, 2.0);
    expectFreshContents("after the re-add");
}

TEST_F(SceneSyncTest, MeshesWithoutTrianglesAndRemovals)
{
    Make();
    // A null geometry and an empty one are treated alike: each mesh gets a record with no groups,
    // so it is known and not examined as new every time.
    AddMesh("/none", nullptr);
    AddMesh("/empty", std::make_shared<SceneGeometry>());
    Sync();
    EXPECT_TRUE(State().groups.empty());
    EXPECT_EQ(State().meshRecords.count("/none"), 1u);
    EXPECT_TRUE(State().meshRecords.at("/none").groups.empty());
    EXPECT_FALSE(State().fallbackTexture) << "no fallback texture for an empty list";
    EXPECT_EQ(State().batchVersion, 1u) << "the batch step runs once for the empty list";

    scene.meshesVersion += 1;
    Sync();
    EXPECT_EQ(State().batchVersion, 1u) << "an unchanged empty list skips the batch step";

    AddMesh("/a", Quad());
    AddMesh("/b", Quad());
    scene.meshesVersion += 1;
    Sync();
    ASSERT_EQ(State().groups.size(), 2u);
    // A weak pointer, so that the test itself does not keep the geometry alive. Each mesh has its
    // own Quad, hence /a is the only user of this one.
    std::weak_ptr<SurfaceGeometry> prepared = State().groups[0]->surfaceGeometry;

    scene.meshes.erase("/a");
    scene.meshesVersion += 1;
    Sync();
    EXPECT_EQ(GroupSummary(), (std::vector<std::pair<std::string, size_t>>{{"/b ", 6}}));
    EXPECT_EQ(State().meshRecords.count("/a"), 0u);
    EXPECT_TRUE(prepared.expired()) << "prepared geometry goes with its last group";

    scene.meshes.clear();
    scene.meshesVersion += 1;
    Sync();
    // The groups, the mesh records and the cache must all be emptied, or removed meshes would keep
    // their memory.
    EXPECT_TRUE(State().groups.empty());
    EXPECT_TRUE(State().meshRecords.empty());
    EXPECT_TRUE(State().geometryCache.empty());
}

// The order matters: sync with the material pending, finish the generation, fail one sync, then
// retry. The failing sync is the one that learns of the finished material, so without a record of
// it the retry would see no reason to rebuild /a.
TEST_F(SceneSyncTest, AFailingBatchSubmitLeavesTheOldStateAndKeepsRegeneratedMaterials)
{
    // A tiny budget makes the batch step submit its copies at once; staged
    // copies, as on a device whose memory the host cannot see.
    Make([](RendererCreateInfo& info) {
        info.uploadBudgetBytes = 1;
        info.directBufferWrites = false;
        info.materialGenerationThreads = 2;
    });
    auto source = std::make_shared<material::MaterialSource>("gold");
    scene.materials["/gold"].source = source;
    scene.materials["/gold"].hasSurface = true;
    // The fake system answers by source object and hands out this instance once the generation is
    // finished.
    system->answers[source.get()] = MakeInstance(77);
    AddMesh("/a", Quad(), "/gold");
    Sync();
    ASSERT_EQ(State().groups.size(), 1u);
    EXPECT_FALSE(State().groups[0]->materialInstance) << "pending: constants for now";
    // Copies the list of shared pointers, so the old groups stay alive and can be compared by
    // identity.
    const auto oldGroups = State().groups;
    const uint64_t batches = State().batchVersion;

    // The generation finishes; the next sync would rebuild /a, but its
    // copies cannot be submitted.
    system->FinishQueued();
    *failSubmits = true;
    EXPECT_THROW(Sync(), std::runtime_error);
    // The new groups must be published only after their copies were accepted, so the failure
    // leaves groups and batch version as they were.
    EXPECT_EQ(State().groups, oldGroups);
    EXPECT_EQ(State().batchVersion, batches);
    EXPECT_TRUE(State().uploads->PendingCopies().empty()) << "no copy of the failed step survives";

    // Nothing moved in the scene and the queue reports nothing new, yet the
    // retry rebuilds /a with its generated material.
    *failSubmits = false;
    Sync();
    ASSERT_EQ(State().groups.size(), 1u);
    EXPECT_NE(State().groups, oldGroups);
    EXPECT_TRUE(State().groups[0]->materialInstance);
    EXPECT_EQ(State().groups[0]->materialBlock.shaderKey, 77u);
    // Emptied only by a sync that completes; until then it carries the materials still to be
    // applied.
    EXPECT_TRUE(State().unappliedRegeneratedMaterials.empty());

    const auto groups = State().groups;
    Sync();
    EXPECT_EQ(State().groups, groups) << "a completed sync forgets the regenerated set";
}

// The three meshes depend on the material in three ways: directly, through a subset and not at
// all. No scene version moves before the second sync, so the finished generation alone has to find
// the first two.
TEST_F(SceneSyncTest, AFinishedGenerationRebuildsOnlyTheMeshesThatUseIt)
{
    Make([](RendererCreateInfo& info) { info.materialGenerationThreads = 1; });
    auto source = std::make_shared<material::MaterialSource>("gold");
    scene.materials["/gold"].source = source;
    system->answers[source.get()] = MakeInstance(11);
    AddMesh("/direct", Quad(), "/gold");
    AddMesh("/viaSubset", Quad(), "/plain");
    scene.subsets["/viaSubset/s"] = {"/gold", std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1}), 1};
    AddMesh("/other", Quad(), "/plain");
    Sync();
    EXPECT_TRUE(renderer->HasPendingMaterialWork());
    // Returns a copy of the group list, a snapshot that the next sync cannot alter.
    auto groupsOf = [&](const std::string& path) { return State().meshRecords.at(path).groups; };
    const auto direct = groupsOf("/direct");
    const auto viaSubset = groupsOf("/viaSubset");
    const auto other = groupsOf("/other");
    // Face 1 goes to /gold through the subset and face 0 stays with /plain. /gold sorts first,
    // which is why index 0 is checked below.
    ASSERT_EQ(viaSubset.size(), 2u);

    system->FinishQueued();
    Sync(); // no version moved
    EXPECT_FALSE(renderer->HasPendingMaterialWork());
    EXPECT_NE(groupsOf("/direct"), direct);
    EXPECT_NE(groupsOf("/viaSubset"), viaSubset);
    EXPECT_EQ(groupsOf("/other"), other) << "a mesh without the material keeps its groups";
    EXPECT_EQ(groupsOf("/direct")[0]->materialBlock.shaderKey, 11u);
    EXPECT_EQ(groupsOf("/viaSubset")[0]->materialPath, "/gold");
    EXPECT_EQ(groupsOf("/viaSubset")[0]->materialBlock.shaderKey, 11u);
    // Looks at the last retain call. Only 11 is listed, so the constant-material groups, whose
    // shader key is 0, add no key.
    EXPECT_EQ(system->log->retained.back(), (std::set<uint64_t>{11})) << "the cache keeps the keys in use";
}

TEST_F(SceneSyncTest, CurvesAreRebuiltOnlyForNewGeometry)
{
    Make();
    auto geometry = std::make_shared<SceneCurveGeometry>();
    geometry->points = {glm::vec3(0), glm::vec3(1), glm::vec3(2)};
    geometry->curveVertexCounts = {3};
    scene.curves["/c"].geometry = geometry;
    scene.curvesVersion = 1;
    Sync();
    ASSERT_EQ(State().curveResources.count("/c"), 1u);
    // Three points make two segments and so four vertices. At 24 bytes each, a position and a
    // colour, they fill 96 bytes.
    EXPECT_EQ(State().curveResources.at("/c")->vertexCount, 4u);
    EXPECT_EQ(State().curveResources.at("/c")->vertexBuffer->size(), 96u);
    EXPECT_EQ(Stat("curveVertexUploads"), 1.0);

    // Same contents in a new object: rebuilt and counted again.
    scene.curves["/c"].geometry = std::make_shared<SceneCurveGeometry>(*geometry);
    scene.curvesVersion = 2;
    Sync();
    EXPECT_EQ(Stat("curveVertexUploads"), 2.0);
    EXPECT_EQ(State().previousScene.curvesVersion, 2u);

    // A transform change alone uploads nothing.
    scene.curves["/c"].transform[3][0] = 4.0f;
    // The curves version moves for any edit, so it cannot by itself be the reason to rebuild. The
    // transform still has to reach the remembered scene.
    scene.curvesVersion = 3;
    Sync();
    EXPECT_EQ(Stat("curveVertexUploads"), 2.0);
    EXPECT_EQ(State().previousScene.curves["/c"].transform[3][0], 4.0f);

    scene.curves.clear();
    scene.curvesVersion = 4;
    Sync();
    EXPECT_TRUE(State().curveResources.empty());
}

TEST_F(SceneSyncTest, WatchedShaderSourcesPollTheCacheWhenTheyChange)
{
    Make([](RendererCreateInfo& info) { info.watchShaders = true; });
    auto source = std::make_shared<material::MaterialSource>("m");
    scene.materials["/m"].source = source;
    system->answers[source.get()] = MakeInstance(3);
    AddMesh("/a", Quad(), "/m");
    // The cache exists only after a material has needed it, so this first sync has nothing to
    // poll.
    Sync(); // makes the shader cache
    ASSERT_TRUE(State().materialShaderCache);
    EXPECT_EQ(system->log->polls, 0);

    auto later = [&] {
        // Waits just over the half second between scans, so the sync after it is allowed to scan
        // again.
        std::this_thread::sleep_for(std::chrono::milliseconds(520));
        Sync();
    };
    later();
    EXPECT_EQ(system->log->polls, 1) << "the first scan always polls";
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete before the next sync looks. A file that is no shader source must not cause a poll.
    std::ofstream(shaders.Path() / "notes.txt") << "not a shader";
    later();
    EXPECT_EQ(system->log->polls, 1);
    std::ofstream(shaders.Path() / "extra.slang") << "// new";
    // Synchronised at once, inside the waiting time. The new file goes unnoticed here but must not
    // be lost: the later sync finds it.
    Sync();
    EXPECT_EQ(system->log->polls, 1) << "at most one scan per half second";
    later();
    EXPECT_EQ(system->log->polls, 2);
    // Here the list of files stays the same and only one file's contents grow, which has to count
    // as a change too.
    std::ofstream(shaders.Path() / "extra.slang", std::ios::app) << "// grown";
    later();
    EXPECT_EQ(system->log->polls, 3);
}

} // namespace
} // namespace vynengine
