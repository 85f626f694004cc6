#include "BindlessBatches.h"

#include "BufferUploads.h"
#include "Context.h"
#include "ElapsedTime.h"
#include "GeometryWorkers.h"

#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vynengine {

namespace {

using Clock = std::chrono::steady_clock;

BatchSource SourceOf(const Group& group)
{
    const uint64_t ids = uint64_t(uint32_t(group.instanceId)) | (uint64_t(uint32_t(group.primId)) << 32);
    // Read when the batches are built; a later transform that turns the
    // winding over keeps its bin until the next rebuild.
    const bool mirrored = glm::determinant(glm::mat3(group.transform)) < 0.0f;
    return {group.surfaceGeometry.get(), ids, &group.materialBlock, group.doubleSided, mirrored};
}

bool SameMaterialData(const MaterialBlock& a, const MaterialBlock& b)
{
    return a.colour == b.colour && a.opacity == b.opacity && a.emissive == b.emissive && a.metallic == b.metallic &&
           a.roughness == b.roughness && a.flags == b.flags &&
           std::memcmp(a.reserved, b.reserved, sizeof a.reserved) == 0 && a.shaderKey == b.shaderKey &&
           a.parameters == b.parameters;
}

bool SameSubsets(const SurfaceGeometry& a, const SurfaceGeometry& b)
{
    return std::equal(a.subsets.begin(), a.subsets.end(), b.subsets.begin(), b.subsets.end(),
                      [](const SurfaceSubset& x, const SurfaceSubset& y) {
                          return x.firstIndex == y.firstIndex && x.indexCount == y.indexCount &&
                                 x.firstVertex == y.firstVertex && x.vertexCount == y.vertexCount;
                      });
}

// Whether `next` may replace `built` in place: only its vertex data differs.
bool SameTopology(const Group& built, const Group& next)
{
    return built.meshPath == next.meshPath && built.materialPath == next.materialPath &&
           built.materialVersion == next.materialVersion && built.materialHasSurface == next.materialHasSurface &&
           SameMaterialData(built.materialBlock, next.materialBlock) && built.instanceId == next.instanceId &&
           built.primId == next.primId && built.doubleSided == next.doubleSided && built.surfaceGeometry && next.surfaceGeometry &&
           SameSubsets(*built.surfaceGeometry, *next.surfaceGeometry) &&
           built.surfaceGeometry->indices == next.surfaceGeometry->indices &&
           built.surfaceGeometry->extras.empty() == next.surfaceGeometry->extras.empty() &&
           built.slotTextures == next.slotTextures && built.materialTextures == next.materialTextures;
}

} // namespace

BindlessBatches::BindlessBatches(std::shared_ptr<vyncore::Context> context, const DeviceLimits& limits,
                                 uint32_t bindlessCapacity, BufferUploads& uploads, GeometryWorkers& workers,
                                 std::map<std::string, double>& stats, Settings settings)
    : _context(std::move(context)), _limits(limits), _bindlessCapacity(bindlessCapacity), _uploads(uploads),
      _workers(workers), _stats(stats), _settings(settings)
{
}

void BindlessBatches::Build(const std::vector<std::shared_ptr<Group>>& groups,
                            const std::shared_ptr<vyncore::Texture>& fallbackTexture)
{
    Clock::time_point planStart = Clock::now();
    auto list = std::make_shared<std::vector<BindlessBatch>>();
    const BatchLimits limits = BatchLimitsFrom(_limits, _bindlessCapacity);
    std::vector<BatchSource> sources;
    sources.reserve(groups.size());
    for (const std::shared_ptr<Group>& group : groups)
        sources.push_back(SourceOf(*group));

    const bool rayTracing = _context->rayTracingEnabled();
    const VkBufferUsageFlags extra = _settings.extraUsage;
    const VkBufferUsageFlags storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | extra;
    const VkBufferUsageFlags geometryInput =
        rayTracing ? VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                         VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR
                   : 0;
    const VkBufferUsageFlags materialUsage = storage | (rayTracing ? VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT : 0);
    uint64_t vertices = 0, indices = 0;

    const uint64_t refused = BuildSurfaceBatchPlan(sources.data(), sources.size(), limits, [&](SurfaceBatchPlan& plan) {
        _stats["batchPlanMs"] += MillisecondsSince(planStart);
        // The fill writes straight into the staged copies of the two
        // geometry buffers: no batch-sized copy on the CPU.
        const SurfaceBatchData layout = SurfaceBatchLayout(plan, _limits.minStorageBufferOffsetAlignment);
        BufferUploads::StagedBuffer vertexBuffer = _uploads.StageNewBuffer(layout.vertexBytes, storage | geometryInput);
        BufferUploads::StagedBuffer indexBuffer = _uploads.StageNewBuffer(
            std::max<uint64_t>(plan.indexCount, 1) * sizeof(uint32_t),
            VK_BUFFER_USAGE_INDEX_BUFFER_BIT | storage | geometryInput);
        const Clock::time_point fillStart = Clock::now();
        FillSurfaceBatchInto(sources.data(), plan, _workers, layout, vertexBuffer.write.data,
                             reinterpret_cast<uint32_t*>(indexBuffer.write.data));
        _stats["batchFillMs"] += MillisecondsSince(fillStart);
        vertexBuffer.write.Flush();
        indexBuffer.write.Flush();
        _uploads.FlushWhenFull();
        vertices += plan.vertexCount;
        indices += plan.indexCount;

        BindlessBatch batch;
        for (const BatchTextureEntry& entry : plan.textures) {
            const auto& textures = groups[entry.source]->materialTextures;
            // A reference without its texture binds the fallback, never a hole.
            const bool present = entry.reference < textures.size() && textures[entry.reference];
            batch.textures.push_back(present ? textures[entry.reference] : fallbackTexture);
        }
        if (batch.textures.empty())
            batch.textures.push_back(fallbackTexture);

        batch.vertexBuffer = std::move(vertexBuffer.buffer);
        batch.indexBuffer = std::move(indexBuffer.buffer);
        batch.drawBuffer = _uploads.UploadBuffer(plan.draws.data(), plan.draws.size() * sizeof(DrawRecord), storage);
        batch.materialBuffer =
            _uploads.UploadBuffer(plan.materialBytes.data(), plan.materialBytes.size(), materialUsage);
        batch.drawIdentifierBuffer =
            _uploads.UploadBuffer(plan.drawIdentifiers.data(), plan.drawIdentifiers.size() * sizeof(uint64_t), storage);

        batch.ranges = std::move(plan.ranges);
        batch.items = std::move(plan.items);
        batch.draws = std::move(plan.draws);
        batch.binKeys = std::move(plan.binKeys);
        batch.binStarts = std::move(plan.binStarts);
        batch.binMasked = std::move(plan.binMasked);
        batch.binTransmissive = std::move(plan.binTransmissive);
        batch.binDoubleSided = std::move(plan.binDoubleSided);
        batch.binMirrored = std::move(plan.binMirrored);
        batch.vertexCount = layout.vertexCount;
        batch.attributeOffset = layout.attributeOffset;
        batch.extrasOffset = layout.extrasOffset;
        batch.vertexBytes = layout.vertexBytes;
        list->push_back(std::move(batch));
        planStart = Clock::now();
    });

    if (_uploads.PendingCopyBytes() > _settings.uploadBudgetBytes)
        _uploads.FlushCopies();
    _stats["stagingPages"] = static_cast<double>(_uploads.Pool().PagesCreated());
    _stats["bindlessBatches"] = static_cast<double>(list->size());
    _stats["batchVertices"] = static_cast<double>(vertices);
    _stats["batchIndices"] = static_cast<double>(indices);
    if (refused > 0)
        _stats["batchRefusedMaterials"] += static_cast<double>(refused);
    _list = std::move(list);
    _groups = groups;
}

bool BindlessBatches::Patch(const std::vector<std::shared_ptr<Group>>& groups)
{
    if (!_list || groups.size() != _groups.size())
        return false;
    std::vector<char> replaced(groups.size(), 0);
    bool anyReplaced = false;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i] == _groups[i])
            continue;
        if (!groups[i] || !_groups[i] || !SameTopology(*_groups[i], *groups[i]))
            return false;
        replaced[i] = 1;
        anyReplaced = true;
    }
    if (!anyReplaced)
        return true;

    const Clock::time_point start = Clock::now();
    const uint64_t threshold = std::max(_settings.uploadBudgetBytes, BufferUploads::kFlushThresholdBytes);
    auto flushWhenFull = [&] {
        if (_uploads.PendingCopyBytes() > threshold)
            _uploads.FlushCopies();
    };
    uint64_t patchBytes = 0;
    for (const BindlessBatch& batch : *_list) {
        for (size_t d = 0; d < batch.items.size(); ++d) {
            const BatchItem& item = batch.items[d];
            const SurfaceSubset& range = batch.ranges[d];
            if (!replaced[item.source] || range.vertexCount == 0)
                continue;
            const SurfaceGeometry& geometry = *groups[item.source]->surfaceGeometry;
            const SurfaceSubset& subset = geometry.subsets[item.subset];
            BufferUploads::StagedWrite positions =
                _uploads.StageBufferWrite(batch.vertexBuffer, 12ull * range.firstVertex, 12ull * range.vertexCount);
            std::memcpy(positions.data, &geometry.positions[subset.firstVertex], 12ull * range.vertexCount);
            positions.Flush();
            flushWhenFull();
            BufferUploads::StagedWrite attributes = _uploads.StageBufferWrite(
                batch.vertexBuffer, batch.attributeOffset + 16ull * range.firstVertex, 16ull * range.vertexCount);
            std::memcpy(attributes.data, &geometry.attributes[subset.firstVertex], 16ull * range.vertexCount);
            attributes.Flush();
            patchBytes += 28ull * range.vertexCount;
            flushWhenFull();
            if (geometry.extras.empty() || batch.extrasOffset == 0)
                continue;
            BufferUploads::StagedWrite extras =
                _uploads.StageBufferWrite(batch.vertexBuffer, batch.attributeOffset + batch.extrasOffset + 16ull * range.firstVertex,
                                          16ull * range.vertexCount);
            std::memcpy(extras.data, &geometry.extras[subset.firstVertex], 16ull * range.vertexCount);
            extras.Flush();
            patchBytes += 16ull * range.vertexCount;
            flushWhenFull();
        }
    }
    _stats["batchPatches"] += 1.0;
    _stats["batchPatchBytes"] += static_cast<double>(patchBytes);
    _stats["batchPatchMs"] += MillisecondsSince(start);
    if (_uploads.PendingCopyBytes() > _settings.uploadBudgetBytes)
        _uploads.FlushCopies();
    _groups = groups;
    return true;
}

} // namespace vynengine
