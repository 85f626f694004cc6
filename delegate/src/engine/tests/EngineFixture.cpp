/*
 * Builds the inputs for engine tests: renderer create infos backed by a temporary shader folder, a
 * front-view frame request, and an image provider that reads no files. MakeCreateInfoWithShaders
 * starts from MakeCreateInfo, so its folder first holds the placeholder and then the copied
 * sources. Both take the shared context, which throws until the test environment is set up.
 */
#include "EngineFixture.h"

#include "Texture.h"

#include <glm/gtc/matrix_transform.hpp>

#include <fstream>
#include <random>
#include <string>

namespace vynengine::testing {

void SetFrontView(FrameRequest& request, const vyncore::Texture* const (&textures)[4], uint32_t size)
{
    for (size_t i = 0; i < 4; ++i) {
        const vyncore::Texture& t = *textures[i];
        request.outputs[i] = {t.image(), t.defaultView(), static_cast<uint32_t>(t.format()), size, size,
                              static_cast<uint32_t>(VK_IMAGE_LAYOUT_UNDEFINED)};
    }
    request.view = glm::lookAt(glm::vec3(0, 0, 3), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspectiveRH_ZO(glm::radians(60.0f), 1.0f, 0.1f, 100.0f);
    // Turns z into w - z and leaves w alone, so the near plane's depth 0 becomes 1 and the far
    // plane's 1 becomes 0. It must stand left of the projection to act on clip space.
    glm::mat4 reverse(1.0f);
    reverse[2][2] = -1.0f;
    reverse[3][2] = 1.0f;
    request.projection = reverse * projection;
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
    // The sources only: the engine's own tests compile them (the folder's
    // "spirv" store is the plug-in's).
    for (const auto& entry : std::filesystem::directory_iterator(TAVIK_ENGINE_SHADER_BUILD_DIR)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        // MakeCreateInfo has already written a gbuffer.slang here, and without the overwrite
        // option a source of that name would make the copy throw.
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
        // 2 x 2 texels of 4 bytes give 16 bytes.
        image.rgba8.assign(16, 200);
        return image;
    };
    provider.estimateBytes = [](const std::string&) { return uint64_t{64}; };
    provider.decodeThreads = decodeThreads;
    return provider;
}

} // namespace vynengine::testing
