// Dome environments of Renderer::Impl: loading during synchronisation and
// the lookup frame recording uses, on top of EnvironmentPass.

#include "RendererImpl.h"

#include <chrono>
#include <stdexcept>

namespace vynengine {

EnvironmentPass& Renderer::Impl::Environments()
{
    if (!environmentPass)
        environmentPass = std::make_unique<EnvironmentPass>(context, createInfo.shaderDirectory);
    return *environmentPass;
}

void Renderer::Impl::LoadEnvironments(const std::map<std::string, SceneLight>& lights, const ImageProvider& provider)
{
    // Keyed by file, so domes sharing a texture load it once, with the binding of the first light
    // in path order. Hidden domes are not entered, and their environments are dropped below.
    std::map<std::string, const SceneTextureBinding*> wanted;
    for (const auto& [path, light] : lights)
        if (light.kind == 2 && light.visible && !light.texture.file.empty())
            wanted.try_emplace(light.texture.file, &light.texture);
    // Unused entries go before new ones load. A holder of the shared pointer still keeps a dropped
    // environment alive.
    for (auto it = environments.begin(); it != environments.end();)
        it = wanted.count(it->first) ? std::next(it) : environments.erase(it);
    for (const auto& [file, binding] : wanted) {
        if (environments.count(file))
            continue;
        // Checked only once something must be decoded, so scenes without new dome textures work
        // without a decoder.
        if (!provider.decode)
            throw std::invalid_argument("Texture image provider is missing");
        EnvironmentPass& pass = Environments();
        const auto start = std::chrono::steady_clock::now();
        // The dome reads RGBA; a grey image comes as one channel.
        const DecodedImage image = ExpandToRgba8(provider.decode(*binding, 0));
        // The right side is evaluated before the map is indexed, so a throwing load leaves no null
        // entry that would pass for loaded.
        environments[file] = pass.LoadEnvironment(image);
        stats["environmentLoads"] += 1.0;
        stats["environmentLoadMs"] +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
}

std::shared_ptr<EnvironmentPass::Environment> Renderer::Impl::EnvironmentFor(const SceneLight* light)
{
    EnvironmentPass& pass = Environments();
    // A null light, an empty file name and a file that is not loaded all end at the shared
    // default, made once from an empty image.
    if (light && !light->texture.file.empty()) {
        const auto found = environments.find(light->texture.file);
        if (found != environments.end())
            return found->second;
    }
    if (!defaultEnvironment)
        defaultEnvironment = pass.LoadEnvironment(DecodedImage{});
    return defaultEnvironment;
}

} // namespace vynengine
