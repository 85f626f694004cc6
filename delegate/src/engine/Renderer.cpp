// Construction and teardown of the engine state (Renderer::Impl), and the
// Renderer forwarding shell around it.
//
// Construction order: create info and worker pool, create-info checks, the
// shader folder, descriptor limits, bindless capacity, attachment/sampler/
// push-constant limits, frame slots, the host queue, timestamp queries,
// samplers, G-buffer formats, staging pool, pipeline cache. Everything else
// is made on first use by the step that needs it.

#include "DeviceLimitsQuery.h"
#include "RendererImpl.h"

#include "Buffer.h"
#include "Context.h"
#include "Reports.h"
#include "Sampler.h"
#include "VulkanError.h"

#include <filesystem>
#include <stdexcept>

namespace vynengine {

namespace {

// Gives only the number shown in the statistics; the pool itself is built from
// createInfo.geometryWorkers. Zero reads as 1. The value is clamped before the cast because 2^32
// would otherwise wrap to 0.
uint32_t EffectiveWorkers(uint64_t requested)
{
    return requested == 0 ? 1u : static_cast<uint32_t>(std::min<uint64_t>(requested, UINT32_MAX));
}

// Picks submitImmediate when it is set, else submitUpload, which _CheckCreateInfo has already
// found non-empty. The lambda captures the chosen function by value, so it does not depend on the
// lifetime of `info`.
BufferUploads::Submit CopySubmit(const RendererCreateInfo& info)
{
    const SubmitFunction& submit = info.submitImmediate ? info.submitImmediate : info.submitUpload;
    return [submit](const std::function<void(VkCommandBuffer)>& record) { submit(record); };
}

} // namespace

// Unpacks a sampler table index: bit 0 is the filter, bits 1-2 the V address mode, bits 3-4 the U
// mode, 32 combinations in all. Index 13 (binary 01101) gives nearest filtering, V mirrored (6 & 3
// = 2) and U clamped to edge (1). Higher bits are ignored, so 32 gives the same mode as 0.
MaterialSamplerMode MaterialSamplerModeOf(uint32_t index)
{
    static constexpr VkSamplerAddressMode kModes[4] = {
        VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
        VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER};
    MaterialSamplerMode mode;
    mode.filter = (index & 1u) != 0 ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
    mode.addressV = kModes[(index >> 1) & 3u];
    mode.addressU = kModes[(index >> 3) & 3u];
    return mode;
}

QuerySet::~QuerySet()
{
    if (pool != VK_NULL_HANDLE) {
        context->vk().vkDestroyQueryPool(context->device(), pool, nullptr);
    }
}

// The later initialisers read createInfo, not `info`, which has been moved from by then. This
// relies on createInfo being declared before geometryWorkers and context in the class.
Renderer::Impl::Impl(RendererCreateInfo info)
    : createInfo(std::move(info)), geometryWorkers(createInfo.geometryWorkers), context(createInfo.context)
{
    // Must come first: the steps below dereference the context and call the submit functions
    // without testing them again.
    _CheckCreateInfo();
    const std::filesystem::path shaders(createInfo.shaderDirectory);
    std::error_code ignored;
    // With the error_code overload a filesystem error counts as "not found", so the caller gets
    // the message below instead of a filesystem_error.
    if (!std::filesystem::is_regular_file(shaders / "gbuffer.slang", ignored)) {
        throw std::runtime_error("Engine shaders not found in " + createInfo.shaderDirectory);
    }
    // Fills `limits` and bindlessCapacity, which the frame slots and the batches read further
    // down.
    _CheckDevice();
    _CreateFrameSlots();
    _CreateSamplers();
    _CheckGBufferFormats();
    textures = std::make_unique<TextureResidency>(context, createInfo.submitUpload, stats);
    stagingPool = StagingPool::Create(context);
    // Needs the staging pool made just above, and must exist before the batches, whose constructor
    // call dereferences it.
    uploads = std::make_unique<BufferUploads>(context, stagingPool, CopySubmit(createInfo), stats);
    uploads->SetDirectWrites(createInfo.directBufferWrites);
    BindlessBatches::Settings batchSettings;
    batchSettings.uploadBudgetBytes = createInfo.uploadBudgetBytes;
    batches = std::make_unique<BindlessBatches>(context, limits, bindlessCapacity, *uploads, geometryWorkers, frames,
                                                stats, batchSettings);
    stats["curveVertexUploads"] = 0.0;
    stats["textureWorkingBudgetBytes"] = static_cast<double>(TextureResidency::kWorkingBudgetBytes);
    // A failed load is not an error: the statistic becomes 0 and construction goes on. With an
    // empty path the statistic is not set at all.
    if (!createInfo.pipelineCachePath.empty()) {
        stats["pipelineCacheLoaded"] = context->loadPipelineCache(createInfo.pipelineCachePath) ? 1.0 : 0.0;
    }
}

Renderer::Impl::~Impl()
{
    // Its compile threads call back into the engine: stop them first.
    materialShaderCache.reset();
    if (!createInfo.pipelineCachePath.empty()) {
        // An exception leaving a destructor would terminate the process. A false result is
        // therefore turned into a throw here, so that both kinds of failure end in the same
        // report.
        try {
            if (!context->savePipelineCache(createInfo.pipelineCachePath)) {
                throw std::runtime_error("writing " + createInfo.pipelineCachePath + " failed");
            }
        } catch (const std::exception& error) {
            vyncore::report(std::string("Tavik: cannot save the pipeline cache: ") + error.what());
        }
    }
}

void Renderer::Impl::_CheckCreateInfo() const
{
    // submitImmediate is not required, since CopySubmit falls back to submitUpload.
    if (!createInfo.context || !createInfo.submitUpload || createInfo.framesInFlight == 0) {
        throw std::invalid_argument("Engine renderer needs context, frame slots and upload submission");
    }
}

void Renderer::Impl::_CheckDevice()
{
    limits = ReadDeviceLimits(*context);
    // Runs before the checks, so they, the bindless capacity and the later steps all see the
    // adjusted limits rather than the device's own.
    if (createInfo.adjustLimits) {
        createInfo.adjustLimits(limits);
    }
    const DeviceLimits& l = limits;
    if (l.maxBoundDescriptorSets < 5 || l.maxPerStageDescriptorStorageBuffers < 6 ||
        l.maxDescriptorSetStorageBuffers < 7 || l.maxPerStageResources < 10 ||
        l.maxPerStageDescriptorSampledImages < 4 || l.maxDescriptorSetSampledImages < 4) {
        throw std::runtime_error("Deferred engine requires bindless descriptor capacity for at least four textures "
                                 "per draw and six storage buffers per stage");
    }
    bindlessCapacity = BindlessCapacity(l);
    stats["geometryWorkers"] = EffectiveWorkers(createInfo.geometryWorkers);
    stats["bindlessRendering"] = 1.0;
    // The 32 samplers match the size of materialSamplers, which _CreateSamplers fills completely.
    if (l.maxColorAttachments < 8 || l.maxFragmentOutputAttachments < 8 || l.maxFragmentCombinedOutputResources < 8 ||
        l.maxPerStageDescriptorSamplers < 32 || l.maxDescriptorSetSamplers < 32 || l.maxPushConstantsSize < 96) {
        throw std::runtime_error(
            "Deferred engine requires eight color attachments, a 32-entry sampler table and 96-byte push constants");
    }
}

void Renderer::Impl::_CreateFrameSlots()
{
    // One uniform buffer per slot, so writing one frame's data does not touch what another frame
    // in flight may still read.
    for (uint32_t i = 0; i < createInfo.framesInFlight; ++i) {
        auto slot = std::make_shared<FrameSlot>();
        slot->frameUniforms = context->createHostBuffer(
            FrameSlot::kFrameUniformBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, "engine frame");
        frameSlots.push_back(std::move(slot));
    }
    const VkQueueFlags needed = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    // Compares with the whole mask because a nonzero test would accept a queue that has just one
    // of the two capabilities.
    if ((limits.queueFlags & needed) != needed) {
        throw std::runtime_error("Deferred engine requires graphics and compute on the host queue");
    }
    // Timers are optional: without usable timestamps the slots keep null queries and the engine
    // still starts. Work added below this return would be skipped on such devices.
    if (limits.timestampValidBits == 0 || !limits.timestampComputeAndGraphics) {
        return;
    }
    for (const std::shared_ptr<FrameSlot>& f : frameSlots) {
        VkQueryPoolCreateInfo ci{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        ci.queryType = VK_QUERY_TYPE_TIMESTAMP;
        ci.queryCount = QuerySet::kQueryCount;
        f->queries = std::make_shared<QuerySet>();
        // Set before the pool is created, because ~QuerySet destroys the pool through this
        // context.
        f->queries->context = context;
        f->queries->validBits = limits.timestampValidBits;
        if (VYN_REPORT_IF_FAILED(context->vk().vkCreateQueryPool(context->device(), &ci, nullptr, &f->queries->pool)) !=
            VK_SUCCESS) {
            // Without a pool the slot records no timers, rather than reset
            // and write queries of a null pool.
            f->queries.reset();
        }
    }
}

void Renderer::Impl::_CreateSamplers()
{
    const VkSamplerAddressMode clamp = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    nearestClampSampler = context->createSampler(VK_FILTER_NEAREST, VK_FILTER_NEAREST, clamp, clamp, clamp, 0.0f, "");
    for (uint32_t i = 0; i < materialSamplers.size(); ++i) {
        // The loop index is both the table position and the packed mode, so reordering the table
        // would break the bit layout MaterialSamplerModeOf decodes.
        const MaterialSamplerMode mode = MaterialSamplerModeOf(i);
        materialSamplers[i] = context->createSampler(mode.filter, mode.filter, mode.addressU, mode.addressV,
                                                     VK_SAMPLER_ADDRESS_MODE_REPEAT, 1000.0f,
                                                     "material " + std::to_string(i));
    }
    // A sample passes when the reference depth is greater than or equal to the stored one. With
    // nearest filtering each lookup yields a plain 0 or 1, so any averaging is left to the shader.
    shadowCompareSampler = context->createSamplerWithCompare(VK_FILTER_NEAREST, VK_FILTER_NEAREST, clamp, clamp, clamp,
                                                             0.0f, true, VK_COMPARE_OP_GREATER_OR_EQUAL, "shadow PCF");
}

void Renderer::Impl::_CheckGBufferFormats() const
{
    static constexpr VkFormat kFormats[] = {VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT,
                                            VK_FORMAT_R32G32B32A32_UINT, VK_FORMAT_R32_SINT};
    const VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    for (VkFormat format : kFormats) {
        VkFormatProperties properties{};
        context->instanceDispatch().vkGetPhysicalDeviceFormatProperties(context->physicalDevice().vkPhysicalDevice(),
                                                                        format, &properties);
        // Both features are needed in optimal tiling, since the G-buffer is first rendered to and
        // then sampled. One format lacking either of them stops construction.
        if ((properties.optimalTilingFeatures & needed) != needed) {
            throw std::runtime_error("Deferred engine G-buffer formats are unsupported");
        }
    }
}

// --- Renderer ----------------------------------------------------------------

Renderer::Renderer(RendererCreateInfo createInfo) : _impl(std::make_unique<Impl>(std::move(createInfo))) {}

// Defaulted here, where Impl is a complete type, because unique_ptr needs that to delete it.
Renderer::~Renderer() = default;

std::map<std::string, double> Renderer::GetStats() const
{
    return _impl->GetStats();
}

} // namespace vynengine
