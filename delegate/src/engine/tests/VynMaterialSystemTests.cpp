// The engine with the MaterialX-backed material system on the software
// device: real generation in the queue, real Slang compiles in the shader
// cache, the instance applied on a later sync and checked against what the
// generator makes on its own, the cache files' warm hit on a second engine,
// and the failures that leave a mesh with its fallback constants.

#include "EngineFixture.h"
#include "RendererImpl.h"

#include "MaterialGenerationQueue.h"
#include "MaterialGenerator.h"
#include "MaterialKeys.h"
#include "MaterialTestSupport.h"

#include "Pipeline.h"
#include "ShaderInterface.h"

#include "vynengine/VynMaterialSystem.h"

#include <vynengine/MaterialSystem.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace vynengine {
namespace {

using ::testing::HasSubstr;
using testing::MakeCreateInfoWithShaders;
using testing::MakeGreyImageProvider;
using testing::TemporaryFolder;

namespace fs = std::filesystem;

// Two triangles share the diagonal from point 0 to point 2, and each counts as a face of its own.
// Normals and texture coordinates are per point, four of each to match the positions.
std::shared_ptr<SceneGeometry> Quad()
{
    auto geometry = std::make_shared<SceneGeometry>();
    geometry->positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    geometry->normals.assign(4, glm::vec3(0, 0, 1));
    geometry->texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    geometry->triangles = {0, 1, 2, 0, 2, 3};
    geometry->triangleFaces = {0, 1};
    return geometry;
}

// Every call reads the fixture into a new source with only the document filled in. A test that
// needs another field set copies the result first, since it is returned as const.
std::shared_ptr<const material::MaterialSource> FixtureSource(const std::string& fixture)
{
    auto source = std::make_shared<material::MaterialSource>();
    source->document = material::testing::ReadFixture(fixture);
    return source;
}

// Both folders belong to the fixture, so engines made within one test share the shader folder and
// the SPIR-V cache, while another test starts with its own. Renderers are local to the tests and
// so are destroyed before the folders and the scene.
struct VynMaterialSystemTest : ::testing::Test {
    TemporaryFolder shaders;
    TemporaryFolder spirv;
    Scene scene;
    ImageProvider provider = MakeGreyImageProvider(1);
    const glm::vec3 fallbackColour{0.25f, 0.5f, 0.75f};

    // With zero generation threads the material is generated inside Sync; with one it is generated
    // in the background and picked up by a later Sync.
    std::unique_ptr<Renderer> Make(uint64_t generationThreads, const std::string& library = "")
    {
        RendererCreateInfo info = MakeCreateInfoWithShaders(shaders);
        info.materialLibrary =
            library.empty() ? (material::testing::ResourceDirectory() / "materialx").string() : library;
        info.materialGenerationThreads = generationThreads;
        info.spirvCacheDirectory = spirv.Path().string();
        // This has to follow the assignment of materialLibrary, because a material system is
        // installed only in a create info that already names a library.
        UseVynMaterialSystem(info);
        return std::make_unique<Renderer>(std::move(info));
    }

    // The map entries are created or overwritten under fixed paths, so a scene has one mesh and
    // one material. The base colour is what the mesh must still show when generation fails.
    void AddMesh(const std::shared_ptr<const material::MaterialSource>& source)
    {
        SceneMaterial& material = scene.materials["/M"];
        material.source = source;
        material.hasSurface = true;
        material.baseColor = fallbackColour;
        scene.meshes["/m"].geometry = Quad();
        scene.meshes["/m"].materialPath = "/M";
    }

    // A missing key gives -1, which sets a counter that was never reported apart from one that is
    // reported as 0.
    static double Stat(const Renderer& renderer, const std::string& key)
    {
        const auto stats = renderer.GetStats();
        auto found = stats.find(key);
        return found == stats.end() ? -1.0 : found->second;
    }

    // Syncs until the generation is applied and the cache has finished.
    void SyncUntilCompiled(Renderer& renderer)
    {
        // The first pair of calls queues the generation and waits for it. The second Sync applies
        // the finished instance and requests its shader, and the second wait lets that compile
        // end. Stopping after the first pair would leave the group without its material.
        renderer.Sync(scene, provider);
        renderer.WaitForMaterialWork();
        renderer.Sync(scene, provider);
        renderer.WaitForMaterialWork();
    }
};

struct GeneratedCase {
    const char* fixture;
    size_t textures;
};

// Runs each fixture twice, once through a generator owned by the test and once through the
// engine's queue, and requires the same shader hash, source text and parameter bytes. A difference
// would mean that the queue or the batch altered the material on its way.
TEST_F(VynMaterialSystemTest, QueuedMaterialsReachTheBatchAsTheGeneratorMadeThem)
{
    for (const GeneratedCase& test : {GeneratedCase{"standard_surface.mtlx", 0},
                                      GeneratedCase{"usd_preview_image.mtlx", 1}}) {
        SCOPED_TRACE(test.fixture);
        scene = Scene();
        auto source = FixtureSource(test.fixture);
        AddMesh(source);
        // Both sides use the installed library and the default primvar aliases here. Changing
        // either for this generator alone could change the generated source and make the
        // comparison meaningless.
        material::MaterialGenerator generator(material::testing::InstalledLibrary(), material::PrimvarAliases());
        const MaterialGenerationResult expected = GenerateMaterialInstance(generator, source);
        ASSERT_TRUE(expected.instance) << expected.error;
        ASSERT_EQ(expected.instance->textures.size(), test.textures);

        auto renderer = Make(1);
        renderer->Sync(scene, provider);
        ASSERT_EQ(renderer->State().groups.size(), 1u);
        // This check cannot race with the worker thread: even a generation that has already
        // finished is applied only by a later Sync. A shader key of 0 marks a block that has no
        // generated shader.
        EXPECT_FALSE(renderer->State().groups[0]->materialInstance) << "generated in the background";
        EXPECT_EQ(renderer->State().groups[0]->materialBlock.shaderKey, 0u);

        renderer->WaitForMaterialWork();
        ::testing::internal::CaptureStderr();
        renderer->Sync(scene, provider);
        renderer->WaitForMaterialWork();
        const std::string log = ::testing::internal::GetCapturedStderr();

        const Group& group = *renderer->State().groups.at(0);
        ASSERT_TRUE(group.materialInstance) << log;
        const MaterialBlock& block = group.materialBlock;
        EXPECT_EQ(block.shaderKey, expected.instance->shader->hash);
        EXPECT_EQ(group.materialInstance->shader->text, expected.instance->shader->source);
        EXPECT_EQ(block.parameters, expected.instance->parameters);
        // Comparing the whole flag word also proves that the masked bit is not set for these
        // fixtures.
        EXPECT_EQ(block.flags, MaterialBlock::kGenerated);
        EXPECT_EQ(block.colour, fallbackColour);
        ASSERT_EQ(block.textures.size(), test.textures);
        ASSERT_EQ(group.materialInstance->textureBindings.size(), test.textures);
        for (size_t i = 0; i < test.textures; ++i) {
            const material::MaterialTextureBinding& made = expected.instance->textures[i];
            const material::GeneratedTextureBinding& seen = group.materialInstance->textureBindings[i];
            EXPECT_EQ(block.textures[i].offset, made.offset);
            EXPECT_NE(block.textures[i].texture, 0u) << "the image is resident";
            EXPECT_EQ(seen.file, made.file);
            EXPECT_EQ(seen.samplerCode, made.sampler);
            EXPECT_FALSE(seen.inputName.empty());
            // At a texture's offset the parameter block holds two 32-bit words, a placeholder with
            // all bits set and the sampler code. The resident texture's number is kept in
            // block.textures and is not written over the placeholder, so the parameters stay equal
            // to the generator's output.
            uint32_t words[2];
            std::memcpy(words, block.parameters.data() + made.offset, 8);
            EXPECT_EQ(words[0], 0xFFFFFFFFu);
            EXPECT_EQ(words[1], made.sampler);
        }

        // Slang compiled the shader (it was stored as a cache file) and the
        // surface pipeline sets built its G-buffer and shadow pipelines.
        EXPECT_EQ(Stat(*renderer, "materialGenerations"), 1.0);
        EXPECT_EQ(Stat(*renderer, "materialInstances"), 1.0);
        // Minus one means the failure counter does not appear in the statistics at all, since
        // nothing failed.
        EXPECT_EQ(Stat(*renderer, "materialGenerateFailures"), -1.0);
        // The cache folder is shared by both passes of the loop, so a write in the second pass
        // also shows that its fixture produced a different shader from the first.
        EXPECT_EQ(Stat(*renderer, "materialSpirvCacheWrites"), 1.0);
        EXPECT_EQ(Stat(*renderer, "materialShadersPending"), 0.0);
        EXPECT_EQ(Stat(*renderer, "materialShadersFailed"), 0.0) << log;
        EXPECT_EQ(Stat(*renderer, "materialPipelines"), 1.0);
        const auto gBuffer = renderer->State().MaterialShaders().FindFragmentEntryPoint(block.shaderKey);
        const auto shadow = renderer->State().MaterialShaders().FindShadowEntryPoint(block.shaderKey);
        ASSERT_TRUE(gBuffer && shadow);
        EXPECT_NE(gBuffer, shadow);
        // The generated pipelines must have the very layouts of the engine's own G-buffer and
        // shadow pipelines, so that drawing can switch between them with the same resource
        // bindings.
        EXPECT_EQ(gBuffer->layout(), renderer->State().pipelines->gBufferPipeline->layout());
        EXPECT_EQ(shadow->layout(), renderer->State().pipelines->shadowPipeline->layout());
        EXPECT_FALSE(renderer->HasPendingMaterialWork());
    }
}

TEST_F(VynMaterialSystemTest, ASecondEngineFindsTheShaderInTheCacheFiles)
{
    AddMesh(FixtureSource("standard_surface.mtlx"));
    ::testing::internal::CaptureStderr();
    {
        // The enclosing block destroys the first engine before the second is made, so the cache
        // file is complete on disk and no compiled shader held by that engine is left to reuse.
        auto cold = Make(0);
        SyncUntilCompiled(*cold);
        EXPECT_EQ(Stat(*cold, "materialSpirvCacheHits"), 0.0);
        EXPECT_EQ(Stat(*cold, "materialSpirvCacheWrites"), 1.0);
    }
    auto warm = Make(0);
    SyncUntilCompiled(*warm);
    ::testing::internal::GetCapturedStderr();
    // The files save only the Slang compile. Each engine still generates the material source once,
    // because the shader has to be known before its cached SPIR-V can be found.
    EXPECT_EQ(Stat(*warm, "materialGenerations"), 1.0) << "synchronous generation";
    EXPECT_EQ(Stat(*warm, "materialSpirvCacheHits"), 1.0);
    EXPECT_EQ(Stat(*warm, "materialSpirvCacheWrites"), 0.0);
    EXPECT_EQ(Stat(*warm, "materialShadersFailed"), 0.0);
    EXPECT_EQ(Stat(*warm, "materialPipelines"), 1.0) << "built from the cached SPIR-V";
}

TEST_F(VynMaterialSystemTest, AnEditedMaterialShaderFileRebuildsTheShaderUnderANewKey)
{
    AddMesh(FixtureSource("standard_surface.mtlx"));
    auto renderer = Make(0);
    ::testing::internal::CaptureStderr();
    SyncUntilCompiled(*renderer);
    EXPECT_FALSE(renderer->PollShaderSources()) << "nothing changed";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the poll looks at it. Appending a mere comment is enough: the change counts by the
    // file's text, not by what the shader does.
    std::ofstream(shaders.Path() / "material_prelude.slang", std::ios::app) << "// edited\n";
    EXPECT_TRUE(renderer->PollShaderSources());
    // The poll only starts the rebuild, so the counters below are final after this wait. No
    // further Sync is needed.
    renderer->WaitForMaterialWork();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Stat(*renderer, "materialShaderReloads"), 1.0);
    EXPECT_EQ(Stat(*renderer, "materialSpirvCacheHits"), 0.0) << "the old file belongs to the old toolchain";
    // One write comes from the first compile and one from the rebuild.
    EXPECT_EQ(Stat(*renderer, "materialSpirvCacheWrites"), 2.0);
    EXPECT_EQ(Stat(*renderer, "materialShadersPending"), 0.0);
}

// Any-hit entry points are made on demand: an ordinary compile leaves the lookup empty until
// RequestAnyHit is called and its work has finished. Lookups for an unknown key return null as
// well.
TEST_F(VynMaterialSystemTest, AMaskedMaterialsAnyHitEntryPointIsKeptWithItsModule)
{
    AddMesh(FixtureSource("masked.mtlx"));
    auto renderer = Make(0);
    ::testing::internal::CaptureStderr();
    SyncUntilCompiled(*renderer);
    ::testing::internal::GetCapturedStderr();
    // The reference points into the renderer's group, so it is good only while no further Sync
    // replaces that group's data.
    const MaterialBlock& block = renderer->State().groups.at(0)->materialBlock;
    ASSERT_TRUE(block.flags & MaterialBlock::kMasked);
    MaterialPipelineCache& cache = renderer->State().MaterialShaders();
    EXPECT_FALSE(cache.FindAnyHitEntryPoint(block.shaderKey)) << "not requested yet";
    cache.RequestAnyHit(block.shaderKey);
    cache.WaitAll();
    std::shared_ptr<const vyncore::CompiledEntryPoint> entryPoint = cache.FindAnyHitEntryPoint(block.shaderKey);
    ASSERT_TRUE(entryPoint);
    EXPECT_FALSE(entryPoint->spirv.empty());
    EXPECT_EQ(cache.GetStats().anyHitShaders, 1u);
    EXPECT_FALSE(cache.FindAnyHitEntryPoint(block.shaderKey + 1));
}

TEST_F(VynMaterialSystemTest, GenerationFailuresLeaveTheMeshWithItsConstants)
{
    // The source is a function, so that each case builds its own document when its turn comes. The
    // message is matched as a substring, which lets the library case give only the beginning of
    // its text.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<const material::MaterialSource>()> source;
        std::string library; // empty: the installed one
        const char* message;
    };
    // Declared outside the case table so that the folder still exists when the renderers of the
    // last case are made from its path.
    const TemporaryFolder emptyLibrary;
    const std::vector<Case> cases = {
        {"no material in the document",
         [] {
             auto source = std::make_shared<material::MaterialSource>();
             source->document = material::testing::ReadDocumentText("");
             return source;
         },
         "", "Tavik: material /M draws with its fallback constants: no material in the document\n"},
        {"a named element that is missing",
         [] {
             auto source = std::make_shared<material::MaterialSource>(*FixtureSource("standard_surface.mtlx"));
             source->element = "NoSuchMaterial";
             return source;
         },
         "", "Tavik: material /M draws with its fallback constants: no element NoSuchMaterial\n"},
        {"a library folder without libraries", [] { return FixtureSource("standard_surface.mtlx"); },
         emptyLibrary.Path().string(), "Tavik: MaterialX materials draw with their fallback constants: "},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        scene = Scene();
        AddMesh(test.source());
        // Synchronous and background generation must fail alike. The captured output spans both
        // Sync calls, because the message may come from the first with zero threads and from a
        // later step with one.
        for (uint64_t threads : {0u, 1u}) {
            SCOPED_TRACE(threads);
            auto renderer = Make(threads, test.library);
            ::testing::internal::CaptureStderr();
            renderer->Sync(scene, provider);
            renderer->WaitForMaterialWork();
            renderer->Sync(scene, provider);
            const std::string log = ::testing::internal::GetCapturedStderr();
            EXPECT_THAT(log, HasSubstr(test.message));
            // The count stays at 1 after the second Sync, so a failed material is neither
            // generated again nor counted twice.
            EXPECT_EQ(Stat(*renderer, "materialGenerateFailures"), 1.0);
            EXPECT_EQ(Stat(*renderer, "materialInstances"), 0.0);
            const Group& group = *renderer->State().groups.at(0);
            EXPECT_FALSE(group.materialInstance);
            EXPECT_EQ(group.materialBlock.shaderKey, 0u);
            EXPECT_EQ(group.materialBlock.colour, fallbackColour);
        }
    }
}

TEST(UseVynMaterialSystem, OnlyACreateInfoWithALibraryAndNoSystemGetsTheSharedOne)
{
    RendererCreateInfo none;
    UseVynMaterialSystem(none);
    EXPECT_FALSE(none.materialSystem);

    RendererCreateInfo named;
    named.materialLibrary = "/materialx";
    UseVynMaterialSystem(named);
    // Comparing the pointers shows that engines set up this way hold one common system, not equal
    // copies.
    EXPECT_EQ(named.materialSystem, SharedVynMaterialSystem());

    RendererCreateInfo own;
    own.materialLibrary = "/materialx";
    // A system chosen by the caller wins even though a library is named, so the call may be made
    // on any create info without replacing it.
    own.materialSystem = std::make_shared<VynMaterialSystem>();
    const auto mine = own.materialSystem;
    UseVynMaterialSystem(own);
    EXPECT_EQ(own.materialSystem, mine);
}

} // namespace
} // namespace vynengine
