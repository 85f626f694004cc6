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

#include <volk.h>

#include <array>
#include <cstdint>
#include <memory>

namespace vyncore {
class Context;
class Pipeline;
class Texture;
} // namespace vyncore

namespace vynengine {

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

// The targets of one slot. Built by Renderer::Impl::CreateTargets; never
// modified afterwards (only the textures' tracked layouts move).
// TODO(engine): the lighting, ambient-occlusion, transmission, shadow-map,
// ray-traced and TAA targets and their descriptor sets join when frame
// recording records those passes.
struct TargetSet {
    std::shared_ptr<vyncore::Context> context;
    // Base colour, normals, emission, material, layers, velocity.
    std::array<std::shared_ptr<vyncore::Texture>, 6> gBuffer;
    std::shared_ptr<vyncore::Texture> depth;
    TargetIdentity identity;
};

// The six G-buffer targets and the depth target for `identity`'s extent.
std::shared_ptr<TargetSet> BuildTargetSet(const std::shared_ptr<vyncore::Context>& context,
                                          const TargetIdentity& identity);

// The G-buffer formats, in attachment order.
extern const std::array<VkFormat, 6> kGBufferFormats;

// One whole-image barrier for a caller's output image (no tracked layout).
void TransitionOutput(vyncore::Context& context, VkCommandBuffer commandBuffer, VkImage image, bool depth,
                      VkImageLayout from, VkImageLayout to);

// One whole-image barrier from the texture's tracked layout to `layout`
// (all commands on both sides); updates the tracked layout.
void TransitionTexture(vyncore::Context& context, VkCommandBuffer commandBuffer, vyncore::Texture& texture,
                       VkImageLayout layout);

} // namespace vynengine
