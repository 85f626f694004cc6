// Texture residency keys and UDIM expansion (TextureResidency.h).

#include "TextureResidency.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace vynengine {

namespace {

constexpr const char* kUdimToken = "<UDIM>";
// UDIM numbers tiles from 1001 in rows of ten, so this range covers ten rows.
constexpr int32_t kFirstUdimTile = 1001;
constexpr int32_t kLastUdimTile = 1100;

SceneTextureBinding FileBinding(std::string file)
{
    SceneTextureBinding binding;
    binding.file = std::move(file);
    binding.hasFallback = true;
    return binding;
}

} // namespace

std::string TextureCacheKey(const SceneTextureBinding& binding, int slot)
{
    std::string key = binding.file;
    key += binding.srgb ? "|srgb" : "|linear";
    // A binding with a file is keyed by path and colour space alone, so slots share it. Without a
    // file, slot and fallback colour tell keys apart, as in "|linear|slot2|1.000000|..." with four
    // colour parts. Colours equal to six decimals share a key.
    if (binding.file.empty()) {
        key += "|slot" + std::to_string(slot);
        if (binding.hasFallback) {
            for (int c = 0; c < 4; ++c) {
                char text[64];
                std::snprintf(text, sizeof text, "|%f", static_cast<double>(binding.fallback[c]));
                key += text;
            }
        }
    }
    return key;
}

std::vector<UdimTile> ExpandUdimTiles(const material::GeneratedTextureBinding& texture)
{
    const std::size_t token = texture.file.find(kUdimToken);
    // A plain path yields one entry with tile 0, whether or not the file exists.
    if (token == std::string::npos)
        return {UdimTile{0, FileBinding(texture.file)}};
    std::vector<UdimTile> tiles;
    for (int32_t tile = kFirstUdimTile; tile <= kLastUdimTile; ++tile) {
        std::string path = texture.file;
        // Turns "wood.<UDIM>.png" into "wood.1001.png"; only the first token is replaced.
        path.replace(token, std::char_traits<char>::length(kUdimToken), std::to_string(tile));
        // With the error code a missing file is skipped instead of throwing. If no tile exists the
        // result is empty.
        std::error_code error;
        if (std::filesystem::is_regular_file(std::filesystem::status(path, error)))
            tiles.push_back({tile, FileBinding(std::move(path))});
    }
    return tiles;
}

} // namespace vynengine
