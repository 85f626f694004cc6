#pragma once
// vynengine::ShadowRTXPass: ray-traced shadows. Traces one shadow ray per
// G-buffer pixel and light through the scene's acceleration structures and
// writes "rayTracedShadows" (layer i = light record i, 1 lit, 0 blocked),
// which lighting reads in ray-traced mode.
//
// Made with the other passes only on a context with ray tracing. The
// ray-tracing scene preparation calls BuildBottomLevels (when the batches
// changed) and BuildHitGroups (masked materials' any-hit entries); frame
// recording calls RecordBottomLevelBuilds and BuildTopLevel after culling,
// and Trace after the G-buffer; the frame targets call WriteFrameDescriptors.
// Rendering thread only.

#include "BindlessBatches.h"

#include "vynengine/Frame.h"

#include <glm/vec4.hpp>
#include <volk.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vyncore {
class AccelerationStructure;
class Buffer;
class Context;
class Pipeline;
class ShaderBindingTable;
class ShaderModule;
class Texture;
struct CompiledEntryPoint;
} // namespace vyncore

namespace vynengine {

// What the any-hit shader of a masked draw reads (storage buffer
// "Shadow masked geometries", set 3).
struct MaskedGeometryRecord {
    uint64_t indexAddress = 0;
    uint64_t attributeAddress = 0;
    uint64_t materialDataAddress = 0;
    uint32_t materialOffset = 0xFFFFFFFFu;
    uint32_t firstImage = 0;
};
static_assert(sizeof(MaskedGeometryRecord) == 32);

// One bottom level: a run of consecutive draw ranges of one group in one batch.
struct BottomLevelInput {
    const BindlessBatch* batch = nullptr;
    const SurfaceSubset* ranges = nullptr;
    uint64_t rangeCount = 0;
    uint64_t maskedMaterial = 0; // material shader cache entry id; 0 opaque
    std::vector<MaskedGeometryRecord> maskedDraws; // one per range when masked
    bool skinned = false;        // built updatable, refitted after skinning
};

// One visible instance of a bottom level this frame.
struct ShadowInstance {
    uint32_t bottomLevelIndex = 0;
    float model[16]; // column-major
};
static_assert(sizeof(ShadowInstance) == 68);

class ShadowRTXPass final {
public:
    struct HitGroups;

    // The bottom levels of the current batches and what their masked hits read.
    struct AccelerationScene {
        struct BottomLevel {
            std::shared_ptr<vyncore::AccelerationStructure> structure;
            uint64_t scratchOffset = 0;
            uint64_t maskedMaterial = 0;
            uint32_t firstMaskedGeometry = 0;
            bool skinned = false;
        };
        std::vector<BottomLevel> bottomLevels;
        std::shared_ptr<vyncore::Buffer> maskedGeometry;
        VkDescriptorSet maskedSets[3] = {VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE};
        std::shared_ptr<vyncore::Pipeline> setPipeline;
        std::shared_ptr<vyncore::Buffer> scratch;
        std::shared_ptr<void> keepAlive; // batches and samplers the levels point into

        AccelerationScene() = default;
        AccelerationScene(const AccelerationScene&) = delete;
        AccelerationScene& operator=(const AccelerationScene&) = delete;
        ~AccelerationScene();
    };

    // The pipeline variant used for tracing and its shader binding table.
    struct HitGroups {
        std::shared_ptr<vyncore::Pipeline> pipeline;
        std::unique_ptr<vyncore::ShaderBindingTable> sbt;
        std::map<uint64_t, std::shared_ptr<const vyncore::CompiledEntryPoint>> anyHits;
        std::map<uint64_t, uint32_t> groupOfMaterial;
        ~HitGroups();
    };

    // Per frame slot: its top level and what the recorded trace references.
    struct TopLevelResources {
        std::shared_ptr<vyncore::AccelerationStructure> topLevel;
        std::shared_ptr<vyncore::Buffer> instances;
        std::shared_ptr<vyncore::Buffer> scratch;
        std::shared_ptr<AccelerationScene> scene;
        std::shared_ptr<HitGroups> hitGroups;
    };

    // Throws std::logic_error on a context without ray tracing; shader and
    // pipeline failures propagate.
    ShadowRTXPass(std::shared_ptr<vyncore::Context> context, const std::string& shaderDirectory);
    ~ShadowRTXPass();

    // Bottom levels of `inputs`; invalid_argument "Masked bottom levels need
    // one entry per geometry" / "Masked bottom levels need images and the
    // sampler table" for unusable masked inputs.
    std::shared_ptr<AccelerationScene> BuildBottomLevels(const BottomLevelInput* inputs, size_t inputCount,
                                                         const VkDescriptorImageInfo* images, size_t imageCount,
                                                         const VkDescriptorImageInfo* samplers, size_t samplerCount,
                                                         std::shared_ptr<void> keepAlive) const;

    // Rebuilds the variant when the any-hit entries changed; true when it did.
    bool BuildHitGroups(const std::map<uint64_t, std::shared_ptr<const vyncore::CompiledEntryPoint>>& anyHits);

    // Builds every bottom level not built yet and, with refitSkinned, refits
    // the skinned ones, behind one barrier.
    void RecordBottomLevelBuilds(VkCommandBuffer commandBuffer, AccelerationScene& scene, bool refitSkinned) const;

    // Writes the instances into the slot's buffer and records the top-level
    // build; an index outside scene's bottom levels throws std::out_of_range.
    void BuildTopLevel(VkCommandBuffer commandBuffer, TopLevelResources& slot,
                       const std::shared_ptr<AccelerationScene>& scene, const ShadowInstance* instances,
                       size_t count) const;

    // A new set 0 for one set of frame targets ("scene" is written by Trace).
    VkDescriptorSet WriteFrameDescriptors(const vyncore::Texture& gBufferDepth, const vyncore::Texture& gBufferNormals,
                                          const vyncore::Texture& rayTracedShadows, const vyncore::Buffer& frame,
                                          VkSampler sampler) const;

    // World-space clip planes, kept where dot(p, xyz) + w >= 0; a zero plane
    // keeps everything.
    using ClipPlanes = std::array<glm::vec4, kMaxClipPlanes>;

    // Traces width x height rays; "rayTracedShadows" must be in GENERAL. Each
    // ray is cut to the part of it the clip planes keep, so what they cut
    // away casts no shadow.
    void Trace(VkCommandBuffer commandBuffer, VkDescriptorSet frameSet, const TopLevelResources& slot,
               uint32_t width, uint32_t height, const ClipPlanes& clipPlanes = {}) const;

    const std::shared_ptr<vyncore::Pipeline>& Pipeline() const { return _pipeline; }
    uint32_t MaskedImageLimit() const { return _maskedImageLimit; }
    // Materials with an any-hit group in the current hit groups.
    size_t MaskedMaterialCount() const { return _hitGroups->anyHits.size(); }

private:
    std::shared_ptr<vyncore::Context> _context;
    std::shared_ptr<vyncore::ShaderModule> _rayGen, _miss, _closestHit;
    std::shared_ptr<vyncore::Pipeline> _pipeline;
    std::shared_ptr<HitGroups> _hitGroups;
    uint32_t _maskedImageLimit = 0;
};

} // namespace vynengine
