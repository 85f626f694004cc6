// Layouts built from the shader interfaces of a pipeline's stages, and
// interfaces checked against a layout the pipeline was given.
#include "PipelineLayoutBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vyncore {
namespace {

// Plain integers, because shader interfaces hold stage bits and descriptor types as numbers and
// not as Vulkan enums. The error texts print them that way too: a sampled image is 2 and a storage
// buffer is 7.
constexpr uint32_t kVertex = VK_SHADER_STAGE_VERTEX_BIT;
constexpr uint32_t kFragment = VK_SHADER_STAGE_FRAGMENT_BIT;
constexpr int32_t kUniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
constexpr int32_t kSampled = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
constexpr int32_t kStorage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;

// A parameter lists its name, set, binding, descriptor type, element count and whether the stage
// uses it; a count of 0 marks an unbounded array. A push-constant block lists its name, size,
// fields and whether it is used.
ShaderInterface stage(const std::string& entry, uint32_t bit, std::vector<ShaderParameter> parameters,
                      std::optional<PushConstantBlock> push = std::nullopt)
{
    return ShaderInterface{entry, bit, std::move(parameters), std::move(push)};
}

PipelineLayoutDesc build(const std::vector<ShaderInterface>& stages, const LayoutOptions& options = {})
{
    // The builder takes an array of pointers. They point into the caller's vector, which outlives
    // the call, so nothing is copied.
    std::vector<const ShaderInterface*> pointers;
    for (const ShaderInterface& s : stages) {
        pointers.push_back(&s);
    }
    return buildLayoutFromInterfaces(pointers.data(), pointers.size(), options, "test");
}

// Returns the message of the refusal, or "no error" if the build succeeds, so that tests can
// compare whole texts. Exceptions of other types are not caught and fail the test.
std::string buildError(const std::vector<ShaderInterface>& stages, const LayoutOptions& options = {})
{
    try {
        build(stages, options);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "no error";
}

// The counterpart of buildError for a layout that already exists: the interfaces are compared with
// it and no layout is built.
std::string checkError(const std::vector<ShaderInterface>& stages, const PipelineLayoutDesc& layout)
{
    std::vector<const ShaderInterface*> pointers;
    for (const ShaderInterface& s : stages) {
        pointers.push_back(&s);
    }
    try {
        checkInterfaceAgainstLayout(pointers.data(), pointers.size(), layout, "test");
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "no error";
}

struct Binding {
    uint32_t set, binding;
    int32_t type;
    uint32_t count, stages;
};

// Turns the nested sets into one list so that a test can state the whole layout in order. Empty
// sets leave no entry here, which is why their presence has to be checked on the layout itself.
std::vector<Binding> flatten(const PipelineLayoutDesc& layout)
{
    std::vector<Binding> out;
    for (size_t i = 0; i < layout.sets.size(); ++i) {
        // A set's number must equal its position, so gaps between used sets have to be filled with
        // empty records.
        EXPECT_EQ(layout.sets[i].set, i);
        for (const VkDescriptorSetLayoutBinding& b : layout.sets[i].bindings) {
            EXPECT_EQ(b.pImmutableSamplers, nullptr);
            out.push_back({layout.sets[i].set, b.binding, b.descriptorType, b.descriptorCount, b.stageFlags});
        }
    }
    return out;
}

MATCHER_P5(IsBinding, set, binding, type, count, stages, "")
{
    // The expected values arrive as plain literals or enum-like constants of different types; the
    // casts bring both sides to the same type before comparing.
    return arg.set == uint32_t(set) && arg.binding == uint32_t(binding) && arg.type == int32_t(type) &&
           arg.count == uint32_t(count) && arg.stages == uint32_t(stages);
}

using ::testing::ElementsAre;

TEST(BuildLayout, MergesStagesInAscendingSetAndBindingOrder)
{
    const PipelineLayoutDesc layout = build({
        stage("vertexMain", kVertex, {{"frame", 0, 0, kUniform, 1, true}, {"late", 2, 5, kStorage, 1, true}}),
        stage("fragmentMain", kFragment,
              {{"albedo", 0, 3, kSampled, 1, true}, {"frame", 0, 0, kUniform, 1, true}, {"early", 2, 1, kStorage, 2, true}}),
    });
    ASSERT_EQ(layout.sets.size(), 3u) << "set 1 is unused but present";
    EXPECT_TRUE(layout.sets[1].bindings.empty());
    // "frame" appears in both stages and becomes one binding carrying both stage bits. In set 2
    // the vertex stage brings binding 5 before the fragment stage brings binding 1, yet the result
    // is sorted by number.
    EXPECT_THAT(flatten(layout), ElementsAre(IsBinding(0, 0, kUniform, 1, kVertex | kFragment),
                                             IsBinding(0, 3, kSampled, 1, kFragment),
                                             IsBinding(2, 1, kStorage, 2, kFragment),
                                             IsBinding(2, 5, kStorage, 1, kVertex)));
    EXPECT_TRUE(layout.pushConstantRanges.empty());
    // An empty list of stages is not an error and gives a layout without sets.
    EXPECT_TRUE(build({}).sets.empty());
}

TEST(BuildLayout, UnusedParametersEnterOnlyWhenAskedAndNeverDisplaceUsedOnes)
{
    const std::vector<ShaderInterface> stages = {
        stage("vertexMain", kVertex, {{"shadow", 0, 1, kSampled, 1, false}, {"frame", 0, 0, kUniform, 1, true}}),
        stage("fragmentMain", kFragment, {{"other", 0, 0, kSampled, 1, false}, {"shadow", 0, 1, kSampled, 1, false}}),
    };
    // By default only "frame" remains, and it is visible to the vertex stage alone: the fragment
    // stage's unused parameter in the same slot adds no bit.
    EXPECT_THAT(flatten(build(stages)), ElementsAre(IsBinding(0, 0, kUniform, 1, kVertex)));

    // The unused "other" clashes with the used "frame" and is dropped without
    // an error or a stage bit; the unused "shadow" of both stages merges.
    EXPECT_THAT(flatten(build(stages, {{}, true})),
                ElementsAre(IsBinding(0, 0, kUniform, 1, kVertex), IsBinding(0, 1, kSampled, 1, kVertex | kFragment)));
}

TEST(BuildLayout, UnboundedArraysTakeTheirCapacityByName)
{
    const std::vector<ShaderInterface> stages = {
        stage("fragmentMain", kFragment, {{"textures", 1, 0, kSampled, 0, true}}),
    };
    // The same name is given twice and the later entry wins, so the array gets 256 elements and
    // not 64.
    const LayoutOptions twice{{{"textures", 64}, {"textures", 256}}, false};
    EXPECT_THAT(flatten(build(stages, twice)), ElementsAre(IsBinding(1, 0, kSampled, 256, kFragment)));

    struct Case {
        const char* what;
        LayoutOptions options;
        std::string line;
    };
    // A capacity of 0 counts as none given. A name that matches no unbounded array is an error as
    // well, so a misspelt capacity does not go unnoticed.
    const Case cases[] = {
        {"no capacity", {}, "unbounded array 'textures' (set 1, binding 0) needs a capacity"},
        {"capacity 0", {{{"textures", 0}}, false}, "unbounded array 'textures' (set 1, binding 0) needs a capacity"},
        {"capacity for no array", {{{"textures", 8}, {"ghost", 8}}, false},
         "capacity given for 'ghost', which is no unbounded array of these stages"},
    };
    for (const Case& c : cases) {
        // The message is one heading line, followed by each problem on a line of its own, indented
        // by two spaces.
        EXPECT_EQ(buildError(stages, c.options), "Cannot build layout for pipeline 'test':\n  " + c.line) << c.what;
    }

    // A capacity meant for an array that no stage uses is not consumed unless
    // unused parameters are included.
    const std::vector<ShaderInterface> unused = {
        stage("fragmentMain", kFragment, {{"spare", 0, 0, kSampled, 0, false}}),
    };
    EXPECT_EQ(buildError(unused, {{{"spare", 4}}, false}),
              "Cannot build layout for pipeline 'test':\n  capacity given for 'spare', which is no unbounded array "
              "of these stages");
    EXPECT_THAT(flatten(build(unused, {{{"spare", 4}}, true})), ElementsAre(IsBinding(0, 0, kSampled, 4, kFragment)));
}

TEST(BuildLayout, ConflictingDeclarationsAreAllReportedTogether)
{
    // Three problems must arrive in one exception. "material" has the type and count of "frame",
    // so the differing name alone is a conflict; the two "lights" share a name but have 1 and 4
    // elements. The declaration met first is the one later stages are measured against.
    const std::string error = buildError({
        stage("vertexMain", kVertex, {{"frame", 0, 0, kUniform, 1, true}, {"lights", 0, 1, kStorage, 1, true}}),
        stage("fragmentMain", kFragment,
              {{"material", 0, 0, kUniform, 1, true}, {"lights", 0, 1, kStorage, 4, true},
               {"far", kMaxDescriptorSetNumber + 1, 0, kUniform, 1, true}}),
    });
    EXPECT_EQ(error, "Cannot build layout for pipeline 'test':"
                     "\n  fragmentMain declares 'material' (set 0, binding 0) differently from 'frame' (set 0, binding 0)"
                     "\n  fragmentMain declares 'lights' (set 0, binding 1) differently from 'lights' (set 0, binding 1)"
                     "\n  'far' (set 32, binding 0) uses a set number above 31");
}

TEST(BuildLayout, HugeSetNumbersFromDamagedInterfacesAreRefused)
{
    // Gaps are filled, so the number of records is the highest set number plus one. For 0xFFFFFFFE
    // that would be over four billion records, and for 0xFFFFFFFF the sum wraps to 0 in 32 bits.
    for (uint32_t set : {kMaxDescriptorSetNumber + 1, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        EXPECT_THAT(buildError({stage("computeMain", 32, {{"data", set, 0, kStorage, 1, true}})}),
                    ::testing::HasSubstr("uses a set number above 31"))
            << set;
    }
    // The limit itself is allowed: set 31 gives 32 records, of which the first 31 are empty.
    EXPECT_EQ(build({stage("computeMain", 32, {{"data", kMaxDescriptorSetNumber, 0, kStorage, 1, true}})}).sets.size(),
              size_t(kMaxDescriptorSetNumber) + 1);
}

TEST(BuildLayout, HugeBindingNumbersFromDamagedInterfacesAreRefused)
{
    // The driver sizes a set layout by its highest binding number.
    for (uint32_t binding : {kMaxDescriptorBindingNumber + 1, 100000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(buildError({stage("computeMain", 32, {{"data", 1, binding, kStorage, 1, true}})}),
                  "Cannot build layout for pipeline 'test':\n  'data' (set 1, binding " + std::to_string(binding) +
                      ") uses a binding number above 4095")
            << binding;
    }
    // The highest allowed binding number is accepted. Unlike sets, bindings are not padded, so the
    // layout holds this single binding.
    EXPECT_THAT(flatten(build({stage("computeMain", 32, {{"data", 0, kMaxDescriptorBindingNumber, kStorage, 1, true}})})),
                ElementsAre(IsBinding(0, kMaxDescriptorBindingNumber, kStorage, 1, 32)));
    // An unused one counts too once unused parameters enter the layout.
    EXPECT_THAT(buildError({stage("computeMain", 32, {{"spare", 0, 0xFFFFFFFFu, kStorage, 1, false}})}, {{}, true}),
                ::testing::HasSubstr("uses a binding number above 4095"));
}

TEST(BuildLayout, OnePushConstantRangeCoversEveryUsedBlock)
{
    const PipelineLayoutDesc layout = build({
        stage("vertexMain", kVertex, {}, PushConstantBlock{"push", 64, {}, true}),
        stage("fragmentMain", kFragment, {}, PushConstantBlock{"push", 96, {}, true}),
        stage("unusedMain", VK_SHADER_STAGE_GEOMETRY_BIT, {}, PushConstantBlock{"push", 128, {}, false}),
    });
    ASSERT_EQ(layout.pushConstantRanges.size(), 1u);
    EXPECT_EQ(layout.pushConstantRanges[0].stageFlags, kVertex | kFragment);
    EXPECT_EQ(layout.pushConstantRanges[0].offset, 0u);
    // The range starts at 0 and takes the larger of the two used blocks, 96 over 64. The unused
    // block adds neither its 128 bytes nor its geometry bit.
    EXPECT_EQ(layout.pushConstantRanges[0].size, 96u);
    // A block that no stage uses leaves no range at all, instead of one with size 0 or without
    // stages.
    EXPECT_TRUE(build({stage("v", kVertex, {}, PushConstantBlock{"p", 64, {}, false})}).pushConstantRanges.empty());
}

PipelineLayoutDesc givenLayout()
{
    PipelineLayoutDesc layout;
    // Records in any order; lookups go by set number.
    layout.sets = {
        {1, {{0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4, kFragment, nullptr}}},
        {0, {{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, kVertex | kFragment, nullptr},
             {1, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, kFragment, nullptr},
             {2, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 0, kFragment, nullptr}}},
    };
    // The fragment stage sees bytes 0 to 15 and 64 to 79 with a gap between them, while the vertex
    // stage sees only the first 16. The checks below depend on that difference.
    layout.pushConstantRanges = {{kVertex | kFragment, 0, 16}, {kFragment, 64, 16}};
    return layout;
}

TEST(CheckLayout, AcceptsInterfacesTheLayoutCovers)
{
    const PipelineLayoutDesc layout = givenLayout();
    EXPECT_EQ(checkError({}, layout), "no error");
    EXPECT_EQ(checkError({stage("vertexMain", kVertex, {{"frame", 0, 0, kUniform, 1, true},
                                                        {"absent", 5, 5, kStorage, 1, false}})},
                         layout),
              "no error")
        << "unused parameters are not checked";
    // An unbounded array accepts the layout's 4 elements, and an array of 3 may use fewer than the
    // layout has. The 80-byte block passes although bytes 16 to 63 are uncovered, because each
    // field lies within one range.
    EXPECT_EQ(checkError({stage("fragmentMain", kFragment,
                                {{"textures", 1, 0, kSampled, 0, true}, {"few", 1, 0, kSampled, 3, true}},
                                PushConstantBlock{"push", 80, {{"a", 0, 16}, {"b", 64, 16}}, true})},
                         layout),
              "no error");
    // This block lists no fields, so its whole size has to be covered; 16 bytes fit the vertex
    // stage's range exactly.
    EXPECT_EQ(checkError({stage("vertexMain", kVertex, {}, PushConstantBlock{"push", 16, {}, true})}, layout),
              "no error");
}

TEST(CheckLayout, ReportsEveryMismatchWithItsStage)
{
    const PipelineLayoutDesc layout = givenLayout();
    // A binding missing from the layout gives one line, as there is nothing further to compare.
    // "albedo" is found, and its type, count and visibility are each reported. An unbounded array
    // needs at least one element, so a layout count of 0 is refused too.
    const std::string error = checkError(
        {stage("vertexMain", kVertex,
               {{"missing", 3, 0, kUniform, 1, true}, {"albedo", 0, 1, kStorage, 8, true}},
               PushConstantBlock{"push", 32, {}, true}),
         stage("fragmentMain", kFragment, {{"textures", 0, 2, kSampled, 0, true}},
               PushConstantBlock{"push", 80, {{"straddle", 8, 60}}, true})},
        layout);
    EXPECT_EQ(error,
              "Shader interface does not match layout for pipeline 'test':"
              "\n  vertexMain: 'missing' (set 3, binding 0) is missing from the layout"
              "\n  vertexMain: 'albedo' (set 0, binding 1) is descriptor type 7, the layout has 2"
              "\n  vertexMain: 'albedo' (set 0, binding 1) has 8 elements, the layout 1"
              "\n  vertexMain: 'albedo' (set 0, binding 1) is not visible to this stage in the layout"
              "\n  vertexMain: push constant block 'push' (32 bytes) is not covered by a push constant range for this "
              "stage"
              "\n  fragmentMain: 'textures' (set 0, binding 2) has 0 elements, the layout 0"
              "\n  fragmentMain: push constant block 'push' (80 bytes) is not covered by a push constant range for "
              "this stage");

    PipelineLayoutDesc noRanges = layout;
    // Without ranges even a used block of 4 bytes is refused.
    noRanges.pushConstantRanges.clear();
    EXPECT_THAT(checkError({stage("vertexMain", kVertex, {}, PushConstantBlock{"push", 4, {}, true})}, noRanges),
                ::testing::HasSubstr("is not covered"));
}

TEST(FindLayoutBinding, SearchesOnlyTheFirstRecordOfASetNumber)
{
    std::vector<DescriptorSetLayoutDesc> sets = {
        {0, {{3, VK_DESCRIPTOR_TYPE_SAMPLER, 1, kFragment, nullptr}}},
        {0, {{4, VK_DESCRIPTOR_TYPE_SAMPLER, 1, kFragment, nullptr}}},
    };
    // The result points into the vector that was passed in, so it holds only as long as that
    // vector is not changed.
    EXPECT_EQ(findLayoutBinding(sets, 0, 3), &sets[0].bindings[0]);
    // Binding 4 exists only in the second record for set 0, and the search does not go on to it: a
    // set number is expected to have a single record. An unknown set number gives null as well.
    EXPECT_EQ(findLayoutBinding(sets, 0, 4), nullptr);
    EXPECT_EQ(findLayoutBinding(sets, 1, 3), nullptr);
}

} // namespace
} // namespace vyncore
