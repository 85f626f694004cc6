#pragma once
// vynengine::SkinningPass: GPU skinning. One compute shader
// ("skinning.slang", entry "main") overwrites the skinned meshes' vertices
// inside the batch vertex buffers with their posed positions and attributes,
// so culling, the G-buffer, shadow maps and ray-traced bottom levels see the
// posed mesh without knowing about skinning.
//
// Scene synchronisation packs each skinned mesh's static data with PackSkin
// (skin buffer, set 1, owned by the group); frame recording packs every pose
// with PackPoses into the slot's "skinning pose" buffer (set 0) and records
// Begin, one Dispatch per skinned draw range, End. The batch vertex buffer
// is set 2, owned by the batch. Rendering thread only.

#include <volk.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct HdTavikSkinData;

namespace vyncore {
class Buffer;
class Context;
class Pipeline;
} // namespace vyncore

namespace vynengine {

struct ScenePose;
struct SurfaceGeometry;

// One descriptor set of the skinning pipeline with the one storage buffer it
// points at; frees the set when the last holder lets go.
struct SkinSet {
    std::shared_ptr<vyncore::Pipeline> pipeline;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::shared_ptr<vyncore::Buffer> buffer;

    SkinSet() = default;
    SkinSet(const SkinSet&) = delete;
    SkinSet& operator=(const SkinSet&) = delete;
    ~SkinSet();
};

// The 64-byte push block of one dispatch. PackSkin fills the static fields;
// frame recording fills the per-dispatch ones in a copy.
struct SkinningConstants {
    uint32_t vertexCount = 0;
    uint32_t sourceFirstVertex = 0;
    uint32_t targetFirstVertex = 0;
    uint32_t numInfluencesPerComponent = 0;
    uint32_t hasConstantInfluences = 0;
    uint32_t jointOffset = 0;
    uint32_t weightOffset = 0;
    uint32_t weightCount = 0;
    uint32_t pointIndexOffset = 0;
    uint32_t influencesOffset = 0;
    uint32_t rangesOffset = 0;
    uint32_t rangeCount = 0;
    uint32_t offsetsOffset = 0;
    uint32_t jointCount = 0;
    uint32_t attributesOffset = 0;
    uint32_t targetAttributesOffset = 0;
};
static_assert(sizeof(SkinningConstants) == 64);

// A mesh's static skinning data as one skin buffer image: rest positions,
// attributes, point map, influences, blend-shape ranges and offsets, each
// section at a multiple of 16 bytes, total at least 16.
struct PackedSkin {
    std::vector<uint8_t> bytes;
    SkinningConstants constants; // static fields only
};
PackedSkin PackSkin(const SurfaceGeometry& geometry, const HdTavikSkinData& skin);

// Where one mesh's pose landed in the pose buffer.
struct PosePlacement {
    uint32_t jointOffset = 0;
    uint32_t weightOffset = 0;
    uint32_t weightCount = 0;
    uint32_t jointCount = 0;
};
// Appends a pose (null: no joints, no weights) to `bytes`: 112 bytes per
// joint (matrix, then the normal matrix as three padded columns), then the
// weights in groups of four, the last group zero-filled.
PosePlacement AppendPose(const ScenePose* pose, std::vector<uint8_t>& bytes);

class SkinningPass final {
public:
    // Builds the pipeline on first use and checks that "pose", "skin" and
    // "vertices" are sets 0, 1 and 2 (std::logic_error otherwise).
    void EnsurePipeline(vyncore::Context& context, const std::string& shaderDirectory);

    // A set for `setNumber` (0 pose, 1 skin, 2 vertices) pointing at the
    // whole `buffer`. EnsurePipeline first.
    std::shared_ptr<SkinSet> AllocateSet(uint32_t setNumber, std::shared_ptr<vyncore::Buffer> buffer) const;

    // Barrier after every earlier writer of the buffers, then binds.
    void Begin(VkCommandBuffer commandBuffer) const;
    // One dispatch of 64-wide groups over constants.vertexCount vertices;
    // nothing for an empty range.
    void Dispatch(VkCommandBuffer commandBuffer, const SkinSet& pose, const SkinSet& skin, const SkinSet& vertices,
                  const SkinningConstants& constants) const;
    // Makes the posed vertices visible to vertex and compute shaders.
    void End(VkCommandBuffer commandBuffer) const;

    bool HasPipeline() const { return _pipeline != nullptr; }

private:
    vyncore::Context* _context = nullptr;
    std::shared_ptr<vyncore::Pipeline> _pipeline;
};

} // namespace vynengine
