#pragma once
// vynengine::TargetSet: the render targets of one frame slot and the
// descriptor sets that read them, plus the rules that decide when a slot's
// set can be reused.
//
// Renderer::Impl::CreateTargets (frame recording, rendering thread) keeps
// one set per slot in FrameSlot::targets and builds a new one when
// TargetSetFits says the old one does not fit; frames still holding the old
// one through their keep-alive record keep it alive. A built set is never
// modified.

#include "EnginePipelines.h"
#include "EnvironmentPass.h"
#include "ShadowNearestPass.h"
#include "TaaAccumulation.h"

#include <volk.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vyncore {
class Buffer;
class Context;
class Pipeline;
class Sampler;
class Texture;
} // namespace vyncore

namespace vynengine {

struct ShadowMapKey;

struct FrameRequest;

// Side of the square shadow maps for L shadow layers: fewer, larger maps
// for few lights, to bound the array's memory.
uint32_t ShadowMapSize(uint32_t layers);

// What a target set was built for. Views count as well as images: a host
// may destroy a view and get a new one with the same image, or a recycled
// handle value for a different image, and a set keyed on images alone
// would read a dead view.
struct TargetIdentity {
    std::array<VkImage, 4> outputImages{};
    std::array<VkImageView, 4> outputViews{};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t shadowLayers = 0;      // layers of the shadow-map array, at least 1
    uint32_t shadowMapSize = 0;
    uint32_t rayTracedLayers = 1;   // ray-traced shadow image: layers, extent
    uint32_t rayTracedWidth = 1;
    uint32_t rayTracedHeight = 1;
    bool rayTracing = false;        // made with the ray-traced frame resources
    const void* environment = nullptr;
    const vyncore::Pipeline* displayPipeline = nullptr;
    const void* taaHistory = nullptr; // only compared when TAA is on
    bool operator==(const TargetIdentity&) const = default;
};

// The identity a frame with these inputs needs (mode is the effective shadow
// mode, lightCount the frame's light records).
TargetIdentity FrameTargetIdentity(const FrameRequest& request, uint32_t shadowLayers, int mode,
                                   uint32_t lightCount, const void* environment,
                                   const vyncore::Pipeline* displayPipeline, const void* taaHistory);

// True when a set built for `built` serves a frame that needs `needed`.
bool TargetSetFits(const TargetIdentity& built, const TargetIdentity& needed, bool enableTaa);

// The targets of one slot and the descriptor sets that read them. Built by
// BuildTargetSet; never modified afterwards (only the textures' tracked
// layouts move). Its sets go back to their pipelines' pools with it.
struct TargetSet {
    std::shared_ptr<vyncore::Context> context;
    // The pipelines its sets come from (and the rest the frame binds with
    // them): G-buffer, composite, shadow, SSAO, culling, lines, mark, direct,
    // display, TAA resolve, outline.
    std::shared_ptr<vyncore::Pipeline> gBufferPipeline, compositePipeline, shadowPipeline, ssaoPipeline,
        cullingPipeline, linesPipeline, selectionMarkPipeline, directPipeline, displayPipeline, taaPipeline,
        selectionOutlinePipeline;
    std::shared_ptr<vyncore::Sampler> nearestSampler, shadowSampler;

    // Base colour, normals, emission, material, layers, velocity.
    std::array<std::shared_ptr<vyncore::Texture>, 6> gBuffer;
    std::shared_ptr<vyncore::Texture> ambientOcclusion, indirectDiffuse, directRadiance, sceneColor;
    std::shared_ptr<vyncore::Texture> stencil, depth, shadowMaps;
    std::shared_ptr<vyncore::Texture> opaqueColor, opaqueDepth, transmissiveBackDepth;
    std::shared_ptr<ShadowNearestPass::Pyramid> shadowNearest;
    // What the shadow maps were last drawn with (ShadowMapKey.h); null: never.
    std::shared_ptr<const ShadowMapKey> shadowMapsKey;
    std::shared_ptr<vyncore::Texture> rayTracedShadows;
    std::shared_ptr<EnvironmentPass::Environment> environment;
    std::shared_ptr<BrdfLut> brdfLut;

    VkDescriptorSet lightingSet = VK_NULL_HANDLE;
    VkDescriptorSet ssaoSet = VK_NULL_HANDLE;
    VkDescriptorSet idSet = VK_NULL_HANDLE;      // "selected" is written by the frame that outlines
    VkDescriptorSet stencilSet = VK_NULL_HANDLE;
    VkDescriptorSet displaySet = VK_NULL_HANDLE; // reads sceneColor
    // With TAA: for write index w, the resolve set reading history 1 - w and
    // the display set reading history w.
    std::shared_ptr<TaaHistory> taaHistory;
    std::array<VkDescriptorSet, 2> taaResolveSets{};
    std::array<VkDescriptorSet, 2> historyDisplaySets{};
    // Mode 3 only: the ray-traced pass's frame set, freed through its pipeline.
    std::shared_ptr<vyncore::Pipeline> rayTracingPipeline;
    VkDescriptorSet rayTracingFrameSet = VK_NULL_HANDLE;

    TargetIdentity identity;

    TargetSet() = default;
    TargetSet(const TargetSet&) = delete;
    TargetSet& operator=(const TargetSet&) = delete;
    ~TargetSet();

    // Every engine texture of the set, for saving and restoring the tracked
    // layouts around a frame that may fail.
    std::vector<vyncore::Texture*> Textures() const;
};

// What BuildTargetSet binds besides the targets it makes.
struct TargetSetInputs {
    std::shared_ptr<vyncore::Context> context;
    const EnginePipelines* pipelines = nullptr;
    std::shared_ptr<vyncore::Pipeline> displayPipeline;
    std::shared_ptr<vyncore::Sampler> nearestSampler;
    std::shared_ptr<vyncore::Sampler> shadowSampler;  // "shadow PCF"
    std::shared_ptr<vyncore::Sampler> opaqueSampler;  // linear, clamped, mipmapped
    std::shared_ptr<vyncore::Sampler> cubeSampler;    // the environment pass's
    std::shared_ptr<EnvironmentPass::Environment> environment;
    std::shared_ptr<TaaHistory> taaHistory;           // null: no TAA sets
    std::shared_ptr<vyncore::Buffer> frameUniforms;   // the slot's
    // Mode 3: writes the ray-traced pass's frame set for these targets
    // (depth, normals, ray-traced shadows); null otherwise.
    std::function<VkDescriptorSet(const TargetSet&)> writeRayTracingSet;
    std::shared_ptr<vyncore::Pipeline> rayTracingPipeline;
};

// Makes every target for `identity` and writes every set. Throws the core's
// allocation, view and descriptor errors; nothing half-built escapes.
std::shared_ptr<TargetSet> BuildTargetSet(const TargetSetInputs& inputs, const TargetIdentity& identity);

// The G-buffer formats, in attachment order.
extern const std::array<VkFormat, 6> kGBufferFormats;

// The light-layers target: no surface shader writes it and nothing reads it,
// so the G-buffer pass leaves its attachment unbound.
constexpr size_t kLightLayersTarget = 4;

// One whole-image barrier for a caller's output image (no tracked layout).
void TransitionOutput(vyncore::Context& context, VkCommandBuffer commandBuffer, VkImage image, bool depth,
                      VkImageLayout from, VkImageLayout to);

// One whole-image barrier from the texture's tracked layout to `layout`
// (all commands on both sides); updates the tracked layout.
void TransitionTexture(vyncore::Context& context, VkCommandBuffer commandBuffer, vyncore::Texture& texture,
                       VkImageLayout layout);

} // namespace vynengine
