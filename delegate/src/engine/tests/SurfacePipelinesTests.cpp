// The two kinds of surface pipeline set: which shader entries each loads,
// its formats, and the checks on material fragment entries.
#include "EngineTestContext.h"
#include "ShaderSources.h"
#include "SurfacePipelines.h"

#include "Pipeline.h"
#include "ShaderInterface.h"

#include <gtest/gtest.h>

namespace vynengine {
namespace {

using testing::SharedContext;

// One initPipeline call serves both kinds. The mode argument decides which one is built, and the
// shadow flag, pipeline name, colour formats and push constant size must all agree with that
// choice.
TEST(SurfacePipelines, ShadowModeChoosesTheKind)
{
    struct Case {
        uint32_t mode;
        bool shadow;
    };
    // Modes 1 and 2 give the shadow kind. Modes 0, 4 and 17 give the G-buffer kind, so a number
    // beyond the known modes is accepted and falls back to it rather than throwing. Mode 3 throws
    // and has its own test.
    for (const Case c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{4, false}, Case{17, false}}) {
        SCOPED_TRACE(c.mode);
        SurfacePipelines set;
        set.initPipeline(SharedContext().get(), kShaders, VK_FORMAT_D32_SFLOAT, 64, c.mode);
        EXPECT_EQ(set.shadow, c.shadow);
        ASSERT_TRUE(set.pipeline);
        EXPECT_EQ(set.pipeline->name(), c.shadow ? "Shadow" : "G-buffer");
        EXPECT_EQ(set.colorFormats.size(), c.shadow ? 0u : 8u);
        EXPECT_EQ(set.depthFormat, VK_FORMAT_D32_SFLOAT);
        EXPECT_EQ(set.pipeline->pushConstantSize(), c.shadow ? 80u : 4u);
        ASSERT_TRUE(set.materialVertexModule);
    }
}

TEST(SurfacePipelines, RayTracedModeIsRefusedBeforeAnyShaderIsRead)
{
    SurfacePipelines set;
    try {
        // The folder does not exist, so an implementation that read shaders before checking the
        // mode would fail with some other error and miss the exact message expected below.
        set.initPipeline(SharedContext().get(), "/no-such-shader-folder", VK_FORMAT_D32_SFLOAT, 64, 3);
        FAIL() << "mode 3 was accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Ray-traced shadows have no shadow-map pipeline; use PCF or PCSS");
    }
    // A refused call must leave the set without a pipeline, not half initialised.
    EXPECT_FALSE(set.pipeline);
}

// Fills in just the name and stage, which is enough for these tests because each call they make is
// expected to be refused.
vyncore::CompiledEntryPoint Entry(const std::string& name, VkShaderStageFlagBits stage)
{
    vyncore::CompiledEntryPoint entry;
    entry.interface.entryPoint = name;
    entry.interface.stage = stage;
    return entry;
}

TEST(SurfacePipelines, MaterialEntriesMustMatchTheKind)
{
    SurfacePipelines uninitialised;
    EXPECT_THROW(uninitialised.materialPipeline(Entry("fragmentWithPicking", VK_SHADER_STAGE_FRAGMENT_BIT), "m"),
                 std::logic_error);

    struct Case {
        uint32_t mode;
        const char* entry;
        VkShaderStageFlagBits stage;
        const char* message;
    };
    // The second case has the right name but the vertex stage and gets the same message as a wrong
    // name, so both properties are compared.
    const Case cases[] = {
        {0, "fragmentShadow", VK_SHADER_STAGE_FRAGMENT_BIT,
         "Material pipeline 'wood' requires fragment entry point 'fragmentWithPicking'"},
        {0, "fragmentWithPicking", VK_SHADER_STAGE_VERTEX_BIT,
         "Material pipeline 'wood' requires fragment entry point 'fragmentWithPicking'"},
        {1, "fragmentWithPicking", VK_SHADER_STAGE_FRAGMENT_BIT,
         "Material pipeline 'wood' requires fragment entry point 'fragmentShadow'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        SurfacePipelines set;
        set.initPipeline(SharedContext().get(), kShaders, VK_FORMAT_D32_SFLOAT, 64, c.mode);
        try {
            set.materialPipeline(Entry(c.entry, c.stage), "wood");
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

} // namespace
} // namespace vynengine
