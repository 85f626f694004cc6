/*
 * Builds lists of draw batches from small grid meshes on a real device and checks them against
 * what the CPU side predicts. Groups made by the helpers go through Build or Patch, which hand
 * their data to the shared uploads object; each test that reads a buffer back calls FlushCopies
 * first, so that the copies have been submitted. Uploads, textures and batches all write their
 * counters into one stats map, which the tests read to see how much work was done. Device limits
 * are injected, so splitting and refusal can be provoked on any device.
 */
#include "BindlessBatches.h"
#include "BufferUploads.h"
#include "EngineTestContext.h"
#include "FrameRetirement.h"
#include "GeometryWorkers.h"
#include "StagingPool.h"
#include "TextureResidency.h"

#include "Buffer.h"
#include "Context.h"
#include "Texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace vynengine {
namespace {

using testing::MakeSubmit;
using testing::ReadBuffer;
using testing::SharedContext;

// The callable is captured by value, so the returned function stays usable after this parameter is
// gone. Anything that submit returns is dropped.
BufferUploads::Submit AdaptSubmit(SubmitFunction submit)
{
    return [submit](const std::function<void(VkCommandBuffer)>& record) { submit(record); };
}

// Everything a batch list needs, with buffers readable by the test.
struct BatchFixture {
    explicit BatchFixture(DeviceLimits deviceLimits)
        : limits(deviceLimits),
          uploads(SharedContext(), StagingPool::Create(SharedContext()), AdaptSubmit(MakeSubmit()), stats),
          textures(SharedContext(), MakeSubmit(), stats),
          batches(SharedContext(), limits, 64, uploads, workers, frames, stats,
                  {134217728, VK_BUFFER_USAGE_TRANSFER_SRC_BIT})
    {
        // An empty binding and a provider without a decoder still give a texture. Build receives
        // it as the one to bind when a batch has no texture of its own.
        fallback = textures.EnsureTexture(SceneTextureBinding{}, 0, ImageProvider{});
    }
    // Members are constructed in this order, whatever the initialiser list says. The map, limits,
    // workers, uploads and frames must stay above batches, whose constructor takes them;
    // destruction runs in reverse, so batches goes before them.
    std::map<std::string, double> stats;
    DeviceLimits limits;
    GeometryWorkers workers{2};
    BufferUploads uploads;
    TextureResidency textures;
    FrameRetirement frames;
    BindlessBatches batches;
    std::shared_ptr<vyncore::Texture> fallback;
};

DeviceLimits SoftwareLimits()
{
    // Fields not set here keep the defaults of DeviceLimits. Tests that need a tight limit change
    // their own copy before passing it on.
    DeviceLimits limits;
    limits.maxStorageBufferRange = 1u << 27;
    limits.minStorageBufferOffsetAlignment = 64;
    limits.maxDrawIndirectCount = 1u << 20;
    limits.maxComputeWorkGroupCountX = 65535;
    return limits;
}

// A grid of n x n quads at height z, prepared as one group's geometry.
std::shared_ptr<SurfaceGeometry> Grid(int n, float z, const PrepareOptions& options = {})
{
    auto g = std::make_shared<SceneGeometry>();
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            // Vertices are stored row by row, so (x, y) has index y * (n + 1) + x and there are (n
            // + 1) squared of them. The texture coordinates divide by n, which must be at least 1.
            g->positions.push_back({float(x), float(y), z});
            g->texcoords.push_back({float(x) / n, float(y) / n});
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Corners of one quad, split along a to c. For n = 2 and x = y = 1: a = 4, b = 5, c =
            // 8, d = 7, giving triangles 4 5 8 and 4 8 7. A grid has 6 * n * n indices.
            const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 2, d = a + n + 1;
            g->triangles.insert(g->triangles.end(), {a, b, c, a, c, d});
        }
    return PrepareSurfaceGeometry(g, "st", nullptr, g->triangles.size(), {1u << 20, 1u << 20}, options);
}

// Groups differ only in path, geometry and primId; instance id, material path and the untextured
// material block are the same for all. Tests that need another material overwrite the block, and
// also set materialTextures if it names textures.
std::shared_ptr<Group> MakeGroup(const std::string& path, std::shared_ptr<SurfaceGeometry> geometry, int32_t primId)
{
    auto group = std::make_shared<Group>();
    group->meshPath = path;
    group->materialPath = "/looks/grey";
    group->surfaceGeometry = std::move(geometry);
    group->materialBlock = BuildConstantMaterialBlock({}, {0, 0, 0, 0}, {0.5f, 0.5f, 0.5f}, 0.0f, 0.5f);
    group->instanceId = 3;
    group->primId = primId;
    return group;
}

// Copies the raw memory of the elements so that it can be compared with what ReadBuffer returns. T
// must be trivially copyable.
template <typename T>
std::vector<uint8_t> Bytes(const std::vector<T>& values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

TEST(BindlessBatches, DeviceBuffersMatchTheCpuFill)
{
    BatchFixture f(SoftwareLimits());
    std::vector<std::shared_ptr<Group>> groups{MakeGroup("/a", Grid(3, 0), 1), MakeGroup("/b", Grid(2, 1), 2)};
    f.batches.Build(groups, f.fallback);
    ASSERT_TRUE(f.batches.HasBatches());
    ASSERT_EQ(f.batches.List()->size(), 1u);
    const BindlessBatch& batch = f.batches.List()->front();
    f.uploads.FlushCopies();

    // The same plan and fill on the CPU.
    std::vector<BatchSource> sources;
    // The identifier packs the instance id into the low 32 bits and the prim id into the high
    // ones: "/a" gives 3 | 1 << 32 = 0x100000003. The cast through uint32_t keeps a negative
    // instance id from spreading its sign into the prim half.
    for (const auto& g : groups)
        sources.push_back({g->surfaceGeometry.get(), uint64_t(uint32_t(g->instanceId)) | uint64_t(g->primId) << 32,
                           &g->materialBlock});
    std::vector<SurfaceBatchPlan> plans;
    // Uses the same limits and texture capacity as the fixture; with others the plan could split
    // differently and the comparison would mean nothing.
    BuildSurfaceBatchPlan(sources.data(), sources.size(), BatchLimitsFrom(f.limits, 64),
                          [&](SurfaceBatchPlan& p) { plans.push_back(p); });
    ASSERT_EQ(plans.size(), 1u);
    // One worker here against two in the fixture, so the comparison also shows that the filled
    // bytes do not depend on how the work is shared out.
    GeometryWorkers one(1);
    const SurfaceBatchData data = FillSurfaceBatch(sources.data(), plans[0], one, 64);

    EXPECT_EQ(batch.vertexBytes, data.vertexBytes);
    EXPECT_EQ(batch.attributeOffset, data.attributeOffset);
    EXPECT_EQ(ReadBuffer(*batch.vertexBuffer, 0, data.vertexBytes), data.vertexData);
    EXPECT_EQ(ReadBuffer(*batch.indexBuffer, 0, data.indexData.size() * 4), Bytes(data.indexData));
    // The read size assumes 32 bytes per draw, so this comparison also fails if the draw record
    // changes size. The identifiers below are pinned the same way, at 16 bytes for two groups.
    EXPECT_EQ(ReadBuffer(*batch.drawBuffer, 0, plans[0].draws.size() * 32), Bytes(plans[0].draws));
    EXPECT_EQ(ReadBuffer(*batch.materialBuffer, 0, plans[0].materialBytes.size()), plans[0].materialBytes);
    EXPECT_EQ(ReadBuffer(*batch.drawIdentifierBuffer, 0, 16), Bytes(plans[0].drawIdentifiers));
    EXPECT_EQ(batch.binStarts, plans[0].binStarts);
    // No texture in the plan: the fallback alone.
    ASSERT_EQ(batch.textures.size(), 1u);
    EXPECT_EQ(batch.textures[0], f.fallback);
    EXPECT_EQ(batch.vertexBuffer->usage() & VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    EXPECT_EQ(batch.indexBuffer->usage() & VK_BUFFER_USAGE_INDEX_BUFFER_BIT, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);

    EXPECT_EQ(f.stats["bindlessBatches"], 1.0);
    // The 3 x 3 grid has 16 vertices and 54 indices, the 2 x 2 grid has 9 and 24.
    EXPECT_EQ(f.stats["batchVertices"], double(16 + 9));
    EXPECT_EQ(f.stats["batchIndices"], double(54 + 24));
    EXPECT_EQ(f.stats["stagingPages"], 1.0);
}

TEST(BindlessBatches, InjectedDrawLimitSplitsBatchesAndEmptyListsBuildNone)
{
    DeviceLimits limits = SoftwareLimits();
    // Must be set before the fixture is made, since the fixture takes a copy. Five groups at two
    // draws per batch give batches of 2, 2 and 1, so the last one holds only group 4.
    limits.maxDrawIndirectCount = 2;
    BatchFixture f(limits);
    std::vector<std::shared_ptr<Group>> groups;
    for (int i = 0; i < 5; ++i)
        groups.push_back(MakeGroup("/m" + std::to_string(i), Grid(1, float(i)), i));
    f.batches.Build(groups, f.fallback);
    ASSERT_EQ(f.batches.List()->size(), 3u);
    EXPECT_EQ(f.batches.List()->at(2).draws.size(), 1u);
    // Source indices count in the whole group list.
    EXPECT_EQ(f.batches.List()->at(2).items[0].source, 4u);
    EXPECT_EQ(f.stats["bindlessBatches"], 3.0);

    // Building from no groups still leaves a list, only an empty one, so HasBatches tells that a
    // list was built and not that there is something to draw. The batch counter is overwritten,
    // not added to.
    f.batches.Build({}, f.fallback);
    ASSERT_TRUE(f.batches.HasBatches());
    EXPECT_TRUE(f.batches.List()->empty());
    EXPECT_EQ(f.stats["bindlessBatches"], 0.0);
}

TEST(BindlessBatches, TexturesTakeSlotsInFirstUseOrder)
{
    BatchFixture f(SoftwareLimits());
    ImageProvider provider;
    // Returns fixed bytes without opening anything, so the file named in the binding need not
    // exist.
    provider.decode = [](const SceneTextureBinding&, int) {
        DecodedImage image;
        image.rgba8 = {1, 2, 3, 4};
        return image;
    };
    SceneTextureBinding binding;
    binding.file = "wood.png";
    auto wood = f.textures.EnsureTexture(binding, 0, provider);
    // A material block names its textures by view handle; the batch replaces each handle by a slot
    // in its own texture list. Both groups use this one handle, so they must end up sharing one
    // slot.
    const uint64_t id = reinterpret_cast<uint64_t>(wood->defaultView());
    auto a = MakeGroup("/a", Grid(1, 0), 1), b = MakeGroup("/b", Grid(1, 1), 2);
    for (auto* g : {&a, &b}) {
        (*g)->materialBlock = BuildConstantMaterialBlock({id, 0, 0, 0}, {}, {1, 1, 1}, 0, 0.5f);
        (*g)->materialTextures = {wood};
    }
    f.batches.Build({a, b}, f.fallback);
    const BindlessBatch& batch = f.batches.List()->front();
    ASSERT_EQ(batch.textures.size(), 1u);
    EXPECT_EQ(batch.textures[0], wood);
    f.uploads.FlushCopies();
    // Two material records of 96 bytes. The four slot words start at byte 64 of a record, so byte
    // 160 is the first slot of the second group.
    const auto material = ReadBuffer(*batch.materialBuffer, 0, 192);
    // Starts at a value that is neither a slot nor the -1 for no texture, so the check for 0 can't
    // pass without the copy.
    int32_t slot = -2;
    std::memcpy(&slot, material.data() + 96 + 64, 4);
    EXPECT_EQ(slot, 0);
}

TEST(BindlessBatches, PatchRewritesOnlyReplacedVertexData)
{
    BatchFixture f(SoftwareLimits());
    auto a = MakeGroup("/a", Grid(2, 0), 1), b = MakeGroup("/b", Grid(3, 1), 2);
    f.batches.Build({a, b}, f.fallback);
    // Kept to show later that a patch leaves the same list in place rather than publishing a new
    // one.
    const BatchListHandle built = f.batches.List();
    f.uploads.FlushCopies();

    // Same objects: valid, nothing patched.
    EXPECT_TRUE(f.batches.Patch({a, b}));
    EXPECT_EQ(f.stats.count("batchPatches"), 0u);

    // The same topology with moved points, packed as it is written:
    // patched in place with the bytes of the kept streams.
    auto moved = MakeGroup("/b", Grid(3, 7, {.tangents = false, .packOnWrite = true}), 2);
    ASSERT_TRUE(moved->surfaceGeometry->packOnWrite && moved->surfaceGeometry->indices.empty());
    // The same points packed up front, as the reference: the moved geometry itself has no packed
    // streams on the CPU to compare with.
    const auto expected = Grid(3, 7, {.tangents = false});
    ASSERT_TRUE(f.batches.Patch({a, moved}));
    EXPECT_EQ(f.batches.List(), built);
    EXPECT_EQ(f.stats["batchPatches"], 1.0);
    // Each vertex takes 12 bytes of position and 16 of attributes, and the 3 x 3 grid has 16
    // vertices: 448 bytes. Nothing is counted for "/a", which kept its geometry object.
    EXPECT_EQ(f.stats["batchPatchBytes"], 28.0 * 16);
    f.uploads.FlushCopies();
    const BindlessBatch& batch = built->front();
    // "/a" comes first with 9 vertices, so the positions of "/b" start at byte 108 and its
    // attributes 144 bytes into the attribute stream.
    EXPECT_EQ(ReadBuffer(*batch.vertexBuffer, 12 * 9, 12 * 16), Bytes(expected->positions));
    EXPECT_EQ(ReadBuffer(*batch.vertexBuffer, batch.attributeOffset + 16 * 9, 16 * 16), Bytes(expected->attributes));
    EXPECT_EQ(ReadBuffer(*batch.vertexBuffer, 0, 12 * 9), Bytes(a->surfaceGeometry->positions));

    // Anything but vertex data differs: a rebuild is needed.
    auto otherMaterial = MakeGroup("/b", Grid(3, 7), 2);
    // A single flipped bit in the parameters is enough to refuse the patch.
    otherMaterial->materialBlock.parameters[20] ^= 1;
    auto otherTopology = MakeGroup("/b", Grid(2, 7), 2);
    auto otherId = MakeGroup("/b", Grid(3, 7), 5);
    EXPECT_FALSE(f.batches.Patch({a, otherMaterial}));
    EXPECT_FALSE(f.batches.Patch({a, otherTopology}));
    EXPECT_FALSE(f.batches.Patch({a, otherId}));
    EXPECT_FALSE(f.batches.Patch({a, moved, b}));
    // Refused patches must not count, so the counter still shows the one that succeeded.
    EXPECT_EQ(f.stats["batchPatches"], 1.0);
}

TEST(BindlessBatches, InjectedBindlessCapacityRefusesOversizedMaterials)
{
    DeviceLimits limits = SoftwareLimits();
    limits.maxPerStageResources = 8; // capacity min(1024, ..., 8 - 6) = 2
    limits.maxPerStageDescriptorSampledImages = 1000;
    limits.maxDescriptorSetSampledImages = 1000;
    ASSERT_EQ(BindlessCapacity(limits), 2u);
    std::map<std::string, double> stats;
    GeometryWorkers workers(1);
    BufferUploads uploads(SharedContext(), StagingPool::Create(SharedContext()), AdaptSubmit(MakeSubmit()), stats);
    TextureResidency residency(SharedContext(), MakeSubmit(), stats);
    FrameRetirement frames;
    BindlessBatches batches(SharedContext(), limits, BindlessCapacity(limits), uploads, workers, frames, stats,
                            {134217728, VK_BUFFER_USAGE_TRANSFER_SRC_BIT});
    auto fallback = residency.EnsureTexture(SceneTextureBinding{}, 0, ImageProvider{});

    // Three distinct textures in one material: more than a batch can bind.
    std::vector<std::shared_ptr<vyncore::Texture>> textures;
    // The fourth id stays 0, which names no texture.
    std::array<uint64_t, 4> ids{};
    for (int k = 0; k < 3; ++k) {
        SceneTextureBinding constant;
        constant.hasFallback = true;
        constant.fallback = glm::vec4(0.1f * float(k + 1));
        textures.push_back(residency.EnsureTexture(constant, 0, ImageProvider{}));
        ids[k] = reinterpret_cast<uint64_t>(textures.back()->defaultView());
    }
    auto heavy = MakeGroup("/heavy", Grid(1, 0), 1);
    heavy->materialBlock = BuildConstantMaterialBlock(ids, {}, {0.9f, 0.1f, 0.1f}, 0.0f, 0.5f);
    heavy->materialTextures = textures;
    auto light = MakeGroup("/light", Grid(1, 1), 2);
    light->materialBlock = BuildConstantMaterialBlock({ids[0], 0, 0, 0}, {}, {1, 1, 1}, 0.0f, 0.5f);
    light->materialTextures = {textures[0]};

    ::testing::internal::CaptureStderr();
    batches.Build({heavy, light}, fallback);
    const std::string warning = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 tests for a prefix: the warning has to begin with this text.
    EXPECT_EQ(warning.rfind("Tavik: ", 0), 0u) << warning;
    EXPECT_EQ(stats["batchRefusedMaterials"], 1.0);
    uploads.FlushCopies();

    // Every slot word in the material buffer indexes the batch's textures.
    for (const BindlessBatch& batch : *batches.List()) {
        ASSERT_LE(batch.textures.size(), 2u);
        const std::vector<uint8_t> material = ReadBuffer(*batch.materialBuffer, 0, batch.materialBuffer->size());
        // Walks whole records only; bytes at the end that do not fill one are skipped.
        for (size_t record = 0; record + 96 <= material.size(); record += 96) {
            for (int k = 0; k < 4; ++k) {
                int32_t slot = 0;
                std::memcpy(&slot, material.data() + record + 64 + 4 * k, 4);
                // The upper bound catches a slot left pointing past the bound textures, such as a
                // third one where only two fit. The value -1 is allowed and means no texture.
                EXPECT_LT(slot, static_cast<int32_t>(batch.textures.size()));
                EXPECT_GE(slot, -1);
            }
        }
        // The refused material keeps its colour as a constant.
        float red = 0.0f;
        // Red is the first float of the first record. The light material has red 1, so this also
        // requires that the heavy group comes first in each batch.
        std::memcpy(&red, material.data(), 4);
        EXPECT_EQ(red, 0.9f);
    }
}

} // namespace
} // namespace vynengine
