#pragma once
// vynengine::MaterialBlock: the CPU form of one group's material, as the
// batches upload it into their material records. Built by the constant
// material path (BuildConstantMaterialBlock, batching) or by the bindings of
// a generated material (EngineMaterials.cpp); read by the batch builder.

#include <glm/vec3.hpp>

#include <cstdint>
#include <vector>

namespace vynengine {

// A word of the parameters that receives a texture's index in the batch's
// image table, or -1 when the identity is 0.
struct TextureReference {
    uint64_t texture = 0; // identity: the texture's default image view handle; 0 = none
    uint32_t offset = 0;  // byte offset of the slot word in the parameters
};

struct MaterialBlock {
    // Flag bits; bit 0 is only carried to the GPU.
    static constexpr uint32_t kGenerated = 1;
    static constexpr uint32_t kMasked = 2;       // coverage depends on the shader
    static constexpr uint32_t kTransmissive = 4; // part of the bin key
    // Set by batching on the records of groups whose vertices carry extras;
    // header byte 48 then holds the extras' byte offset in the attribute
    // stream.
    static constexpr uint32_t kVertexExtras = 8;
    // Constant materials of meshes without a surface whose display colour
    // varies: the vertex colour is the base colour, its alpha the opacity.
    static constexpr uint32_t kVertexColour = 16;

    // The 64-byte header the material record starts with.
    glm::vec3 colour{0.0f};
    float opacity = 0.0f;
    glm::vec3 emissive{0.0f};
    float metallic = 0.0f;
    float roughness = 0.0f;
    uint32_t flags = 0;
    uint8_t reserved[24] = {}; // header bytes 40..63; the batch fills 40..51

    uint64_t shaderKey = 0;            // 0 for constant materials; key of the bins
    std::vector<uint8_t> parameters;   // packed shader parameters, 32-bit words
    std::vector<TextureReference> textures;
};

} // namespace vynengine
