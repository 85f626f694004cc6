#pragma once
// What one material generation produces. MaterialGenerator::Generate returns
// a MaterialInstance by value; the generation queue wraps it in a shared
// pointer to const. The engine fills texture references into a copy of the
// parameter block; the shader cache compiles `shader`, keyed by its hash.

#include "TavikGenData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vynengine::material {

// The generated text, shared read-only by instances and the shader cache.
struct MaterialShader {
    uint64_t hash = 0;   // Fnv1a64(source): the shader id
    std::string source;  // pixel-stage Slang text, as generated
    std::vector<TavikParameter> parameters;
    uint32_t parameterBytes = 0; // rounded up to a multiple of 16
};

// One texture parameter. In the parameter block the word at `offset` is
// 0xFFFFFFFF until the engine writes its texture reference, the word at
// `offset + 4` holds `sampler`.
struct MaterialTextureBinding {
    uint32_t offset = 0;
    std::string file;       // default value text of the parameter
    std::string colorSpace; // normalised "colorspace" of its input, or empty
    // Bit 0 closest filtering; bits 1-2 v address mode; bits 3-4 u address
    // mode (0 repeat, 1 clamp to edge, 2 mirrored repeat, 3 clamp to border).
    uint32_t sampler = 0;
};

struct MaterialInstance {
    std::shared_ptr<const MaterialShader> shader;
    std::vector<uint8_t> parameters; // shader->parameterBytes bytes of defaults
    std::vector<MaterialTextureBinding> textures;
    std::vector<TavikPrimvarUse> primvars;
    std::vector<std::string> messages; // preparation notes, then generator notes
    bool masked = false;       // may cut out: needs the any-hit shadow path
    bool transmissive = false; // light passes through, or the surface is partly see-through
};

} // namespace vynengine::material
