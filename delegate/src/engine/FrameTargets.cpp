/*
 * Picks the sizes and identity of a frame's render targets, then builds those images together with
 * the descriptor sets that read and write them. FrameTargetIdentity turns a frame request into a
 * comparable key, and TargetSetFits tells whether an existing TargetSet can serve that key.
 * BuildTargetSet makes a new set by creating the images first and then writing descriptor sets
 * that point at them, so a set's descriptors and images live and die together. The transition
 * functions at the end record layout changes, and the layouts written into the descriptors are the
 * ones the images must be in when a pass uses them.
 */
#include "FrameTargets.h"
#include "FrameTransitions.h"

#include "SsaoPass.h"

#include "vynengine/ImageBarriers.h"
#include "vynengine/Frame.h"

#include "Buffer.h"
#include "Context.h"
#include "Pipeline.h"
#include "Sampler.h"
#include "Texture.h"

#include <algorithm>
#include <iterator>

namespace vynengine {

// Trades resolution for layer count so that the total stays bounded over the first steps: 12
// layers at 2048 and 48 layers at 1024 both come to 48 Mi texels, while a single layer at 4096
// takes 16 Mi. Beyond 48 layers the edge stays at 512, so memory then grows linearly with the
// count.
uint32_t ShadowMapSize(uint32_t layers)
{
    // Without shadows a one-texel map still gets made, because the lighting set binds the shadow
    // map regardless.
    if (layers == 0) {
        return 1;
    }
    if (layers == 1) {
        return 4096;
    }
    if (layers <= 12) {
        return 2048;
    }
    if (layers <= 48) {
        return 1024;
    }
    return 512;
}

// Two frames with equal keys can share one set. The environment, display pipeline and history
// enter as bare addresses, so they are compared by identity and not by content, and the key keeps
// none of them alive.
TargetIdentity FrameTargetIdentity(const FrameRequest& request, uint32_t shadowLayers, int mode,
                                   uint32_t lightCount, const void* environment,
                                   const vyncore::Pipeline* displayPipeline, const void* taaHistory)
{
    TargetIdentity identity;
    for (size_t i = 0; i < 4; ++i) {
        identity.outputImages[i] = request.outputs[i].image;
        identity.outputViews[i] = request.outputs[i].view;
    }
    // The first output sets the size for the whole set; the sizes of the other three are not
    // looked at.
    identity.width = request.outputs[0].width;
    identity.height = request.outputs[0].height;
    // The layer count is raised to at least 1 because an image cannot have zero layers, while the
    // map size is taken from the raw count. Zero layers therefore give one layer of 1x1, not one
    // layer of 4096x4096.
    identity.shadowLayers = std::max(shadowLayers, 1u);
    identity.shadowMapSize = ShadowMapSize(shadowLayers);
    identity.rayTracing = mode == 3;
    // Other modes leave the ray-traced size and layer count at their defaults, so a change in the
    // light count alone does not force a rebuild there.
    if (identity.rayTracing) {
        identity.rayTracedLayers = std::max(lightCount, 1u);
        identity.rayTracedWidth = identity.width;
        identity.rayTracedHeight = identity.height;
    }
    identity.environment = environment;
    identity.displayPipeline = displayPipeline;
    // With TAA off the history is left out of the key, which is why TargetSetFits has to treat
    // that case separately.
    identity.taaHistory = request.enableTAA ? taaHistory : nullptr;
    return identity;
}

// A set built with a history still serves frames without TAA, so switching TAA off rebuilds
// nothing. The other way round, a set built without a history has a null pointer in its key, which
// differs from the history a TAA frame needs, and the comparison fails.
bool TargetSetFits(const TargetIdentity& built, const TargetIdentity& needed, bool enableTaa)
{
    if (enableTaa) {
        return built == needed;
    }
    // Without TAA the history the set was made with does not matter.
    TargetIdentity withoutHistory = built;
    // Copying the needed value over the built one makes this field compare equal, while the
    // remaining fields still have to match.
    withoutHistory.taaHistory = needed.taaHistory;
    return withoutHistory == needed;
}

// The order is a contract with the descriptor writes below, which pick targets by index: 0 is
// bound as base color, 1 as normals, 2 as emission, 3 as material, 4 as layers and 5 as velocity.
// Moving an entry means changing those indices too.
const std::array<VkFormat, 6> kGBufferFormats = {
    VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R16G16_SFLOAT,       VK_FORMAT_R32G32B32A32_UINT,   VK_FORMAT_R16G16_SFLOAT,
};

namespace {

// Makes a single-layer, single-sample image in device-local memory.
std::shared_ptr<vyncore::Texture> Target(vyncore::Context& context, VkFormat format, VkImageUsageFlags usage,
                                         const VkExtent3D& extent, const char* name, bool mipChain = false)
{
    return context.createTexture(VK_IMAGE_TYPE_2D, format, 0, usage, extent, 1, 1,
                                 VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, mipChain, VK_SAMPLE_COUNT_1_BIT, name);
}

// An array target whose default view covers every layer.
std::shared_ptr<vyncore::Texture> ArrayTarget(vyncore::Context& context, VkFormat format, VkImageUsageFlags usage,
                                              uint32_t width, uint32_t height, uint32_t layers, const char* name)
{
    return std::make_shared<vyncore::Texture>(context, VK_IMAGE_TYPE_2D, format, 0, usage,
                                              VkExtent3D{width, height, 1}, 1, layers,
                                              VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false, VK_SAMPLE_COUNT_1_BIT,
                                              name, true, VK_IMAGE_TILING_OPTIMAL);
}

// Pass a null sampler for storage images, whose descriptors ignore it. The layout is a promise:
// the image must be in it when a shader accesses it through the descriptor.
VkDescriptorImageInfo ImageInfo(const vyncore::Texture& texture, const vyncore::Sampler* sampler,
                                VkImageLayout layout)
{
    return {sampler ? sampler->vkSampler() : VK_NULL_HANDLE, texture.defaultView(), layout};
}

// Each usage flag answers to a later use of the image, and a barrier, copy or descriptor that
// needs a flag missing here is invalid. The sizes come from the identity, so anything new that
// affects an image's size or usage belongs in the identity as well, or TargetSetFits would keep a
// set that no longer suits.
void CreateTargets(TargetSet& t, const TargetIdentity& identity)
{
    vyncore::Context& context = *t.context;
    const VkExtent3D extent{identity.width, identity.height, 1};
    const VkImageUsageFlags attachment = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    const VkImageUsageFlags storage =
        VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
    const VkImageUsageFlags depth = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    for (size_t i = 0; i < kGBufferFormats.size(); ++i) {
        // The light layers are bound for the composite but never drawn: one texel.
        const VkExtent3D size = i == kLightLayersTarget ? VkExtent3D{1, 1, 1} : extent;
        t.gBuffer[i] = Target(context, kGBufferFormats[i], attachment, size, "");
    }
    // The two images written by the SSAO set share the extent chosen by that pass, which need not
    // equal the frame's.
    const VkExtent2D ambient = SsaoPass::TargetExtent(identity.width, identity.height);
    const VkExtent3D ambientExtent{ambient.width, ambient.height, 1};
    t.ambientOcclusion = Target(context, kSceneColorFormat, storage, ambientExtent, "");
    t.indirectDiffuse = Target(context, kSceneColorFormat, storage, ambientExtent, "");
    t.directRadiance = Target(context, kSceneColorFormat, attachment, extent, "");
    t.sceneColor = Target(context, kSceneColorFormat, attachment | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, extent, "");
    // Being both source and destination of transfers lets the image receive a copy and then fill
    // its own mip chain level by level.
    t.opaqueColor = Target(context, kSceneColorFormat,
                           VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                               VK_IMAGE_USAGE_SAMPLED_BIT,
                           extent, "Opaque color", true);
    // Uses the same format as the main depth, as Vulkan requires for a depth copy; this one has
    // the destination flag and the main depth has the source flag.
    t.opaqueDepth = Target(context, kEngineDepthFormat, depth | VK_IMAGE_USAGE_TRANSFER_DST_BIT, extent,
                           "Opaque depth");
    t.transmissiveBackDepth = Target(context, kEngineDepthFormat, depth, extent, "Transmissive back depth");
    t.stencil = Target(context, VK_FORMAT_S8_UINT, depth, extent, "");
    t.depth = Target(context, kEngineDepthFormat, depth | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, extent, "");
    t.shadowMaps = ArrayTarget(context, kEngineDepthFormat, depth, identity.shadowMapSize, identity.shadowMapSize,
                               identity.shadowLayers, "Shadow maps");
    // Made in every mode, since the lighting set binds it whether or not rays are traced. The
    // storage flag is added just for ray tracing, where a shader needs to write the image.
    t.rayTracedShadows = ArrayTarget(context, VK_FORMAT_R16_UINT,
                                     VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                         (identity.rayTracing ? VK_IMAGE_USAGE_STORAGE_BIT : 0u),
                                     identity.rayTracedWidth, identity.rayTracedHeight, identity.rayTracedLayers,
                                     "Ray-traced shadows");
}

// Needs the targets, the shadow pyramid, the environment and the BRDF table to be in place in the
// set already. The cube sampler, opaque sampler and frame uniforms come from the inputs and are
// not stored in the set here, so their owners must keep them alive while the set is in use.
void WriteLightingSet(TargetSet& t, const TargetSetInputs& in)
{
    const vyncore::Pipeline& pipeline = *t.compositePipeline;
    t.lightingSet = t.compositePipeline->allocateDescriptorSet(0);
    const vyncore::Sampler* nearest = t.nearestSampler.get();
    const EnvironmentPass::Environment& environment = *t.environment;
    // The shadow maps appear twice, as "shadowMap" with the shadow sampler and as "shadowDepth"
    // with the nearest sampler, so the shader can read the same image in two ways. The shadow
    // pyramid is read in the general layout, unlike the other images here.
    const struct {
        const char* name;
        VkDescriptorImageInfo info;
    } images[] = {
        {"gBufferNormals", ImageInfo(*t.gBuffer[1], nearest, kReadOnly)},
        {"gBufferMaterial", ImageInfo(*t.gBuffer[3], nearest, kReadOnly)},
        {"gBufferBaseColor", ImageInfo(*t.gBuffer[0], nearest, kReadOnly)},
        {"gBufferDepth", ImageInfo(*t.depth, nearest, kDepthReadOnly)},
        {"gBufferLayers", ImageInfo(*t.gBuffer[4], nearest, kReadOnly)},
        {"ambientOcclusion", ImageInfo(*t.ambientOcclusion, nearest, kReadOnly)},
        {"shadowMap", ImageInfo(*t.shadowMaps, t.shadowSampler.get(), kDepthReadOnly)},
        {"gBufferEmission", ImageInfo(*t.gBuffer[2], nearest, kReadOnly)},
        {"domeBackground", ImageInfo(*environment.backgroundCube, in.cubeSampler.get(), kReadOnly)},
        {"indirectDiffuse", ImageInfo(*t.indirectDiffuse, nearest, kReadOnly)},
        {"directRadiance", ImageInfo(*t.directRadiance, nearest, kReadOnly)},
        {"worldProbe", ImageInfo(*environment.worldProbe, in.cubeSampler.get(), kReadOnly)},
        {"shadowDepth", ImageInfo(*t.shadowMaps, nearest, kDepthReadOnly)},
        {"brdfLut", ImageInfo(*t.brdfLut->lut, t.brdfLut->sampler.get(), kReadOnly)},
        {"shadowNearest",
         {in.pipelines->shadowNearestPass->PyramidSampler()->vkSampler(), t.shadowNearest->pyramidView,
          VK_IMAGE_LAYOUT_GENERAL}},
        {"opaqueColor", ImageInfo(*t.opaqueColor, in.opaqueSampler.get(), kReadOnly)},
        {"opaqueDepth", ImageInfo(*t.opaqueDepth, nearest, kDepthReadOnly)},
        {"transmissiveBackDepth", ImageInfo(*t.transmissiveBackDepth, nearest, kDepthReadOnly)},
        {"rayTracedShadows", ImageInfo(*t.rayTracedShadows, nearest, kReadOnly)},
    };
    constexpr size_t kImages = std::size(images);
    // One slot per image and a last one for the uniform buffer: 19 images fill indices 0 to 18 and
    // the buffer takes 19. The writes point into `images` and `frame`, so both must stay in scope
    // until updateDescriptors returns.
    std::array<VkWriteDescriptorSet, kImages + 1> writes{};
    for (size_t i = 0; i < kImages; ++i) {
        writes[i] = pipeline.imageWrite(t.lightingSet, images[i].name, 0, &images[i].info, 1);
    }
    const VkDescriptorBufferInfo frame{in.frameUniforms->buffer(), 0, VK_WHOLE_SIZE};
    writes[kImages] = pipeline.bufferWrite(t.lightingSet, "frame", 0, &frame, 1);
    pipeline.updateDescriptors(writes.data(), writes.size());
}

// The ambient occlusion and indirect diffuse images are outputs here, bound without a sampler in
// the general layout, whereas the lighting set reads the same two images in the read-only layout.
// They have to be transitioned between the two passes.
void WriteSsaoSet(TargetSet& t, const TargetSetInputs& in)
{
    const vyncore::Pipeline& pipeline = *t.ssaoPipeline;
    t.ssaoSet = t.ssaoPipeline->allocateDescriptorSet(0);
    const vyncore::Sampler* nearest = t.nearestSampler.get();
    const VkDescriptorImageInfo depth = ImageInfo(*t.depth, nearest, kDepthReadOnly);
    const VkDescriptorImageInfo normals = ImageInfo(*t.gBuffer[1], nearest, kReadOnly);
    const VkDescriptorImageInfo horizon = ImageInfo(*t.ambientOcclusion, nullptr, VK_IMAGE_LAYOUT_GENERAL);
    const VkDescriptorImageInfo direct = ImageInfo(*t.directRadiance, nearest, kReadOnly);
    const VkDescriptorImageInfo indirect = ImageInfo(*t.indirectDiffuse, nullptr, VK_IMAGE_LAYOUT_GENERAL);
    const VkDescriptorBufferInfo frame{in.frameUniforms->buffer(), 0, VK_WHOLE_SIZE};
    const VkWriteDescriptorSet writes[] = {
        pipeline.imageWrite(t.ssaoSet, "gBufferDepth", 0, &depth, 1),
        pipeline.imageWrite(t.ssaoSet, "gBufferNormals", 0, &normals, 1),
        pipeline.imageWrite(t.ssaoSet, "outputHorizon", 0, &horizon, 1),
        pipeline.bufferWrite(t.ssaoSet, "frame", 0, &frame, 1),
        pipeline.imageWrite(t.ssaoSet, "directRadiance", 0, &direct, 1),
        pipeline.imageWrite(t.ssaoSet, "outputIndirect", 0, &indirect, 1),
    };
    pipeline.updateDescriptors(writes, std::size(writes));
}

// The id views belong to the frame's outputs and not to this set. They are read from the identity,
// so a request with other views fails TargetSetFits and gets a set with fresh descriptors.
void WriteSelectionAndDisplaySets(TargetSet& t)
{
    t.idSet = t.selectionMarkPipeline->allocateDescriptorSet(0);
    const VkDescriptorImageInfo prims{VK_NULL_HANDLE, t.identity.outputViews[2], kReadOnly};
    const VkDescriptorImageInfo instances{VK_NULL_HANDLE, t.identity.outputViews[3], kReadOnly};
    const VkWriteDescriptorSet ids[] = {
        t.selectionMarkPipeline->imageWrite(t.idSet, "primIds", 0, &prims, 1),
        t.selectionMarkPipeline->imageWrite(t.idSet, "instanceIds", 0, &instances, 1),
    };
    t.selectionMarkPipeline->updateDescriptors(ids, std::size(ids));

    t.stencilSet = t.selectionOutlinePipeline->allocateDescriptorSet(0);
    t.selectionOutlinePipeline->writeImage(t.stencilSet, "stencil", *t.stencil, VK_NULL_HANDLE, kDepthReadOnly);

    t.displaySet = t.displayPipeline->allocateDescriptorSet(0);
    t.displayPipeline->writeImage(t.displaySet, "sceneColor", *t.sceneColor, VK_NULL_HANDLE, kReadOnly);
}

// Writes one resolve set and one display set for each of the two history images, so that frames
// can alternate between them without updating descriptors that may be in use.
void WriteTaaSets(TargetSet& t, const TargetSetInputs& in)
{
    const vyncore::Pipeline& resolve = *t.taaPipeline;
    const vyncore::Sampler* nearest = t.nearestSampler.get();
    for (uint32_t w = 0; w < 2; ++w) {
        t.taaResolveSets[w] = t.taaPipeline->allocateDescriptorSet(0);
        const VkDescriptorImageInfo scene = ImageInfo(*t.sceneColor, nearest, kReadOnly);
        const VkDescriptorImageInfo velocity = ImageInfo(*t.gBuffer[5], nearest, kReadOnly);
        const VkDescriptorImageInfo depth = ImageInfo(*t.depth, nearest, kDepthReadOnly);
        // Index w stands for the image that receives the new result, so the resolve reads the
        // opposite one. For w = 0 it reads images[1] and the display set below shows images[0];
        // for w = 1 the roles swap.
        const VkDescriptorImageInfo history =
            ImageInfo(*t.taaHistory->images[1 - w], in.pipelines->taaPass->sampler.get(), kReadOnly);
        const VkWriteDescriptorSet writes[] = {
            resolve.imageWrite(t.taaResolveSets[w], "sceneColor", 0, &scene, 1),
            resolve.imageWrite(t.taaResolveSets[w], "velocity", 0, &velocity, 1),
            resolve.imageWrite(t.taaResolveSets[w], "depth", 0, &depth, 1),
            resolve.imageWrite(t.taaResolveSets[w], "history", 0, &history, 1),
        };
        resolve.updateDescriptors(writes, std::size(writes));
        t.historyDisplaySets[w] = t.displayPipeline->allocateDescriptorSet(0);
        t.displayPipeline->writeImage(t.historyDisplaySets[w], "sceneColor", *t.taaHistory->images[w],
                                      VK_NULL_HANDLE, kReadOnly);
    }
}

} // namespace

// Hands each descriptor set back to the pipeline that allocated it. The pipeline members are still
// alive while this body runs, as members are destroyed after it. Sets that were not made, such as
// the TAA ones without a history, are skipped. Vulkan forbids freeing a set that pending commands
// use, so the last reference must not go before those frames finish.
TargetSet::~TargetSet()
{
    const auto release = [](const std::shared_ptr<vyncore::Pipeline>& pipeline, VkDescriptorSet set) {
        if (pipeline && set != VK_NULL_HANDLE) {
            pipeline->freeDescriptorSet(set);
        }
    };
    release(compositePipeline, lightingSet);
    release(ssaoPipeline, ssaoSet);
    release(selectionMarkPipeline, idSet);
    release(selectionOutlinePipeline, stencilSet);
    release(displayPipeline, displaySet);
    for (uint32_t w = 0; w < 2; ++w) {
        release(taaPipeline, taaResolveSets[w]);
        release(displayPipeline, historyDisplaySets[w]);
    }
    release(rayTracingPipeline, rayTracingFrameSet);
}

// Gathers the images made for this set, the shadow pyramid and the TAA history. The frame's
// outputs, the environment and the BRDF table are not among them. The pointers are not owning and
// hold good just as long as the set does.
std::vector<vyncore::Texture*> TargetSet::Textures() const
{
    std::vector<vyncore::Texture*> textures;
    for (const auto& target : gBuffer) {
        textures.push_back(target.get());
    }
    // Iterates over the addresses of the shared pointers, which avoids copying them and touching
    // their reference counts.
    for (const auto* target : {&ambientOcclusion, &indirectDiffuse, &directRadiance, &sceneColor, &stencil, &depth,
                               &shadowMaps, &opaqueColor, &opaqueDepth, &transmissiveBackDepth, &rayTracedShadows}) {
        textures.push_back(target->get());
    }
    if (shadowNearest && shadowNearest->pyramid) {
        textures.push_back(shadowNearest->pyramid.get());
    }
    if (taaHistory) {
        textures.push_back(taaHistory->images[0].get());
        textures.push_back(taaHistory->images[1].get());
    }
    std::erase(textures, nullptr);
    return textures;
}

// The order of steps matters: images first, then the pyramid made from the shadow maps, then the
// descriptor sets that refer to both. If a step throws, dropping `t` runs the destructor, which
// frees the sets stored so far.
std::shared_ptr<TargetSet> BuildTargetSet(const TargetSetInputs& inputs, const TargetIdentity& identity)
{
    const EnginePipelines& p = *inputs.pipelines;
    auto t = std::make_shared<TargetSet>();
    t->context = inputs.context;
    // Shared copies of the pipelines keep them alive for as long as the set, so its descriptor
    // sets can still be freed after the engine has replaced a pipeline.
    t->gBufferPipeline = p.gBufferPipeline;
    t->compositePipeline = p.compositePipeline;
    t->shadowPipeline = p.shadowPipeline;
    t->ssaoPipeline = p.ssaoPipeline;
    t->cullingPipeline = p.cullingPipeline;
    t->linesPipeline = p.linesPipeline;
    t->selectionMarkPipeline = p.selectionMarkPipeline;
    t->directPipeline = p.directPipeline;
    t->displayPipeline = inputs.displayPipeline;
    t->taaPipeline = p.taaPipeline;
    t->selectionOutlinePipeline = p.selectionOutlinePipeline;
    t->nearestSampler = inputs.nearestSampler;
    t->shadowSampler = inputs.shadowSampler;
    // Must precede the selection sets, which read the output views from here.
    t->identity = identity;

    CreateTargets(*t, identity);
    t->shadowNearest = p.shadowNearestPass->CreatePyramid(t->shadowMaps);
    t->environment = inputs.environment;
    t->brdfLut = p.brdfLut;

    WriteLightingSet(*t, inputs);
    // The callback sees the targets, environment and lighting set filled in, but not yet the SSAO,
    // selection, display or TAA parts. The set it returns must come from the ray tracing pipeline
    // stored just before, because the destructor frees it there.
    if (identity.rayTracing && inputs.writeRayTracingSet) {
        t->rayTracingPipeline = inputs.rayTracingPipeline;
        t->rayTracingFrameSet = inputs.writeRayTracingSet(*t);
    }
    WriteSsaoSet(*t, inputs);
    WriteSelectionAndDisplaySets(*t);
    if (inputs.taaHistory) {
        t->taaHistory = inputs.taaHistory;
        WriteTaaSets(*t, inputs);
    }
    return t;
}

// For images known by handle alone: nothing here tracks their layout, so the caller has to name
// the current one and say whether the image is depth or color. The range covers all mip levels and
// array layers.
void TransitionOutput(vyncore::Context& context, VkCommandBuffer commandBuffer, VkImage image, bool depth,
                      VkImageLayout from, VkImageLayout to)
{
    RecordFullImageBarrier(context, commandBuffer, image, from, to,
                           {depth ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                  : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT),
                            0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS});
}

// Takes the old layout from the texture itself and updates it at recording time, not when the GPU
// runs the barrier. Command buffers that transition the same texture must therefore execute in the
// order they were recorded.
void TransitionTexture(vyncore::Context& context, VkCommandBuffer commandBuffer, vyncore::Texture& texture,
                       VkImageLayout layout)
{
    const VkImageLayout oldLayout = texture.layout();
    // A combined depth-stencil format gets both aspects and a stencil-only image such as the S8
    // target gets just stencil. Color is the fallback when neither applies.
    VkImageAspectFlags aspect = 0;
    if (texture.hasDepth()) {
        aspect |= VK_IMAGE_ASPECT_DEPTH_BIT;
    }
    if (texture.hasStencil()) {
        aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
    }
    if (aspect == 0) {
        aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    }
    RecordFullImageBarrier(context, commandBuffer, texture.image(), oldLayout, layout,
                           {aspect, 0, texture.mipLevels(), 0, texture.layerCount()});
    texture.setLayout(layout);
}

} // namespace vynengine
