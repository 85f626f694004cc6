/*
 * Builds the descriptor sets and host buffers through which the G-buffer and culling pipelines
 * read a published batch list, and refreshes their contents for a frame. BuildBindlessDescriptors
 * makes one object for a given list and pair of pipelines, and BindlessFits tells whether an
 * existing one still applies. WriteBindlessFrame writes the draw records on each call, but
 * transforms and bounds only when the scene generation differs from the one stored in the object.
 * The destructor hands the sets back to the pipelines that allocated them.
 */
#include "BindlessDescriptors.h"

#include "CameraBlock.h"
#include "SceneRecords.h"
#include "SurfaceGeometry.h"
#include "ViewData.h"

#include "Buffer.h"
#include "Context.h"
#include "Pipeline.h"
#include "Sampler.h"
#include "Texture.h"

#include <algorithm>
#include <cstring>

namespace vynengine {
namespace {

constexpr VkBufferUsageFlags kStorage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;

void WriteBytes(vyncore::Buffer& buffer, const void* data, size_t size)
{
    // Lets a batch without draws pass through without a write or a flush.
    if (size == 0) {
        return;
    }
    buffer.write(data, size);
    buffer.flush(0);
}

VkDescriptorBufferInfo Whole(const vyncore::Buffer& buffer)
{
    return {buffer.buffer(), 0, VK_WHOLE_SIZE};
}

} // namespace

// Sets 0 and 2 of each batch are the shared mvpSet and samplerSet, and culling set 4 is the shared
// viewDataSet. The loops skip those, and each is freed once after its loop; freeing them per batch
// would release the same set repeatedly.
BindlessDescriptors::~BindlessDescriptors()
{
    if (pipeline) {
        for (const BatchDescriptors& batch : perBatch) {
            pipeline->freeDescriptorSet(batch.sets[1]);
            pipeline->freeDescriptorSet(batch.sets[3]);
            pipeline->freeDescriptorSet(batch.culledBufferSet);
        }
        pipeline->freeDescriptorSet(mvpSet);
        pipeline->freeDescriptorSet(samplerSet);
    }
    if (cullingPipeline) {
        for (const BatchDescriptors& batch : perBatch) {
            for (uint32_t i = 0; i < 4; ++i) {
                cullingPipeline->freeDescriptorSet(batch.cullingSets[i]);
            }
        }
        cullingPipeline->freeDescriptorSet(viewDataSet);
    }
}

// The list is compared by pointer. A successful Patch keeps the list object, so the descriptors
// remain usable; Build publishes a new one, which makes this return false.
bool BindlessFits(const BindlessDescriptors* existing, const BatchListHandle& batches,
                  const std::shared_ptr<vyncore::Pipeline>& gBufferPipeline)
{
    return existing != nullptr && existing->batches == batches && existing->pipeline == gBufferPipeline;
}

std::shared_ptr<BindlessDescriptors> BuildBindlessDescriptors(
    vyncore::Context& context, const std::shared_ptr<vyncore::Pipeline>& gBufferPipeline,
    const std::shared_ptr<vyncore::Pipeline>& cullingPipeline, const BatchListHandle& batches,
    const std::vector<std::shared_ptr<vyncore::Sampler>>& samplers, uint32_t imageCapacity)
{
    // The result holds shared references to the pipelines, samplers and batch list, which keeps
    // what its sets point at alive as long as the sets.
    auto result = std::make_shared<BindlessDescriptors>();
    BindlessDescriptors& b = *result;
    b.pipeline = gBufferPipeline;
    b.cullingPipeline = cullingPipeline;
    b.batches = batches;
    vyncore::Pipeline& g = *gBufferPipeline;
    vyncore::Pipeline& c = *cullingPipeline;

    b.samplerSet = g.allocateDescriptorSet(g.parameter("BindlessSampler").set);
    b.samplers = samplers;
    std::vector<VkDescriptorImageInfo> samplerInfos;
    for (const auto& sampler : samplers) {
        // A sampler descriptor uses just the sampler handle, so the view and the layout stay
        // empty.
        samplerInfos.push_back({sampler->vkSampler(), VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED});
    }
    const VkWriteDescriptorSet samplerWrite = g.imageWrite(b.samplerSet, "BindlessSampler", 0, samplerInfos.data(),
                                                           static_cast<uint32_t>(samplerInfos.size()));
    g.updateDescriptors(&samplerWrite, 1);

    b.mvp = context.createHostBuffer(sizeof(CameraBlock), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, "");
    b.mvpSet = g.allocateDescriptorSet(g.parameter("MVP").set);
    g.writeBuffer(b.mvpSet, "MVP", *b.mvp);
    b.viewData = context.createHostBuffer(96, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, "");
    // Set 4 is the same for every batch, so it is allocated once here; sets 0 to 3 are allocated
    // per batch in the loop.
    b.viewDataSet = c.allocateDescriptorSet(4);
    c.writeBuffer(b.viewDataSet, "viewData", *b.viewData);

    const uint32_t imageSet = g.parameter("BindlessImage2D").set;
    const uint32_t bufferSet = g.parameter("bindlessBuffers").set;
    for (const BindlessBatch& batch : *batches) {
        BindlessDescriptors::BatchDescriptors& d = b.perBatch.emplace_back();
        d.sets[0] = b.mvpSet;
        d.sets[1] = g.allocateDescriptorSet(imageSet);
        d.sets[2] = b.samplerSet;
        d.sets[3] = g.allocateDescriptorSet(bufferSet);

        std::vector<VkDescriptorImageInfo> images;
        for (const auto& texture : batch.textures) {
            // Textures past the capacity are left out. With a capacity of 8 and 3 textures,
            // elements 3 to 7 repeat texture 0.
            if (images.size() == imageCapacity) {
                break;
            }
            images.push_back({VK_NULL_HANDLE, texture->defaultView(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
        }
        // Unused elements repeat the first texture, so no element is ever unwritten.
        images.resize(imageCapacity, images.front());

        const uint64_t n = batch.draws.size();
        const uint64_t bins = batch.binKeys.size();
        // Sizes in this group never fall below one record, because Vulkan does not allow empty
        // buffers: 10 draws take 1440 bytes here, and 0 draws still take 144.
        d.drawTransforms = context.createHostBuffer(std::max<uint64_t>(144 * n, 144), kStorage, "draw transforms");
        d.inputIndirectDraws = context.createHostBuffer(std::max<uint64_t>(32 * n, 32),
                                                        kStorage | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT, "");
        d.meshBboxDatas = context.createHostBuffer(std::max<uint64_t>(32 * n, 32), kStorage, "");
        // This buffer and the count buffer live in device memory and get no host writes here; the
        // culling sets below bind them as outputs.
        d.outputIndirectDraws = context.createBuffer(std::max<uint64_t>(32 * n, 32),
                                                     kStorage | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT,
                                                     VMA_MEMORY_USAGE_GPU_ONLY, "");
        d.outputDrawCount = context.createBuffer(
            std::max<uint64_t>(8 * bins, 8),
            kStorage | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            VMA_MEMORY_USAGE_GPU_ONLY, "");

        // Ranges cover the vertices in use, not the capacity: 100 vertices give 1200 position
        // bytes. For the attributes, an extrasOffset of 3200 gives 3200 + 1600 = 4800 bytes, and
        // without extras 1600. The minimum of 16 keeps an empty batch's range above zero.
        const VkDeviceSize positionRange = std::max<VkDeviceSize>(12 * batch.vertexCount, 16);
        // The attribute view covers the extras that follow the attributes
        // (after the room a kept buffer leaves for more vertices).
        const VkDeviceSize attributeRange =
            std::max<VkDeviceSize>(batch.extrasOffset + 16 * batch.vertexCount, 16);
        // Builds the five elements of bindlessBuffers, whose order is fixed: positions, indices,
        // draws, materials, attributes. Only the draws differ between the two sets that use it.
        const auto bufferInfos = [&](const vyncore::Buffer& draws) {
            return std::array<VkDescriptorBufferInfo, 5>{
                VkDescriptorBufferInfo{batch.vertexBuffer->buffer(), 0, positionRange}, Whole(*batch.indexBuffer),
                Whole(draws), Whole(*batch.materialBuffer),
                VkDescriptorBufferInfo{batch.vertexBuffer->buffer(), batch.attributeOffset, attributeRange}};
        };
        const VkDescriptorBufferInfo ids = Whole(*batch.drawIdentifierBuffer);
        const VkDescriptorBufferInfo transforms = Whole(*d.drawTransforms);
        const auto own = bufferInfos(*batch.drawBuffer);
        // The writes point at the local info arrays, so those must stay alive until
        // updateDescriptors has run.
        const VkWriteDescriptorSet writes[] = {
            g.bufferWrite(d.sets[3], "bindlessBuffers", 0, own.data(), 5),
            g.bufferWrite(d.sets[3], "pickingIds", 0, &ids, 1),
            g.bufferWrite(d.sets[3], "drawTransforms", 0, &transforms, 1),
            g.imageWrite(d.sets[1], "BindlessImage2D", 0, images.data(), imageCapacity),
        };
        g.updateDescriptors(writes, 4);

        const vyncore::Buffer* cullingBuffers[] = {d.meshBboxDatas.get(), d.inputIndirectDraws.get(),
                                                   d.outputIndirectDraws.get(), d.outputDrawCount.get()};
        const char* cullingNames[] = {"meshBboxDatas", "inputIndirectDraws", "outputIndirectDraws",
                                      "outputDrawCount"};
        // The position in both arrays is also the set number, so each name must stay beside its
        // buffer: set 2 holds outputIndirectDraws.
        for (uint32_t i = 0; i < 4; ++i) {
            d.cullingSets[i] = c.allocateDescriptorSet(i);
            c.writeBuffer(d.cullingSets[i], cullingNames[i], *cullingBuffers[i]);
        }
        d.cullingSets[4] = b.viewDataSet;

        // A second set with the same layout, reading the culled draws instead of the batch's own.
        // Textures are not affected by culling, so the image set has no second copy.
        d.culledBufferSet = g.allocateDescriptorSet(bufferSet);
        const auto culled = bufferInfos(*d.outputIndirectDraws);
        const VkWriteDescriptorSet culledWrites[] = {
            g.bufferWrite(d.culledBufferSet, "bindlessBuffers", 0, culled.data(), 5),
            g.bufferWrite(d.culledBufferSet, "pickingIds", 0, &ids, 1),
            g.bufferWrite(d.culledBufferSet, "drawTransforms", 0, &transforms, 1),
        };
        g.updateDescriptors(culledWrites, 3);
    }
    return result;
}

DrawTransformRecord MakeDrawTransform(const glm::mat4& model, bool generatedNormals)
{
    DrawTransformRecord record;
    record.model = model;
    const glm::mat3 upper(model);
    const float determinant = glm::determinant(upper);
    // The inverse transpose keeps normals perpendicular under uneven scaling: a scale of (2, 1, 1)
    // turns into (0.5, 1, 1) for normals.
    const glm::mat3 normal = glm::transpose(glm::inverse(upper));
    record.normalMatrix = glm::mat4(glm::vec4(normal[0], 0.0f), glm::vec4(normal[1], 0.0f),
                                    glm::vec4(normal[2], 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    // Mirroring shows as a negative determinant: a scale of (-1, 1, 1) gives -1. A determinant of
    // zero counts as positive.
    record.determinantSign = determinant < 0.0f ? -1.0f : 1.0f;
    record.generatedNormals = generatedNormals ? 1.0f : 0.0f;
    return record;
}

// The groups passed in must be in the order the batch list was built or last patched with, since
// items name them by position; an index past the end throws through at(). The return value counts
// transform bytes alone, so it is 0 when the scene generation has not changed.
uint64_t WriteBindlessFrame(BindlessDescriptors& bindless, const BindlessFrameInputs& inputs)
{
    const std::vector<std::shared_ptr<Group>>& groups = *inputs.groups;
    const bool transformsStale = bindless.transformsGeneration != static_cast<int64_t>(inputs.sceneGeneration);
    const bool boundsStale = bindless.boundsGeneration != static_cast<int64_t>(inputs.sceneGeneration);
    uint64_t transformBytes = 0;
    for (size_t i = 0; i < bindless.batches->size(); ++i) {
        const BindlessBatch& batch = (*bindless.batches)[i];
        BindlessDescriptors::BatchDescriptors& d = bindless.perBatch[i];
        // The published list is shared and must not change, so the instance counts are set in a
        // copy.
        std::vector<DrawRecord> draws = batch.draws;
        for (DrawRecord& draw : draws) {
            // Draws are sorted by bin while items keep planning order, so sourceIndex leads from
            // the draw to its item, and the item to its group.
            const Group& group = *groups.at(batch.items.at(draw.sourceIndex).source);
            // A hidden group's draw stays in place with zero instances. Removing it would shift
            // the later draws and break the bins' start positions.
            draw.instanceCount = group.visible && inputs.meshPaths->count(group.meshPath) ? 1 : 0;
        }
        WriteBytes(*d.inputIndirectDraws, draws.data(), draws.size() * sizeof(DrawRecord));
        if (transformsStale) {
            std::vector<DrawTransformRecord> transforms;
            transforms.reserve(batch.items.size());
            // Transforms follow the order of the items, not that of the sorted draws, and so do
            // the bounds below.
            for (const BatchItem& item : batch.items) {
                const Group& group = *groups.at(item.source);
                const SceneGeometry* source = group.surfaceGeometry ? group.surfaceGeometry->source.get() : nullptr;
                transforms.push_back(MakeDrawTransform(group.transform, source && source->generatedNormals));
            }
            const size_t bytes = transforms.size() * sizeof(DrawTransformRecord);
            WriteBytes(*d.drawTransforms, transforms.data(), bytes);
            transformBytes += bytes;
        }
        // Bounds have their own generation, which stands still while culling is off. When culling
        // is turned on later, they are therefore written even if the transforms are already
        // current.
        if (inputs.culling && boundsStale) {
            std::vector<WorldBounds> bounds;
            bounds.reserve(batch.items.size());
            for (const BatchItem& item : batch.items) {
                bounds.push_back(GroupWorldBounds(*groups.at(item.source)));
            }
            WriteBytes(*d.meshBboxDatas, bounds.data(), bounds.size() * sizeof(WorldBounds));
        }
    }
    // Recorded after all batches are written, so an exception in the loop leaves the data marked
    // stale and the next call writes it again.
    bindless.transformsGeneration = static_cast<int64_t>(inputs.sceneGeneration);
    if (inputs.culling) {
        bindless.boundsGeneration = static_cast<int64_t>(inputs.sceneGeneration);
    }
    return transformBytes;
}

} // namespace vynengine
