// The engine's side of materials: slot normalisation, texcoord choice, the
// generated-material table (start, collect, apply) and the material data of
// a group with a generated material.

#include "EngineMaterials.h"

#include <algorithm>
#include "RendererImpl.h"

#include "Context.h"
#include "Reports.h"
#include "ShaderInterface.h"
#include "ShaderModule.h"
#include "Texture.h"

#include <cstring>
#include <stdexcept>

namespace vynengine {

namespace {

// Sampler table entry 10: linear filtering, clamp to edge in U and V.
constexpr uint32_t kUdimSamplerCode = 10;
// One word for each tile number from 1001 to 1100, addressed as tile - 1001, so tile 1001 uses
// word 0 and tile 1100 uses word 99.
constexpr uint32_t kUdimTableWords = 100;
constexpr uint32_t kFirstUdimTile = 1001;

// The channel is left out on purpose: NormalizeMaterialBindings compares two slots that read
// different channels of one file and tests the channels itself.
bool SameFileUse(const SceneTextureBinding& a, const SceneTextureBinding& b)
{
    return a.file == b.file && a.primvar == b.primvar && a.wrapS == b.wrapS && a.wrapT == b.wrapT && a.srgb == b.srgb;
}

void WriteWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    // The copy below has no bounds of its own, so the whole word must fit first. With 16 parameter
    // bytes, offset 12 passes and offset 13 throws.
    if (offset + 4 > bytes.size()) {
        throw std::out_of_range("Engine: material parameter word at byte " + std::to_string(offset) +
                                " lies past the " + std::to_string(bytes.size()) + " parameter bytes");
    }
    std::memcpy(bytes.data() + offset, &value, 4);
}

} // namespace

uint32_t WrapCode(const std::string& mode)
{
    if (mode == "clamp") {
        return 1;
    }
    if (mode == "mirror") {
        return 2;
    }
    return mode == "black" ? 3 : 0;
}

SceneMaterial NormalizeMaterialBindings(SceneMaterial material)
{
    const SceneTextureBinding none;
    auto& slots = material.textures;
    // This has to be decided before slot 2 is cleared below, because slot 1 is judged against it.
    // For example, slots 1 and 2 reading the same file with channels 1 and 2 keep slot 1; the same
    // file with channels 1 and 1 loses it.
    const bool keepSlot1 = !slots[1].file.empty() && SameFileUse(slots[1], slots[2]) && slots[1].channel == 1 &&
                           slots[2].channel == 2;
    if (!keepSlot1) {
        slots[1] = none;
    }
    slots[2] = none;
    slots[5] = none;
    if (!material.hasSurface) {
        slots.fill(none);
    }
    return material;
}

std::string SelectTexcoordPrimvar(const material::GeneratedMaterial& instance, const SceneGeometry* geometry)
{
    // A named request wins without a look at the geometry, so the returned primvar may be one that
    // the geometry does not carry. Requests for set 0 with an empty name are passed over.
    for (const material::PrimvarRequest& request : instance.primvarRequests) {
        if (request.set == 0 && !request.name.empty()) {
            return request.name;
        }
    }
    // "st" may travel per point (texcoords) or per corner (primvars).
    if (geometry == nullptr || geometry->primvars.count("st") != 0 || !geometry->texcoords.empty()) {
        return "st";
    }
    const auto& aliases = material::PrimvarAliases();
    // Reached when the geometry has neither form of "st"; an alias counts here only if it maps to
    // set 0, since other sets belong to SelectVertexExtras.
    for (const auto& [name, values] : geometry->primvars) {
        auto alias = aliases.find(name);
        if (alias != aliases.end() && alias->second == 0) {
            return name;
        }
    }
    return "st";
}

namespace {

// The first name of `names` aliased to `set`, in ascending order.
template <typename Map>
std::string FirstAliased(const Map& names, int32_t set)
{
    const auto& aliases = material::PrimvarAliases();
    // The first match in iteration order is returned, so the choice is repeatable only as long as
    // the map passed in is ordered by name.
    for (const auto& [name, values] : names) {
        auto alias = aliases.find(name);
        if (alias != aliases.end() && alias->second == set) {
            return name;
        }
    }
    return "";
}

} // namespace

VertexExtrasChoice SelectVertexExtras(const material::GeneratedMaterial& instance, const SceneGeometry* geometry)
{
    VertexExtrasChoice choice;
    // Indexed directly by set number, so element 0 stays unused; the filter in the loop lets only
    // 1 and 2 reach it.
    bool named[3] = {false, false, false};
    for (const material::PrimvarRequest& request : instance.primvarRequests) {
        if (request.set != 1 && request.set != 2) {
            continue;
        }
        // Set even when the request has no name: the material still reads that set, and the name
        // is then looked up on the geometry below.
        choice.used = true;
        std::string& name = request.set == 1 ? choice.secondTexcoord : choice.color;
        if (!named[request.set] && !request.name.empty()) {
            name = request.name;
            named[request.set] = true;
        }
    }
    // Without geometry there is nothing to search, so names taken from requests are kept and the
    // others stay empty.
    if (!choice.used || geometry == nullptr) {
        return choice;
    }
    // This also runs when only the colour was requested, so a material asking just for set 2 can
    // still come back with a second texcoord name.
    if (!named[1]) {
        choice.secondTexcoord = FirstAliased(geometry->primvars, 1);
    }
    if (!named[2]) {
        choice.color = SelectColourSet(*geometry);
    }
    return choice;
}

std::string SelectColourSet(const SceneGeometry& geometry)
{
    // The presence of "displayColor" is enough, even with no values in it;
    // SelectDisplayColourExtras therefore checks for an empty set itself.
    return geometry.colors.count("displayColor") != 0 ? "displayColor" : FirstAliased(geometry.colors, 2);
}

VertexExtrasChoice SelectDisplayColourExtras(const SceneGeometry* geometry)
{
    VertexExtrasChoice choice;
    if (geometry == nullptr) {
        return choice;
    }
    const std::string name = SelectColourSet(*geometry);
    auto found = geometry->colors.find(name);
    if (found == geometry->colors.end() || found->second.empty()) {
        return choice;
    }
    const std::vector<glm::vec4>& set = found->second;
    const bool translucent = std::any_of(set.begin(), set.end(), [](const glm::vec4& c) { return c.a < 1.0f; });
    // One opaque value leaves the extras unused. One value with alpha 0.5, or two opaque values,
    // turns them on.
    if (set.size() > 1 || translucent) {
        choice.used = true;
        choice.color = name;
    }
    return choice;
}

// Null covers several cases that a caller cannot tell apart here: no source, no table entry, a
// generation still pending, or one that failed.
std::shared_ptr<const material::GeneratedMaterial> Renderer::Impl::FindMaterialInstance(
    const SceneMaterial& material) const
{
    if (!material.source) {
        return nullptr;
    }
    auto found = materialEntries.find(SourceIdentity(material.source.get()));
    return found != materialEntries.end() ? found->second.instance : nullptr;
}

// Brings the table in line with the sources in use: adds an entry for each new source, generates
// it at once or queues it, then drops entries whose source is no longer used. Materials that share
// a source share one entry, which keeps the path that came first.
void Renderer::Impl::StartMaterialGenerations(const Scene& scene, const std::set<std::string>& usedMaterials)
{
    std::set<uint64_t> seen;
    for (const std::string& path : usedMaterials) {
        auto found = scene.materials.find(path);
        if (found == scene.materials.end() || !found->second.source) {
            continue;
        }
        const std::shared_ptr<const material::MaterialSource>& source = found->second.source;
        const uint64_t identity = SourceIdentity(source.get());
        // Recorded before the early exit below, otherwise entries that already exist would be
        // erased by the sweep at the end.
        seen.insert(identity);
        // An existing entry is left alone whatever its state, so a failed generation is not
        // repeated while its source stays in use.
        if (materialEntries.count(identity) != 0) {
            continue;
        }
        MaterialEntry& entry = materialEntries[identity];
        // The key is the address of the source. Holding the source here keeps that address from
        // being reused by another source while the entry exists.
        entry.source = source;
        entry.path = path;
        if (!loadedMaterialLibrary) {
            // A non-empty error doubles as the mark that loading was already tried, so later
            // sources skip both the load and the report.
            if (materialLibraryError.empty()) {
                if (createInfo.materialLibrary.empty()) {
                    materialLibraryError = "no MaterialX library (RendererCreateInfo::materialLibrary)";
                } else if (!createInfo.materialSystem) {
                    // The plug-in sets one with UseVynMaterialSystem.
                    materialLibraryError = "Failed to load MaterialX libraries: no material system in this engine";
                } else {
                    loadedMaterialLibrary = createInfo.materialSystem->LoadMaterialLibrary(
                        createInfo.materialLibrary, materialLibraryError);
                    // Without a text here the error would stay empty, and the next new source
                    // would try the load and report it again.
                    if (!loadedMaterialLibrary && materialLibraryError.empty()) {
                        materialLibraryError = "Failed to load MaterialX libraries: no reason given";
                    }
                }
                if (!loadedMaterialLibrary) {
                    vyncore::report("Tavik: MaterialX materials draw with their fallback constants: " + materialLibraryError);
                }
            }
            // The entry stays in the table with no instance and not pending, so
            // FindMaterialInstance returns null for it and the failure is counted once per entry.
            if (!loadedMaterialLibrary) {
                stats["materialGenerateFailures"] += 1.0;
                continue;
            }
        }
        // With worker threads the result arrives later through CollectMaterialGenerations; with 0
        // threads it is generated and applied before this call moves on. The material system is
        // not null in either branch, because a loaded library can only have come from it.
        if (createInfo.materialGenerationThreads != 0) {
            if (!materialQueue) {
                materialQueue =
                    createInfo.materialSystem->CreateQueue(loadedMaterialLibrary, createInfo.materialGenerationThreads);
            }
            entry.pending = true;
            materialQueue->Push(source);
        } else {
            if (!materialGenerator) {
                materialGenerator =
                    createInfo.materialSystem->CreateGenerator(loadedMaterialLibrary, material::PrimvarAliases());
            }
            ApplyMaterialGeneration(entry, materialGenerator->Generate(source));
        }
    }
    // Erasing an entry whose generation is still queued is allowed: CollectMaterialGenerations
    // finds no entry for the late result and skips it.
    for (auto it = materialEntries.begin(); it != materialEntries.end();) {
        it = seen.count(it->first) != 0 ? std::next(it) : materialEntries.erase(it);
    }
}

// Applies the finished results of the queue and returns the paths of the scene materials they
// affect. The set is empty when no queue was made, as with synchronous generation, where
// StartMaterialGenerations has already applied the results.
std::set<std::string> Renderer::Impl::CollectMaterialGenerations(const Scene& scene)
{
    std::set<std::string> regenerated;
    if (!materialQueue) {
        return regenerated;
    }
    std::set<uint64_t> applied;
    for (const GeneratedMaterialResult& result : materialQueue->TakeResults()) {
        const uint64_t identity = SourceIdentity(result.source.get());
        auto found = materialEntries.find(identity);
        // The pending flag lets one result through per queued entry: the first clears it, so a
        // further result for the same source is ignored.
        if (found != materialEntries.end() && found->second.pending) {
            ApplyMaterialGeneration(found->second, result);
            applied.insert(identity);
        }
    }
    if (applied.empty()) {
        return regenerated;
    }
    // An entry remembers a single path, but several materials may share its source, so the scene
    // is searched for all of them. Paths whose generation failed are included as well.
    for (const auto& [path, material] : scene.materials) {
        if (material.source && applied.count(SourceIdentity(material.source.get())) != 0) {
            regenerated.insert(path);
        }
    }
    return regenerated;
}

// Both the synchronous and the queued route end here. A failure also clears the pending flag and
// leaves the instance null, and its time is still added to the statistics.
void Renderer::Impl::ApplyMaterialGeneration(MaterialEntry& entry, const GeneratedMaterialResult& result)
{
    entry.pending = false;
    entry.instance = result.instance;
    stats["materialGenerateMs"] += result.milliseconds;
    if (entry.instance) {
        stats["materialGenerations"] += 1.0;
        for (const std::string& warning : entry.instance->warnings) {
            vyncore::report("Tavik: material " + entry.path + ": " + warning);
        }
    } else {
        stats["materialGenerateFailures"] += 1.0;
        vyncore::report("Tavik: material " + entry.path + " draws with its fallback constants: " + result.error);
    }
}

// Builds the parameter bytes and the texture list of a group. Every push to block.textures is
// matched by one push to `textures` in the same order, with null for a missing texture, so the two
// lists must be extended together.
MaterialBlock Renderer::Impl::SyncMaterialBindings(const SceneMaterial& material,
                                                   const material::GeneratedMaterial& instance,
                                                   const glm::vec3& displayColor,
                                                   std::vector<std::shared_ptr<vyncore::Texture>>& textures,
                                                   const ImageProvider& provider)
{
    MaterialBlock block;
    block.colour = material.hasSurface ? material.baseColor : displayColor;
    block.opacity = material.opacity;
    block.emissive = material.emissive;
    block.metallic = material.metallic;
    block.roughness = material.roughness;
    block.flags = MaterialBlock::kGenerated;
    // Transmission is tested first because it includes the masked flag; a material using both must
    // not end up with the masked flag alone.
    if (instance.usesTransmission) {
        block.flags = MaterialBlock::kGenerated | MaterialBlock::kMasked | MaterialBlock::kTransmissive;
    } else if (instance.usesOpacity) {
        block.flags = MaterialBlock::kGenerated | MaterialBlock::kMasked;
    }
    block.shaderKey = instance.shader ? instance.shader->hash : 0;
    // The instance stores its parameters as 4-byte words, while the block and the binding offsets
    // count bytes.
    block.parameters.resize(instance.parameters.size() * 4);
    std::memcpy(block.parameters.data(), instance.parameters.data(), block.parameters.size());

    auto identityOf = [](const std::shared_ptr<vyncore::Texture>& texture) {
        return texture ? reinterpret_cast<uint64_t>(texture->defaultView()) : uint64_t{0};
    };
    for (const material::GeneratedTextureBinding& binding : instance.textureBindings) {
        const uint32_t o = binding.offset;
        if (binding.file.empty()) {
            block.textures.push_back({0, o});
            textures.push_back(nullptr);
        } else if (binding.file.find("<UDIM>") != std::string::npos) {
            // The tile table is appended, so its start is the size before the resize; a second
            // UDIM binding puts its table after the first. The 0xFF fill makes each word read as
            // -1 until something is stored there.
            const size_t n = block.parameters.size();
            block.parameters.resize(n + kUdimTableWords * 4, 0xFF);
            // Stores the distance in words from this word to its table, as -2 minus the distance.
            // With n = 64 and o = 16 the distance is 12 and the word is -14 (0xFFFFFFF2). For a
            // table behind the word the result is -2 or less, so it cannot be mistaken for the -1
            // of the fill.
            WriteWord(block.parameters, o, static_cast<uint32_t>(-2 - static_cast<int64_t>((n - o) / 4)));
            WriteWord(block.parameters, o + 4, kUdimSamplerCode);
            for (const UdimTile& tile : ExpandUdimTiles(binding)) {
                std::shared_ptr<vyncore::Texture> texture = EnsureTexture(tile.binding, 0, provider);
                // The offset points into the table instead of at the binding: with n = 64, tile
                // 1012 gives 64 + 4 * 11 = 108.
                block.textures.push_back(
                    {identityOf(texture), static_cast<uint32_t>(n + 4 * (tile.tile - kFirstUdimTile))});
                textures.push_back(std::move(texture));
            }
            stats["materialUdimTextures"] += 1.0;
        } else {
            // A plain file takes the same expansion and uses its first result; an empty expansion
            // gives a null texture with identity 0.
            std::vector<UdimTile> single = ExpandUdimTiles(binding);
            std::shared_ptr<vyncore::Texture> texture =
                single.empty() ? nullptr : EnsureTexture(single.front().binding, 0, provider);
            block.textures.push_back({identityOf(texture), o});
            // Moved only after identityOf has read the pointer in the line above; the other order
            // would record identity 0.
            textures.push_back(std::move(texture));
        }
    }
    // A refused request is only counted; the block is returned either way. The first call through
    // here may also build the engine pipelines and the shader cache.
    if (!MaterialShaders().Request(instance)) {
        stats["materialShadersRefused"] += 1.0;
    }
    return block;
}

MaterialPipelineCache& Renderer::Impl::MaterialShaders()
{
    if (materialShaderCache) {
        return *materialShaderCache;
    }
    if (!createInfo.materialSystem) {
        throw std::logic_error("Engine: a material shader cache needs a material system");
    }
    // The surface pipeline sets are built once and live as long as the
    // engine, and ~Impl stops the cache before them, so its compile threads
    // may read them through plain pointers.
    CreatePipelines();
    MaterialPipelineCache::Settings settings;
    settings.shaderDirectory = createInfo.shaderDirectory;
    settings.compileThreads = createInfo.shaderCompileThreads == 0 ? 1 : createInfo.shaderCompileThreads;
    settings.maxEntries = 256;
    settings.dumpDirectory = createInfo.shaderDumpDirectory;
    settings.spirvCacheDirectory = createInfo.spirvCacheDirectory;
    const SurfacePipelines* gBuffer = &pipelines->gBufferSurfaces;
    const SurfacePipelines* shadow = &pipelines->shadowSurfaces;
    // Captures the two plain pointers by value and not the Impl. One material yields two
    // pipelines, and the shadow one is told apart by the "_shadow" suffix in its name.
    auto pipelinePair = [gBuffer, shadow](const vyncore::CompiledEntryPoint& gBufferEntry,
                                          const vyncore::CompiledEntryPoint& shadowEntry, const std::string& name) {
        return MaterialPipelineCache::PipelinePair{gBuffer->materialPipeline(gBufferEntry, name),
                                                   shadow->materialPipeline(shadowEntry, name + "_shadow")};
    };
    // The callback holds its own shared pointer, so the context lives at least as long as the
    // cache keeps the callback.
    std::shared_ptr<vyncore::Context> moduleContext = context;
    auto modules = [moduleContext](const vyncore::CompiledEntryPoint& entryPoint) {
        vyncore::CompiledEntryPoint copy = entryPoint;
        return moduleContext->createShaderModule(copy.spirv.data(), copy.spirv.size(), copy.interface);
    };
    materialShaderCache = createInfo.materialSystem->CreateShaderCache(std::move(settings), pipelinePair, modules);
    return *materialShaderCache;
}

} // namespace vynengine
