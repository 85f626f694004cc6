/*
 * Packs a mesh's vertices, influences and blend shapes into one byte buffer and poses into
 * another, then records compute dispatches that read both and write skinned vertices. The shader
 * finds its data through byte offsets in the push constants, so the packing order here and the
 * shader must agree. EnsurePipeline has to succeed before anything else on the pass; after that,
 * each batch of Dispatch calls goes between Begin and End.
 */
#include "SkinningPass.h"

#include "MemoryBarriers.h"
#include "SurfaceGeometry.h"

#include "Buffer.h"
#include "Context.h"
#include "Pipeline.h"
#include "vynengine/Scene.h"
#include "vynengine/SkinData.h"

#include <glm/mat3x3.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vynengine {

namespace {

// Adds 15 and clears the low four bits: 20 becomes 32, and 32 stays 32.
size_t RoundUp16(size_t value)
{
    return (value + 15) & ~size_t(15);
}

template <typename T>
void Append(std::vector<uint8_t>& bytes, const T* data, size_t count)
{
    const size_t at = bytes.size();
    bytes.resize(at + count * sizeof(T));
    // An empty vector may hand over a null pointer, which memcpy must not receive even for zero
    // bytes.
    if (count)
        std::memcpy(bytes.data() + at, data, count * sizeof(T));
}

// Starts the next section at a multiple of 16; returns its offset.
uint32_t Section(std::vector<uint8_t>& bytes)
{
    bytes.resize(RoundUp16(bytes.size()), 0);
    return uint32_t(bytes.size());
}

} // namespace

// A set whose allocation failed has a null handle and is skipped.
SkinSet::~SkinSet()
{
    if (pipeline && set != VK_NULL_HANDLE)
        pipeline->freeDescriptorSet(set);
}

// Positions come first at offset 0, so they need no stored offset; each later section starts on a
// multiple of 16. Five vertices take 60 bytes of positions, which puts the attributes at 64.
// vertexCount is not set here, and Dispatch records nothing while it is zero.
PackedSkin PackSkin(const SurfaceGeometry& geometry, const HdTavikSkinData& skin)
{
    PackedSkin packed;
    std::vector<uint8_t>& bytes = packed.bytes;
    SkinningConstants& c = packed.constants;
    const uint64_t vertices = VertexCount(geometry);
    bytes.resize(vertices * sizeof(glm::vec3));
    WriteVertices(geometry, 0, vertices, reinterpret_cast<glm::vec3*>(bytes.data()), nullptr, nullptr);
    c.attributesOffset = Section(bytes);
    bytes.resize(c.attributesOffset + vertices * sizeof(PackedAttribute));
    // A second call, because the resize above may have moved the storage and made earlier pointers
    // into it invalid.
    WriteVertices(geometry, 0, vertices, nullptr, reinterpret_cast<PackedAttribute*>(bytes.data() + c.attributesOffset),
                  nullptr);
    c.pointIndexOffset = Section(bytes);
    Append(bytes, geometry.pointMap.data(), geometry.pointMap.size());
    c.influencesOffset = Section(bytes);
    for (const auto& [joint, weight] : skin.influences) {
        const float pair[2] = {joint, weight};
        Append(bytes, pair, 2);
    }
    c.rangesOffset = Section(bytes);
    for (const auto& [first, end] : skin.blendShapeOffsetRanges) {
        const int32_t pair[2] = {first, end};
        Append(bytes, pair, 2);
    }
    c.rangeCount = uint32_t(skin.blendShapeOffsetRanges.size());
    c.offsetsOffset = Section(bytes);
    for (const auto& offset : skin.blendShapeOffsets)
        Append(bytes, offset.data(), 4);
    // Pads the end and keeps at least 16 bytes, so a mesh without any data still yields a buffer
    // that can be created.
    bytes.resize(std::max<size_t>(RoundUp16(bytes.size()), 16), 0);
    // Clamped before the cast, as -1 would otherwise turn into 4294967295.
    c.numInfluencesPerComponent = uint32_t(std::max(skin.numInfluencesPerComponent, 0));
    c.hasConstantInfluences = skin.hasConstantInfluences ? 1 : 0;
    return packed;
}

// Several poses can share the byte buffer. It must be a multiple of 16 long on entry and is again
// on return. Each joint adds 64 bytes of matrix and 48 of normal matrix: 3 joints at offset 0 put
// the weights at 336, and 5 weights end at 356, padded to 368. A null pose adds nothing and gets
// zero counts.
PosePlacement AppendPose(const ScenePose* pose, std::vector<uint8_t>& bytes)
{
    PosePlacement placement;
    placement.jointOffset = uint32_t(bytes.size());
    if (pose) {
        for (const glm::mat4& matrix : pose->jointMatrices) {
            Append(bytes, &matrix[0][0], 16);
            // Inverse transpose of the upper 3 x 3 from cofactors; a singular
            // matrix gives zero normals rather than infinities.
            const glm::mat3 m(matrix);
            const float det = glm::determinant(m);
            const glm::mat3 normal = det != 0.0f ? glm::transpose(glm::inverse(m)) : glm::mat3(0.0f);
            for (int column = 0; column < 3; ++column) {
                const float padded[4] = {normal[column][0], normal[column][1], normal[column][2], 0.0f};
                Append(bytes, padded, 4);
            }
        }
        placement.jointCount = uint32_t(pose->jointMatrices.size());
    }
    placement.weightOffset = uint32_t(bytes.size());
    if (pose && !pose->blendShapeWeights.empty()) {
        Append(bytes, pose->blendShapeWeights.data(), pose->blendShapeWeights.size());
        Section(bytes);
        placement.weightCount = uint32_t(pose->blendShapeWeights.size());
    }
    return placement;
}

// Only the first call has an effect; later arguments are ignored, and the context is kept as a
// plain pointer that must outlive the pass. The pipeline is stored after all checks, so a failed
// call can be repeated.
void SkinningPass::EnsurePipeline(vyncore::Context& context, const std::string& shaderDirectory)
{
    if (_pipeline)
        return;
    _context = &context;
    vyncore::ComputePipelineDesc desc;
    const auto module =
        context.loadShaderModule(shaderDirectory + "/skinning.slang", VK_SHADER_STAGE_COMPUTE_BIT, "main");
    desc.compute = module;
    auto pipeline = vyncore::Pipeline::createCompute(&context, desc, "Skinning");
    pipeline->checkPushConstants(sizeof(SkinningConstants));
    const char* names[] = {"pose", "skin", "vertices"};
    for (uint32_t set = 0; set < 3; ++set) {
        // Dispatch binds pose, skin and vertices as sets 0, 1 and 2, so a shader that numbers them
        // differently is refused here.
        if (pipeline->parameter(names[set]).set != set)
            throw std::logic_error(std::string("skinning.slang moved ") + names[set] + " out of set " +
                                   std::to_string(set));
    }
    _pipeline = std::move(pipeline);
}

// The result shares ownership of the buffer and pipeline, so both outlive the set. setNumber must
// be below 3 and buffer not null.
std::shared_ptr<SkinSet> SkinningPass::AllocateSet(uint32_t setNumber, std::shared_ptr<vyncore::Buffer> buffer) const
{
    static const char* const names[] = {"pose", "skin", "vertices"};
    auto result = std::make_shared<SkinSet>();
    result->set = _pipeline->allocateDescriptorSet(setNumber);
    result->pipeline = _pipeline;
    result->buffer = std::move(buffer);
    _pipeline->writeBuffer(result->set, names[setNumber], *result->buffer);
    return result;
}

// Besides making earlier writes visible, this waits for stages that may still be reading the
// vertices about to be overwritten. The ray tracing stages are named only when enabled, as Vulkan
// forbids them otherwise.
void SkinningPass::Begin(VkCommandBuffer commandBuffer) const
{
    VkPipelineStageFlags sources = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
                                   VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    if (_context->rayTracingEnabled())
        sources |= VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR |
                   VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR;
    GlobalBarrier(*_context, commandBuffer, sources,
                  VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_WRITE_BIT,
                  VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
    _pipeline->bind(commandBuffer);
}

// No barrier separates dispatches, so those of one batch must not write the same vertices or read
// each other's results.
void SkinningPass::Dispatch(VkCommandBuffer commandBuffer, const SkinSet& pose, const SkinSet& skin,
                            const SkinSet& vertices, const SkinningConstants& constants) const
{
    if (constants.vertexCount == 0)
        return;
    const VkDescriptorSet sets[] = {pose.set, skin.set, vertices.set};
    _pipeline->bindDescriptorSets(commandBuffer, sets, 3, 0);
    _pipeline->pushConstants(commandBuffer, VK_SHADER_STAGE_COMPUTE_BIT, sizeof(constants), &constants);
    // Rounds up to groups of 64 so the last partial group runs too: 130 vertices give 193 / 64 = 3
    // groups.
    _context->vk().vkCmdDispatch(commandBuffer, (constants.vertexCount + 63) / 64, 1, 1);
}

// Covers vertex and compute readers only; refits of bottom levels rely on the barrier in
// ShadowRTXPass::RecordBottomLevelBuilds.
void SkinningPass::End(VkCommandBuffer commandBuffer) const
{
    GlobalBarrier(*_context, commandBuffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                  VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                  VK_ACCESS_SHADER_READ_BIT);
}

} // namespace vynengine
