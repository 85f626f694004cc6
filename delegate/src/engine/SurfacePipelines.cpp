/*
 * Builds the graphics pipelines that draw surfaces, either into a depth-only shadow map or into a
 * multi-attachment G-buffer. initPipeline runs first: it fixes the mode, formats, shader path and
 * base pipeline, whose layout the look and material pipelines reuse. materialPipeline then makes
 * one pipeline per compiled fragment shader and, for the G-buffer, records it in _looks. Point and
 * wire variants come in two steps: prepareLook makes the base variant and its vertex module, after
 * which lookPipeline derives a material's variant on first request and caches it. _looksMutex
 * guards that table, which both const methods change.
 */
#include "SurfacePipelines.h"

#include "Context.h"
#include "PhysicalDevice.h"
#include "Pipeline.h"
#include "ShaderInterface.h"
#include "ShaderModule.h"

#include <stdexcept>

namespace vynengine {

namespace {

constexpr uint32_t kBindlessSamplers = 32;
constexpr uint32_t kBindlessBufferKinds = 5; // positions, indices, draws, materials, attributes
constexpr uint32_t kGBufferPush = 4;         // firstDraw
// 80 bytes: a 64-byte matrix, the 4-byte firstDraw and 12 bytes of padding.
constexpr uint32_t kShadowPush = 80;         // lightViewProjection, firstDraw, padding

const std::vector<VkFormat>& GBufferFormats()
{
    // The position in this list is the colour attachment index, so the order must match the
    // fragment shader's outputs. The undefined entry holds slot 4 open; removing it would shift
    // velocity from 5 to 4 and both id targets with it.
    static const std::vector<VkFormat> formats = {
        VK_FORMAT_R16G16B16A16_SFLOAT, // base colour
        VK_FORMAT_R16G16B16A16_SFLOAT, // normals
        VK_FORMAT_R16G16B16A16_SFLOAT, // emission
        VK_FORMAT_R16G16_SFLOAT,       // material
        VK_FORMAT_UNDEFINED,           // layers: never written, so not attached
        VK_FORMAT_R16G16_SFLOAT,       // velocity
        VK_FORMAT_R32_SINT,            // primitive ids
        VK_FORMAT_R32_SINT,            // instance ids
    };
    return formats;
}

VkDescriptorSetLayoutBinding Binding(uint32_t binding, VkDescriptorType type, uint32_t count,
                                     VkShaderStageFlags stages)
{
    return VkDescriptorSetLayoutBinding{binding, type, count, stages, nullptr};
}

// Explicit, not reflected: the image array takes the engine's capacity.
std::vector<vyncore::DescriptorSetLayoutDesc> BindlessSets(uint32_t imageCapacity)
{
    const VkShaderStageFlags both = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    // The leading number of each entry is the set index. Set 3 packs the five vertex-stream and
    // table buffers into an array at binding 0, with two single buffers after it.
    return {
        {0, {Binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, both)}},
        {1, {Binding(0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, imageCapacity, VK_SHADER_STAGE_FRAGMENT_BIT)}},
        {2, {Binding(0, VK_DESCRIPTOR_TYPE_SAMPLER, kBindlessSamplers, VK_SHADER_STAGE_FRAGMENT_BIT)}},
        {3,
         {Binding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kBindlessBufferKinds, both),
          Binding(1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT),
          Binding(2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT)}},
    };
}

// State every surface pipeline shares; depth test and write are the caller's,
// cull mode and front face the draws' (SurfaceDraws.h).
vyncore::GraphicsPipelineDesc SurfaceDesc(const SurfacePipelines& set)
{
    // Copies the formats from `set`, so colorFormats and depthFormat must be assigned before this
    // is called.
    vyncore::GraphicsPipelineDesc desc;
    desc.dynamicStates = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_CULL_MODE,
                          VK_DYNAMIC_STATE_FRONT_FACE};
    desc.colorFormats = set.colorFormats;
    desc.depthFormat = set.depthFormat;
    desc.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // Only a placeholder: cull mode is dynamic, so the value set while recording the draws
    // applies.
    desc.cullMode = VK_CULL_MODE_NONE;
    // Nearer surfaces have larger depth values. Equality passes too, so a surface drawn again at
    // the same depth is not rejected.
    desc.depthCompareOp = VK_COMPARE_OP_GREATER_OR_EQUAL; // reversed depth
    return desc;
}

} // namespace

void SurfacePipelines::initPipeline(vyncore::Context* context_, const std::string& shaderDirectory, int depthFormat_,
                                    int imageCapacity, uint32_t shadowMode)
{
    // Refused before any member changes. Of the remaining values, PCF and PCSS select the shadow
    // pass and every other one selects the G-buffer.
    if (shadowMode == kRayTracedShadows)
        throw std::invalid_argument("Ray-traced shadows have no shadow-map pipeline; use PCF or PCSS");
    const bool shadowKind = shadowMode == kShadowMapPcf || shadowMode == kShadowMapPcss;
    const std::string path = shaderDirectory + (shadowKind ? "/shadowPass.slang" : "/gbuffer.slang");
    auto vertex = context_->loadShaderModule(path, VK_SHADER_STAGE_VERTEX_BIT, "vertexMain");
    context = context_;
    shadow = shadowKind;
    std::string fragmentEntry;
    if (shadow) {
        // Shadow materials pair with a different vertex entry than the base shadow pipeline, which
        // keeps vertexMain. In the G-buffer both share one module.
        materialVertexModule = context->loadShaderModule(path, VK_SHADER_STAGE_VERTEX_BIT, "vertexMasked");
        // A shadow map has no colour attachments; clearing also drops formats left by an earlier
        // G-buffer initialisation.
        colorFormats.clear();
        fragmentEntry = "fragmentMain";
    } else {
        materialVertexModule = vertex;
        colorFormats = GBufferFormats();
        fragmentEntry = "fragmentWithPicking";
    }
    depthFormat = static_cast<VkFormat>(depthFormat_);
    auto fragment = context->loadShaderModule(path, VK_SHADER_STAGE_FRAGMENT_BIT, fragmentEntry);

    auto desc = SurfaceDesc(*this);
    desc.sets = BindlessSets(static_cast<uint32_t>(imageCapacity));
    // Visible to the vertex stage only: 80 bytes for shadows, 4 for the G-buffer.
    desc.pushConstantRanges = {{VK_SHADER_STAGE_VERTEX_BIT, 0, shadow ? kShadowPush : kGBufferPush}};
    desc.vertex = vertex;
    desc.fragment = fragment;
    // With an undefined depth format there is no depth attachment, so test and write are both off.
    desc.depthTest = depthFormat != VK_FORMAT_UNDEFINED;
    desc.depthWrite = desc.depthTest;
    pipeline = vyncore::Pipeline::createGraphics(context, desc, shadow ? "Shadow" : "G-buffer");
    shaderPath = path;
    // Line polygon mode needs the fillModeNonSolid feature; without it wireframes are drawn as
    // line lists through their own vertex entry.
    wireByLineList = !context->physicalDevice().features().features.fillModeNonSolid;
}

// Does nothing for shadows or before initPipeline, and makes each variant at most once, so
// repeated calls are cheap. Wire and WireOnSurface share one pipeline.
void SurfacePipelines::prepareLook(SurfaceStyle style)
{
    if (shadow || !pipeline) {
        return;
    }
    if (style == SurfaceStyle::Points && !pointsPipeline) {
        // Stored before _MakeLook, which reads the member, and kept for the material variants made
        // later.
        _pointsVertex = context->loadShaderModule(shaderPath, VK_SHADER_STAGE_VERTEX_BIT, "vertexPoints");
        pointsPipeline = _MakeLook(style, nullptr, "G-buffer points");
    }
    const bool wire = style == SurfaceStyle::Wire || style == SurfaceStyle::WireOnSurface;
    if (wire && !wirePipeline) {
        _wireVertex = context->loadShaderModule(shaderPath, VK_SHADER_STAGE_VERTEX_BIT,
                                                wireByLineList ? "vertexWireLines" : "vertexWire");
        wirePipeline = _MakeLook(style, nullptr, "G-buffer wire");
    }
}

std::shared_ptr<vyncore::Pipeline> SurfacePipelines::_MakeLook(SurfaceStyle style,
                                                               std::shared_ptr<vyncore::ShaderModule> fragment,
                                                               const std::string& name) const
{
    auto desc = SurfaceDesc(*this);
    desc.depthTest = true;
    desc.depthWrite = true;
    desc.layoutFrom = pipeline;
    // Null means the default G-buffer fragment shader. Loading it into the parameter keeps a
    // strong reference until the pipeline has been created.
    if (!fragment) {
        fragment = context->loadShaderModule(shaderPath, VK_SHADER_STAGE_FRAGMENT_BIT, "fragmentWithPicking");
    }
    desc.fragment = fragment; // the description holds it weakly
    if (style == SurfaceStyle::Points) {
        desc.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
        desc.vertex = _pointsVertex;
    } else {
        if (wireByLineList)
            desc.topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
        else
            desc.polygonMode = VK_POLYGON_MODE_LINE;
        desc.vertex = _wireVertex;
    }
    return vyncore::Pipeline::createGraphics(context, desc, name);
}

std::shared_ptr<vyncore::Pipeline> SurfacePipelines::lookPipeline(const std::shared_ptr<vyncore::Pipeline>& material,
                                                                  SurfaceStyle style) const
{
    if (style == SurfaceStyle::Surface || !material) {
        return material;
    }
    std::lock_guard lock(_looksMutex);
    auto found = _looks.find(material.get());
    // The key is a raw address, which a new pipeline may reuse after the old one is freed.
    // Comparing with the weak reference ensures the entry belongs to this very material; otherwise
    // its fragment module would be the wrong one.
    if (found == _looks.end() || found->second.surface.lock() != material) {
        return nullptr;
    }
    MaterialLooks& looks = found->second;
    const bool points = style == SurfaceStyle::Points;
    std::shared_ptr<vyncore::Pipeline>& made = points ? looks.points : looks.wire;
    // Without a prior prepareLook for this style the result is null, and nothing is recorded, so a
    // later call can still succeed. Creation happens under the lock, so two threads asking for the
    // same variant build it once.
    if (!made && (points ? pointsPipeline : wirePipeline)) {
        made = _MakeLook(style, looks.fragment, material->name() + (points ? " points" : " wire"));
    }
    return made;
}

std::shared_ptr<vyncore::Pipeline> SurfacePipelines::materialPipeline(
    const vyncore::CompiledEntryPoint& fragmentEntryPoint, const std::string& name) const
{
    if (!materialVertexModule)
        throw std::logic_error("materialPipeline before initPipeline");
    // Each mode accepts exactly one entry name, so a shader compiled for the other pass is
    // rejected before a module is created.
    const std::string expected = shadow ? "fragmentShadow" : "fragmentWithPicking";
    if (fragmentEntryPoint.interface.stage != VK_SHADER_STAGE_FRAGMENT_BIT ||
        fragmentEntryPoint.interface.entryPoint != expected)
        throw std::invalid_argument("Material pipeline '" + name + "' requires fragment entry point '" + expected +
                                    "'");
    auto fragment = context->createShaderModule(fragmentEntryPoint.spirv.data(), fragmentEntryPoint.spirv.size(),
                                                fragmentEntryPoint.interface);
    auto desc = SurfaceDesc(*this);
    desc.vertex = materialVertexModule;
    desc.fragment = fragment;
    desc.depthTest = true;
    desc.depthWrite = true;
    desc.layoutFrom = pipeline;
    auto made = vyncore::Pipeline::createGraphics(context, desc, name);
    if (!shadow) {
        // Kept for the point and wire looks; entries of dropped pipelines go.
        std::lock_guard lock(_looksMutex);
        // Erasing yields the next iterator, so the sweep stays valid while it removes entries.
        for (auto it = _looks.begin(); it != _looks.end();) {
            it = it->second.surface.expired() ? _looks.erase(it) : std::next(it);
        }
        // Assignment replaces whatever was stored under a reused address, including its old
        // variants. The entry refers to the pipeline weakly, leaving its lifetime to the caller,
        // but keeps the fragment module alive for _MakeLook.
        _looks[made.get()] = MaterialLooks{made, fragment, nullptr, nullptr};
    }
    return made;
}

} // namespace vynengine
