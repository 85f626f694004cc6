#pragma once
// vynengine::BindlessBatches: the engine's surfaces as a list of batches of
// device buffers (vertices, indices, draw records, material records, draw
// identifiers) plus the textures each batch binds, made from the batch
// plans of SurfaceBatching.h.
//
// Owned by the engine state; used on the rendering thread. Scene
// synchronisation calls Patch first and Build only when Patch returns false.
// A published list is immutable (frames in flight and descriptor sets keep
// it alive) except for vertex data that Patch rewrites (in place when no
// frame runs, else through queued copies, which reach the GPU before the
// next frame's draws) and for vertices and indices a rebuild appends after
// a batch's end.
//
// Where the device maps its buffers for the host, every batch buffer is
// kept across rebuilds, per batch position and kind, and only grows
// (doubling): a rebuild that only adds draws after a batch's last one
// writes the new vertices and indices into the batch's buffers in place;
// anything else writes a whole batch into the buffer an earlier list used
// once the frames that read it have finished (FrameRetirement.h), else into
// a new, larger one. The published list's buffers are never rewritten
// below their end, so a failed rebuild leaves it intact. Elsewhere each
// rebuild makes new buffers filled through staging pages.

#include "SceneRecords.h"
#include "SurfaceBatching.h"
#include "vynengine/DeviceLimits.h"

#include <vulkan/vulkan_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vyncore {
class Buffer;
class Context;
class Texture;
} // namespace vyncore

namespace vynengine {

class BufferUploads;
class FrameRetirement;
class GeometryWorkers;

struct BindlessBatch {
    std::shared_ptr<vyncore::Buffer> vertexBuffer; // positions, padding, packed attributes, extras
    std::shared_ptr<vyncore::Buffer> indexBuffer;  // u32, numbering the batch's vertices
    std::vector<SurfaceSubset> ranges;             // per draw, planning order
    std::vector<BatchItem> items;                  // per draw; source = position in the group list
    std::vector<DrawRecord> draws;                 // sorted by bin
    std::vector<uint64_t> binKeys;
    std::vector<uint32_t> binStarts;               // bins + 1
    std::vector<uint8_t> binMasked;
    std::vector<uint8_t> binTransmissive;
    std::vector<uint8_t> binDoubleSided;
    std::vector<uint8_t> binMirrored;
    std::shared_ptr<vyncore::Buffer> drawBuffer;
    std::shared_ptr<vyncore::Buffer> materialBuffer;
    std::shared_ptr<vyncore::Buffer> drawIdentifierBuffer; // u64 {instanceId, primId} per draw
    // Slot s is the plan's texture entry s; the fallback texture alone when
    // the plan has none.
    std::vector<std::shared_ptr<vyncore::Texture>> textures;
    uint64_t vertexCount = 0;
    uint64_t vertexCapacity = 0; // the vertices the layout has room for
    uint64_t attributeOffset = 0;
    uint64_t extrasOffset = 0; // from attributeOffset; 0: no extras
    uint64_t vertexBytes = 0;
    // The skinning pass's "vertices" set over vertexBuffer is kept by the
    // engine per published list (Renderer::Impl::skinningVertexSets).
};

using BatchListHandle = std::shared_ptr<const std::vector<BindlessBatch>>;

class BindlessBatches final {
public:
    struct Settings {
        // Queued staged bytes above which a rebuild or patch submits
        // (RendererCreateInfo::uploadBudgetBytes).
        uint64_t uploadBudgetBytes = 134217728;
        // Added to every batch buffer's usage; tests read buffers back with
        // VK_BUFFER_USAGE_TRANSFER_SRC_BIT.
        VkBufferUsageFlags extraUsage = 0;
    };

    // uploads, workers, frames and stats belong to the engine state and
    // outlive this.
    BindlessBatches(std::shared_ptr<vyncore::Context> context, const DeviceLimits& limits, uint32_t bindlessCapacity,
                    BufferUploads& uploads, GeometryWorkers& workers, const FrameRetirement& frames,
                    std::map<std::string, double>& stats, Settings settings);
    BindlessBatches(const BindlessBatches&) = delete;
    BindlessBatches& operator=(const BindlessBatches&) = delete;

    // Replaces the list with batches planned from `groups` (in list order).
    // fallbackTexture is bound by batches without textures. On an exception
    // the old list stays; the caller rolls the copy queue back.
    void Build(const std::vector<std::shared_ptr<Group>>& groups,
               const std::shared_ptr<vyncore::Texture>& fallbackTexture);

    // True when the list stays valid for `groups`: the same groups, or
    // groups replaced by ones with identical topology, materials and
    // textures, whose vertex data is then rewritten in place. False when a
    // rebuild is needed. Never fails for a mismatch.
    bool Patch(const std::vector<std::shared_ptr<Group>>& groups);

    bool HasBatches() const { return _list != nullptr; }
    // The published list; null before the first Build.
    const BatchListHandle& List() const { return _list; }

private:
    // A buffer kept for one kind at one batch position.
    struct KeptBuffer {
        std::shared_ptr<vyncore::Buffer> buffer;
        uint64_t units = 0;         // capacity: vertices for vertex buffers, else bytes
        uint64_t releasedAfter = 0; // spares: the last frame that may read it
    };
    // The published list's buffer and the one an earlier list used.
    struct KeptPair {
        KeptBuffer current;
        KeptBuffer spare;
    };
    enum Kind { kVertices, kIndices, kDraws, kMaterials, kIdentifiers, kKinds };
    using KeptBatch = std::array<KeptPair, kKinds>;
    // Bytes a buffer of the kind needs for a capacity in units.
    using BytesOf = std::function<uint64_t(uint64_t units)>;
    struct Target;

    // Where one kind's whole contents go (`need` units): without a pair a
    // new buffer; else the spare when it fits and its frames finished, else
    // a new buffer grown on the current one, which becomes the pair's
    // current one (the old current its spare).
    Target _Whole(KeptPair* pair, uint64_t need, const BytesOf& bytesOf, VkBufferUsageFlags usage);
    // Fills one plan into its batch's buffers; `kept` holds the batch
    // position's pairs (null where buffers are not kept) and `previous` the
    // published batch at that position.
    BindlessBatch _FillBatch(const std::vector<std::shared_ptr<Group>>& groups, const std::vector<BatchSource>& sources,
                             SurfaceBatchPlan& plan, KeptBatch* kept, const BindlessBatch* previous,
                             const std::shared_ptr<vyncore::Texture>& fallbackTexture);
    // Whether `plan` starts with every draw of `previous` unchanged (the
    // plan appends to it).
    bool _Appends(const BindlessBatch& previous, const SurfaceBatchPlan& plan,
                  const std::vector<BatchSource>& sources) const;

    std::shared_ptr<vyncore::Context> _context;
    DeviceLimits _limits;
    uint32_t _bindlessCapacity;
    BufferUploads& _uploads;
    GeometryWorkers& _workers;
    const FrameRetirement& _frames;
    std::map<std::string, double>& _stats;
    Settings _settings;
    BatchListHandle _list;
    // The group list the list's source indices refer to.
    std::vector<std::shared_ptr<Group>> _groups;
    // By batch position; empty where the device does not map batch buffers.
    std::vector<KeptBatch> _kept;
};

} // namespace vynengine
