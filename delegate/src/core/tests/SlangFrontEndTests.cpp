// Slang source compiled to SPIR-V through the library API, with the
// reflected interface of each entry point. No Vulkan device is needed.
#include "SlangCompiler.h"
#include "ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace vyncore {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// One Slang global session for the whole binary: creating it loads Slang's
// core module, the slow part of every test here.
SlangCompiler& compiler()
{
    // Built on the first call and kept until the program ends, with an empty list of search paths.
    // Tests that need paths create their own compiler or session.
    static SlangCompiler instance({});
    return instance;
}

// Returns the message of a failed compile, or "no error" if it succeeds, so an unexpected success
// shows up as a readable mismatch. The compiled result is dropped; exceptions other than
// std::runtime_error pass through to the test.
std::string compileError(SlangCompiler& slang, const std::string& module, const std::string& source,
                         const std::vector<std::string>& entries)
{
    try {
        slang.compile(module, source, entries);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

// One module holding a resource for each descriptor type the table below expects. The shader body
// reads or writes all of them except scene and untouched, which stay idle so that both values of
// the used flag appear. Editing a declaration here means editing the expected table as well.
constexpr const char* kResources = R"(
struct Frame { float4x4 viewToClip; float4 tint; };
struct Push { float4x4 objectToWorld; uint index; float2 pad; };

[[vk::binding(0, 0)]] ConstantBuffer<Frame> frame;
[[vk::binding(1, 0)]] StructuredBuffer<float4> readPositions;
[[vk::binding(2, 0)]] RWStructuredBuffer<float4> writePositions;
[[vk::binding(3, 0)]] ByteAddressBuffer rawBytes;
[[vk::binding(0, 1)]] Texture2D sampledImage;
[[vk::binding(1, 1)]] RWTexture2D<float4> storageImage;
[[vk::binding(2, 1)]] Sampler2D combined;
[[vk::binding(3, 1)]] Sampler2DArray combinedArray;
[[vk::binding(4, 1)]] SamplerState linearSampler;
[[vk::binding(5, 1)]] Buffer<float4> uniformTexels;
[[vk::binding(6, 1)]] RWBuffer<float4> storageTexels;
[[vk::binding(0, 2)]] Texture2D grid[4][3];
[[vk::binding(1, 2)]] Texture2D bindless[];
[[vk::binding(2, 2)]] Texture2D bindlessBlocks[][4];
[[vk::binding(3, 2)]] RaytracingAccelerationStructure scene;
[[vk::binding(4, 2)]] Texture3D untouched;
[[vk::push_constant]] ConstantBuffer<Push> push;
[SpecializationConstant] const int variant = 0;

[shader("compute")]
[numthreads(1, 1, 1)]
void computeMain(uint3 id : SV_DispatchThreadID)
{
    float4 value = frame.tint + readPositions[id.x] + asfloat(rawBytes.Load4(0));
    value += sampledImage.Load(int3(0, 0, 0)) + storageImage[uint2(0, 0)];
    value += combined.SampleLevel(float2(0.5, 0.5), 0) + combinedArray.SampleLevel(float3(0, 0, 0), 0);
    value += sampledImage.SampleLevel(linearSampler, float2(0, 0), 0);
    value += uniformTexels[0] + storageTexels[0];
    value += grid[1][2].Load(int3(0, 0, 0)) + bindless[id.x].Load(int3(0, 0, 0));
    value += bindlessBlocks[id.x][1].Load(int3(0, 0, 0));
    value.x += float(push.index + uint(variant)) + push.objectToWorld[0][0];
    writePositions[id.x] = value;
}
)";

TEST(SlangFrontEnd, ReflectsEveryDescriptorKindWithSetBindingCountAndUse)
{
    const CompiledEntryPoint compiled = compiler().compileOne("resources", kResources, "computeMain");
    // Five words are just a SPIR-V header, so real output has to be longer. Stopping here also
    // keeps the index in the next check within bounds.
    ASSERT_GT(compiled.spirv.size(), 5u);
    EXPECT_EQ(compiled.spirv[0], 0x07230203u);
    EXPECT_EQ(compiled.interface.entryPoint, "computeMain");
    EXPECT_EQ(compiled.interface.stage, 32u);

    // Each row is name, set, binding, descriptor type, count and used, in the order of
    // declaration; the type is the Vulkan VkDescriptorType value. Array dimensions are multiplied,
    // so grid[4][3] gives 12. A count of 0 means unbounded, and one open dimension is enough:
    // bindlessBlocks[][4] gives 0, not 4. Unused resources are still listed, with used set to
    // false.
    const ShaderParameter expected[] = {
        {"frame", 0, 0, 6, 1, true},
        {"readPositions", 0, 1, 7, 1, true},
        {"writePositions", 0, 2, 7, 1, true},
        {"rawBytes", 0, 3, 7, 1, true},
        {"sampledImage", 1, 0, 2, 1, true},
        {"storageImage", 1, 1, 3, 1, true},
        {"combined", 1, 2, 1, 1, true},
        {"combinedArray", 1, 3, 1, 1, true},
        {"linearSampler", 1, 4, 0, 1, true},
        {"uniformTexels", 1, 5, 4, 1, true},
        {"storageTexels", 1, 6, 5, 1, true},
        {"grid", 2, 0, 2, 12, true},
        {"bindless", 2, 1, 2, 0, true},
        {"bindlessBlocks", 2, 2, 2, 0, true},
        {"scene", 2, 3, 1000150000, 1, false},
        {"untouched", 2, 4, 2, 1, false},
    };
    // Must hold before the loop, which indexes both lists by the same number. It also shows that
    // the specialization constant and the push-constant block are not counted among the
    // parameters.
    ASSERT_EQ(compiled.interface.parameters.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(compiled.interface.parameters[i], expected[i]) << expected[i].name;
    }

    ASSERT_TRUE(compiled.interface.pushConstants);
    const PushConstantBlock& block = *compiled.interface.pushConstants;
    EXPECT_EQ(block.name, "push");
    EXPECT_EQ(block.size, 80u);
    EXPECT_TRUE(block.used);
    // Offsets follow alignment, not just the sum of sizes: the matrix fills bytes 0 to 63, index
    // takes 64 to 67, and the float2 needs a multiple of 8, so it moves from 68 to 72. It ends at
    // 80, the block size checked above.
    const std::vector<PushConstantField> fields = {{"objectToWorld", 0, 64}, {"index", 64, 4}, {"pad", 72, 8}};
    EXPECT_EQ(block.fields, fields);
}

TEST(SlangFrontEnd, PushConstantBlockUnusedByTheCodeIsMarkedUnused)
{
    // The block is declared but the body does not touch it. It must still be reflected, since the
    // declaration belongs to the interface, while its flag tells layout code that this entry point
    // does not need it.
    const CompiledEntryPoint compiled = compiler().compileOne("idlePush", R"(
struct Push { uint index; };
[[vk::push_constant]] ConstantBuffer<Push> push;
[[vk::binding(0, 0)]] RWStructuredBuffer<uint> result;
[shader("compute")] [numthreads(1, 1, 1)]
void computeMain() { result[0] = 1; }
)", "computeMain");
    ASSERT_TRUE(compiled.interface.pushConstants);
    EXPECT_FALSE(compiled.interface.pushConstants->used);
}

TEST(SlangFrontEnd, SpecializationConstantsAloneGiveAnEmptyInterface)
{
    // The constant is read by the code, yet it takes neither a descriptor nor push-constant space.
    // It has to be accepted without an error and without leaving an entry in either place.
    const CompiledEntryPoint compiled = compiler().compileOne("constantsOnly", R"(
[SpecializationConstant] const int variant = 3;
[shader("compute")] [numthreads(1, 1, 1)]
void computeMain() { if (variant == 2) { return; } }
)", "computeMain");
    EXPECT_TRUE(compiled.interface.parameters.empty());
    EXPECT_FALSE(compiled.interface.pushConstants);
}

TEST(SlangFrontEnd, CompilesEntriesInTheOrderGivenWithTheirStages)
{
    // The source declares the fragment stage first and the request names the vertex stage first,
    // so a result in source order would fail. Callers can match results to their requests by
    // index.
    const std::vector<CompiledEntryPoint> compiled = compiler().compile("stages", R"(
[[vk::binding(0, 0)]] ConstantBuffer<float4> colour;
struct VertexOut { float4 position : SV_Position; };
[shader("fragment")] float4 fragmentMain() : SV_Target { return colour; }
[shader("vertex")] VertexOut vertexMain(uint id : SV_VertexID)
{ VertexOut o; o.position = float4(float(id), 0, 0, 1); return o; }
)", {"vertexMain", "fragmentMain"});
    ASSERT_EQ(compiled.size(), 2u);
    EXPECT_EQ(compiled[0].interface.entryPoint, "vertexMain");
    // Stages are Vulkan stage bits: 1 for vertex and 16 for fragment here, 32 for compute in the
    // resource test.
    EXPECT_EQ(compiled[0].interface.stage, 1u);
    EXPECT_EQ(compiled[1].interface.entryPoint, "fragmentMain");
    EXPECT_EQ(compiled[1].interface.stage, 16u);
    // The vertex stage does not read the colour; the fragment stage does.
    ASSERT_EQ(compiled[0].interface.parameters.size(), 1u);
    EXPECT_FALSE(compiled[0].interface.parameters[0].used);
    EXPECT_TRUE(compiled[1].interface.parameters[0].used);
}

TEST(SlangFrontEnd, GathersEveryUnsupportedParameterIntoOneError)
{
    // The first push-constant block is acceptable; the second and the loose uniform are not.
    // Reflection has to carry on past the first problem, so that an author sees both in one
    // compile.
    const std::string error = compileError(compiler(), "badParameters", R"(
struct Push { uint a; };
struct Other { uint b; };
[[vk::push_constant]] ConstantBuffer<Push> firstPush;
[[vk::push_constant]] ConstantBuffer<Other> secondPush;
uniform float looseUniform;
[shader("compute")] [numthreads(1, 1, 1)]
void computeMain() {}
)", {"computeMain"});
    EXPECT_THAT(error, StartsWith("badParameters [computeMain]: Cannot reflect entry point 'computeMain':\n  "));
    EXPECT_THAT(error, HasSubstr("\n  second push constant block 'secondPush'"));
    // The text stops before the category itself, and the next check picks up behind it, which
    // leaves the category's wording open.
    EXPECT_THAT(error, HasSubstr("\n  parameter 'looseUniform' has unsupported category "));
    EXPECT_THAT(error, HasSubstr(" (only descriptors, push constants and specialization constants)"));
}

TEST(SlangFrontEnd, ResourcesWithoutADescriptorTypeAreReportedByTypeName)
{
    // A structure of resources takes descriptor slots but is no descriptor itself.
    const std::string error = compileError(compiler(), "bundle", R"(
struct Material { Texture2D albedo; Texture2D normal; };
Material material;
[shader("fragment")] float4 fragmentMain() : SV_Target { return material.albedo.Load(int3(0, 0, 0)); }
)", {"fragmentMain"});
    // The whole message is compared, so this also shows the nesting: the module and entry point
    // label comes first, then the reflection error, then one indented line per problem.
    EXPECT_EQ(error, "bundle [fragmentMain]: Cannot reflect entry point 'fragmentMain':\n  parameter "
                     "'material' has a type with no descriptor mapping (Material)");
}

TEST(SlangFrontEnd, ArrayCountsBeyondThirtyTwoBitsAreRefusedNotWrapped)
{
    // Wrapped to 32 bits, 65536 x 65536 would read as unbounded and
    // 65536 x 65537 as an array of 65536.
    const std::string error = compileError(compiler(), "huge", R"(
[[vk::binding(0, 0)]] Texture2D huge[65536][65536];
[[vk::binding(1, 0)]] Texture2D wraps[65536][65537];
[[vk::binding(2, 0)]] RWStructuredBuffer<float4> result;
[shader("compute")] [numthreads(1, 1, 1)]
void computeMain() { result[0] = huge[1][2].Load(int3(0, 0, 0)) + wraps[3][4].Load(int3(0, 0, 0)); }
)", {"computeMain"});
    // Both arrays are reported together, and the exact comparison shows that the ordinary result
    // buffer adds no line of its own.
    EXPECT_EQ(error, "huge [computeMain]: Cannot reflect entry point 'computeMain':"
                     "\n  parameter 'huge' has more array elements than a descriptor count can hold"
                     "\n  parameter 'wraps' has more array elements than a descriptor count can hold");
}

TEST(SlangFrontEnd, WarningsOfASuccessfulCompileReachStderrOnce)
{
    // Inline ray queries lie outside the spirv_1_3 profile; Slang widens the
    // profile and says so in a warning.
    ::testing::internal::CaptureStderr();
    // The capture has to begin before this call and is read right after it, so it holds what this
    // one compile printed. The compile must succeed: a warning is passed on to stderr, not thrown.
    const CompiledEntryPoint compiled = compiler().compileOne("widened", R"(
[[vk::binding(0, 0)]] RaytracingAccelerationStructure scene;
[[vk::binding(1, 0)]] RWStructuredBuffer<uint> hits;
[shader("compute")] [numthreads(1, 1, 1)]
void computeMain()
{
    RayQuery<RAY_FLAG_NONE> query;
    RayDesc ray = { float3(0, 0, 0), 0.0, float3(0, 0, 1), 1.0 };
    query.TraceRayInline(scene, RAY_FLAG_NONE, 0xFF, ray);
    query.Proceed();
    hits[0] = query.CommittedStatus();
}
)", "computeMain");
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // Unlike in the resource test, the acceleration structure is really traversed here, and its
    // descriptor type has to come out the same.
    EXPECT_EQ(compiled.interface.parameters.at(0).descriptorType, 1000150000);
    const std::string marker = "profile implicitly upgraded";
    const size_t first = printed.find(marker);
    // The position must be valid before the second search starts one character behind it. Another
    // match there would mean that the same diagnostics were printed twice.
    ASSERT_NE(first, std::string::npos) << printed;
    EXPECT_EQ(printed.find(marker, first + 1), std::string::npos) << printed;
}

TEST(SlangFrontEnd, ReportsLoadAndEntryPointFailuresWithLabelAndName)
{
    // A failing call that yields no diagnostics ends right after "]\n".
    EXPECT_EQ(compileError(compiler(), "plain", "[shader(\"compute\")] [numthreads(1,1,1)] void computeMain() {}",
                           {"missingMain"}),
              "Slang entry point failed: plain [missingMain]\n");

    // The module is loaded even without entry names, so its errors surface;
    // the bare file name is what Slang reports without search paths.
    const std::string syntax = compileError(compiler(), "broken", "void f( {", {});
    EXPECT_THAT(syntax, StartsWith("Slang load failed: broken\n"));
    EXPECT_THAT(syntax, HasSubstr("broken.slang"));
    // With no entry names a valid module yields an empty list, not an error, so a caller can check
    // a module's source this way.
    EXPECT_TRUE(compiler().compile("fine", "float twice(float x) { return 2 * x; }", {}).empty());
}

TEST(SlangFrontEnd, SearchPathsResolveImportsAndNameTheModuleFile)
{
    const test::ScratchFolder first("slang");
    const std::filesystem::path second = first.Path() / "second";
    std::filesystem::create_directories(second);
    // The temporary stream closes at the end of this statement, so the helper file is complete on
    // disk before the compiler looks for it.
    std::ofstream(second / "helpers.slang") << "float twice(float x) { return 2 * x; }\n";

    // The helper lies in the second folder alone, so the import works just if the search goes on
    // after the first folder has no match.
    SlangCompiler withPaths({first.Path().string(), second.string()});
    const CompiledEntryPoint compiled = withPaths.compileOne("material", R"(
import helpers;
[[vk::binding(0, 0)]] RWStructuredBuffer<float> values;
[shader("compute")] [numthreads(1, 1, 1)]
void computeMain() { values[0] = twice(values[0]); }
)", "computeMain");
    // The imported module brings code but no resources, so the importing module's own buffer is
    // the single parameter.
    EXPECT_EQ(compiled.interface.parameters.size(), 1u);

    // Diagnostics name the module file inside the first search path.
    EXPECT_THAT(compileError(withPaths, "broken", "void f( {", {}),
                HasSubstr((first.Path() / "broken.slang").string()));
}

TEST(SlangFrontEnd, SessionLoadsModulesByNameFromItsSearchPath)
{
    const test::ScratchFolder folder("slang");
    // Here the module really is read from disk, in contrast to the tests that pass source text. As
    // above, the temporary stream has closed before loading starts.
    std::ofstream(folder.Path() / "blit.slang") << R"(
[[vk::binding(0, 0)]] RWStructuredBuffer<uint> counts;
[shader("compute")] [numthreads(1, 1, 1)]
void computeMain() { counts[0] += 1; }
)";
    // Declared ahead of the session made from it, so it is destroyed after that session when the
    // test ends.
    SlangRef<slang::IGlobalSession> global;
    ASSERT_TRUE(SLANG_SUCCEEDED(createSlangGlobalSession(global)));
    SlangSession session = createSlangSession(*global, {folder.Path().string()});
    slang::IModule* module = session.loadModule("blit");
    ASSERT_NE(module, nullptr);
    // Compares addresses: loading the same name again has to return the existing module, not a
    // second copy. Pointers handed out earlier therefore still match later loads in this session.
    EXPECT_EQ(session.loadModule("blit"), module) << "a loaded module stays loaded in its session";
    const CompiledEntryPoint compiled = session.compileEntryPoint(*module, "computeMain", "blit");
    EXPECT_EQ(compiled.interface.parameters.at(0).name, "counts");

    try {
        // A name without a file must throw rather than return null. The check covers the opening
        // line and leaves Slang's own wording, which may follow it, open.
        session.loadModule("absent");
        FAIL() << "missing module loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), StartsWith("Slang load failed: absent\n"));
    }
}

TEST(SlangFrontEnd, BuildTagIsTheLibrarysOwn)
{
    // Wrapping the C string in std::string makes this a comparison of text. The second check is
    // needed because two empty tags would also be equal.
    EXPECT_EQ(SlangCompiler::buildTag(), std::string(spGetBuildTagString()));
    EXPECT_FALSE(SlangCompiler::buildTag().empty());
}

} // namespace
} // namespace vyncore
