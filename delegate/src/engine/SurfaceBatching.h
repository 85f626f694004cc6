#pragma once
// Surface batching: turns the ordered list of resident groups into batch
// plans that respect the device's buffer and descriptor limits, gives every
// draw its 32-byte draw record, its material record and its bin (shader key
// plus the transmissive, double-sided and mirrored flags), and fills the CPU side of a plan's vertex and
// index buffers on the geometry workers.
//
// Called on the rendering thread by the batch list (BindlessBatches.h)
// during Renderer::Sync; the fill runs its chunks on GeometryWorkers.

#include "MaterialBlock.h"
#include "SurfaceGeometry.h"
#include "vynengine/DeviceLimits.h"

#include <glm/vec3.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vynengine {

class GeometryWorkers;

// Per-batch limits, computed per rebuild from the device limits with
// R = maxStorageBufferRange and A = max(minStorageBufferOffsetAlignment, 16).
struct BatchLimits {
    uint64_t vertices = 0;      // as GeometryLimitsFrom
    uint64_t indices = 0;       // R / 4
    uint64_t draws = 0;         // min(R / 32, maxDrawIndirectCount, maxComputeWorkGroupCountX x 256)
    uint64_t textures = 0;      // the bindless capacity
    uint64_t materialBytes = 0; // R
    uint64_t extrasVertices = 0; // as GeometryLimitsFrom, for batches whose vertices carry extras
};
BatchLimits BatchLimitsFrom(const DeviceLimits& limits, uint32_t bindlessCapacity);

// One group as batching sees it, in group-list order.
struct BatchSource {
    const SurfaceGeometry* geometry = nullptr; // null or without subsets: no draws
    uint64_t drawIdentifiers = 0;             // instanceId (low half), primId (high half)
    const MaterialBlock* material = nullptr;
    // Bins never mix these, so a frame can set the cull mode per bin.
    bool doubleSided = false;
    bool mirrored = false; // the transform turns the winding over
};

// GPU draw record, consumed by culling and indirect drawing.
struct DrawRecord {
    uint32_t indexCount = 0;
    uint32_t instanceCount = 1;
    uint32_t firstIndex = 0;
    int32_t vertexOffset = 0;
    uint32_t firstInstance = 0;
    uint32_t sourceIndex = 0;    // position in planning order: items, ranges, identifiers
    uint32_t materialOffset = 0; // byte offset of the material record / 16
    uint32_t bin = 0;
};
static_assert(sizeof(DrawRecord) == 32);

struct BatchItem {
    uint64_t source = 0; // index into the sources
    uint64_t subset = 0; // index into that source's geometry subsets
};

struct BatchTextureEntry {
    uint64_t source = 0;    // source whose material references the texture
    uint64_t reference = 0; // position in that material's texture references
};

struct SurfaceBatchPlan {
    std::vector<BatchItem> items;           // per draw, planning order
    std::vector<DrawRecord> draws;          // sorted by bin at emission
    std::vector<uint64_t> binKeys;          // shader key per bin, in order of first use
    std::vector<uint32_t> binStarts;        // bins + 1 entries, filled at emission
    std::vector<uint8_t> binMasked;
    std::vector<uint8_t> binTransmissive;
    std::vector<uint8_t> binDoubleSided;
    std::vector<uint8_t> binMirrored;
    std::vector<SurfaceSubset> ranges;      // per draw, planning order, in batch numbering
    std::vector<BatchTextureEntry> textures; // position = batch texture slot
    std::vector<uint8_t> materialBytes;     // the material buffer
    std::vector<uint64_t> drawIdentifiers;  // per draw, planning order
    uint64_t vertexCount = 0;
    uint64_t indexCount = 0;
    // Some source's vertices carry extras; their records' byte offsets.
    bool extras = false;
    std::vector<uint64_t> extrasRecords;

    void Clear();
};

// The filled CPU contents of one batch. The layout is made for a vertex
// capacity C (at least vertexCount; the vertex count unless said), so that
// a kept buffer can take more vertices without moving what it holds.
struct SurfaceBatchData {
    uint64_t vertexCount = 0;
    uint64_t vertexCapacity = 0;
    uint64_t attributeOffset = 0; // C x 12 rounded up to the alignment
    // Byte offset of the extras in the attribute stream: C x 16 when the
    // plan has extras (sources without them get zeros), else 0.
    uint64_t extrasOffset = 0;
    uint64_t vertexBytes = 0;     // max(attributeOffset + C x (16 or 32 with extras), 16)
    std::vector<uint8_t> vertexData;
    std::vector<uint32_t> indexData; // max(index count, 1) entries
};

// The block of a group drawn with constants: slot words -1 for the four
// packed slots followed by their four sampler words; a reference for each
// non-zero texture identity. Flags 0, shader key 0, opacity 1.
MaterialBlock BuildConstantMaterialBlock(const std::array<uint64_t, 4>& textures, const std::array<uint32_t, 4>& words,
                                         const glm::vec3& colour, float metallic, float roughness);

// Plans the sources in order and calls emit once per plan (the callback may
// move arrays out). A plan is emitted before a draw that would pass a limit;
// a material whose textures alone exceed the texture limit, whose record
// exceeds the material-byte limit or whose references point outside its
// parameters is refused with a "Tavik: " warning and planned with its
// constant colours instead, so no slot word indexes past the batch's
// textures. Returns the number of refused sources.
uint64_t BuildSurfaceBatchPlan(const BatchSource* sources, size_t count, const BatchLimits& limits,
                               const std::function<void(SurfaceBatchPlan&)>& emit);

// Copies the plan's vertex and index ranges out of the sources' prepared
// geometry, in chunks spread over the workers. alignment is the device's
// minStorageBufferOffsetAlignment (16 at least is used).
SurfaceBatchData FillSurfaceBatch(const BatchSource* sources, const SurfaceBatchPlan& plan, GeometryWorkers& workers,
                                  uint64_t alignment);

// The sizes FillSurfaceBatch gives a plan (vertex count, attribute offset,
// vertex bytes; the data arrays stay empty), for a vertex capacity of
// max(vertexCapacity, the plan's vertex count).
SurfaceBatchData SurfaceBatchLayout(const SurfaceBatchPlan& plan, uint64_t alignment, uint64_t vertexCapacity = 0);

// The same fill written straight into caller memory (a staging page or a
// mapped device buffer): layout.vertexBytes bytes at vertexData, max(index
// count, 1) indices at indexData. Spares the batch list a copy of every
// batch. From `firstRange` on only the plan's ranges of that position and
// after are written (an append: the earlier ones are already there, and the
// padding is left as it is).
void FillSurfaceBatchInto(const BatchSource* sources, const SurfaceBatchPlan& plan, GeometryWorkers& workers,
                          const SurfaceBatchData& layout, uint8_t* vertexData, uint32_t* indexData,
                          size_t firstRange = 0);

// Writes the layout's extras offset into every record of the plan that
// reads extras (the plan was made with the vertex count as capacity).
void SetExtrasOffset(SurfaceBatchPlan& plan, const SurfaceBatchData& layout);

} // namespace vynengine
