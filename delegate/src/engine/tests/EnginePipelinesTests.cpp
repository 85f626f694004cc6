// The engine's passes and pipelines: built on first need from the real
// shader folder, published all at once, never half.

#include "EngineFixture.h"
#include "RendererImpl.h"

#include "Pipeline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vynengine {
namespace {

namespace fs = std::filesystem;

// A shader folder with every engine shader, optionally without one file.
void CopyShaders(const fs::path& to, const std::string& skip = {})
{
    for (const auto& entry : fs::directory_iterator(TAVIK_ENGINE_SHADER_SOURCE_DIR)) {
        if (entry.path().filename() != skip) {
            fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
        }
    }
    // The create info's folder may already hold a copy of every shader.
    if (!skip.empty()) {
        fs::remove(to / skip);
    }
}

std::string ErrorOf(Renderer::Impl& engine)
{
    try {
        engine.CreatePipelines();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

TEST(EnginePipelines, EveryPipelineExistsWithItsName)
{
    testing::TemporaryFolder shaders;
    RendererCreateInfo info = testing::MakeCreateInfo(shaders);
    CopyShaders(shaders.Path());
    Renderer::Impl engine(info);
    engine.CreateDisplayPipeline(VK_FORMAT_R8G8B8A8_UNORM);
    ASSERT_TRUE(engine.pipelines);
    const EnginePipelines& p = *engine.pipelines;
    const std::pair<const std::shared_ptr<vyncore::Pipeline>*, const char*> named[] = {
        {&p.gBufferPipeline, "G-buffer"},
        {&p.shadowPipeline, "Shadow"},
        {&p.backDepthPipeline, "Transmissive back depth"},
        {&p.linesPipeline, "Lines"},
        {&p.selectionMarkPipeline, "Selection mark"},
        {&p.selectionOutlinePipeline, "Selection outline"},
        {&engine.displayPipeline, "Display"},
    };
    for (const auto& [pipeline, name] : named) {
        ASSERT_TRUE(*pipeline) << name;
        EXPECT_EQ((*pipeline)->name(), name);
    }
    for (const auto* pipeline : {&p.compositePipeline, &p.directPipeline, &p.transmissionPipeline,
                                 &p.ssaoPipeline, &p.cullingPipeline, &p.taaPipeline}) {
        EXPECT_TRUE(*pipeline);
    }
    // The back-depth pass shares the shadow layout, so the bindless sets bind unchanged.
    EXPECT_EQ(p.backDepthPipeline->layout(), p.shadowPipeline->layout());
    // The outline reads the stencil from set 0, as the target set writes it.
    EXPECT_NO_THROW((void)p.selectionOutlinePipeline->parameter("stencil"));
    EXPECT_NO_THROW((void)p.selectionMarkPipeline->parameter("selected"));
    EXPECT_NO_THROW((void)engine.displayPipeline->parameter("sceneColor"));

    // Same format: nothing rebuilt; another format and back: two rebuilds,
    // every other pipeline stays.
    const auto first = engine.displayPipeline;
    const auto gBuffer = p.gBufferPipeline;
    engine.CreateDisplayPipeline(VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(engine.displayPipeline, first);
    engine.CreateDisplayPipeline(VK_FORMAT_R16G16B16A16_SFLOAT);
    const auto second = engine.displayPipeline;
    EXPECT_NE(second, first);
    engine.CreateDisplayPipeline(VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_NE(engine.displayPipeline, second);
    EXPECT_EQ(engine.pipelines->gBufferPipeline, gBuffer);
}

// A failure part-way (here the selection shaders, built last) publishes
// nothing, the next attempt reports the same error again, and once the
// file is back everything is built.
TEST(EnginePipelines, FailurePartWayPublishesNothingAndRepeats)
{
    testing::TemporaryFolder shaders;
    RendererCreateInfo info = testing::MakeCreateInfo(shaders);
    CopyShaders(shaders.Path(), "selection.slang");
    Renderer::Impl engine(info);

    const std::string error = ErrorOf(engine);
    ASSERT_FALSE(error.empty());
    EXPECT_FALSE(engine.pipelines);
    EXPECT_EQ(ErrorOf(engine), error);
    EXPECT_THROW(engine.CreateDisplayPipeline(VK_FORMAT_R8G8B8A8_UNORM), std::exception);
    EXPECT_FALSE(engine.displayPipeline) << "no display pipeline without the passes";

    fs::copy_file(fs::path(TAVIK_ENGINE_SHADER_SOURCE_DIR) / "selection.slang", shaders.Path() / "selection.slang");
    EXPECT_EQ(ErrorOf(engine), "");
    ASSERT_TRUE(engine.pipelines);
    EXPECT_TRUE(engine.pipelines->selectionOutlinePipeline);
}

} // namespace
} // namespace vynengine
