// Generated materials on the engine side, through the material-system test
// doubles: the no-library path, synchronous and queued generation, entry
// upkeep, and the material data of a group (flags, colour, UDIM tables,
// texture references, shader requests).

#include "EngineFixture.h"
#include "FakeMaterialSystem.h"
#include "RendererImpl.h"

#include "Texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace vynengine {
namespace {

using testing::FakeMaterialSystem;
using testing::MakeCreateInfoWithShaders;
using testing::MakeGreyImageProvider;
using testing::MakeInstance;
using testing::TemporaryFolder;

// The fake material system is shared with the renderer, so a test can set its answers beforehand
// and read its log afterwards. The scene belongs to the fixture and is passed to the engine on
// each call, which lets a test swap sources between calls.
struct EngineMaterialsTest : ::testing::Test {
    TemporaryFolder shaders;
    std::shared_ptr<FakeMaterialSystem> system = std::make_shared<FakeMaterialSystem>();
    Scene scene;
    ImageProvider provider = MakeGreyImageProvider(2);

    // Zero generation threads make StartMaterialGenerations fill the entries before it returns; a
    // count above zero makes it use a queue, whose results wait for CollectMaterialGenerations. An
    // empty library string selects the path without MaterialX.
    std::unique_ptr<Renderer> Make(uint64_t generationThreads, const std::string& library = "/materialx")
    {
        RendererCreateInfo info = MakeCreateInfoWithShaders(shaders);
        info.materialSystem = system;
        info.materialLibrary = library;
        info.materialGenerationThreads = generationThreads;
        return std::make_unique<Renderer>(std::move(info));
    }

    // Calling this again with the same path replaces the source but keeps the material, which is
    // how a test simulates an edit. The returned pointer identifies the source: its raw address is
    // the key into the fake's answers.
    std::shared_ptr<const material::MaterialSource> AddMaterial(const std::string& path, const std::string& name)
    {
        auto source = std::make_shared<material::MaterialSource>(name);
        scene.materials[path].source = source;
        scene.materials[path].hasSurface = true;
        return source;
    }
};

// The failure is counted per source, while the message is written once per renderer.
TEST_F(EngineMaterialsTest, WithoutALibraryEveryNewSourceCountsOneFailureAndOneMessageIsWritten)
{
    auto renderer = Make(0, "");
    AddMaterial("/a", "a");
    AddMaterial("/b", "b");
    ::testing::internal::CaptureStderr();
    renderer->State().StartMaterialGenerations(scene, {"/a", "/b"});
    AddMaterial("/c", "c");
    // /a and /b are passed again with unchanged sources. The total of 3 below shows that they were
    // not counted a second time and that only /c was added; counting per call would give 2 + 3 =
    // 5.
    renderer->State().StartMaterialGenerations(scene, {"/a", "/b", "/c"});
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "Tavik: MaterialX materials draw with their fallback constants: no MaterialX library "
                   "(RendererCreateInfo::materialLibrary)\n");
    EXPECT_EQ(renderer->GetStats().at("materialGenerateFailures"), 3.0);
    EXPECT_EQ(system->log->libraryLoads, 0);
    // Neither a generator nor a queue may be made when there is no library for it to work with.
    // Comparing the sum with 0 covers both.
    EXPECT_EQ(system->log->generatorsMade + system->log->queuesMade, 0);
    EXPECT_EQ(renderer->State().materialEntries.size(), 3u) << "entries stay, without instance, not pending";
    for (const auto& [identity, entry] : renderer->State().materialEntries) {
        EXPECT_FALSE(entry.instance);
        EXPECT_FALSE(entry.pending);
    }
}

// A load error is remembered rather than retried for the next material: two sources give one load
// attempt and one message, yet two counted failures.
TEST_F(EngineMaterialsTest, ALibraryThatFailsToLoadIsTriedOnce)
{
    system->libraryError = "Failed to load MaterialX libraries: broken";
    auto renderer = Make(0);
    AddMaterial("/a", "a");
    AddMaterial("/b", "b");
    ::testing::internal::CaptureStderr();
    renderer->State().StartMaterialGenerations(scene, {"/a", "/b"});
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(system->log->libraryLoads, 1);
    EXPECT_EQ(log, "Tavik: MaterialX materials draw with their fallback constants: Failed to load MaterialX "
                   "libraries: broken\n");
    EXPECT_EQ(renderer->GetStats().at("materialGenerateFailures"), 2.0);
}

// Covers the path without a queue: sources shared between materials, warnings, a source that gets
// no answer, and the upkeep of entries when the used set changes.
TEST_F(EngineMaterialsTest, SynchronousGenerationFillsTheEntryAtOnce)
{
    auto renderer = Make(0);
    auto good = AddMaterial("/good", "good");
    auto bad = AddMaterial("/bad", "bad");
    // Copying the material copies its source pointer, so /good and /twin lead to one entry. Three
    // used paths therefore need only two generations.
    scene.materials["/twin"] = scene.materials["/good"]; // the same source object
    auto instance = MakeInstance(42);
    instance->warnings = {"odd input"};
    // Only the good source gets an answer. The bad one is left out on purpose, which produces the
    // "no answer" failure expected in the log.
    system->answers[good.get()] = instance;
    ::testing::internal::CaptureStderr();
    renderer->State().StartMaterialGenerations(scene, {"/bad", "/good", "/twin"});
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(system->log->generated.size(), 2u) << "one generation per source";
    EXPECT_EQ(renderer->State().FindMaterialInstance(scene.materials["/twin"]), instance);
    EXPECT_FALSE(renderer->State().FindMaterialInstance(scene.materials["/bad"]));
    // The log is searched for each message instead of compared as a whole, so the test does not
    // depend on the order in which the sources are generated.
    EXPECT_NE(log.find("Tavik: material /good: odd input\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Tavik: material /bad draws with its fallback constants: no answer\n"), std::string::npos)
        << log;
    const auto stats = renderer->GetStats();
    // The generation counter holds successes only: two generations ran, one counts here and the
    // other under the failures.
    EXPECT_EQ(stats.at("materialGenerations"), 1.0);
    EXPECT_EQ(stats.at("materialGenerateFailures"), 1.0);
    EXPECT_EQ(stats.at("materialGenerateMs"), 3.0);
    EXPECT_EQ(stats.at("materialInstances"), 1.0);
    EXPECT_TRUE(renderer->State().CollectMaterialGenerations(scene).empty()) << "no queue, nothing to collect";

    // A source no longer used loses its entry; a replaced source gets a new one.
    auto replaced = AddMaterial("/good", "good again");
    // The used set decides which entries stay. /twin still holds the old source in the scene, but
    // it is not passed here, so the old entry goes along with the bad one and a single entry
    // remains.
    renderer->State().StartMaterialGenerations(scene, {"/good"});
    EXPECT_EQ(renderer->State().materialEntries.size(), 1u);
    EXPECT_EQ(renderer->State().materialEntries.begin()->second.source, replaced);
}

// Follows a result from the queue to the entry, including one whose material stops being used
// before the result is collected.
TEST_F(EngineMaterialsTest, QueuedGenerationsAreAppliedWhenCollected)
{
    auto renderer = Make(3);
    auto shared = AddMaterial("/a", "shared");
    // /a and /b share one source, so the three used paths queue two generations and the pending
    // count is 2.
    scene.materials["/b"] = scene.materials["/a"];
    auto dropped = AddMaterial("/c", "dropped");
    system->answers[shared.get()] = MakeInstance(7);
    system->answers[dropped.get()] = MakeInstance(8);
    renderer->State().StartMaterialGenerations(scene, {"/a", "/b", "/c"});
    EXPECT_EQ(system->log->queuesMade, 1);
    EXPECT_EQ(system->log->queueThreads, 3u);
    EXPECT_EQ(system->log->queued.size(), 2u);
    EXPECT_EQ(renderer->GetStats().at("materialGenerationsPending"), 2.0);
    EXPECT_FALSE(renderer->State().FindMaterialInstance(scene.materials["/a"])) << "pending draws with constants";

    // /c leaves the used set while its generation runs.
    renderer->State().StartMaterialGenerations(scene, {"/a", "/b"});
    // The results are finished only after /c has left the used set. In the other order the test
    // would no longer cover a result that arrives without an entry to receive it.
    system->FinishQueued();
    const std::set<std::string> regenerated = renderer->State().CollectMaterialGenerations(scene);
    // The returned set names material paths, not sources: the one applied result reports both /a
    // and /b, while /c is absent because its result was dropped.
    EXPECT_EQ(regenerated, (std::set<std::string>{"/a", "/b"}));
    EXPECT_TRUE(renderer->State().FindMaterialInstance(scene.materials["/a"]));
    const auto stats = renderer->GetStats();
    EXPECT_EQ(stats.at("materialGenerations"), 1.0) << "the dropped result counts nothing";
    // The key itself must be missing, since a failure counter appears in the statistics only once
    // something has failed. Reading it with at() would throw here.
    EXPECT_EQ(stats.count("materialGenerateFailures"), 0u);
    EXPECT_TRUE(renderer->State().CollectMaterialGenerations(scene).empty());
}

// Reads one 32-bit word from the block's byte array. The copy avoids an unaligned or wrongly typed
// access. Nothing checks the range, so byteOffset + 4 must not exceed the size of the parameters,
// which is why callers assert that size first.
uint32_t WordAt(const MaterialBlock& block, size_t byteOffset)
{
    uint32_t word;
    std::memcpy(&word, block.parameters.data() + byteOffset, 4);
    return word;
}

// Runs the four combinations of opacity and transmission through one renderer and checks the
// flags, the constants and the parameter bytes of the resulting block.
TEST_F(EngineMaterialsTest, FlagsAndColourOfAGeneratedMaterialBlock)
{
    auto renderer = Make(0);
    struct Case {
        bool opacity, transmission;
        uint32_t flags;
    };
    // Bit 0 is set in each case, opacity adds bit 1, and transmission sets bits 1 and 2 whether or
    // not opacity is used. So opacity alone gives 1 + 2 = 3, and transmission gives 1 + 2 + 4 = 7
    // in both of its cases.
    const Case cases[] = {{false, false, 1}, {true, false, 3}, {false, true, 7}, {true, true, 7}};
    SceneMaterial material;
    material.baseColor = glm::vec3(0.1f, 0.2f, 0.3f);
    material.opacity = 0.4f;
    material.metallic = 0.5f;
    material.roughness = 0.6f;
    material.emissive = glm::vec3(1, 2, 3);
    const glm::vec3 display(0.9f, 0.8f, 0.7f);
    for (const Case& c : cases) {
        auto instance = MakeInstance(99, 3);
        instance->parameters = {5, 6, 7};
        instance->usesOpacity = c.opacity;
        instance->usesTransmission = c.transmission;
        std::vector<std::shared_ptr<vyncore::Texture>> textures;
        // Ties the surface to the opacity case so that both colour sources are covered without
        // more cases: the material's base colour for the first and third, the display colour for
        // the second and fourth.
        material.hasSurface = !c.opacity;
        const MaterialBlock block =
            renderer->State().SyncMaterialBindings(material, *instance, display, textures, provider);
        EXPECT_EQ(block.flags, c.flags);
        EXPECT_EQ(block.colour, c.opacity ? display : material.baseColor) << "no surface: the display colour";
        EXPECT_EQ(block.opacity, 0.4f);
        EXPECT_EQ(block.emissive, glm::vec3(1, 2, 3));
        EXPECT_EQ(block.shaderKey, 99u);
        // Three words of 4 bytes make 12 bytes, and the third word starts at byte 8. The size is
        // asserted because WordAt would otherwise read past the end.
        ASSERT_EQ(block.parameters.size(), 12u);
        EXPECT_EQ(WordAt(block, 8), 7u);
        EXPECT_TRUE(block.textures.empty());
    }
    EXPECT_EQ(system->log->cachesMade, 1) << "the cache is made once, on first use";
    EXPECT_EQ(renderer->GetStats().count("materialShadersRefused"), 0u);
}

// Syncs three bindings, one without a path, one UDIM pattern and one plain file, and checks both
// the rewritten parameter words and the list of texture references.
TEST_F(EngineMaterialsTest, TextureBindingsBecomeReferencesAndUdimTables)
{
    TemporaryFolder images;
    // Tile 1002 is left out so that the table has a gap, which shows that a tile's place follows
    // from its number and not from its position among the files found. The content does not
    // matter, since the grey provider never opens a file.
    for (const char* tile : {"1001", "1003"}) {
        std::ofstream(images.Path() / (std::string("wood.") + tile + ".png")) << "x";
    }
    auto renderer = Make(0);
    auto instance = MakeInstance(5, 6);
    // Slots at bytes 0, 8 and 16, each followed by its sampler word.
    instance->parameters = {0xFFFFFFFFu, 3, 0xFFFFFFFFu, 4, 0xFFFFFFFFu, 5};
    instance->textureBindings = {
        {0, "", "none", 3},
        {8, (images.Path() / "wood.<UDIM>.png").string(), "udim", 4},
        {16, (images.Path() / "plain.png").string(), "plain", 5},
    };
    SceneMaterial material;
    std::vector<std::shared_ptr<vyncore::Texture>> textures;
    const MaterialBlock block =
        renderer->State().SyncMaterialBindings(material, *instance, glm::vec3(1.0f), textures, provider);

    // The six parameter words take 24 bytes, and the table adds 100 words of 4 bytes, so it starts
    // at byte 24.
    ASSERT_EQ(block.parameters.size(), 24u + 400u) << "one 100-word tile table after the parameters";
    EXPECT_EQ(WordAt(block, 0), 0xFFFFFFFFu);
    // The slot stores -2 - n, where n is the distance in words from the slot to its table. Here n
    // = (24 - 8) / 4 = 4, which gives -6. Starting at -2 keeps the value apart from -1, which
    // marks a slot without a texture.
    EXPECT_EQ(static_cast<int32_t>(WordAt(block, 8)), -2 - (24 - 8) / 4) << "slot word points at its table";
    EXPECT_EQ(WordAt(block, 12), 10u) << "UDIM bindings sample with entry 10";
    // Even the words of tiles 1001 and 1003 hold -1 at this point; their textures are named only
    // by the references, whose offsets point into the table.
    for (size_t k = 0; k < 100; ++k) {
        EXPECT_EQ(WordAt(block, 24 + 4 * k), 0xFFFFFFFFu) << k;
    }
    // One reference for the binding without a path, two for the tiles found and one for the plain
    // file. The binding without a path keeps its reference with texture 0 and a null entry in the
    // vector.
    ASSERT_EQ(block.textures.size(), 4u);
    ASSERT_EQ(textures.size(), 4u);
    EXPECT_EQ(block.textures[0].texture, 0u);
    EXPECT_EQ(block.textures[0].offset, 0u);
    EXPECT_FALSE(textures[0]);
    EXPECT_EQ(block.textures[1].offset, 24u) << "tile 1001 is table word 0";
    EXPECT_EQ(block.textures[2].offset, 24u + 8u) << "tile 1003 is table word 2";
    EXPECT_EQ(block.textures[3].offset, 16u);
    for (size_t i = 1; i < 4; ++i) {
        ASSERT_TRUE(textures[i]);
        // A reference carries the image view handle as an integer, and the textures vector holds
        // the object that owns the view at the same index.
        EXPECT_EQ(block.textures[i].texture, reinterpret_cast<uint64_t>(textures[i]->defaultView()));
    }
    EXPECT_EQ(renderer->GetStats().at("materialUdimTextures"), 1.0);

    // A UDIM binding without any tile file: a table of -1 and no reference.
    auto empty = MakeInstance(6, 2);
    empty->parameters = {0xFFFFFFFFu, 0};
    empty->textureBindings = {{0, (images.Path() / "none.<UDIM>.png").string(), "udim", 0}};
    textures.clear();
    const MaterialBlock noTiles =
        renderer->State().SyncMaterialBindings(material, *empty, glm::vec3(1.0f), textures, provider);
    // Two words take 8 bytes, and the table is still added at its full 400 bytes although no tile
    // exists.
    EXPECT_EQ(noTiles.parameters.size(), 8u + 400u);
    EXPECT_TRUE(noTiles.textures.empty());
    // The counter adds up over both blocks and counts UDIM bindings, not tiles: two tiles earlier
    // and none here still give 1 + 1.
    EXPECT_EQ(renderer->GetStats().at("materialUdimTextures"), 2.0);
}

// A refusal must not cost the block: it is returned with its key and parameters.
TEST_F(EngineMaterialsTest, RefusedShadersAreCountedAndTheBlockIsKept)
{
    system->cacheCapacity = 1;
    auto renderer = Make(0);
    SceneMaterial material;
    std::vector<std::shared_ptr<vyncore::Texture>> textures;
    // Key 1 has to come first, as it takes the only place in the cache. Key 2 then meets a full
    // cache, and key 0 is refused as well.
    renderer->State().SyncMaterialBindings(material, *MakeInstance(1), glm::vec3(1.0f), textures, provider);
    const MaterialBlock refused =
        renderer->State().SyncMaterialBindings(material, *MakeInstance(2), glm::vec3(1.0f), textures, provider);
    renderer->State().SyncMaterialBindings(material, *MakeInstance(0), glm::vec3(1.0f), textures, provider);
    const auto stats = renderer->GetStats();
    // These counters are present even at zero, unlike materialGenerateFailures, which is missing
    // until a failure occurs.
    for (const char* key : {"materialShadersPending", "materialPipelines", "materialShadersFailed",
                            "materialShadersRejected", "materialShaderCompileMs", "materialShaderReloads",
                            "materialShaderReloadFailures", "materialSpirvCacheHits", "materialSpirvCacheWrites",
                            "materialPipelineMs", "materialAnyHitShaders", "materialAnyHitFailed"}) {
        EXPECT_EQ(stats.count(key), 1u) << "with a shader cache every cache key is reported: " << key;
    }
    EXPECT_EQ(stats.at("materialPipelines"), 1.0);
    EXPECT_EQ(refused.shaderKey, 2u);
    EXPECT_EQ(refused.parameters.size(), 16u);
    EXPECT_EQ(renderer->GetStats().at("materialShadersRefused"), 2.0) << "cache full, and key 0";
    EXPECT_EQ(renderer->GetStats().at("materialShadersRejected"), 1.0) << "the cache's own counter is copied";
}

} // namespace
} // namespace vynengine
