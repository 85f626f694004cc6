#pragma once
// What every frame step gets while Renderer::Record records one frame.
//
// RecordFrame (FrameRecording.cpp) builds one FrameContext per frame after
// the targets and the bindless state exist and hands it by const reference
// to each step of FramePasses.h, on the rendering thread. Everything it
// points to lives at least until Record returns; a step that needs an object
// to outlive the command buffer appends it to `keepAlive` (part of the
// frame's keep-alive record).

#include <glm/mat4x4.hpp>
#include <volk.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vyncore {
class Buffer;
class Context;
} // namespace vyncore

namespace vynengine {

struct BindlessDescriptors;
struct EnginePipelines;
struct FrameRequest;
struct FrameSlot;
struct Group;
struct TargetSet;

class MaterialPipelineCache;

struct FrameContext {
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    vyncore::Context* context = nullptr;
    const EnginePipelines* pipelines = nullptr;
    const FrameRequest* request = nullptr;
    FrameSlot* slot = nullptr;
    // The slot's target set of this frame (FrameTargets.h).
    TargetSet* targets = nullptr;
    // The slot's 7,936-byte frame data, already written and flushed.
    vyncore::Buffer* frameUniforms = nullptr;
    // Null when the engine has no surface batch: then nothing draws surfaces.
    BindlessDescriptors* bindless = nullptr;
    // The engine's resident groups, in the order draw sources refer to them.
    const std::vector<std::shared_ptr<Group>>* groups = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    // The request's data window clamped to the frame (FrameScissor.h).
    VkRect2D scissor{};
    // The effective shadow mode (3 only with a ray-traced shadow pass), the
    // shadow-map layer count and the light record count of this frame.
    int shadowMode = 0;
    uint32_t shadowLayers = 0;
    uint32_t lightCount = 0;
    // Reversed engine depth clear (1 - host clear when the host gave one) and
    // the depth output's clear in the host's convention.
    float engineDepthClear = 0.0f;
    float outputDepthClear = 0.0f;
    // projection x view, single precision, without jitter.
    glm::mat4 worldViewProjection{1.0f};
    // J x projection x view: the camera's jittered view-projection.
    glm::mat4 jitteredViewProjection{1.0f};
    std::vector<std::shared_ptr<const void>>* keepAlive = nullptr;
    // Compiled material pipelines of the bins; null before the engine has a
    // shader cache. Pipelines the draws use go to `drawObjects`.
    const MaterialPipelineCache* materials = nullptr;
    std::vector<std::shared_ptr<const void>>* drawObjects = nullptr;
};

} // namespace vynengine
