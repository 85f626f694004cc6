// The engine shaders the build compiled ahead are what a context loads while
// their sources are the ones they were made from; a changed source makes
// them stale, so the shader is compiled again and stored for the next start.
#include "EngineShaderStore.h"
#include "ScratchFolder.h"
#include "VulkanTestContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace vynengine::material {
namespace {

namespace fs = std::filesystem;

const fs::path kBuiltShaders(TAVIK_ENGINE_SHADER_BUILD_DIR);

struct Load {
    const char* file;
    VkShaderStageFlagBits stage;
    const char* entry;
};
const Load kLoads[] = {
    {"fullscreen.slang", VK_SHADER_STAGE_VERTEX_BIT, "vertexMain"},
    {"display.slang", VK_SHADER_STAGE_FRAGMENT_BIT, "fragmentMain"},
    {"shadowPass.slang", VK_SHADER_STAGE_VERTEX_BIT, "vertexMain"},
};

// A copy of the build's shader folder, its compiled store included.
fs::path CopyOfBuiltShaders(const vyncore::test::ScratchFolder& folder, const char* name)
{
    const fs::path copy = folder.Path() / name;
    fs::copy(kBuiltShaders, copy, fs::copy_options::recursive);
    return copy;
}

// Loads every shader of kLoads through a fresh store of `shaders`.
std::shared_ptr<EngineShaderStore> LoadAll(const fs::path& shaders)
{
    vyncore::Context& context = vyncore::testing::context();
    auto store = std::make_shared<EngineShaderStore>(shaders);
    EngineShaderStore::Install(context, store);
    for (const Load& load : kLoads) {
        EXPECT_TRUE(context.loadShaderModule(shaders / load.file, load.stage, load.entry)) << load.file;
    }
    context.setShaderStore({});
    return store;
}

TEST(EngineShaderStore, TheBuildsShadersAreUsedWhileTheirSourcesStay)
{
    ASSERT_TRUE(fs::is_regular_file(kBuiltShaders / "spirv" / "fullscreen.vertexMain.spv"))
        << "the build compiles the engine shaders ahead";
    vyncore::test::ScratchFolder folder;
    const std::shared_ptr<EngineShaderStore> store = LoadAll(CopyOfBuiltShaders(folder, "same"));
    EXPECT_EQ(store->Found(), std::size(kLoads));
    EXPECT_EQ(store->Compiled(), 0u);
}

TEST(EngineShaderStore, ChangedOrDamagedShadersAreCompiledAndStoredAgain)
{
    vyncore::test::ScratchFolder folder;
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& shaders);
        uint64_t compiled; // of kLoads
    };
    const Case cases[] = {
        // Any source of the folder is part of the key: every file is stale.
        {"an edited source",
         [](const fs::path& shaders) { std::ofstream(shaders / "frame_data.slang", std::ios::app) << "\n// edited\n"; },
         std::size(kLoads)},
        {"a truncated file",
         [](const fs::path& shaders) { fs::resize_file(shaders / "spirv" / "display.fragmentMain.spv", 40); }, 1},
        {"a missing file", [](const fs::path& shaders) { fs::remove(shaders / "spirv" / "shadowPass.vertexMain.spv"); },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shaders = CopyOfBuiltShaders(folder, c.name);
        c.spoil(shaders);
        const std::shared_ptr<EngineShaderStore> first = LoadAll(shaders);
        EXPECT_EQ(first->Compiled(), c.compiled);
        EXPECT_EQ(first->Found(), std::size(kLoads) - c.compiled);
        // What was compiled was stored: the next start finds everything.
        const std::shared_ptr<EngineShaderStore> next = LoadAll(shaders);
        EXPECT_EQ(next->Found(), std::size(kLoads));
        EXPECT_EQ(next->Compiled(), 0u);
    }
}

} // namespace
} // namespace vynengine::material
