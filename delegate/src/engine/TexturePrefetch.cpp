// TextureResidency::Prefetch: decodes the textures a sync will ask for on
// worker threads, ahead of the per-mesh step (TextureResidency.h).

#include "TextureResidency.h"

#include "EngineMaterials.h"
#include "TextureLoadQueue.h"
#include "TextureMips.h"

#include <algorithm>
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif
#include <chrono>
#include <stdexcept>
#include <utility>

namespace vynengine {

namespace {

// Estimate used when the provider gives none.
constexpr uint64_t kDefaultDecodeCost = 4096;

// One texture a material asks for. The slot goes into the cache key and on to the decoder, so it
// must be the slot the later EnsureTexture call uses, or the prefetched texture is not found.
struct TextureUse {
    SceneTextureBinding binding;
    int32_t slot = 0;
};

// A generated instance takes precedence over the surface description. A material with a source but
// a null instance, or with no lookup function given, falls through to its surface, and one without
// a surface gives an empty list.
std::vector<TextureUse> MaterialTextureUses(const SceneMaterial& material,
                                            const TextureResidency::InstanceLookup& instanceOf)
{
    std::vector<TextureUse> uses;
    std::shared_ptr<const material::GeneratedMaterial> instance =
        material.source && instanceOf ? instanceOf(material) : nullptr;
    if (instance) {
        for (const material::GeneratedTextureBinding& texture : instance->textureBindings)
            for (UdimTile& tile : ExpandUdimTiles(texture))
                uses.push_back({std::move(tile.binding), 0});
    } else if (material.hasSurface) {
        // The bindings are normalised before they are listed, because the position in the
        // normalised array is what becomes the slot.
        const SceneMaterial normalized = NormalizeMaterialBindings(material);
        for (int32_t slot = 0; slot < static_cast<int32_t>(normalized.textures.size()); ++slot)
            uses.push_back({normalized.textures[static_cast<size_t>(slot)], slot});
    }
    return uses;
}

} // namespace

// Works in two steps. The first walks the materials on the calling thread and reduces their
// bindings to one job per texture, or per file where decodes are shared. The second hands the jobs
// to RunTextureLoadQueue with three callbacks: the cost that counts against the budget, the
// decode, and the upload that fills _resident. Later EnsureTexture calls then find their keys
// there.
void TextureResidency::Prefetch(const Scene& scene, const ImageProvider& provider,
                                const std::set<std::string>& materialPaths, const InstanceLookup& instanceOf)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<TextureLoadJob> jobs;
    std::set<std::string> seen;
    // Holds positions in jobs and not pointers, because the vector may move its elements while it
    // grows.
    std::map<std::string, size_t> jobOfFile;
    for (const std::string& path : materialPaths) {
        auto material = scene.materials.find(path);
        if (material == scene.materials.end())
            continue;
        for (TextureUse& use : MaterialTextureUses(material->second, instanceOf)) {
            std::string key = TextureCacheKey(use.binding, use.slot);
            // Bindings without a file need no decoding, so EnsureTexture makes their constant
            // texel on demand. The insert into seen stands last, so it runs just for keys that are
            // neither empty-file nor resident, and it drops repeats within this call.
            if (use.binding.file.empty() || _resident.count(key) || !seen.insert(key).second)
                continue;
            if (provider.shareFileDecodes) {
                // The position recorded is jobs.size(), the index the push_back below will give
                // this job. When one file is used both as sRGB and as linear, the two keys differ:
                // the first use becomes the job and the second an alias that reuses its decoded
                // pixels with the first use's slot.
                auto [it, inserted] = jobOfFile.emplace(use.binding.file, jobs.size());
                if (!inserted) {
                    jobs[it->second].aliases.push_back({std::move(key), std::move(use.binding)});
                    continue;
                }
            }
            // The cost is worked out before the binding is moved into the job, since the move may
            // leave the file name empty.
            const uint64_t cost =
                provider.estimateBytes ? provider.estimateBytes(use.binding.file) : kDefaultDecodeCost;
            double& largest = _stats["textureLargestWorkingBytes"];
            largest = std::max(largest, static_cast<double>(cost));
            jobs.push_back({std::move(key), std::move(use.binding), use.slot, cost, {}});
        }
    }
    if (jobs.empty())
        return;
    // Checked after the empty test, so a provider without a decoder is accepted as long as nothing
    // has to be decoded.
    if (!provider.decode)
        throw std::invalid_argument("Texture image provider is missing");

    // The calling thread uploads; decoding gets the rest of the budget.
    const uint64_t workers =
        provider.decodeThreads < 2 ? 0 : std::min<uint64_t>(provider.decodeThreads - 1, kMaxTextureDecodeThreads);
    // With decodeThreads at 4 there are 3 workers; at 0 or 1 there are none, and the test for less
    // than 2 also keeps the subtraction from wrapping. The statistic keeps the largest value of
    // all calls and reports at least 1.
    double& decodeWorkers = _stats["textureDecodeWorkers"];
    decodeWorkers = std::max({decodeWorkers, static_cast<double>(workers), 1.0});

    const TextureLoadQueueResult result = RunTextureLoadQueue(
        jobs.size(), workers, kWorkingBudgetBytes, [&](uint64_t i) { return jobs[i].cost; },
        [&](uint64_t i) {
            DecodedImage image = provider.decode(jobs[i].binding, jobs[i].slot);
            // A chain is averaged either as light or as stored values, so it suits one colour
            // space. If an alias differs, the image keeps level 0 alone and Upload leaves the
            // smaller levels to the device. Without aliases the test is true.
            const bool oneColourSpace = std::all_of(jobs[i].aliases.begin(), jobs[i].aliases.end(),
                                                    [&](const TextureLoadAlias& alias) {
                                                        return alias.binding.srgb == jobs[i].binding.srgb;
                                                    });
            if (oneColourSpace)
                AppendMipChain(image, jobs[i].binding.srgb);
            return image;
        },
        [&](uint64_t i, DecodedImage&& image) {
            const TextureLoadJob& job = jobs[i];
            _resident[job.key] = Upload(job.binding, job.slot, image);
            // Read and convert times count once per decode, not per alias.
            image.readMs = 0.0;
            image.convertMs = 0.0;
            for (const TextureLoadAlias& alias : job.aliases)
                _resident[alias.key] = Upload(alias.binding, job.slot, image);
        });

    // Times add up over calls, while the peak below keeps the largest single value.
    _stats["textureDecodeWallMs"] += result.decodeWallMs;
    _stats["texturePipelineWallMs"] +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    double& peak = _stats["texturePeakWorkingBytes"];
    peak = std::max(peak, static_cast<double>(result.peakWorkingBytes));
#if __has_include(<malloc.h>)
    // The decoded images were freed into the decode threads' own arenas,
    // which keep the pages otherwise (hundreds of MiB after a large set).
    malloc_trim(0);
#endif
}

} // namespace vynengine
