#pragma once
// vynengine::TextureResidency: every texture the engine samples, keyed by a
// text made from the binding (TextureCacheKey); equal keys share one GPU
// texture for the engine's life.
//
// Owned by the engine state and used on the rendering thread only, during
// Renderer::Sync: scene synchronisation and material binding call
// EnsureTexture; Prefetch decodes, before the per-mesh step, every texture
// the listed materials will ask for, on up to eight decode threads
// (TextureLoadQueue.h), and uploads each on the calling thread. The decode
// threads touch only the provider, never this object.

#include "vynengine/MaterialSystem.h"
#include "vynengine/Renderer.h"
#include "vynengine/Scene.h"

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vyncore {
class Context;
class Texture;
} // namespace vyncore

namespace vynengine {

// Residency key: the file, "|srgb" or "|linear", and for an empty file
// "|slot<n>" plus, with hasFallback, "|%f" of each fallback component.
std::string TextureCacheKey(const SceneTextureBinding& binding, int slot);

// One tile of a UDIM texture: tile 1001 to 1100, or 0 for a path without
// the token.
struct UdimTile {
    int32_t tile = 0;
    SceneTextureBinding binding;
};

// A one-channel 8-bit image as RGBA (the channel in r, g and b, alpha
// opaque); any other image unchanged. For readers that take RGBA only.
DecodedImage ExpandToRgba8(DecodedImage image);

// The bindings to load for a generated material's texture: one per regular
// file found for tiles 1001..1100 when the path holds "<UDIM>" (its first
// occurrence is replaced), else the path itself as tile 0. Bindings are
// default apart from `file` and hasFallback, so they are linear. Never
// fails; a token path without tiles gives an empty list.
std::vector<UdimTile> ExpandUdimTiles(const material::GeneratedTextureBinding& binding);

class TextureResidency final {
public:
    // The generated instance of a material, null when it has none; Prefetch
    // asks it for materials with a source.
    using InstanceLookup = std::function<std::shared_ptr<const material::GeneratedMaterial>(const SceneMaterial&)>;

    // Budget of estimated decode bytes in flight; reported as
    // "textureWorkingBudgetBytes" by the engine.
    static constexpr uint64_t kWorkingBudgetBytes = 512ull << 20;

    // submitUpload records, submits and waits (RendererCreateInfo); stats is
    // the engine's map and must outlive this. extraUsage is added to every
    // texture's usage (tests read textures back with TRANSFER_SRC).
    TextureResidency(std::shared_ptr<vyncore::Context> context, SubmitFunction submitUpload,
                     std::map<std::string, double>& stats, VkImageUsageFlags extraUsage = 0);
    TextureResidency(const TextureResidency&) = delete;
    TextureResidency& operator=(const TextureResidency&) = delete;

    // The resident texture of the binding in `slot`, decoded (non-empty file,
    // through provider.decode) or made from the constant texel (empty file)
    // and uploaded when absent. Throws std::invalid_argument "Texture image
    // provider is missing" when a file must be decoded without decode.
    std::shared_ptr<vyncore::Texture> EnsureTexture(const SceneTextureBinding& binding, int slot,
                                                    const ImageProvider& provider);

    // A new sampled texture filled from the image, with a full mip chain
    // when the format can be blitted; not entered in the table. A
    // one-channel image becomes an R8 texture whose view reads (c, c, c, 1). An image
    // whose pixel data is shorter than width x height texels (or has no
    // area) is replaced by the binding's 1 x 1 constant texel for `slot`,
    // with a "Tavik: " warning. Waits for the GPU through submitUpload.
    std::shared_ptr<vyncore::Texture> Upload(const SceneTextureBinding& binding, int slot, const DecodedImage& image);

    // Decodes and uploads every texture of `materialPaths` (material paths of
    // `scene`; others are ignored) that is not resident yet. Generated
    // materials contribute their instance's bindings with UDIM tiles, others
    // with a surface their six normalised slots.
    void Prefetch(const Scene& scene, const ImageProvider& provider, const std::set<std::string>& materialPaths,
                  const InstanceLookup& instanceOf);

    const std::map<std::string, std::shared_ptr<vyncore::Texture>>& Resident() const { return _resident; }

private:
    bool _SupportsMips(VkFormat format);

    std::shared_ptr<vyncore::Context> _context;
    SubmitFunction _submitUpload;
    std::map<std::string, double>& _stats;
    VkImageUsageFlags _extraUsage;
    std::map<std::string, std::shared_ptr<vyncore::Texture>> _resident;
    // Whether a format can be blitted and linearly filtered, asked once.
    std::map<VkFormat, bool> _mipSupport;
};

} // namespace vynengine
