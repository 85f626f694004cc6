#pragma once
// vynengine::BindlessDescriptors: the descriptor sets that describe every
// surface batch to the surface pipelines (camera block, image table,
// sampler table, buffer table) and to the culling pass, plus the per-batch
// buffers frame recording rewrites every frame.
//
// One per frame slot, so a slot's host-visible buffers are never written
// while the other slot's frame reads its own. Frame recording (rendering
// thread) calls BuildBindlessDescriptors when the slot's object does not
// describe the current batch list and G-buffer pipeline (BindlessFits),
// then WriteBindlessFrame every frame. Destruction frees every set through
// the pipeline it came from.

#include "BindlessBatches.h"

#include <glm/glm.hpp>

#include <volk.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vyncore {
class Buffer;
class Context;
class Pipeline;
class Sampler;
} // namespace vyncore

namespace vynengine {

struct Group;

struct BindlessDescriptors {
    struct BatchDescriptors {
        std::array<VkDescriptorSet, 4> sets{}; // mvp, images, samplers, buffers
        VkDescriptorSet culledBufferSet = VK_NULL_HANDLE;
        VkDescriptorSet cullingSets[5]{};
        std::shared_ptr<vyncore::Buffer> inputIndirectDraws;
        std::shared_ptr<vyncore::Buffer> outputIndirectDraws;
        std::shared_ptr<vyncore::Buffer> meshBboxDatas;
        std::shared_ptr<vyncore::Buffer> outputDrawCount;
        std::shared_ptr<vyncore::Buffer> drawTransforms;
    };

    BindlessDescriptors() = default;
    BindlessDescriptors(const BindlessDescriptors&) = delete;
    BindlessDescriptors& operator=(const BindlessDescriptors&) = delete;
    ~BindlessDescriptors();

    int64_t transformsGeneration = -1;
    int64_t boundsGeneration = -1;
    std::shared_ptr<vyncore::Pipeline> pipeline;        // G-buffer base pipeline
    std::shared_ptr<vyncore::Pipeline> cullingPipeline;
    BatchListHandle batches;
    VkDescriptorSet samplerSet = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<vyncore::Sampler>> samplers;
    std::vector<BatchDescriptors> perBatch;
    VkDescriptorSet mvpSet = VK_NULL_HANDLE;
    VkDescriptorSet viewDataSet = VK_NULL_HANDLE;
    std::shared_ptr<vyncore::Buffer> mvp;      // camera block (CameraBlock.h)
    std::shared_ptr<vyncore::Buffer> viewData; // 96 bytes, frustum planes
};

// True when `existing` describes this batch list for this pipeline.
bool BindlessFits(const BindlessDescriptors* existing, const BatchListHandle& batches,
                  const std::shared_ptr<vyncore::Pipeline>& gBufferPipeline);

// Throws the core's allocation and write errors; the caller keeps its old
// object then.
std::shared_ptr<BindlessDescriptors> BuildBindlessDescriptors(
    vyncore::Context& context, const std::shared_ptr<vyncore::Pipeline>& gBufferPipeline,
    const std::shared_ptr<vyncore::Pipeline>& cullingPipeline, const BatchListHandle& batches,
    const std::vector<std::shared_ptr<vyncore::Sampler>>& samplers, uint32_t imageCapacity);

// The 144-byte transform record of one draw.
struct DrawTransformRecord {
    glm::mat4 model{1.0f};
    glm::mat4 normalMatrix{1.0f};
    float determinantSign = 1.0f;
    float generatedNormals = 0.0f; // 1: the mesh's normals were made from its points
    float padding[2] = {};
};
static_assert(sizeof(DrawTransformRecord) == 144);
DrawTransformRecord MakeDrawTransform(const glm::mat4& model, bool generatedNormals = false);

// What one frame writes into the per-batch buffers before drawing: the
// draw records with this frame's visibility (every frame), the transforms
// when `sceneGeneration` moved, and the bounds with culling. Returns the
// transform bytes written and marks the generations written. Culling
// dispatches are recorded by the caller.
struct BindlessFrameInputs {
    const std::vector<std::shared_ptr<Group>>* groups = nullptr;
    const std::set<std::string>* meshPaths = nullptr;
    uint64_t sceneGeneration = 0;
    bool culling = false;
};
uint64_t WriteBindlessFrame(BindlessDescriptors& bindless, const BindlessFrameInputs& inputs);

} // namespace vynengine
