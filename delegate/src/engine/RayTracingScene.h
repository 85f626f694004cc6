#pragma once
// The ray-tracing scene of ray-traced shadows: which bottom levels the
// bindless batches make (one per run of draws of one group in one batch),
// the data masked materials' any-hit shaders read, the hit groups, and the
// two frame steps that build the top level and trace.
//
// Renderer::Impl holds one RayTracingState and calls these from frame
// recording (RendererRayTracing.cpp): ResolveShadowMode and
// PrepareRayTracingScene before the view data, RecordRayTracingStructures
// after culling, RecordRayTracedShadows after the G-buffer. Rendering
// thread only. The planning half (PlanBottomLevels) reads no device and is
// what the tests check the run and overflow rules against.

#include "BindlessBatches.h"
#include "SceneRecords.h"
#include "ShadowRTXPass.h"

#include <volk.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vyncore {
class Sampler;
class Texture;
} // namespace vyncore

namespace vynengine {

class MaterialPipelineCache;

// Engine members of ray-traced shadows.
struct RayTracingState {
    static constexpr uint64_t kNever = ~uint64_t(0);

    std::shared_ptr<ShadowRTXPass::AccelerationScene> accelerationScene;
    // For bottom level k, the position of its group in the group list.
    std::vector<uint64_t> rayTracingGroups;
    // Shader cache entry ids of the masked materials that have bottom levels.
    std::set<uint64_t> maskedMaterials;
    uint64_t builtBatchVersion = kNever;
    // +1 each time the hit groups change; part of the TAA history key.
    uint64_t hitGroupVersion = 0;
    bool maskedOverflowReported = false;
    // skinnedPoseVersion at the last refit of the skinned bottom levels.
    uint64_t refitPoseVersion = kNever;
};

// The bottom-level inputs of a batch list, before any device object exists.
struct BottomLevelPlan {
    std::vector<BottomLevelInput> inputs;
    std::vector<uint64_t> groupOfLevel;  // rayTracingGroups
    std::set<uint64_t> maskedMaterials;
    std::vector<VkDescriptorImageInfo> images; // the masked-image table
    uint64_t overflowingMeshes = 0;      // masked runs left opaque for lack of images
};

// Walks the batches in order and their items in runs of one group. A masked
// group (flag and nonzero shader key) gets one MaskedGeometryRecord per draw
// when its batch's textures still fit in `maskedImageLimit` images; else the
// run stays opaque and is counted. Reads the batch buffers' device addresses
// only for masked runs.
BottomLevelPlan PlanBottomLevels(const std::vector<BindlessBatch>& batches,
                                 const std::vector<std::shared_ptr<Group>>& groups, uint32_t maskedImageLimit);

struct RayTracingSceneSources {
    BatchListHandle batches; // null before the first batch build
    const std::vector<std::shared_ptr<Group>>* groups = nullptr;
    const std::array<std::shared_ptr<vyncore::Sampler>, 32>* samplers = nullptr;
    uint64_t batchVersion = 0;
    MaterialPipelineCache* shaderCache = nullptr; // null without a material system
};

// Rebuilds the bottom levels when the batches changed (or none exist yet),
// then asks for the masked materials' any-hit shaders and rebuilds the hit
// groups when they changed and none are pending. Sets
// "rayTracingBottomLevels" and "rayTracingMaskedMaterials", adds
// "rayTracingPipelineMs"; prints the masked-image overflow once per state.
// Pass and pipeline failures propagate with the state unchanged.
void PrepareRayTracingScene(ShadowRTXPass& pass, RayTracingState& state, const RayTracingSceneSources& sources,
                            std::map<std::string, double>& stats);

// The frame's shadow mode: 3 without a ray-traced pass prints the fallback
// warning unless `warned` is set, sets it, and gives 1. Sets
// "rayTracedShadows".
int32_t ResolveShadowMode(int32_t requestedMode, bool hasRayTracedPass, bool& warned,
                          std::map<std::string, double>& stats);

// What a recorded ray-traced frame changes in the state once it succeeded.
struct RayTracingFrameCommit {
    bool recordedBuilds = false; // bottom-level builds or refits are in the command buffer
    uint64_t poseVersion = RayTracingState::kNever;
};

// Records the pending bottom-level builds (skinned refits when the pose
// moved since the last committed refit) and the slot's top level over the
// visible groups whose mesh is in `meshPaths`; sets "rayTracingInstances".
// Needs a prepared scene. The state changes only through the commit below.
RayTracingFrameCommit RecordRayTracingStructures(VkCommandBuffer commandBuffer, const ShadowRTXPass& pass,
                                                 const RayTracingState& state, ShadowRTXPass::TopLevelResources& slot,
                                                 const std::vector<std::shared_ptr<Group>>& groups,
                                                 const std::set<std::string>& meshPaths, uint64_t skinnedPoseVersion,
                                                 std::map<std::string, double>& stats);

// After the frame was recorded: the refit counts as done.
void CommitRayTracingFrame(RayTracingState& state, const RayTracingFrameCommit& commit);
// After the frame threw: its command buffer never runs, so bottom levels it
// marked built are not; the scene is dropped and rebuilt by the next frame.
void RollBackRayTracingFrame(RayTracingState& state, const RayTracingFrameCommit& commit);

// The instances of the visible drawn groups, one per bottom level.
std::vector<ShadowInstance> CollectShadowInstances(const std::vector<uint64_t>& rayTracingGroups,
                                                   const std::vector<std::shared_ptr<Group>>& groups,
                                                   const std::set<std::string>& meshPaths);

} // namespace vynengine
