/*
 * Packs the subsets of many meshes into as few GPU-sized batches as a greedy, in-order pass
 * allows, then writes their vertices and indices. BuildSurfaceBatchPlan decides where everything
 * goes without touching vertex data, emitting a plan whenever the next subset would break a limit.
 * SurfaceBatchLayout turns a plan's counts into byte offsets, and the fill functions copy geometry
 * there in parallel chunks. The plan refers to sources by index, so filling needs the same source
 * array that planning saw. A caller that reserves spare vertex capacity must also run
 * SetExtrasOffset, because the records otherwise assume a tightly packed layout.
 */
#include "SurfaceBatching.h"

#include "GeometryWorkers.h"

#include "Reports.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace vynengine {

namespace {

// Work per fill item: big meshes split so that they balance against many
// small ones across the workers.
constexpr uint64_t kVertexChunk = 16384;
// Three times kVertexChunk, hence a multiple of three.
constexpr uint64_t kIndexChunk = 49152;
constexpr uint64_t kHeaderBytes = 64;

// Works for alignments that are not powers of two, but not for zero: 20 becomes 32 at alignment
// 16, and 32 stays 32.
uint64_t RoundUp(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// A 32-byte parameter block takes 96 bytes. The total is a multiple of 16, which keeps every
// record start divisible by 16 as the draws' material offsets require.
uint64_t RecordBytes(const MaterialBlock& block)
{
    return kHeaderBytes + RoundUp(block.parameters.size(), 16);
}

template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t offset, const T& value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Appends the block's record: header (with the shader key's low word and
// the parameters' offset), then the parameters padded to 16 bytes with each
// texture slot word set to its batch slot.
void AppendRecord(std::vector<uint8_t>& bytes, const MaterialBlock& block, const std::vector<int32_t>& slots,
                  bool extras)
{
    const size_t start = bytes.size();
    bytes.resize(start + RecordBytes(block), 0);
    Put(bytes, start + 0, block.colour);
    Put(bytes, start + 12, block.opacity);
    Put(bytes, start + 16, block.emissive);
    Put(bytes, start + 28, block.metallic);
    Put(bytes, start + 32, block.roughness);
    Put(bytes, start + 36, block.flags | (extras ? MaterialBlock::kVertexExtras : 0u));
    std::memcpy(bytes.data() + start + 40, block.reserved, sizeof block.reserved);
    // Must follow the copy of the reserved words, since this and the next write replace the first
    // two of them.
    Put(bytes, start + 40, static_cast<uint32_t>(block.shaderKey));
    Put(bytes, start + 44, static_cast<uint32_t>(start + kHeaderBytes));
    if (!block.parameters.empty())
        std::memcpy(bytes.data() + start + kHeaderBytes, block.parameters.data(), block.parameters.size());
    // Slots run parallel to the block's textures. A reference without a texture carries -1, the
    // same bits as the 0xFFFFFFFF that BuildConstantMaterialBlock stores for none.
    for (size_t k = 0; k < block.textures.size(); ++k)
        Put(bytes, start + kHeaderBytes + block.textures[k].offset, slots[k]);
}

// Why a material cannot be planned as it is; empty when it can.
const char* RefusalReason(const MaterialBlock& block, const BatchLimits& limits)
{
    // A set, because a texture referenced from several slots takes only one batch slot.
    std::set<uint64_t> distinct;
    for (const TextureReference& reference : block.textures) {
        // Guards the slot writes in AppendRecord. The sum is 64-bit so that an offset near the
        // 32-bit maximum cannot wrap past the test. With 32 parameter bytes, offset 28 passes and
        // 32 is refused.
        if (reference.offset % 4 != 0 || uint64_t(reference.offset) + 4 > block.parameters.size())
            return "a texture slot outside its parameters";
        if (reference.texture != 0)
            distinct.insert(reference.texture);
    }
    if (distinct.size() > limits.textures)
        return "more textures than one batch can bind";
    if (RecordBytes(block) > limits.materialBytes)
        return "parameters larger than a batch's material buffer";
    return nullptr;
}

// The constants a refused material draws with.
MaterialBlock FallbackBlock(const MaterialBlock& block)
{
    // Without textures and with 32 parameter bytes, this block drops whatever caused the refusal.
    // Flags and shader key are not carried over, so the draw may land in another bin than the
    // original material would.
    MaterialBlock fallback = BuildConstantMaterialBlock({}, {}, block.colour, block.metallic, block.roughness);
    fallback.opacity = block.opacity;
    fallback.emissive = block.emissive;
    return fallback;
}

} // namespace

BatchLimits BatchLimitsFrom(const DeviceLimits& limits, uint32_t bindlessCapacity)
{
    const uint64_t range = limits.maxStorageBufferRange;
    BatchLimits result;
    const GeometryLimits geometry = GeometryLimitsFrom(limits);
    result.vertices = geometry.vertices;
    result.extrasVertices = geometry.extrasVertices;
    result.indices = range / 4;
    // The tightest of three bounds wins: 32 bytes of storage range per draw, the indirect draw
    // count, and 256 draws for each compute group along X.
    result.draws = std::min({range / 32, uint64_t(limits.maxDrawIndirectCount),
                             uint64_t(limits.maxComputeWorkGroupCountX) * 256});
    result.textures = bindlessCapacity;
    result.materialBytes = range;
    return result;
}

void SurfaceBatchPlan::Clear()
{
    *this = SurfaceBatchPlan{};
}

MaterialBlock BuildConstantMaterialBlock(const std::array<uint64_t, 4>& textures, const std::array<uint32_t, 4>& words,
                                         const glm::vec3& colour, float metallic, float roughness)
{
    MaterialBlock block;
    block.colour = colour;
    block.opacity = 1.0f;
    block.metallic = metallic;
    block.roughness = roughness;
    // Eight words: four texture slots at bytes 0 to 15, then the four caller words at 16 to 31.
    // Slots start as none, and only nonzero textures get a reference that AppendRecord later
    // patches.
    block.parameters.resize(32);
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t none = 0xFFFFFFFFu;
        std::memcpy(block.parameters.data() + 4 * k, &none, 4);
        std::memcpy(block.parameters.data() + 16 + 4 * k, &words[k], 4);
        if (textures[k] != 0)
            block.textures.push_back({textures[k], 4 * k});
    }
    return block;
}

// Runs twice over the sources: first to find refused materials, then to place subsets in order.
// The plan passed to emit is cleared as soon as the callback returns, so the callback must take
// what it needs. The result counts sources with a refused material, so a material shared by three
// sources counts three times.
uint64_t BuildSurfaceBatchPlan(const BatchSource* sources, size_t count, const BatchLimits& limits,
                               const std::function<void(SurfaceBatchPlan&)>& emit)
{
    SurfaceBatchPlan plan;
    std::map<uint64_t, uint32_t> recordOfSource; // source -> material offset / 16
    std::map<uint64_t, int32_t> slotOfTexture;   // texture identity -> batch slot
    std::map<std::tuple<uint64_t, uint32_t, bool, bool>, uint32_t> binOfKey;

    auto emitPlan = [&] {
        if (plan.draws.empty())
            return;
        // Only the draws are reordered. Items, ranges and draw identifiers stay in insertion
        // order, and each draw finds its own through sourceIndex. Stability keeps draws of one bin
        // in source order.
        std::stable_sort(plan.draws.begin(), plan.draws.end(), [](const DrawRecord& a, const DrawRecord& b) {
            return static_cast<int32_t>(a.bin) < static_cast<int32_t>(b.bin);
        });
        plan.binStarts.assign(plan.binKeys.size() + 1, 0);
        // Counts go one place to the right so that the running sum yields start positions: bins
        // with 2 and 3 draws give 0, 2, 3 and then 0, 2, 5. Bin b spans binStarts[b] to
        // binStarts[b + 1].
        for (const DrawRecord& draw : plan.draws)
            ++plan.binStarts[draw.bin + 1];
        for (size_t b = 1; b < plan.binStarts.size(); ++b)
            plan.binStarts[b] += plan.binStarts[b - 1];
        // The extras follow one 16-byte attribute per vertex, so their offset is known only once
        // the last subset is in. It matches SurfaceBatchLayout without spare capacity.
        for (uint64_t record : plan.extrasRecords)
            Put(plan.materialBytes, record + 48, static_cast<uint32_t>(plan.vertexCount * 16));
        emit(plan);
        plan.Clear();
        // Offsets, slots and bins are relative to one plan; keeping them would make the next batch
        // point into the previous one's buffers.
        recordOfSource.clear();
        slotOfTexture.clear();
        binOfKey.clear();
    };

    // Refused materials are replaced by their constants for the whole run.
    std::map<size_t, MaterialBlock> substitutes;
    uint64_t refused = 0;
    for (size_t j = 0; j < count; ++j) {
        if (!sources[j].material)
            continue;
        if (const char* reason = RefusalReason(*sources[j].material, limits)) {
            substitutes.emplace(j, FallbackBlock(*sources[j].material));
            // Only the first refusal of a run is reported, while all are counted.
            if (refused++ == 0)
                vyncore::report(std::string("Tavik: a material with ") + reason + " draws with its fallback constants");
        }
    }
    static const MaterialBlock kEmptyBlock = BuildConstantMaterialBlock({}, {}, glm::vec3(0.18f), 0.0f, 0.5f);

    for (size_t j = 0; j < count; ++j) {
        const BatchSource& source = sources[j];
        if (!source.geometry)
            continue;
        auto substitute = substitutes.find(j);
        const MaterialBlock& block = substitute != substitutes.end() ? substitute->second
                                     : source.material             ? *source.material
                                                                   : kEmptyBlock;
        const bool extras = HasExtras(*source.geometry);
        for (size_t i = 0; i < source.geometry->subsets.size(); ++i) {
            const SurfaceSubset& subset = source.geometry->subsets[i];
            // One mesh with extras gives the whole batch the extra stream, so the smaller limit
            // applies as soon as either side has them. A plain batch already above that limit is
            // therefore closed before such a mesh joins.
            const uint64_t vertexLimit = extras || plan.extras ? limits.extrasVertices : limits.vertices;
            uint64_t newBytes = 0, newTextures = 0;
            // The record is charged once per source and batch, and only textures new to the batch
            // count. If a material uses textures A, B and A while A is already bound, one new slot
            // is needed.
            if (!recordOfSource.count(j)) {
                newBytes = RecordBytes(block);
                std::set<uint64_t> unseen;
                for (const TextureReference& reference : block.textures)
                    if (reference.texture != 0 && !slotOfTexture.count(reference.texture))
                        unseen.insert(reference.texture);
                newTextures = unseen.size();
            }
            // Tested before anything is appended, so a subset is never split and the emitted plan
            // stays complete. A subset that is too large by itself still gets placed, in a fresh
            // plan.
            if (plan.draws.size() >= limits.draws || plan.materialBytes.size() + newBytes > limits.materialBytes ||
                plan.vertexCount + subset.vertexCount > vertexLimit ||
                plan.indexCount + subset.indexCount > limits.indices ||
                plan.textures.size() + newTextures > limits.textures)
                emitPlan();

            // Looked up again because emitPlan may just have emptied the map; a source whose
            // subsets straddle two batches gets a record in each.
            if (!recordOfSource.count(j)) {
                std::vector<int32_t> slots(block.textures.size(), -1);
                for (size_t k = 0; k < block.textures.size(); ++k) {
                    const uint64_t identity = block.textures[k].texture;
                    if (identity == 0)
                        continue;
                    // The next free slot is the current texture count, and emplace leaves an
                    // already bound texture with its old slot.
                    auto [it, inserted] = slotOfTexture.emplace(identity, static_cast<int32_t>(plan.textures.size()));
                    if (inserted)
                        plan.textures.push_back({j, k});
                    slots[k] = it->second;
                }
                // Stored in 16-byte units, so a record at byte 96 becomes 6. It has to be taken
                // before AppendRecord grows the buffer.
                recordOfSource[j] = static_cast<uint32_t>(plan.materialBytes.size() / 16);
                if (extras) {
                    plan.extras = true;
                    plan.extrasRecords.push_back(plan.materialBytes.size());
                }
                AppendRecord(plan.materialBytes, block, slots, extras);
            }

            const uint32_t transmissive = block.flags & MaterialBlock::kTransmissive ? 1 : 0;
            // Draws share a bin only if shader key, transmission, sidedness and mirroring all
            // agree. New bins are numbered by first appearance, keeping the parallel bin arrays
            // aligned with that number.
            auto [bin, created] =
                binOfKey.emplace(std::make_tuple(block.shaderKey, transmissive, source.doubleSided, source.mirrored),
                                 static_cast<uint32_t>(plan.binKeys.size()));
            if (created) {
                plan.binKeys.push_back(block.shaderKey);
                plan.binMasked.push_back(0);
                plan.binTransmissive.push_back(static_cast<uint8_t>(transmissive));
                plan.binDoubleSided.push_back(static_cast<uint8_t>(source.doubleSided));
                plan.binMirrored.push_back(static_cast<uint8_t>(source.mirrored));
            }
            // Masking is not part of the key: a single masked draw marks the whole bin, including
            // its opaque draws.
            if (block.flags & MaterialBlock::kMasked)
                plan.binMasked[bin->second] = 1;

            DrawRecord draw;
            draw.indexCount = subset.indexCount;
            // The running totals are this subset's start in the batch, so they may advance only
            // after the draw and the range have been recorded.
            draw.firstIndex = static_cast<uint32_t>(plan.indexCount);
            draw.sourceIndex = static_cast<uint32_t>(plan.items.size());
            draw.materialOffset = recordOfSource[j];
            draw.bin = bin->second;
            plan.draws.push_back(draw);
            plan.drawIdentifiers.push_back(source.drawIdentifiers);
            plan.items.push_back({j, i});
            plan.ranges.push_back({static_cast<uint32_t>(plan.indexCount), subset.indexCount,
                                   static_cast<uint32_t>(plan.vertexCount), subset.vertexCount});
            plan.vertexCount += subset.vertexCount;
            plan.indexCount += subset.indexCount;
        }
    }
    // Flushes the last, partly filled batch; with no draws, emit is not called.
    emitPlan();
    return refused;
}

// Lays out all positions, then all attributes, then the optional extras. The streams are spaced by
// capacity rather than by count, leaving room for later vertices without moving them. For 5
// vertices with extras at alignment 64, attributes start at 64, extras lie 80 bytes after that,
// and the total is 224.
SurfaceBatchData SurfaceBatchLayout(const SurfaceBatchPlan& plan, uint64_t alignment, uint64_t vertexCapacity)
{
    const uint64_t a = std::max<uint64_t>(alignment, 16);
    const uint64_t capacity = std::max(vertexCapacity, plan.vertexCount);
    SurfaceBatchData layout;
    layout.vertexCount = plan.vertexCount;
    layout.vertexCapacity = capacity;
    layout.attributeOffset = RoundUp(capacity * 12, a);
    layout.extrasOffset = plan.extras ? capacity * 16 : 0;
    const uint64_t attributeBytes = capacity * (plan.extras ? 32 : 16);
    // Never zero, so that even an empty plan describes a buffer of 16 bytes.
    layout.vertexBytes = std::max<uint64_t>(layout.attributeOffset + attributeBytes, 16);
    return layout;
}

// Needed when the layout has more capacity than the plan has vertices. Call it after the plan is
// emitted and before its material bytes are uploaded.
void SetExtrasOffset(SurfaceBatchPlan& plan, const SurfaceBatchData& layout)
{
    for (uint64_t record : plan.extrasRecords)
        Put(plan.materialBytes, record + 48, static_cast<uint32_t>(layout.extrasOffset));
}

SurfaceBatchData FillSurfaceBatch(const BatchSource* sources, const SurfaceBatchPlan& plan, GeometryWorkers& workers,
                                  uint64_t alignment)
{
    SurfaceBatchData data = SurfaceBatchLayout(plan, alignment);
    data.vertexData.resize(data.vertexBytes);
    data.indexData.resize(std::max<uint64_t>(plan.indexCount, 1));
    FillSurfaceBatchInto(sources, plan, workers, data, data.vertexData.data(), data.indexData.data());
    return data;
}

void FillSurfaceBatchInto(const BatchSource* sources, const SurfaceBatchPlan& plan, GeometryWorkers& workers,
                          const SurfaceBatchData& layout, uint8_t* vertexData, uint32_t* indexData,
                          size_t firstRange)
{
    // Only the bytes no range writes are cleared here: the padding before
    // the attributes, the room between the streams and after them, the lone
    // index of an empty batch.
    if (firstRange == 0) {
        // A nonzero firstRange skips this clearing, so the gaps must already have been cleared and
        // earlier ranges stay untouched. With 5 vertices in a layout for 8 at alignment 16, bytes
        // 60 to 95 are cleared ahead of the attributes.
        const uint64_t positionBytes = plan.vertexCount * 12;
        std::memset(vertexData + positionBytes, 0, layout.attributeOffset - positionBytes);
        const uint64_t attributeEnd = layout.attributeOffset + plan.vertexCount * 16;
        // Zero means there is no extra stream. Otherwise the offset counts from the start of the
        // attributes, not of the buffer.
        if (layout.extrasOffset != 0) {
            const uint64_t extrasStart = layout.attributeOffset + layout.extrasOffset;
            std::memset(vertexData + attributeEnd, 0, extrasStart - attributeEnd);
            const uint64_t extrasEnd = extrasStart + plan.vertexCount * 16;
            std::memset(vertexData + extrasEnd, 0, layout.vertexBytes - extrasEnd);
        } else if (layout.vertexBytes > attributeEnd) {
            std::memset(vertexData + attributeEnd, 0, layout.vertexBytes - attributeEnd);
        }
        if (plan.indexCount == 0)
            indexData[0] = 0;
    }

    struct Chunk {
        size_t range;
        bool vertices;
        uint64_t start;
        uint64_t length;
    };
    std::vector<Chunk> chunks;
    for (size_t r = firstRange; r < plan.ranges.size(); ++r) {
        const SurfaceSubset& range = plan.ranges[r];
        // A range of 40000 vertices becomes chunks of 16384, 16384 and 7232; an empty range adds
        // none.
        for (uint64_t s = 0; s < range.vertexCount; s += kVertexChunk)
            chunks.push_back({r, true, s, std::min<uint64_t>(kVertexChunk, range.vertexCount - s)});
        for (uint64_t s = 0; s < range.indexCount; s += kIndexChunk)
            chunks.push_back({r, false, s, std::min<uint64_t>(kIndexChunk, range.indexCount - s)});
    }

    // Chunks cover disjoint parts of the output, so workers need no locking and their order does
    // not matter. The second argument is the total number of elements to write.
    workers.Run(chunks.size(), plan.vertexCount + plan.indexCount, [&](uint64_t c) {
        const Chunk& chunk = chunks[c];
        const SurfaceSubset& range = plan.ranges[chunk.range];
        const BatchItem& item = plan.items[chunk.range];
        const SurfaceGeometry& geometry = *sources[item.source].geometry;
        const SurfaceSubset& subset = geometry.subsets[item.subset];
        if (chunk.vertices) {
            // Reads at the subset's place in its own mesh and writes at the range's place in the
            // batch.
            const uint64_t from = subset.firstVertex + chunk.start;
            const uint64_t to = range.firstVertex + chunk.start;
            uint8_t* extras = layout.extrasOffset != 0
                                  ? vertexData + layout.attributeOffset + layout.extrasOffset + to * 16
                                  : nullptr;
            WriteVertices(geometry, from, chunk.length, reinterpret_cast<glm::vec3*>(vertexData + to * 12),
                          reinterpret_cast<PackedAttribute*>(vertexData + layout.attributeOffset + to * 16),
                          reinterpret_cast<PackedExtra*>(extras));
        } else {
            // Unsigned on purpose of wrapping: for a subset starting at vertex 100 placed at 10,
            // the difference wraps, yet adding it to index 103 gives 13.
            const uint32_t rebase = range.firstVertex - subset.firstVertex;
            WriteIndices(geometry, subset.firstIndex + chunk.start, chunk.length, rebase,
                         indexData + range.firstIndex + chunk.start);
        }
    });
}

} // namespace vynengine
