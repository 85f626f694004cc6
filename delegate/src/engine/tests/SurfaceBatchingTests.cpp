/*
 * Checks the planning and filling of draw batches on the CPU. Sources pair a geometry with an
 * identifier and a material block; planning turns them into one or more batches with draws, shader
 * bins, material records and texture lists, starting a new batch when a limit would be passed.
 * Filling then takes a plan and the same source array and lays out vertex streams and rebased
 * indices, on worker threads for large ranges. Plans refer to sources by position, so the array
 * must stay unchanged between the two steps. Expected offsets are worked out by hand from the
 * record and vertex sizes.
 */
#include "GeometryWorkers.h"
#include "SurfaceBatching.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace vynengine {
namespace {

// High enough for the small scenes here to stay in one batch. Tests lower a single field or two,
// so that a split can be traced to that limit.
BatchLimits Unlimited()
{
    return {1u << 30, 1u << 30, 1u << 30, 1024, 1u << 30, 1u << 30};
}

// A prepared geometry of `subsets` subsets of one triangle each, with
// recognisable positions and attributes.
std::shared_ptr<SurfaceGeometry> Triangles(uint32_t subsets, float tag = 0.0f)
{
    auto g = std::make_shared<SurfaceGeometry>();
    for (uint32_t s = 0; s < subsets; ++s) {
        g->subsets.push_back({3 * s, 3, 3 * s, 3});
        for (uint32_t k = 0; k < 3; ++k) {
            const float v = tag + float(3 * s + k);
            g->positions.push_back({v, v + 0.5f, v + 0.25f});
            g->attributes.push_back({3 * s + k, 100 + k, v, -v});
            g->indices.push_back(3 * s + (2 - k));
        }
    }
    return g;
}

MaterialBlock Constant(std::array<uint64_t, 4> textures = {})
{
    return BuildConstantMaterialBlock(textures, {1, 2, 3, 4}, {0.5f, 0.25f, 0.125f}, 0.75f, 0.375f);
}

// The parameters hold four bytes for each texture's slot and four more that belong to no texture.
// The 0xAB filler makes it visible which bytes planning overwrites.
MaterialBlock Generated(uint64_t key, uint32_t flags, std::vector<uint64_t> textures = {})
{
    MaterialBlock block;
    block.flags = flags;
    block.shaderKey = key;
    block.parameters.assign(4 * (textures.size() + 1), 0xAB);
    for (size_t k = 0; k < textures.size(); ++k)
        block.textures.push_back({textures[k], static_cast<uint32_t>(4 * k)});
    return block;
}

// The planner hands over each batch through a callback, so the plans are copied out here. Its
// return value is the number of refused materials.
std::vector<SurfaceBatchPlan> Plan(const std::vector<BatchSource>& sources, const BatchLimits& limits,
                                   uint64_t* refused = nullptr)
{
    std::vector<SurfaceBatchPlan> plans;
    const uint64_t r = BuildSurfaceBatchPlan(sources.data(), sources.size(), limits,
                                             [&](SurfaceBatchPlan& plan) { plans.push_back(plan); });
    if (refused)
        *refused = r;
    return plans;
}

template <typename T>
T Read(const std::vector<uint8_t>& bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

TEST(SurfaceBatching, ConstantMaterialBlock)
{
    // Identity 0 means no texture and makes no reference, yet it keeps its place: texture 9 is
    // third, so its slot is at byte 8, not 4. Slots hold -1 until planning assigns them, and the
    // four values 1 to 4 follow at byte 16.
    const MaterialBlock block = Constant({7, 0, 9, 0});
    EXPECT_EQ(block.opacity, 1.0f);
    EXPECT_EQ(block.flags, 0u);
    EXPECT_EQ(block.shaderKey, 0u);
    ASSERT_EQ(block.parameters.size(), 32u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Read<int32_t>(block.parameters, 4 * k), -1);
        EXPECT_EQ(Read<uint32_t>(block.parameters, 16 + 4 * k), uint32_t(k + 1));
    }
    ASSERT_EQ(block.textures.size(), 2u);
    EXPECT_EQ(block.textures[0].texture, 7u);
    EXPECT_EQ(block.textures[0].offset, 0u);
    EXPECT_EQ(block.textures[1].texture, 9u);
    EXPECT_EQ(block.textures[1].offset, 8u);
}

TEST(SurfaceBatching, DrawsRecordsAndMaterialRecords)
{
    auto g = Triangles(2);
    const MaterialBlock shared = Generated(0x1122334455667788ull, 1, {5, 0});
    // The same geometry appears twice and is laid out twice, so first index and first vertex keep
    // rising by 3 across the two sources.
    std::vector<BatchSource> sources{{g.get(), 0x0000000700000003ull, &shared}, {g.get(), 0x11, &shared}};
    const auto plans = Plan(sources, Unlimited());
    ASSERT_EQ(plans.size(), 1u);
    const SurfaceBatchPlan& p = plans[0];
    ASSERT_EQ(p.draws.size(), 4u);
    // Two groups sharing one material still get a record each: 64 + 16 bytes.
    EXPECT_EQ(p.materialBytes.size(), 160u);
    EXPECT_EQ(p.draws[0].materialOffset, 0u);
    // Material offsets count units of 16 bytes. The first record takes 64 bytes of header and 12
    // of parameters padded to 16, so the second starts at byte 80, unit 5.
    EXPECT_EQ(p.draws[2].materialOffset, 5u);
    for (uint32_t d = 0; d < 4; ++d) {
        EXPECT_EQ(p.draws[d].indexCount, 3u);
        EXPECT_EQ(p.draws[d].instanceCount, 1u);
        EXPECT_EQ(p.draws[d].firstIndex, 3 * d);
        EXPECT_EQ(p.draws[d].sourceIndex, d);
        EXPECT_EQ(p.ranges[d].firstVertex, 3 * d);
    }
    EXPECT_EQ(p.drawIdentifiers, (std::vector<uint64_t>{0x0000000700000003ull, 0x0000000700000003ull, 0x11, 0x11}));
    EXPECT_EQ(p.items[3].source, 1u);
    EXPECT_EQ(p.items[3].subset, 1u);
    // Header words 40..47: low half of the key, then the parameters' offset.
    EXPECT_EQ(Read<uint32_t>(p.materialBytes, 40), 0x55667788u);
    EXPECT_EQ(Read<uint32_t>(p.materialBytes, 44), 64u);
    // The parameters' offset is measured from the start of the material bytes and not from the
    // record, hence the added 80 for the second record.
    EXPECT_EQ(Read<uint32_t>(p.materialBytes, 80 + 44), 80u + 64u);
    EXPECT_EQ(Read<uint32_t>(p.materialBytes, 36), 1u);
    // One texture shared by both records: slot 0; identity 0 gives -1.
    ASSERT_EQ(p.textures.size(), 1u);
    EXPECT_EQ(p.textures[0].source, 0u);
    EXPECT_EQ(p.textures[0].reference, 0u);
    EXPECT_EQ(Read<int32_t>(p.materialBytes, 64), 0);
    EXPECT_EQ(Read<int32_t>(p.materialBytes, 68), -1);
    EXPECT_EQ(Read<int32_t>(p.materialBytes, 80 + 64), 0);
    // Padding of the parameters to 16 bytes is zero.
    EXPECT_EQ(Read<uint32_t>(p.materialBytes, 76), 0u);
}

TEST(SurfaceBatching, BinsByShaderKeyAndTransmission)
{
    auto g = Triangles(1);
    const MaterialBlock a = Generated(10, 1), b = Generated(20, 1 | MaterialBlock::kMasked),
                        c = Generated(10, 1 | MaterialBlock::kTransmissive);
    std::vector<BatchSource> sources;
    // Multiples of 3 below 20 number seven, so b gets 7 draws and a gets 13. Source 0 uses b, and
    // the bins here match the order in which their materials first appear.
    for (int i = 0; i < 20; ++i)
        sources.push_back({g.get(), uint64_t(i), i % 3 == 0 ? &b : &a});
    sources.push_back({g.get(), 99, &c});
    const auto plans = Plan(sources, Unlimited());
    ASSERT_EQ(plans.size(), 1u);
    const SurfaceBatchPlan& p = plans[0];
    EXPECT_EQ(p.binKeys, (std::vector<uint64_t>{20, 10, 10}));
    EXPECT_EQ(p.binMasked, (std::vector<uint8_t>{1, 0, 0}));
    EXPECT_EQ(p.binTransmissive, (std::vector<uint8_t>{0, 0, 1}));
    // One entry more than there are bins: bin k covers the draws from entry k up to entry k + 1,
    // so the last entry is the total of 21. Key 10 has two bins because transmission separates
    // them.
    EXPECT_EQ(p.binStarts, (std::vector<uint32_t>{0, 7, 20, 21}));
    // Stable within a bin: planning order is kept.
    for (size_t d = 1; d < p.draws.size(); ++d) {
        ASSERT_LE(p.draws[d - 1].bin, p.draws[d].bin);
        if (p.draws[d - 1].bin == p.draws[d].bin)
            EXPECT_LT(p.draws[d - 1].sourceIndex, p.draws[d].sourceIndex);
    }
}

TEST(SurfaceBatching, PlansSplitAtEachLimit)
{
    auto g = Triangles(1);
    const MaterialBlock plain = Constant();
    struct Case {
        const char* name;
        BatchLimits limits;
        size_t sources;
        std::vector<size_t> drawsPerPlan;
    };
    BatchLimits draws = Unlimited();
    draws.draws = 2;
    BatchLimits vertices = Unlimited();
    // Two triangles use 6 vertices and a third would make 9, past 7. The index limit below is met
    // exactly by three triangles, which shows that reaching a limit is still allowed.
    vertices.vertices = 7;
    BatchLimits indices = Unlimited();
    indices.indices = 9;
    BatchLimits bytes = Unlimited();
    bytes.materialBytes = 3 * 96; // records of 96 bytes
    const Case cases[] = {
        {"draws", draws, 5, {2, 2, 1}},
        {"vertices", vertices, 5, {2, 2, 1}},
        {"indices", indices, 5, {3, 2}},
        {"material bytes", bytes, 7, {3, 3, 1}},
        {"none", Unlimited(), 5, {5}},
    };
    for (const Case& c : cases) {
        std::vector<BatchSource> sources(c.sources, BatchSource{g.get(), 0, &plain});
        std::vector<size_t> counts;
        for (const SurfaceBatchPlan& p : Plan(sources, c.limits))
            counts.push_back(p.draws.size());
        EXPECT_EQ(counts, c.drawsPerPlan) << c.name;
    }
}

TEST(SurfaceBatching, TextureLimitStartsANewBatch)
{
    auto g = Triangles(1);
    BatchLimits limits = Unlimited();
    limits.textures = 16;
    std::vector<MaterialBlock> blocks;
    uint64_t next = 1;
    // Identities come from a running counter, so no texture is shared between materials and the
    // counts simply add up.
    auto withTextures = [&](size_t n) {
        std::vector<uint64_t> ids;
        for (size_t k = 0; k < n; ++k)
            ids.push_back(next++);
        return Generated(1, 1, ids);
    };
    // With 7 + 7 already used, 3 more would make 17 and need a second batch, while 2 more give
    // exactly 16 and fit. The counter starts again for each round.
    for (size_t third : {3u, 2u}) {
        SCOPED_TRACE(third);
        next = 1;
        const MaterialBlock first = withTextures(7), second = withTextures(7), last = withTextures(third);
        std::vector<BatchSource> sources{{g.get(), 0, &first}, {g.get(), 0, &second}, {g.get(), 0, &last}};
        const auto plans = Plan(sources, limits);
        ASSERT_EQ(plans.size(), third == 3 ? 2u : 1u);
        EXPECT_EQ(plans[0].textures.size(), third == 3 ? 14u : 16u);
    }
}

TEST(SurfaceBatching, MaterialsBeyondTheLimitsDrawWithTheirConstants)
{
    auto g = Triangles(1);
    BatchLimits limits = Unlimited();
    limits.textures = 2;
    limits.materialBytes = 200;
    // Three textures against a limit of 2: this one could not fit even in a batch of its own, so
    // splitting cannot help. The same holds for the 400 bytes of parameters below against 200.
    MaterialBlock tooManyTextures = Generated(5, 3, {1, 2, 3});
    tooManyTextures.colour = {0.1f, 0.2f, 0.3f};
    MaterialBlock tooLarge = Generated(6, 1);
    tooLarge.parameters.resize(400);
    MaterialBlock badOffset = Generated(7, 1, {4});
    badOffset.textures[0].offset = 64; // outside its 8 bytes of parameters
    const MaterialBlock fine = Generated(8, 1, {1});
    std::vector<BatchSource> sources{
        {g.get(), 0, &tooManyTextures}, {g.get(), 0, &tooLarge}, {g.get(), 0, &badOffset}, {g.get(), 0, &fine}};
    uint64_t refused = 0;
    const auto plans = Plan(sources, limits, &refused);
    EXPECT_EQ(refused, 3u);
    for (const SurfaceBatchPlan& p : plans) {
        EXPECT_LE(p.textures.size(), limits.textures);
        EXPECT_LE(p.materialBytes.size(), limits.materialBytes);
        // Constant records take 96 bytes, so two of them fit under 200 and the third opens another
        // batch. The fine record is shorter, 80 bytes, but it comes last, so a step of 96 still
        // lands on the start of every record.
        for (size_t offset = 0; offset + 64 <= p.materialBytes.size(); offset += 96) {
            // Refused records are constant ones: flags 0, key 0, slots -1.
            if (Read<uint32_t>(p.materialBytes, offset + 40) == 8)
                continue;
            EXPECT_EQ(Read<uint32_t>(p.materialBytes, offset + 36), 0u);
            EXPECT_EQ(Read<uint32_t>(p.materialBytes, offset + 40), 0u);
            EXPECT_EQ(Read<int32_t>(p.materialBytes, offset + 64), -1);
        }
    }
    // The refused material still draws in its own colour, which sits at the start of the record.
    EXPECT_EQ(Read<float>(plans[0].materialBytes, 0), 0.1f);
    size_t bins = 0, textures = 0;
    for (const SurfaceBatchPlan& p : plans) {
        bins += p.binKeys.size();
        textures += p.textures.size();
    }
    EXPECT_EQ(textures, 1u); // only the fine material's texture
    EXPECT_GE(bins, 2u);
}

TEST(SurfaceBatching, FillLaysOutStreamsAndRebasesIndices)
{
    GeometryWorkers workers(1);
    // Three subsets of one group, then one of another: the second group's
    // indices are rebased by the nine vertices before it.
    auto g = Triangles(3, 10.0f);
    auto h = Triangles(1, 50.0f);
    const MaterialBlock plain = Constant();
    std::vector<BatchSource> sources{{g.get(), 0, &plain}, {h.get(), 0, &plain}};
    auto plans = Plan(sources, Unlimited());
    ASSERT_EQ(plans.size(), 1u);
    // Positions take 12 bytes a vertex and attributes 16, in separate streams. The last argument
    // is the alignment of the attribute stream: 12 * 12 = 144 goes up to 192.
    const SurfaceBatchData data = FillSurfaceBatch(sources.data(), plans[0], workers, 64);
    EXPECT_EQ(data.vertexCount, 12u);
    EXPECT_EQ(data.attributeOffset, 192u); // 144 rounded up to 64
    EXPECT_EQ(data.vertexBytes, 192u + 12 * 16);
    for (uint32_t v = 0; v < 12; ++v) {
        const SurfaceGeometry& source = v < 9 ? *g : *h;
        const uint32_t local = v < 9 ? v : v - 9;
        EXPECT_EQ(Read<glm::vec3>(data.vertexData, 12 * v), source.positions[local]);
        EXPECT_EQ(Read<uint32_t>(data.vertexData, 192 + 16 * v), source.attributes[local].normal);
    }
    for (uint32_t i = 0; i < 12; ++i) {
        const SurfaceGeometry& source = i < 9 ? *g : *h;
        const uint32_t local = i < 9 ? i : i - 9;
        // For the second group, the local indices 2, 1, 0 become 11, 10, 9.
        EXPECT_EQ(data.indexData[i], source.indices[local] + (i < 9 ? 0 : 9)) << i;
    }
}

// A group with extras: the batch places them after the attributes (zeros
// for a group without), flags that group's record and writes their offset
// into it; the stricter vertex limit of extras splits plans.
TEST(SurfaceBatching, ExtrasFollowTheAttributesAndAreNamedByTheRecord)
{
    GeometryWorkers workers(1);
    auto plain = Triangles(1, 10.0f);
    auto coloured = Triangles(2, 50.0f);
    for (uint32_t v = 0; v < 6; ++v)
        coloured->extras.push_back({float(v), -float(v), 0x3C00u + v, 0x3C00u});
    const MaterialBlock block = Generated(7, 0);
    std::vector<BatchSource> sources{{plain.get(), 0, &block}, {coloured.get(), 0, &block}};
    auto plans = Plan(sources, Unlimited());
    ASSERT_EQ(plans.size(), 1u);
    const SurfaceBatchPlan& plan = plans[0];
    const SurfaceBatchData data = FillSurfaceBatch(sources.data(), plan, workers, 64);
    // The extras' offset counts from the start of the attributes: 9 vertices of 16 bytes.
    // Attributes and extras together make 32 bytes a vertex, the factor in the size below.
    EXPECT_EQ(data.extrasOffset, 9u * 16);
    EXPECT_EQ(data.vertexBytes, data.attributeOffset + 9 * 32);
    for (uint32_t v = 0; v < 9; ++v) {
        const uint64_t at = data.attributeOffset + data.extrasOffset + 16 * v;
        // The plain group's three vertices come first in the batch, so the coloured group's extras
        // start at vertex 3.
        const PackedExtra expected = v < 3 ? PackedExtra{} : coloured->extras[v - 3];
        EXPECT_EQ(Read<float>(data.vertexData, at), expected.u1) << v;
        EXPECT_EQ(Read<uint32_t>(data.vertexData, at + 8), expected.redGreen) << v;
    }
    const uint32_t plainRecord = plan.draws[0].materialOffset * 16, colouredRecord = plan.draws[1].materialOffset * 16;
    EXPECT_EQ(Read<uint32_t>(plan.materialBytes, plainRecord + 36) & MaterialBlock::kVertexExtras, 0u);
    EXPECT_EQ(Read<uint32_t>(plan.materialBytes, colouredRecord + 36) & MaterialBlock::kVertexExtras,
              MaterialBlock::kVertexExtras);
    EXPECT_EQ(Read<uint32_t>(plan.materialBytes, colouredRecord + 48), 9u * 16);

    // Without extras the layout is as before.
    const SurfaceBatchData bare = FillSurfaceBatch(sources.data(), Plan({sources[0]}, Unlimited())[0], workers, 64);
    EXPECT_EQ(bare.extrasOffset, 0u);
    EXPECT_EQ(bare.vertexBytes, bare.attributeOffset + 3 * 16);

    // Room for six vertices with extras: the coloured group's second
    // subset starts a new plan, whose record names its own offset.
    BatchLimits limits = Unlimited();
    limits.extrasVertices = 6;
    // Assigning plans again ends the life of what the reference plan above points at, so it must
    // not be used from here on.
    plans = Plan(sources, limits);
    ASSERT_EQ(plans.size(), 2u);
    // The plain group's 3 vertices count towards the limit along with the first coloured subset,
    // since a batch with extras holds them for all its vertices. The second batch has 3 vertices,
    // so its extras start 48 bytes after its attributes.
    EXPECT_EQ(plans[0].vertexCount, 6u);
    EXPECT_EQ(Read<uint32_t>(plans[1].materialBytes, plans[1].draws[0].materialOffset * 16 + 48), 3u * 16);
}

TEST(SurfaceBatching, FillSizesAndLargeRangesOnWorkers)
{
    GeometryWorkers workers(1);
    SurfaceBatchPlan empty;
    // An empty plan has no draws to look up, so a null source array is acceptable. The sizes stay
    // above zero: 16 bytes of vertices and a single index.
    const SurfaceBatchData none = FillSurfaceBatch(nullptr, empty, workers, 0);
    EXPECT_EQ(none.vertexBytes, 16u);
    EXPECT_EQ(none.indexData.size(), 1u);

    SurfaceBatchPlan ten;
    ten.vertexCount = 10;
    // Ten positions take 120 bytes, rounded up to 128, and 10 * 16 bytes of attributes bring the
    // total to 288.
    EXPECT_EQ(FillSurfaceBatch(nullptr, ten, workers, 64).attributeOffset, 128u);
    EXPECT_EQ(FillSurfaceBatch(nullptr, ten, workers, 64).vertexBytes, 288u);

    // 40,000 vertices and 120,000 indices split into several chunks per
    // range, filled by four threads: every element lands once, in place.
    GeometryWorkers four(4);
    auto big = std::make_shared<SurfaceGeometry>();
    const uint32_t n = 40000;
    for (uint32_t v = 0; v < n; ++v) {
        big->positions.push_back({float(v), 0, 0});
        big->attributes.push_back({v, v, 0, 0});
    }
    for (uint32_t i = 0; i < 3 * n; ++i)
        big->indices.push_back((i * 7) % n);
    big->subsets.push_back({0, 3 * n, 0, n});
    auto small = Triangles(1);
    const MaterialBlock plain = Constant();
    // The small group goes first, so the big one starts at vertex 3 and index 3, and a chunk that
    // ignored its base would be caught.
    std::vector<BatchSource> sources{{small.get(), 0, &plain}, {big.get(), 0, &plain}};
    const auto plans = Plan(sources, Unlimited());
    ASSERT_EQ(plans.size(), 1u);
    const SurfaceBatchData data = FillSurfaceBatch(sources.data(), plans[0], four, 16);
    for (uint32_t v = 0; v < n; ++v)
        ASSERT_EQ(Read<uint32_t>(data.vertexData, data.attributeOffset + 16 * (3 + v)), v);
    for (uint32_t i = 0; i < 3 * n; ++i)
        ASSERT_EQ(data.indexData[3 + i], (i * 7) % n + 3);
    // Three pool threads for a count of four: the calling thread does the remaining share.
    EXPECT_EQ(four.PoolThreadCount(), 3u);
}

TEST(SurfaceBatching, LimitsFromDevice)
{
    DeviceLimits device;
    device.maxStorageBufferRange = 1u << 20;
    device.minStorageBufferOffsetAlignment = 256;
    device.maxDrawIndirectCount = 1000;
    device.maxComputeWorkGroupCountX = 2;
    const BatchLimits limits = BatchLimitsFrom(device, 12);
    // A vertex costs 12 bytes of position and 16 of attributes. The offset alignment of 256 is
    // taken off first as room for padding between the streams: 1048320 / 28 = 37440.
    EXPECT_EQ(limits.vertices, ((1u << 20) - 256) / 28);
    EXPECT_EQ(limits.indices, (1u << 20) / 4);
    // The 1000 indirect draws the device allows are not what decides here. Two work groups give
    // 512, or 256 draws each, and the smaller bound wins.
    EXPECT_EQ(limits.draws, 512u);
    EXPECT_EQ(limits.textures, 12u);
    EXPECT_EQ(limits.materialBytes, 1u << 20);
}

} // namespace
} // namespace vynengine
