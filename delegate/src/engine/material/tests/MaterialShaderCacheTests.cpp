// The material shader cache with real Slang compiles against a small shader
// folder, and pipeline callbacks that hand out marker objects instead of
// Vulkan pipelines (the cache never looks inside them).
#include "MaterialKeys.h"
#include "MaterialShaderCache.h"
#include "SpirvCacheFile.h"
#include "ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace vynengine {
namespace {

namespace fs = std::filesystem;
using vyncore::test::ScratchFolder;
using ::testing::HasSubstr;

// Stand-ins for the engine's G-buffer and any-hit files: each calls the
// function every material text defines.
constexpr const char* kGBuffer = R"(
[shader("fragment")] float4 fragmentWithPicking(float4 position : SV_Position) : SV_Target { return materialColor(); }
[shader("fragment")] float4 fragmentShadow(float4 position : SV_Position) : SV_Target { return materialColor().aaaa; }
)";
// Nothing here declares materialColor, so this text compiles only together with a material's text.
// It is compiled separately from the two fragment entry points, and only for materials passed to
// RequestAnyHit.
constexpr const char* kAnyHit = R"(
struct ShadowPayload { float visibility; };
[shader("anyhit")] void anyHitShadow(inout ShadowPayload payload, BuiltInTriangleIntersectionAttributes attributes)
{
    if (materialColor().a < 0.5) { IgnoreHit(); }
}
)";

// The id is the hash of the text, so equal text gives the same id in each cache a test creates.
// That is what lets a second cache find the first one's file.
std::shared_ptr<const material::MaterialShader> Shader(const std::string& text)
{
    auto shader = std::make_shared<material::MaterialShader>();
    shader->source = text;
    shader->hash = material::Fnv1a64(text);
    return shader;
}

// Sets the id independently of the text. Tests use it to ask for a known id with text that cannot
// compile, to number entries from 1 upwards, and to try the reserved id 0.
std::shared_ptr<const material::MaterialShader> ShaderWithId(uint64_t id, const std::string& text)
{
    auto shader = std::make_shared<material::MaterialShader>();
    shader->source = text;
    shader->hash = id;
    return shader;
}

// std::to_string writes six decimals, so 1 becomes "1.000000" and 0.5 becomes "0.500000".
// Different values therefore give different text and different ids. Alpha stays 1.0.
std::string Color(float red)
{
    return "float4 materialColor() { return float4(" + std::to_string(red) + ", 0.0, 0.0, 1.0); }\n";
}

// Makes a non-null shared_ptr<T> without creating a T. The aliasing constructor shares ownership
// of an int while get() returns that int's address as a T*. Releasing it deletes the int and never
// runs a T destructor. The result may be compared and tested for null but must not be
// dereferenced. Two live markers have different addresses, so pointer comparison tells a rebuilt
// object from a kept one.
template <class T>
std::shared_ptr<T> Marker()
{
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

// Gives each test its own folder with a "shaders" directory, plus switches and counters for the
// callbacks. The callbacks capture the fixture, which outlives the caches because those are locals
// of the test bodies. Counters and switches are atomic, so a callback may run on a pool thread
// while the test reads or sets them. The counters add up over all caches made in one test.
class MaterialShaderCacheTest : public ::testing::Test {
protected:
    MaterialShaderCacheTest()
    {
        // The settings carry just the directory, so the cache finds these two files by their
        // names.
        _folder.Write("shaders/gbuffer_material.slang", kGBuffer);
        _folder.Write("shaders/shadow_anyhit.slang", kAnyHit);
    }

    // Without diskCache the SPIR-V directory stays unset, which turns the disk cache off and makes
    // each new cache compile. The limit of 256 entries is the number the entry limit test counts
    // against.
    MaterialShaderCache::Settings CacheSettings(bool diskCache = true) const
    {
        MaterialShaderCache::Settings settings;
        settings.shaderDirectory = (_folder.Path() / "shaders").string();
        settings.threadCount = 2;
        settings.maxEntries = 256;
        if (diskCache) {
            settings.spirvCacheDirectory = (_folder.Path() / "spirv").string();
        }
        return settings;
    }

    // Both callbacks report failure through their return value: an empty pair for the pipelines, a
    // null pointer for the any-hit module.
    std::unique_ptr<MaterialShaderCache> MakeCache(MaterialShaderCache::Settings settings, bool withAnyHit = true)
    {
        auto pipelines = [this](const vyncore::CompiledEntryPoint& fragment, const vyncore::CompiledEntryPoint& shadow,
                                const std::string&) {
            // Counted before the failure switch is read, so refused attempts are included.
            ++_pipelineCalls;
            EXPECT_FALSE(fragment.spirv.empty());
            EXPECT_FALSE(shadow.spirv.empty());
            if (_failPipelines) {
                return MaterialPipelinePair{};
            }
            return MaterialPipelinePair{Marker<vyncore::Pipeline>(), Marker<vyncore::Pipeline>()};
        };
        // Stays an empty function when withAnyHit is false, which tells the cache to ignore
        // any-hit requests.
        MaterialShaderCache::AnyHitCallback anyHit;
        if (withAnyHit) {
            anyHit = [this](const vyncore::CompiledEntryPoint&) {
                ++_anyHitCalls;
                return _failAnyHit ? nullptr : Marker<vyncore::ShaderModule>();
            };
        }
        return std::make_unique<MaterialShaderCache>(std::move(settings), pipelines, anyHit);
    }

    ScratchFolder _folder;
    std::atomic<int> _pipelineCalls{0};
    std::atomic<int> _anyHitCalls{0};
    std::atomic<bool> _failPipelines{false};
    std::atomic<bool> _failAnyHit{false};
};

TEST_F(MaterialShaderCacheTest, CompilesOnceAndReusesTheDiskFileInTheNextRun)
{
    const auto red = Shader(Color(1));
    {
        // The inner scope destroys this cache before the next one starts, so the second run can
        // learn about the first only from the folder on disk.
        auto cache = MakeCache(CacheSettings());
        ASSERT_TRUE(cache->Request(red));
        EXPECT_TRUE(cache->Request(red)) << "merged per id";
        EXPECT_EQ(cache->GetStats().pending, 1u);
        // WaitAll returns the number of results put to use. It is 1 here, but 0 for a failed
        // compile or for an entry that was erased in the meantime.
        EXPECT_EQ(cache->WaitAll(), 1u);
        const auto stats = cache->GetStats();
        EXPECT_EQ(cache->FindError(red->hash), "");
        EXPECT_EQ(stats.built, 1u);
        EXPECT_EQ(stats.pending, 0u);
        EXPECT_EQ(stats.diskHits, 0u);
        EXPECT_EQ(stats.diskWrites, 1u);
        EXPECT_TRUE(cache->FindFragmentPipeline(red->hash));
        EXPECT_TRUE(cache->FindShadowPipeline(red->hash));
        // An any-hit callback is set, yet no module exists, because none was requested for this
        // id.
        EXPECT_FALSE(cache->FindAnyHitModule(red->hash));
    }
    // Same id, text that Slang would reject: a warm run must not compile.
    auto cache = MakeCache(CacheSettings());
    // The file is found by id and toolchain key, and the text plays no part in that. If the cache
    // did compile, this request would fail instead of being built.
    ASSERT_TRUE(cache->Request(ShaderWithId(red->hash, "this is not Slang")));
    EXPECT_EQ(cache->WaitAll(), 1u);
    const auto stats = cache->GetStats();
    EXPECT_EQ(stats.diskHits, 1u);
    EXPECT_EQ(stats.diskWrites, 0u);
    EXPECT_EQ(stats.built, 1u);
    // One call per run. The file holds SPIR-V and not pipelines, so a disk hit still goes through
    // the callback.
    EXPECT_EQ(_pipelineCalls, 2);
}

TEST_F(MaterialShaderCacheTest, ADamagedCacheFileIsCompiledAgainAndReplaced)
{
    const auto red = Shader(Color(1));
    {
        auto cache = MakeCache(CacheSettings());
        cache->Request(red);
        cache->WaitAll();
    }
    auto cache = MakeCache(CacheSettings());
    // The file name contains the toolchain key, so the cache has to exist before the file can be
    // located. The damage must then be done before Request, which may start reading at once.
    const fs::path file = _folder.Path() / "spirv" /
                          material::SpirvCacheFileName(red->hash, cache->ToolchainKey(), material::SpirvVariant::Main);
    ASSERT_TRUE(fs::exists(file));
    // Losing a single byte is enough for the file to be refused.
    fs::resize_file(file, fs::file_size(file) - 1);
    cache->Request(red);
    cache->WaitAll();
    EXPECT_EQ(cache->GetStats().diskHits, 0u);
    EXPECT_EQ(cache->GetStats().diskWrites, 1u);
    EXPECT_EQ(cache->GetStats().built, 1u);
    // Two entries, because the main variant stores the fragment and the shadow entry point
    // together.
    std::vector<vyncore::CompiledEntryPoint> entries(2);
    EXPECT_TRUE(material::ReadSpirvFile(file, red->hash, cache->ToolchainKey(), entries));
}

// Two installations whose engine shaders differ share one SPIR-V folder:
// starting either must not cost the other its files.
TEST_F(MaterialShaderCacheTest, InstallationsSharingTheFolderKeepEachOthersFiles)
{
    // An added comment changes the file's text but not what it compiles to, so both installations
    // build the same material.
    _folder.Write("other/gbuffer_material.slang", std::string(kGBuffer) + "// another release\n");
    _folder.Write("other/shadow_anyhit.slang", kAnyHit);
    MaterialShaderCache::Settings other = CacheSettings();
    other.shaderDirectory = (_folder.Path() / "other").string();
    const auto red = Shader(Color(1));
    for (const MaterialShaderCache::Settings& settings : {CacheSettings(), other}) {
        auto cache = MakeCache(settings);
        cache->Request(red);
        cache->WaitAll();
        // One write for each installation: the second did not pick up the file of the first,
        // although the material id is the same.
        ASSERT_EQ(cache->GetStats().diskWrites, 1u);
    }
    ASSERT_NE(MakeCache(other)->ToolchainKey(), MakeCache(CacheSettings())->ToolchainKey());
    // Text Slang would reject: only the file each installation wrote can build it.
    for (const MaterialShaderCache::Settings& settings : {CacheSettings(), other, CacheSettings()}) {
        // The first installation comes round again at the end, to show that its file also survived
        // the other one's warm start.
        auto cache = MakeCache(settings);
        cache->Request(ShaderWithId(red->hash, "this is not Slang"));
        cache->WaitAll();
        EXPECT_EQ(cache->GetStats().diskHits, 1u) << settings.shaderDirectory;
        EXPECT_EQ(cache->GetStats().built, 1u) << settings.shaderDirectory;
    }
}

TEST_F(MaterialShaderCacheTest, CompileFailuresStayFailedUntilRetainedAway)
{
    auto cache = MakeCache(CacheSettings(false));
    // The unknown name comes back in the compiler's message, which lets the test check that
    // FindError passes that message on.
    const auto broken = Shader("float4 materialColor() { return undefinedThing; }\n");
    // True means the request was accepted. A compile error shows up only once the result has been
    // taken in.
    ASSERT_TRUE(cache->Request(broken));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(cache->WaitAll(), 0u);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("Tavik: material shader " + material::FormatKey(broken->hash) +
                          " draws with its fallback constants: "));
    EXPECT_EQ(cache->GetStats().failed, 1u);
    EXPECT_THAT(cache->FindError(broken->hash), HasSubstr("undefinedThing"));
    EXPECT_FALSE(cache->FindFragmentPipeline(broken->hash));
    EXPECT_TRUE(cache->Request(broken)) << "a failed entry still answers";
    EXPECT_EQ(cache->GetStats().pending, 0u) << "and is not compiled again";

    // Now the compile succeeds and the callback returns an empty pair. This later failure has a
    // fixed text, since there is no compiler message to pass on.
    _failPipelines = true;
    const auto red = Shader(Color(1));
    cache->Request(red);
    cache->WaitAll();
    EXPECT_EQ(cache->FindError(red->hash), "pipeline creation failed");
    EXPECT_EQ(cache->GetStats().failed, 2u);

    // Retain goes by id and not by state: the failed red entry stays because it is listed, while
    // the broken one goes together with its error. The count drops from 2 to 1.
    cache->Retain({red->hash});
    EXPECT_EQ(cache->GetStats().failed, 1u);
    EXPECT_EQ(cache->FindError(broken->hash), "");
    EXPECT_FALSE(fs::exists(_folder.Path() / "spirv")) << "no disk cache configured";
}

TEST_F(MaterialShaderCacheTest, TheEntryLimitRefusesUntilRetainFreesPlaces)
{
    // Entries come from prepared cache files, so no Slang runs here.
    auto settings = CacheSettings();
    // Has to equal the key the cache computes for the same directory, or none of the prepared
    // files would be found.
    const uint64_t key = material::ComputeToolchainKey(settings.shaderDirectory);
    // One word per entry point is not real SPIR-V, but it is non-empty, and the marker callbacks
    // check no more than that.
    std::vector<vyncore::CompiledEntryPoint> entries(2);
    entries[0].spirv = {1};
    entries[1].spirv = {2};
    // 256 files fill the cache, and the last two serve the requests made after Retain.
    for (uint64_t id = 1; id <= 258; ++id) {
        ASSERT_TRUE(material::StoreSpirvFile(fs::path(settings.spirvCacheDirectory) /
                                                 material::SpirvCacheFileName(id, key, material::SpirvVariant::Main),
                                             id, key, entries));
    }
    auto cache = MakeCache(std::move(settings));
    for (uint64_t id = 1; id <= 256; ++id) {
        ASSERT_TRUE(cache->Request(ShaderWithId(id, "unused")));
    }
    // Entries count against the limit as soon as they are requested, so this is refused without
    // waiting for the others to be built.
    EXPECT_FALSE(cache->Request(ShaderWithId(257, "unused")));
    EXPECT_EQ(cache->GetStats().rejected, 1u);
    EXPECT_FALSE(cache->Request(nullptr));
    EXPECT_FALSE(cache->Request(ShaderWithId(0, "unused")));
    EXPECT_EQ(cache->GetStats().rejected, 1u) << "null and id 0 are not counted";
    EXPECT_EQ(cache->WaitAll(), 256u);
    EXPECT_EQ(cache->GetStats().diskHits, 256u);
    EXPECT_EQ(cache->GetStats().built, 256u);

    // Keeping 3 to 256 leaves 254 entries and frees two places. Ids 257 and 258 take them, and 259
    // is refused again.
    std::set<uint64_t> keep;
    for (uint64_t id = 3; id <= 256; ++id) {
        keep.insert(id);
    }
    cache->Retain(keep);
    EXPECT_EQ(cache->GetStats().built, 254u);
    EXPECT_FALSE(cache->FindFragmentPipeline(1));
    // This id was refused before. The refusal left nothing behind that would block a second
    // attempt.
    EXPECT_TRUE(cache->Request(ShaderWithId(257, "unused")));
    EXPECT_TRUE(cache->Request(ShaderWithId(258, "unused")));
    EXPECT_FALSE(cache->Request(ShaderWithId(259, "unused")));
    cache->WaitAll();
    EXPECT_EQ(cache->GetStats().built, 256u);
}

TEST_F(MaterialShaderCacheTest, ResultsOfErasedEntriesAreCountedOffAndDropped)
{
    auto cache = MakeCache(CacheSettings(false));
    const auto red = Shader(Color(1));
    cache->Request(red);
    // Erases the entry right after its job was handed out. The job is not taken back, so it still
    // counts as pending until WaitAll collects it.
    cache->Retain({});
    EXPECT_EQ(cache->GetStats().pending, 1u);
    EXPECT_EQ(cache->WaitAll(), 0u);
    const auto stats = cache->GetStats();
    EXPECT_EQ(stats.pending, 0u);
    EXPECT_EQ(stats.built, 0u);
    // The time spent is added even though the result is thrown away.
    EXPECT_GT(stats.compileMilliseconds, 0.0);
    EXPECT_FALSE(cache->FindFragmentPipeline(red->hash));
}

TEST_F(MaterialShaderCacheTest, PollRebuildsEverythingOnceWhenAShaderFileChanges)
{
    auto cache = MakeCache(CacheSettings());
    const auto red = Shader(Color(1));
    const auto green = Shader(Color(0.5f));
    cache->Request(red);
    cache->Request(green);
    // Comes after Request, because an any-hit request for an unknown id does nothing.
    cache->RequestAnyHit(red->hash);
    cache->WaitAll();
    ASSERT_EQ(cache->GetStats().built, 2u);
    // Holding the old pipeline also keeps its address from being reused, which makes the later
    // pointer comparison reliable.
    const auto oldPipeline = cache->FindFragmentPipeline(red->hash);
    const uint64_t oldKey = cache->ToolchainKey();
    // No file has changed since the cache was created, so nothing is queued.
    EXPECT_FALSE(cache->Poll());
    EXPECT_EQ(cache->GetStats().pending, 0u);

    _folder.Write("shaders/gbuffer_material.slang", std::string(kGBuffer) + "// edited\n");
    EXPECT_TRUE(cache->Poll());
    EXPECT_FALSE(cache->Poll()) << "once per change";
    EXPECT_EQ(cache->GetStats().reloads, 1u);
    EXPECT_EQ(cache->GetStats().pending, 3u) << "two main variants and one any-hit";
    EXPECT_EQ(cache->WaitAll(), 3u);
    EXPECT_NE(cache->FindFragmentPipeline(red->hash), oldPipeline);
    // Three files from the first build and three from the rebuild: the any-hit variant has a file
    // of its own, and the new toolchain key gives all three new names.
    EXPECT_EQ(cache->GetStats().diskWrites, 6u);
    EXPECT_EQ(cache->GetStats().built, 2u);
    // Files of both keys stay: the old ones may belong to another installation.
    EXPECT_TRUE(fs::exists(_folder.Path() / "spirv" /
                           material::SpirvCacheFileName(red->hash, oldKey, material::SpirvVariant::Main)));
    EXPECT_EQ(std::distance(fs::directory_iterator(_folder.Path() / "spirv"), fs::directory_iterator()), 6);
}

TEST_F(MaterialShaderCacheTest, OnlyTheNewestSubmissionIsApplied)
{
    auto settings = CacheSettings(false);
    // With one thread the two jobs for this material run one after the other.
    settings.threadCount = 0; // one pool thread
    auto cache = MakeCache(std::move(settings));
    const auto red = Shader(Color(1));
    cache->Request(red);
    // No shader includes this file. Its appearance in the folder is enough for Poll to report a
    // change.
    _folder.Write("shaders/new.slang", "");
    ASSERT_TRUE(cache->Poll()); // supersedes the job still queued or running
    // Pending counts jobs and not entries: the superseded one still has to finish beside its
    // replacement.
    EXPECT_EQ(cache->GetStats().pending, 2u);
    EXPECT_EQ(cache->WaitAll(), 1u);
    // Both jobs got as far as the callback, but one result was applied. The other was dropped as
    // outdated.
    EXPECT_EQ(_pipelineCalls, 2);
    EXPECT_EQ(cache->GetStats().applied, 1u);
    EXPECT_EQ(cache->GetStats().pending, 0u);
}

TEST_F(MaterialShaderCacheTest, AFailedRebuildKeepsThePreviousPipelines)
{
    auto cache = MakeCache(CacheSettings(false));
    const auto red = Shader(Color(1));
    cache->Request(red);
    cache->WaitAll();
    const auto fragment = cache->FindFragmentPipeline(red->hash);
    const auto shadow = cache->FindShadowPipeline(red->hash);
    ASSERT_TRUE(fragment);

    // Breaks the engine file and not the material, so the material's own text is still valid when
    // the rebuild fails.
    _folder.Write("shaders/gbuffer_material.slang", "this no longer compiles");
    ASSERT_TRUE(cache->Poll());
    ::testing::internal::CaptureStderr();
    cache->WaitAll();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr("Tavik: material shader " + material::FormatKey(red->hash) +
                               " keeps its previous pipelines: "));
    // A failed rebuild has its own counter. The entry still counts as built, so a non-empty error
    // does not mean that its pipelines are missing.
    EXPECT_EQ(cache->GetStats().reloadFailures, 1u);
    EXPECT_EQ(cache->GetStats().built, 1u);
    EXPECT_EQ(cache->GetStats().failed, 0u);
    EXPECT_EQ(cache->FindFragmentPipeline(red->hash), fragment);
    EXPECT_EQ(cache->FindShadowPipeline(red->hash), shadow);
    EXPECT_FALSE(cache->FindError(red->hash).empty());

    // Going back to the earlier text is again a change for Poll, which starts the rebuild that
    // clears the error.
    _folder.Write("shaders/gbuffer_material.slang", kGBuffer);
    ASSERT_TRUE(cache->Poll());
    cache->WaitAll();
    EXPECT_EQ(cache->FindError(red->hash), "") << "a success empties the error";
}

TEST_F(MaterialShaderCacheTest, AnyHitVariantIsBuiltOnDemandOnce)
{
    auto cache = MakeCache(CacheSettings(false));
    const auto masked = Shader(Color(0.25f));
    // Also leaves no note for later: the Request that follows queues a main job and nothing else.
    cache->RequestAnyHit(masked->hash); // unknown id: nothing
    cache->Request(masked);
    // Set before the request, since the job may reach the callback at any time after it.
    _failAnyHit = true;
    cache->RequestAnyHit(masked->hash);
    cache->RequestAnyHit(masked->hash);
    EXPECT_EQ(cache->GetStats().pending, 2u) << "one main and one any-hit job";
    ::testing::internal::CaptureStderr();
    cache->WaitAll();
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("casts opaque ray-traced shadows: shader module creation failed"));
    EXPECT_EQ(cache->GetStats().anyHitFailures, 1u);
    EXPECT_FALSE(cache->FindAnyHitModule(masked->hash));

    // A toolchain change retries it; success clears the failure.
    _failAnyHit = false;
    // An added file changes the toolchain, which queues the failed any-hit variant again. Asking
    // for it once more is not needed.
    _folder.Write("shaders/extra.slang", "");
    cache->Poll();
    cache->WaitAll();
    EXPECT_EQ(cache->GetStats().anyHitFailures, 0u);
    EXPECT_EQ(cache->GetStats().anyHitModules, 1u);
    const auto module = cache->FindAnyHitModule(masked->hash);
    ASSERT_TRUE(module);

    // This time a module exists when the rebuild fails. It stays in use, and the variant is not
    // counted among the any-hit failures.
    _failAnyHit = true;
    _folder.Write("shaders/extra.slang", "// again");
    cache->Poll();
    ::testing::internal::CaptureStderr();
    cache->WaitAll();
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("casts its previous ray-traced shadows"));
    EXPECT_EQ(cache->FindAnyHitModule(masked->hash), module);
    EXPECT_EQ(cache->GetStats().anyHitFailures, 0u);

    cache->Retain({});
    EXPECT_EQ(cache->GetStats().anyHitModules, 0u);
    // The calls were a failure, a success and a failure. The duplicate request and the one for an
    // unknown id added none.
    EXPECT_EQ(_anyHitCalls, 3);
}

TEST_F(MaterialShaderCacheTest, NoAnyHitCallbackMeansNoAnyHitJobs)
{
    auto cache = MakeCache(CacheSettings(false), false);
    const auto red = Shader(Color(1));
    cache->Request(red);
    cache->RequestAnyHit(red->hash);
    // Only the main job is queued; the any-hit request is dropped without an error.
    EXPECT_EQ(cache->GetStats().pending, 1u);
    cache->WaitAll();
}

TEST_F(MaterialShaderCacheTest, DumpsTheSourceAndAFailedDumpOnlyWarns)
{
    auto settings = CacheSettings(false);
    settings.dumpDirectory = (_folder.Path() / "dumps").string();
    auto cache = MakeCache(settings);
    const auto red = Shader(Color(1));
    cache->Request(red);
    cache->WaitAll();
    const fs::path dump = _folder.Path() / "dumps" / (material::FormatKey(red->hash) + ".slang");
    EXPECT_TRUE(fs::exists(dump));
    // Masking with perms::all leaves the nine read, write and execute bits, which must grant
    // access to the owner alone.
    EXPECT_EQ(fs::status(_folder.Path() / "dumps").permissions() & fs::perms::all, fs::perms::owner_all);

    // A directory cannot be created below a regular file, so this dump fails whatever rights the
    // test runs with.
    _folder.Write("blocker", "a file where the dump folder should be");
    settings.dumpDirectory = (_folder.Path() / "blocker" / "dumps").string();
    auto blocked = MakeCache(settings);
    ::testing::internal::CaptureStderr();
    // Capturing starts before Request, so the warning is caught whether it is written during the
    // request or while waiting.
    blocked->Request(red);
    blocked->WaitAll();
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("Tavik: material shader " + material::FormatKey(red->hash) + " dump failed: "));
    // The dump is a side product: when it fails, the material is still built and no error is
    // stored for it.
    EXPECT_EQ(blocked->GetStats().built, 1u);
    EXPECT_EQ(blocked->FindError(red->hash), "");
}

} // namespace
} // namespace vynengine
