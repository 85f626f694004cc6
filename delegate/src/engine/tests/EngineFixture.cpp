#include "EngineFixture.h"

#include <atomic>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace vynengine::testing {

TemporaryFolder::TemporaryFolder()
{
    static std::atomic<int> counter{0};
    _path = std::filesystem::temp_directory_path() /
            ("vynengine-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(_path);
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

RendererCreateInfo MakeCreateInfo(const TemporaryFolder& shaders)
{
    std::ofstream(shaders.Path() / "gbuffer.slang") << "// placeholder for construction's check\n";
    RendererCreateInfo info;
    info.context = SharedContext();
    info.shaderDirectory = shaders.Path().string();
    info.framesInFlight = 2;
    info.submitUpload = MakeSubmit();
    info.geometryWorkers = 2;
    return info;
}

RendererCreateInfo MakeCreateInfoWithShaders(const TemporaryFolder& shaders)
{
    RendererCreateInfo info = MakeCreateInfo(shaders);
    for (const auto& entry : std::filesystem::directory_iterator(TAVIK_ENGINE_SHADER_BUILD_DIR)) {
        std::filesystem::copy_file(entry.path(), shaders.Path() / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    return info;
}

ImageProvider MakeGreyImageProvider(int decodeThreads)
{
    ImageProvider provider;
    provider.decode = [](const SceneTextureBinding&, int) {
        DecodedImage image;
        image.width = 2;
        image.height = 2;
        image.rgba8.assign(16, 200);
        return image;
    };
    provider.estimateBytes = [](const std::string&) { return uint64_t{64}; };
    provider.decodeThreads = decodeThreads;
    return provider;
}

} // namespace vynengine::testing
