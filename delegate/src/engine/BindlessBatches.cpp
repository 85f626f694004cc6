/*
 * Turns the engine's groups into published batches of GPU buffers and keeps them current. Build
 * plans batches from the groups and hands each plan to _FillBatch, which appends to the published
 * geometry buffers or asks _Whole for a destination per buffer kind; the list, its groups and the
 * kept buffers are then replaced together at the end. Patch compares new groups with those the
 * list was built from and rewrites vertex data when nothing else in them matters to the batches.
 * Both rest on _groups matching _list, since batch items name their group by position.
 */
#include "BindlessBatches.h"

#include "Buffer.h"
#include "BufferUploads.h"
#include "Context.h"
#include "ElapsedTime.h"
#include "FrameRetirement.h"
#include "GeometryWorkers.h"

#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vynengine {

namespace {

using Clock = std::chrono::steady_clock;

// Null when the allocation is not persistently mapped. Patch tests for that; the kept-buffer paths
// need no test, because _Whole keeps a buffer only when its first write went straight into it.
uint8_t* MappedBytes(const vyncore::Buffer& buffer)
{
    return static_cast<uint8_t*>(buffer.allocationInfo().pMappedData);
}

// The result borrows the group's geometry and material block by pointer, so the group has to
// outlive it.
BatchSource SourceOf(const Group& group)
{
    // instanceId fills the low half and primId the high half. Going through uint32_t first stops a
    // negative id from spreading its sign bits into the other half: instanceId 3 with primId -1
    // gives 0xFFFFFFFF00000003.
    const uint64_t ids = uint64_t(uint32_t(group.instanceId)) | (uint64_t(uint32_t(group.primId)) << 32);
    // Read when the batches are built; a later transform that turns the
    // winding over keeps its bin until the next rebuild.
    const bool mirrored = glm::determinant(glm::mat3(group.transform)) < 0.0f;
    return {group.surfaceGeometry.get(), ids, &group.materialBlock, group.doubleSided, mirrored};
}

// Patch never rewrites material records, so a difference in any of these fields has to lead to a
// rebuild.
bool SameMaterialData(const MaterialBlock& a, const MaterialBlock& b)
{
    return a.colour == b.colour && a.opacity == b.opacity && a.emissive == b.emissive && a.metallic == b.metallic &&
           a.roughness == b.roughness && a.flags == b.flags &&
           std::memcmp(a.reserved, b.reserved, sizeof a.reserved) == 0 && a.shaderKey == b.shaderKey &&
           a.parameters == b.parameters;
}

// The subset ranges fix where each draw's vertices and indices sit in a batch, so they must match
// exactly before vertices are overwritten there. Given both end iterators, std::equal also returns
// false when the subset counts differ.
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
    // Transform and visibility are left out on purpose of the comparison's scope:
    // WriteBindlessFrame reads them from the groups, not from the batch buffers. The null checks
    // on surfaceGeometry stand before the helpers that dereference it, and two groups that both
    // lack geometry count as different.
    return built.meshPath == next.meshPath && built.materialPath == next.materialPath &&
           built.materialVersion == next.materialVersion && built.materialHasSurface == next.materialHasSurface &&
           SameMaterialData(built.materialBlock, next.materialBlock) && built.instanceId == next.instanceId &&
           built.primId == next.primId && built.doubleSided == next.doubleSided && built.surfaceGeometry && next.surfaceGeometry &&
           SameSubsets(*built.surfaceGeometry, *next.surfaceGeometry) &&
           SameIndices(*built.surfaceGeometry, *next.surfaceGeometry) &&
           HasExtras(*built.surfaceGeometry) == HasExtras(*next.surfaceGeometry) &&
           built.slotTextures == next.slotTextures && built.materialTextures == next.materialTextures;
}

} // namespace

BindlessBatches::BindlessBatches(std::shared_ptr<vyncore::Context> context, const DeviceLimits& limits,
                                 uint32_t bindlessCapacity, BufferUploads& uploads, GeometryWorkers& workers,
                                 const FrameRetirement& frames, std::map<std::string, double>& stats,
                                 Settings settings)
    : _context(std::move(context)), _limits(limits), _bindlessCapacity(bindlessCapacity), _uploads(uploads),
      _workers(workers), _frames(frames), _stats(stats), _settings(settings)
{
}

// A destination for the whole contents of one buffer kind: the buffer, the host memory to fill and
// flush, and the capacity in units (vertices or bytes), which may exceed what was asked for.
struct BindlessBatches::Target {
    std::shared_ptr<vyncore::Buffer> buffer;
    BufferUploads::StagedWrite write;
    uint64_t units = 0;
};

BindlessBatches::Target BindlessBatches::_Whole(KeptPair* pair, uint64_t need, const BytesOf& bytesOf,
                                                VkBufferUsageFlags usage)
{
    if (pair) {
        KeptBuffer& spare = pair->spare;
        // Enough units do not settle it for a vertex buffer: the bytes per vertex depend on the
        // plan, for instance on whether it has extras, so the same capacity is converted with this
        // plan's layout and checked against the real size. The frame test keeps the host from
        // writing into memory that a running frame still reads.
        if (spare.buffer && spare.units >= need && bytesOf(spare.units) <= spare.buffer->size() &&
            _frames.Finished(spare.releasedAfter)) {
            _stats["batchBuffersReused"] += 1.0;
            // The write spans the spare's full capacity, not just the need, because the vertex
            // layout places its later sections by capacity.
            Target target{spare.buffer, {MappedBytes(*spare.buffer), spare.buffer.get(), 0, bytesOf(spare.units)},
                          spare.units};
            // After the swap the spare is the buffer the published list uses, and frames up to the
            // latest one may read it. It becomes writable again once that frame has finished.
            std::swap(pair->current, pair->spare);
            pair->spare.releasedAfter = _frames.LastFrame();
            return target;
        }
    }
    // Grows on the current buffer, so that a scene that keeps growing
    // allocates a logarithmic number of times; the first is exact.
    const uint64_t current = pair && pair->current.buffer ? pair->current.units : 0;
    // With 1000 units now, a need of 1001 gives 2000, a need of 5000 gives 5000 and a need of 800
    // stays at 1000. With no current buffer, a need of 700 gives 700.
    const uint64_t units = need > current && current != 0 ? std::max(need, 2 * current) : std::max(need, current);
    BufferUploads::StagedBuffer created = _uploads.StageNewBuffer(bytesOf(units), usage);
    _stats["batchBuffersCreated"] += 1.0;
    Target target{created.buffer, created.write, units};
    if (pair) {
        // The write's page being the new buffer itself means that the host fills it directly, so
        // it can be filled again in a later rebuild. The old current buffer becomes the spare, and
        // the pair lets go of its former spare.
        if (created.write.page == created.buffer.get()) {
            pair->spare = pair->current;
            pair->spare.releasedAfter = _frames.LastFrame();
            pair->current = {created.buffer, units, 0};
        } else {
            *pair = {}; // staged: the device does not map it, nothing is kept
        }
    }
    return target;
}

bool BindlessBatches::_Appends(const BindlessBatch& previous, const SurfaceBatchPlan& plan,
                               const std::vector<BatchSource>& sources) const
{
    // A batch that gains or loses extras gets another vertex layout, so nothing already written
    // could stay where it is.
    if (previous.items.size() > plan.items.size() || (previous.extrasOffset != 0) != plan.extras)
        return false;
    // Draws are compared in planning order. A published list A, B followed by a plan A, B, C is an
    // append; a plan A, C or C, A, B is not, because a range already written would change.
    for (size_t d = 0; d < previous.items.size(); ++d) {
        const BatchItem& before = previous.items[d];
        const BatchItem& now = plan.items[d];
        const SurfaceSubset& a = previous.ranges[d];
        const SurfaceSubset& b = plan.ranges[d];
        // The two source indices refer to different lists: the published item's to _groups, the
        // plan's to the new sources. Geometry is compared by address, so a new object with equal
        // contents counts as a change and leads to a full write.
        if (before.source >= _groups.size() || _groups[before.source]->surfaceGeometry.get() != sources[now.source].geometry ||
            before.subset != now.subset || a.firstIndex != b.firstIndex || a.indexCount != b.indexCount ||
            a.firstVertex != b.firstVertex || a.vertexCount != b.vertexCount)
            return false;
    }
    return true;
}

// Works in a fixed order: choose the vertex and index buffers, derive the layout from the capacity
// obtained, fill and flush the geometry, upload the per-draw records, then move the plan's vectors
// into the batch. The plan is used up afterwards, and Build must not read its vectors again.
BindlessBatch BindlessBatches::_FillBatch(const std::vector<std::shared_ptr<Group>>& groups,
                                          const std::vector<BatchSource>& sources, SurfaceBatchPlan& plan,
                                          KeptBatch* kept, const BindlessBatch* previous,
                                          const std::shared_ptr<vyncore::Texture>& fallbackTexture)
{
    const bool rayTracing = _context->rayTracingEnabled();
    const VkBufferUsageFlags storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | _settings.extraUsage;
    // With ray tracing on, the geometry buffers also serve as acceleration structure inputs, which
    // Vulkan reads through device addresses.
    const VkBufferUsageFlags geometryInput =
        rayTracing ? VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                         VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR
                   : 0;
    const VkBufferUsageFlags materialUsage = storage | (rayTracing ? VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT : 0);
    const uint64_t alignment = _limits.minStorageBufferOffsetAlignment;
    // Converts a capacity in vertices to bytes for this plan. _Whole calls it with different
    // capacities while it looks for a buffer that fits.
    const BytesOf vertexBytes = [&](uint64_t units) { return SurfaceBatchLayout(plan, alignment, units).vertexBytes; };
    const BytesOf bytes = [](uint64_t units) { return units; };
    // Counts at least one index, since Vulkan does not allow a buffer of size zero: 0 indices ask
    // for 4 bytes, 300 for 1200.
    const uint64_t indexBytes = std::max<uint64_t>(plan.indexCount, 1) * sizeof(uint32_t);

    // The fill writes straight into the buffers (mapped devices) or their
    // staged copies: no batch-sized copy on the CPU.
    Target vertices, indices;
    size_t firstRange = 0;
    KeptPair* keptVertices = kept ? &(*kept)[kVertices] : nullptr;
    KeptPair* keptIndices = kept ? &(*kept)[kIndices] : nullptr;
    // Appending needs the kept buffers to be the very ones the published batch uses, and room in
    // both. With a capacity of 1000 vertices, a batch of 800 can grow to 950 in place, while 1100
    // takes the other branch. The walk over the draws in _Appends comes last, after the cheap
    // tests.
    if (kept && previous && keptVertices->current.buffer == previous->vertexBuffer &&
        keptIndices->current.buffer == previous->indexBuffer && plan.vertexCount <= keptVertices->current.units &&
        vertexBytes(keptVertices->current.units) <= previous->vertexBuffer->size() &&
        indexBytes <= previous->indexBuffer->size() && _Appends(*previous, plan, sources)) {
        // Only bytes past the published batch's end are written: frames in
        // flight read none of them.
        const KeptBuffer& v = keptVertices->current;
        const KeptBuffer& i = keptIndices->current;
        // Passing on the old capacity keeps the attribute and extras sections at their old
        // offsets, so the vertices already published stay valid. For the index buffer, units are
        // bytes.
        vertices = {v.buffer, {MappedBytes(*v.buffer), v.buffer.get(), 0, vertexBytes(v.units)}, v.units};
        indices = {i.buffer, {MappedBytes(*i.buffer), i.buffer.get(), 0, i.units}, i.units};
        // Filling starts at the first new draw: with 8 published draws, ranges 0 to 7 are left
        // alone.
        firstRange = previous->items.size();
        _stats["batchAppends"] += 1.0;
    } else {
        // If either buffer cannot take the append, both are written whole, because firstRange
        // applies to the two together.
        vertices = _Whole(keptVertices, plan.vertexCount, vertexBytes, storage | geometryInput);
        indices = _Whole(keptIndices, indexBytes, bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT | storage | geometryInput);
    }
    const SurfaceBatchData layout = SurfaceBatchLayout(plan, alignment, vertices.units);
    // Needs the final layout, which depends on the capacity chosen above, and runs before the
    // plan's records are uploaded below.
    SetExtrasOffset(plan, layout);
    const Clock::time_point fillStart = Clock::now();
    FillSurfaceBatchInto(sources.data(), plan, _workers, layout, vertices.write.data,
                         reinterpret_cast<uint32_t*>(indices.write.data), firstRange);
    _stats["batchFillMs"] += MillisecondsSince(fillStart);
    // Both writes are flushed after the fill has finished, so that the device sees the complete
    // contents.
    vertices.write.Flush();
    indices.write.Flush();
    _uploads.FlushWhenFull();

    // The per-draw records are rewritten whole: draws are sorted by bin.
    auto upload = [&](Kind kind, const void* data, uint64_t size, VkBufferUsageFlags usage) {
        // _Whole hands out the spare or a new buffer, never the published one, so frames in flight
        // keep reading their old records.
        Target target = _Whole(kept ? &(*kept)[kind] : nullptr, size, bytes, usage);
        std::memcpy(target.write.data, data, size);
        target.write.Flush();
        _uploads.FlushWhenFull();
        return std::move(target.buffer);
    };
    BindlessBatch batch;
    batch.drawBuffer = upload(kDraws, plan.draws.data(), plan.draws.size() * sizeof(DrawRecord), storage);
    batch.materialBuffer = upload(kMaterials, plan.materialBytes.data(), plan.materialBytes.size(), materialUsage);
    batch.drawIdentifierBuffer =
        upload(kIdentifiers, plan.drawIdentifiers.data(), plan.drawIdentifiers.size() * sizeof(uint64_t), storage);

    // Each entry adds exactly one texture, even when its own is absent, so slot numbers stay in
    // step with the plan's entries.
    for (const BatchTextureEntry& entry : plan.textures) {
        const auto& textures = groups[entry.source]->materialTextures;
        // A reference without its texture binds the fallback, never a hole.
        const bool present = entry.reference < textures.size() && textures[entry.reference];
        batch.textures.push_back(present ? textures[entry.reference] : fallbackTexture);
    }
    // Guarantees at least one texture per batch. BuildBindlessDescriptors relies on this when it
    // pads its image array with the first element.
    if (batch.textures.empty())
        batch.textures.push_back(fallbackTexture);

    batch.vertexBuffer = std::move(vertices.buffer);
    batch.indexBuffer = std::move(indices.buffer);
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
    batch.vertexCapacity = layout.vertexCapacity;
    batch.attributeOffset = layout.attributeOffset;
    batch.extrasOffset = layout.extrasOffset;
    batch.vertexBytes = layout.vertexBytes;
    return batch;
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

    // Committed with the list: a rebuild that throws keeps what the
    // published list uses.
    std::vector<KeptBatch> kept = _kept;
    // Buffers are kept only where the host writes into them directly; otherwise each batch gets a
    // null pair and new buffers.
    const bool keep = _uploads.DirectWrites();
    uint64_t vertices = 0, indices = 0;
    // The callback runs once per finished plan, so each batch is filled before the next one is
    // planned. The clock restarts after each fill, which keeps fill time out of batchPlanMs.
    const uint64_t refused = BuildSurfaceBatchPlan(sources.data(), sources.size(), limits, [&](SurfaceBatchPlan& plan) {
        _stats["batchPlanMs"] += MillisecondsSince(planStart);
        const size_t position = list->size();
        if (keep && kept.size() <= position)
            kept.resize(position + 1);
        // Batches of the old and new lists are matched by position alone. A batch beyond the old
        // list's end has no predecessor and is written whole.
        const BindlessBatch* previous = _list && position < _list->size() ? &(*_list)[position] : nullptr;
        vertices += plan.vertexCount;
        indices += plan.indexCount;
        list->push_back(_FillBatch(groups, sources, plan, keep ? &kept[position] : nullptr, previous, fallbackTexture));
        planStart = Clock::now();
    });
    if (kept.size() > list->size())
        kept.resize(list->size()); // frames in flight hold what they still read

    if (_uploads.PendingCopyBytes() > _settings.uploadBudgetBytes)
        _uploads.FlushCopies();
    // These values describe the latest list and are overwritten, while the counters raised with +=
    // add up over all rebuilds.
    _stats["stagingPages"] = static_cast<double>(_uploads.Pool().PagesCreated());
    _stats["bindlessBatches"] = static_cast<double>(list->size());
    _stats["batchVertices"] = static_cast<double>(vertices);
    _stats["batchIndices"] = static_cast<double>(indices);
    if (refused > 0)
        _stats["batchRefusedMaterials"] += static_cast<double>(refused);
    // The members change only here, after everything that could throw while filling. The group
    // list goes with the batch list because the items' source indices point into it.
    _list = std::move(list);
    _groups = groups;
    _kept = std::move(kept);
}

// Runs in two passes. The first checks every group and may return false; the second writes. A
// refusal therefore leaves the buffers untouched, and the caller can go on to Build.
bool BindlessBatches::Patch(const std::vector<std::shared_ptr<Group>>& groups)
{
    if (!_list || groups.size() != _groups.size())
        return false;
    std::vector<char> replaced(groups.size(), 0);
    bool anyReplaced = false;
    for (size_t i = 0; i < groups.size(); ++i) {
        // The same pointer counts as unchanged, so new vertex data has to arrive in a new Group
        // object to be noticed.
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
    // While the loop runs, copies are submitted above the larger of the two limits; the check at
    // the end uses the configured budget alone.
    const uint64_t threshold = std::max(_settings.uploadBudgetBytes, BufferUploads::kFlushThresholdBytes);
    // With no frame running, mapped buffers take the bytes in place;
    // otherwise a queued copy orders them after the frames' reads.
    const bool inPlace = _uploads.DirectWrites() && _frames.Finished(_frames.LastFrame());
    uint64_t patchBytes = 0, inPlaceBytes = 0;
    // `fill` writes the `size` bytes at `offset` of the buffer, wherever
    // they go.
    auto write = [&](const std::shared_ptr<vyncore::Buffer>& buffer, uint64_t offset, uint64_t size,
                     const std::function<void(uint8_t*)>& fill) {
        patchBytes += size;
        // A buffer without a mapping takes the staged path even when no frame is running.
        if (uint8_t* mapped = MappedBytes(*buffer); inPlace && mapped) {
            fill(mapped + offset);
            // Makes the host's bytes visible to the device where the memory is not coherent.
            buffer->flushRange(offset, size);
            inPlaceBytes += size;
            return;
        }
        BufferUploads::StagedWrite staged = _uploads.StageBufferWrite(buffer, offset, size);
        fill(staged.data);
        staged.Flush();
        // Checked after each queued write, so a patch of many groups does not pile up staged bytes
        // until the end.
        if (_uploads.PendingCopyBytes() > threshold)
            _uploads.FlushCopies();
    };
    for (const BindlessBatch& batch : *_list) {
        for (size_t d = 0; d < batch.items.size(); ++d) {
            const BatchItem& item = batch.items[d];
            const SurfaceSubset& range = batch.ranges[d];
            // Draws of unchanged groups keep their bytes, and an empty range would ask for a write
            // of zero bytes.
            if (!replaced[item.source] || range.vertexCount == 0)
                continue;
            const SurfaceGeometry& geometry = *groups[item.source]->surfaceGeometry;
            const SurfaceSubset& subset = geometry.subsets[item.subset];
            // The source and the destination number vertices differently: subset.firstVertex
            // counts within the geometry, range.firstVertex within the batch. A subset of 200
            // vertices placed at batch vertex 500 writes 2400 position bytes from byte 6000, and
            // 3200 attribute bytes from attributeOffset + 8000.
            const uint64_t first = subset.firstVertex, count = range.vertexCount;
            // Positions, attributes and extras lie in separate sections of the one buffer, so each
            // gets its own write, with null passed for the streams it does not fill. Indices need
            // none, since SameTopology has found them equal.
            write(batch.vertexBuffer, 12ull * range.firstVertex, 12ull * count, [&](uint8_t* to) {
                WriteVertices(geometry, first, count, reinterpret_cast<glm::vec3*>(to), nullptr, nullptr);
            });
            write(batch.vertexBuffer, batch.attributeOffset + 16ull * range.firstVertex, 16ull * count,
                  [&](uint8_t* to) {
                      WriteVertices(geometry, first, count, nullptr, reinterpret_cast<PackedAttribute*>(to), nullptr);
                  });
            // extrasOffset counts from the attribute section, hence the sum of both offsets. Zero
            // means that the batch has no extras section to write to.
            if (HasExtras(geometry) && batch.extrasOffset != 0)
                write(batch.vertexBuffer, batch.attributeOffset + batch.extrasOffset + 16ull * range.firstVertex,
                      16ull * count, [&](uint8_t* to) {
                          WriteVertices(geometry, first, count, nullptr, nullptr, reinterpret_cast<PackedExtra*>(to));
                      });
        }
    }
    if (inPlaceBytes > 0)
        _stats["batchPatchInPlaceBytes"] += static_cast<double>(inPlaceBytes);
    _stats["batchPatches"] += 1.0;
    _stats["batchPatchBytes"] += static_cast<double>(patchBytes);
    _stats["batchPatchMs"] += MillisecondsSince(start);
    if (_uploads.PendingCopyBytes() > _settings.uploadBudgetBytes)
        _uploads.FlushCopies();
    // The next Patch has to compare against the data now in the buffers, and the replaced groups
    // are let go.
    _groups = groups;
    return true;
}

} // namespace vynengine
