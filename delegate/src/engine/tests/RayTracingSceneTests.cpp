// The ray-tracing scene of the bindless batches on the software device:
// bottom-level runs, masked records and the image table with its overflow,
// rebuilds by batch version, hit groups against a shader cache double, the
// shadow-mode fallback and the instance list of a frame.
#include "EngineTestContext.h"
#include "ShaderSources.h"
#include "RayTracingScene.h"
#include "SkinningPass.h"

#include "vynengine/MaterialSystem.h"

#include "AccelerationStructure.h"
#include "Buffer.h"
#include "Context.h"
#include "Sampler.h"
#include "SlangCompiler.h"
#include "Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace vynengine {
namespace {

using testing::MakeSubmit;
using testing::SharedContext;

// One usage mask serves vertex, index and material buffers alike. The device address bit is needed
// because masked records store raw addresses taken from deviceAddress(), and the build input bit
// because bottom-level builds read the triangles from these buffers.
constexpr VkBufferUsageFlags kGeometryUsage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                              VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                                              VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;

// Nothing is uploaded to this 1x1 image. The tests look only at its view and at how many slots a
// batch fills with it.
std::shared_ptr<vyncore::Texture> SmallTexture()
{
    return SharedContext()->createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 0, VK_IMAGE_USAGE_SAMPLED_BIT,
                                          {1, 1, 1}, 1, 1, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false,
                                          VK_SAMPLE_COUNT_1_BIT, "masked test texture");
}

// A batch of one triangle per item; item i draws source sources[i].
// Every item has a draw record with materialOffset 100 + i, except those
// listed in `unnamed`.
BindlessBatch MakeBatch(const std::vector<uint64_t>& sources, size_t textures, std::vector<size_t> unnamed = {})
{
    auto context = SharedContext();
    BindlessBatch batch;
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    for (size_t i = 0; i < sources.size(); ++i) {
        // Triangle i spans x from i to i + 1 in the plane z = 0 and has three vertices of its own,
        // so item 2 uses vertices 6, 7 and 8.
        const float x = float(i);
        positions.insert(positions.end(), {x, 0, 0, x + 1, 0, 0, x, 1, 0});
        indices.insert(indices.end(), {uint32_t(3 * i), uint32_t(3 * i + 1), uint32_t(3 * i + 2)});
        batch.items.push_back({sources[i], 0});
        // Indices and vertices both start at 3 * i and count 3, because no vertex is shared
        // between items.
        batch.ranges.push_back({uint32_t(3 * i), 3, uint32_t(3 * i), 3});
        // An unnamed item keeps its geometry and range but gets no draw, so `draws` can be shorter
        // than `items`. A draw is tied to its item by sourceIndex and not by its position: with
        // four items and item 2 unnamed, the third draw names item 3.
        if (std::find(unnamed.begin(), unnamed.end(), i) == unnamed.end()) {
            DrawRecord draw;
            draw.sourceIndex = uint32_t(i);
            draw.materialOffset = uint32_t(100 + i);
            batch.draws.push_back(draw);
        }
    }
    batch.vertexBuffer = context->createHostBuffer(positions.size() * 4, kGeometryUsage, "test vertices");
    batch.vertexBuffer->write(positions.data(), positions.size() * 4);
    batch.vertexBuffer->flush(0);
    batch.indexBuffer = context->createHostBuffer(indices.size() * 4, kGeometryUsage, "test indices");
    batch.indexBuffer->write(indices.data(), indices.size() * 4);
    batch.indexBuffer->flush(0);
    // The contents stay unwritten, since the plan only takes the buffer's address and no test here
    // traces a ray that would read it.
    batch.materialBuffer = context->createHostBuffer(4096, kGeometryUsage, "test materials");
    // A nonzero offset lets the masked-record test see that it is added to the vertex buffer's
    // address.
    batch.attributeOffset = 1024;
    batch.textures.assign(textures, SmallTexture()); // the same texture in every slot
    // Three floats make one vertex, so a batch of two items has 18 floats and 6 vertices.
    batch.vertexCount = positions.size() / 3;
    return batch;
}

std::shared_ptr<Group> MakeGroup(const std::string& path, uint64_t maskedKey = 0, bool maskedFlag = true)
{
    auto group = std::make_shared<Group>();
    group->meshPath = path;
    // With the default arguments the material block is left as constructed, which the plan treats
    // as opaque. A nonzero key gives a generated, masked material; key 0 with maskedFlag false
    // gives a generated one without the masked flag. Key 0 with maskedFlag true also takes the
    // default path, so a masked group without a shader has to be set up by the caller.
    if (maskedKey != 0 || !maskedFlag) {
        group->materialBlock.flags = MaterialBlock::kGenerated | (maskedFlag ? MaterialBlock::kMasked : 0);
        group->materialBlock.shaderKey = maskedKey;
    }
    return group;
}

// A bottom level ends where the group changes and also at the end of a batch. The sources {0, 1}
// and {1, 2} therefore give four levels: group 1 is not merged across the boundary, although its
// two items follow each other.
TEST(RayTracingScene, BottomLevelsFollowRunsOfOneGroupPerBatch)
{
    struct Case {
        const char* name;
        std::vector<std::vector<uint64_t>> batches; // item sources per batch
        std::vector<uint64_t> groupOfLevel;
        std::vector<uint64_t> rangeCounts;
    };
    const Case cases[] = {
        {"no batches", {}, {}, {}},
        {"one group, one run", {{0, 0, 0}}, {0}, {3}},
        {"a group drawn in two batches", {{0, 1}, {1, 2}}, {0, 1, 1, 2}, {1, 1, 1, 1}},
        {"two runs of one group split by another", {{0, 0, 1, 0}}, {0, 1, 0}, {2, 1, 1}},
    };
    const std::vector<std::shared_ptr<Group>> groups = {MakeGroup("/a"), MakeGroup("/b"), MakeGroup("/c")};
    // Only group 1 is skinned, so `skinned` must be set on exactly the levels that draw group 1.
    groups[1]->skinSet = std::make_shared<SkinSet>();
    for (const Case& c : cases) {
        // The plan points into these batches instead of copying them, so the vector has to be
        // complete before planning and must stay unchanged while the inputs are in use.
        std::vector<BindlessBatch> batches;
        for (const auto& sources : c.batches)
            batches.push_back(MakeBatch(sources, 1));
        const BottomLevelPlan plan = PlanBottomLevels(batches, groups, 4096);
        EXPECT_EQ(plan.groupOfLevel, c.groupOfLevel) << c.name;
        ASSERT_EQ(plan.inputs.size(), c.rangeCounts.size()) << c.name;
        // These two cursors work out where each level should start by adding up the range counts
        // of the levels before it.
        size_t item = 0, batch = 0;
        for (size_t k = 0; k < plan.inputs.size(); ++k) {
            const BottomLevelInput& input = plan.inputs[k];
            EXPECT_EQ(input.rangeCount, c.rangeCounts[k]) << c.name << ", level " << k;
            // The previous level used up its batch, so the next one must begin at item 0 of the
            // following batch. For {0, 1} and {1, 2} this happens before level 2. A single step is
            // enough because no case contains an empty batch.
            if (item == batches[batch].items.size()) {
                item = 0;
                ++batch;
            }
            EXPECT_EQ(input.batch, &batches[batch]) << c.name << ", level " << k;
            // Pointers are compared, not contents: a level refers to its slice of the batch's own
            // range array.
            EXPECT_EQ(input.ranges, batches[batch].ranges.data() + item) << c.name << ", level " << k;
            EXPECT_EQ(input.skinned, c.groupOfLevel[k] == 1) << c.name << ", level " << k;
            EXPECT_EQ(input.maskedMaterial, 0u);
            EXPECT_TRUE(input.maskedDraws.empty());
            item += input.rangeCount;
        }
        EXPECT_TRUE(plan.maskedMaterials.empty()) << c.name;
        // Each batch does carry a texture, but its list enters the image table only when a masked
        // run needs it.
        EXPECT_TRUE(plan.images.empty()) << c.name;
    }
}

TEST(RayTracingScene, MaskedRunsCarryOneRecordPerDraw)
{
    // Group 0 masked with a shader, group 1 masked without one, group 2 a
    // masked material flag never set.
    const std::vector<std::shared_ptr<Group>> groups = {MakeGroup("/leaf", 77), MakeGroup("/keyless", 0, true),
                                                        MakeGroup("/plain", 0, false)};
    // MakeGroup leaves the block alone for key 0 with the flag set, so the masked flag is added by
    // hand to get a masked material that has no shader.
    groups[1]->materialBlock.flags = MaterialBlock::kMasked;
    std::vector<BindlessBatch> batches;
    // The runs are item 0 (group 2), items 1 and 2 (group 0) and item 3 (group 1), which makes the
    // masked run level 1. Item 2 belongs to it but has no draw record.
    batches.push_back(MakeBatch({2, 0, 0, 1}, 3, {2}));
    const BottomLevelPlan plan = PlanBottomLevels(batches, groups, 4096);
    ASSERT_EQ(plan.inputs.size(), 3u);
    EXPECT_EQ(plan.inputs[0].maskedMaterial, 0u) << "unmasked material";
    EXPECT_EQ(plan.inputs[2].maskedMaterial, 0u) << "a masked group with shader key 0 is opaque";
    EXPECT_TRUE(plan.inputs[2].maskedDraws.empty());
    // Key 0 must not be collected, or a shader would be requested for a material that has none.
    EXPECT_EQ(plan.maskedMaterials, std::set<uint64_t>{77});
    ASSERT_EQ(plan.images.size(), 3u) << "the batch's texture list, once";
    EXPECT_EQ(plan.images[0].imageView, batches[0].textures[0]->defaultView());
    EXPECT_EQ(plan.images[0].imageLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

    const BottomLevelInput& masked = plan.inputs[1];
    EXPECT_EQ(masked.maskedMaterial, 77u);
    ASSERT_EQ(masked.maskedDraws.size(), 2u);
    BindlessBatch& batch = batches[0];
    for (size_t d = 0; d < 2; ++d) {
        const MaskedGeometryRecord& record = masked.maskedDraws[d];
        // The masked run starts at item 1 of the batch, so its record d describes item 1 + d.
        const size_t item = 1 + d;
        // firstIndex counts 32-bit indices and the address counts bytes. Item 1 starts at index 3,
        // 12 bytes into the buffer, and item 2 at index 6, 24 bytes in.
        EXPECT_EQ(record.indexAddress, batch.indexBuffer->deviceAddress() + 4 * batch.ranges[item].firstIndex);
        EXPECT_EQ(record.attributeAddress, batch.vertexBuffer->deviceAddress() + 1024);
        EXPECT_EQ(record.materialDataAddress, batch.materialBuffer->deviceAddress());
        // Both records share the batch's texture list, which is the first in the table and so
        // starts at image 0.
        EXPECT_EQ(record.firstImage, 0u);
    }
    EXPECT_EQ(masked.maskedDraws[0].materialOffset, 101u);
    // A draw without a material record still needs its own entry, because the shader finds entries
    // by geometry index; leaving one out would shift those after it. The all-ones offset marks it
    // as having no material.
    EXPECT_EQ(masked.maskedDraws[1].materialOffset, 0xFFFFFFFFu) << "no draw record names item 2";
}

// A batch's texture list enters the table whole or not at all. With 16 slots the first batch takes
// 10, the second would need 20 and is refused, and the third brings the total to exactly 16, which
// still fits.
TEST(RayTracingScene, MaskedImagesBeyondTheLimitLeaveMeshesOpaque)
{
    const std::vector<std::shared_ptr<Group>> groups = {MakeGroup("/a", 5), MakeGroup("/b", 6), MakeGroup("/c", 7)};
    std::vector<BindlessBatch> batches;
    batches.push_back(MakeBatch({0}, 10));
    batches.push_back(MakeBatch({1, 2, 1}, 10));
    batches.push_back(MakeBatch({2}, 6));
    const BottomLevelPlan plan = PlanBottomLevels(batches, groups, 16);
    ASSERT_EQ(plan.inputs.size(), 5u);
    EXPECT_EQ(plan.inputs[0].maskedMaterial, 5u);
    for (size_t k = 1; k < 4; ++k)
        EXPECT_EQ(plan.inputs[k].maskedMaterial, 0u) << "level " << k << " of the batch that does not fit";
    // Runs are counted here, not distinct groups: the refused batch draws groups 1, 2 and 1, which
    // makes three levels from two groups.
    EXPECT_EQ(plan.overflowingMeshes, 3u);
    EXPECT_EQ(plan.inputs[4].maskedMaterial, 7u) << "a later batch that fits is still masked";
    // The refused batch takes up no slots, so the third batch's images follow directly after the
    // first ten.
    EXPECT_EQ(plan.inputs[4].maskedDraws[0].firstImage, 10u);
    EXPECT_EQ(plan.images.size(), 16u);
    // Key 6 is missing because its group is drawn only in the refused batch. Key 7 was refused
    // there too but comes back through the third batch.
    EXPECT_EQ(plan.maskedMaterials, (std::set<uint64_t>{5, 7}));
}

// A shader cache double: any-hit entry points by entry id, a pending count.
class AnyHitCache final : public MaterialPipelineCache {
public:
    // Tests fill this by hand. An id that is absent while `pending` is 0 stands for a shader that
    // failed to compile.
    std::map<uint64_t, std::shared_ptr<const vyncore::CompiledEntryPoint>> anyHits;
    std::set<uint64_t> requested;
    uint64_t pending = 0;

    bool Request(const material::GeneratedMaterial&) override { return false; }
    // The request is only noted and starts no compilation, so a test decides for itself when an
    // entry point appears.
    void RequestAnyHit(uint64_t entryId) override { requested.insert(entryId); }
    std::shared_ptr<vyncore::Pipeline> FindFragmentEntryPoint(uint64_t) const override { return nullptr; }
    std::shared_ptr<vyncore::Pipeline> FindShadowEntryPoint(uint64_t) const override { return nullptr; }
    std::shared_ptr<const vyncore::CompiledEntryPoint> FindAnyHitEntryPoint(uint64_t entryId) const override
    {
        auto it = anyHits.find(entryId);
        return it == anyHits.end() ? nullptr : it->second;
    }
    void ApplyFinished() override {}
    void WaitAll() override {}
    bool Poll() override { return false; }
    void Retain(const std::set<uint64_t>&) override {}
    Stats GetStats() const override
    {
        // Only the pending count is filled in; it is how the scene preparation learns that shaders
        // are still compiling.
        Stats stats;
        stats.shadersPending = pending;
        return stats;
    }
};

// An any-hit over the masked geometry records: cuts where the draw's
// material record holds an opacity below one half.
std::shared_ptr<const vyncore::CompiledEntryPoint> CompileOpacityAnyHit()
{
    // MaskedGeometry has to match the layout of MaskedGeometryRecord: three 64-bit addresses, then
    // two 32-bit values. InstanceID() is the instance's custom index, the first record of its
    // level, and GeometryIndex() selects the draw within it. materialOffset counts 16-byte units
    // and opacity is the fourth float of the unit, so offset 100 reads byte 1612.
    static const char* kSource = R"(
struct TavikShadowPayload { float visibility; };
struct MaskedGeometry { uint64_t indexAddress; uint64_t attributeAddress; uint64_t materialDataAddress;
                        uint materialOffset; uint firstImage; };
[[vk::binding(0, 3)]] StructuredBuffer<MaskedGeometry> maskedGeometries;
[shader("anyhit")]
void anyHitOpacity(inout TavikShadowPayload payload, BuiltInTriangleIntersectionAttributes attributes)
{
    MaskedGeometry g = maskedGeometries[InstanceID() + GeometryIndex()];
    let opacity = (float*)(g.materialDataAddress + uint64_t(g.materialOffset) * 16 + 12);
    if (*opacity < 0.5)
        IgnoreHit();
}
)";
    vyncore::SlangCompiler compiler({});
    return std::make_shared<vyncore::CompiledEntryPoint>(
        compiler.compileOne("opacity_anyhit", kSource, "anyHitOpacity"));
}

// Members are initialised in declaration order, so `context` must stay ahead of `pass`, which is
// built from it.
struct PassFixture {
    std::shared_ptr<vyncore::Context> context = SharedContext();
    ShadowRTXPass pass{context, kShaders};
    std::array<std::shared_ptr<vyncore::Sampler>, 32> samplers;
    std::vector<std::shared_ptr<Group>> groups;
    std::map<std::string, double> stats;
    RayTracingState state;

    PassFixture()
    {
        auto sampler = context->createSampler(VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_REPEAT,
                                              VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_REPEAT, 0.0f,
                                              "test material sampler");
        // All 32 slots share one sampler, so none is left null when the scene uses the array.
        samplers.fill(sampler);
    }
    RayTracingSceneSources Sources(BatchListHandle batches, uint64_t version, MaterialPipelineCache* cache = nullptr)
    {
        RayTracingSceneSources sources;
        sources.batches = std::move(batches);
        // Groups and samplers are passed as pointers to the fixture's members, so the fixture must
        // outlive the sources. A test may replace `groups` between two calls and build new
        // sources.
        sources.groups = &groups;
        sources.samplers = &samplers;
        sources.batchVersion = version;
        sources.shaderCache = cache;
        return sources;
    }
};

TEST(RayTracingScene, RebuildsBottomLevelsOnlyWhenTheBatchesChanged)
{
    PassFixture f;
    // A null batch list is valid input and produces a scene with no bottom levels.
    PrepareRayTracingScene(f.pass, f.state, f.Sources(nullptr, 0), f.stats);
    ASSERT_TRUE(f.state.accelerationScene) << "a scene even without batches";
    EXPECT_TRUE(f.state.accelerationScene->bottomLevels.empty());
    EXPECT_EQ(f.stats.at("rayTracingBottomLevels"), 0.0);
    EXPECT_EQ(f.stats.at("rayTracingMaskedMaterials"), 0.0);
    EXPECT_EQ(f.state.hitGroupVersion, 0u) << "no masked materials keep the base pipeline";

    f.groups = {MakeGroup("/a"), MakeGroup("/b")};
    auto list = std::make_shared<std::vector<BindlessBatch>>();
    list->push_back(MakeBatch({0, 1, 0}, 1));
    // The list now holds three runs, but the version is still 0. The version alone decides on a
    // rebuild, so whoever changes the batches must also raise it.
    PrepareRayTracingScene(f.pass, f.state, f.Sources(list, 0), f.stats);
    EXPECT_TRUE(f.state.accelerationScene->bottomLevels.empty()) << "same batch version: nothing rebuilt";

    PrepareRayTracingScene(f.pass, f.state, f.Sources(list, 1), f.stats);
    const auto built = f.state.accelerationScene;
    ASSERT_EQ(built->bottomLevels.size(), 3u);
    EXPECT_EQ(f.state.rayTracingGroups, (std::vector<uint64_t>{0, 1, 0}));
    EXPECT_EQ(f.stats.at("rayTracingBottomLevels"), 3.0);
    EXPECT_EQ(f.state.builtBatchVersion, 1u);
    PrepareRayTracingScene(f.pass, f.state, f.Sources(list, 1), f.stats);
    // The same object must come back, not an equal one: replacing it would throw away structures
    // that may already be built.
    EXPECT_EQ(f.state.accelerationScene, built);
}

TEST(RayTracingScene, ReportsMaskedImageOverflowOncePerEngine)
{
    PassFixture f;
    // The limit is asked from the pass, so one image too many overflows the table whatever its
    // size.
    const uint32_t limit = f.pass.MaskedImageLimit();
    f.groups = {MakeGroup("/leaves", 9)};
    auto list = std::make_shared<std::vector<BindlessBatch>>();
    list->push_back(MakeBatch({0}, limit + 1));
    const std::string expected = "Tavik: masked materials use more than " + std::to_string(limit) +
                                 " images; 1 meshes cast opaque ray-traced shadows\n";
    // Each version forces a rebuild that overflows again. Both rounds share the same fixture,
    // whose state carries over, so only the first may print.
    for (uint64_t version : {1, 2}) {
        ::testing::internal::CaptureStderr();
        PrepareRayTracingScene(f.pass, f.state, f.Sources(list, version), f.stats);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, version == 1 ? expected : "") << "rebuild " << version;
        ASSERT_EQ(f.state.accelerationScene->bottomLevels.size(), 1u);
        EXPECT_EQ(f.state.accelerationScene->bottomLevels[0].maskedMaterial, 0u);
        // A run that fell back to opaque must not leave its key behind, or a hit group would be
        // made for a material no level uses.
        EXPECT_TRUE(f.state.maskedMaterials.empty());
    }
}

TEST(RayTracingScene, HitGroupsWaitForPendingShadersAndSkipFailedOnes)
{
    PassFixture f;
    AnyHitCache cache;
    f.groups = {MakeGroup("/leaf", 11), MakeGroup("/fence", 12)};
    auto list = std::make_shared<std::vector<BindlessBatch>>();
    list->push_back(MakeBatch({0, 1}, 2));

    // Still compiling: the base hit groups stay, no pipeline time is added.
    cache.pending = 1;
    // Material 11 is ready while another shader is still pending. The pipeline must wait for all
    // of them, or it would be built again as each one arrives.
    cache.anyHits[11] = CompileOpacityAnyHit();
    PrepareRayTracingScene(f.pass, f.state, f.Sources(list, 1, &cache), f.stats);
    EXPECT_EQ(cache.requested, (std::set<uint64_t>{11, 12}));
    EXPECT_EQ(f.state.maskedMaterials, (std::set<uint64_t>{11, 12}));
    EXPECT_EQ(f.state.hitGroupVersion, 0u);
    EXPECT_EQ(f.stats.count("rayTracingPipelineMs"), 0u);
    // The statistic is absent rather than 0 until the hit groups have been settled.
    EXPECT_EQ(f.stats.count("rayTracingMaskedMaterials"), 0u);

    // Done; material 12's any-hit failed, so only 11 gets a group.
    cache.pending = 0;
    // The batch version is unchanged, so the bottom levels stay and only the hit groups are
    // brought up to date.
    PrepareRayTracingScene(f.pass, f.state, f.Sources(list, 1, &cache), f.stats);
    EXPECT_EQ(f.state.hitGroupVersion, 1u);
    EXPECT_EQ(f.stats.at("rayTracingMaskedMaterials"), 1.0);
    // Elapsed milliseconds: a wrapped or unset clock shows as negative, NaN or huge.
    const double pipelineMs = f.stats.at("rayTracingPipelineMs");
    EXPECT_TRUE(pipelineMs >= 0.0 && pipelineMs < 60000.0) << pipelineMs;

    // Nothing changed: no new pipeline.
    PrepareRayTracingScene(f.pass, f.state, f.Sources(list, 1, &cache), f.stats);
    EXPECT_EQ(f.state.hitGroupVersion, 1u);
    // Exact equality is intended: a second pipeline build would have stored a newly measured time.
    EXPECT_EQ(f.stats.at("rayTracingPipelineMs"), pipelineMs);

    // The instances: the masked bottom level with a hit group is not forced
    // opaque and uses group 1; the failed one is.
    ShadowRTXPass::TopLevelResources slot;
    RayTracingFrameCommit commit;
    MakeSubmit()([&](VkCommandBuffer cmd) {
        commit = RecordRayTracingStructures(cmd, f.pass, f.state, slot, f.groups, {"/leaf", "/fence"}, 0, f.stats);
    });
    EXPECT_TRUE(commit.recordedBuilds);
    EXPECT_EQ(f.stats.at("rayTracingInstances"), 2.0);
    std::vector<VkAccelerationStructureInstanceKHR> records(2);
    // The instance records are read back from the mapped buffer to check what the top-level build
    // is given.
    std::memcpy(records.data(), slot.instances->map(), sizeof(records[0]) * 2);
    // Offset 0 selects the base hit group, so the first masked material gets 1.
    EXPECT_EQ(records[0].instanceShaderBindingTableRecordOffset, 1u);
    EXPECT_EQ(records[0].flags & VK_GEOMETRY_INSTANCE_FORCE_OPAQUE_BIT_KHR, 0u);
    EXPECT_EQ(records[0].instanceCustomIndex, 0u);
    EXPECT_EQ(records[1].instanceShaderBindingTableRecordOffset, 0u);
    EXPECT_NE(records[1].flags & VK_GEOMETRY_INSTANCE_FORCE_OPAQUE_BIT_KHR, 0u);
    // The first level has one masked draw, record 0, so the second begins at 1. Its record is kept
    // although its shader failed, which leaves the indices independent of compile results.
    EXPECT_EQ(records[1].instanceCustomIndex, 1u) << "first masked record of the second level";
}

TEST(RayTracingScene, InstancesOnlyForVisibleDrawnGroups)
{
    std::vector<std::shared_ptr<Group>> groups = {MakeGroup("/a"), MakeGroup("/hidden"), MakeGroup("/other")};
    groups[1]->visible = false;
    // Column 3 of a glm matrix holds the translation.
    groups[0]->transform[3] = glm::vec4(1.0f, 2.0f, 3.0f, 1.0f);
    // Each entry is the group index of one bottom level. Level 1 belongs to the hidden group,
    // level 2 to one whose path is not drawn, and 7 lies beyond the three groups. Levels 0 and 3
    // both draw group 0 and each get an instance.
    const std::vector<uint64_t> levels = {0, 1, 2, 0, 7};
    const std::vector<ShadowInstance> instances =
        CollectShadowInstances(levels, groups, {"/a", "/hidden"});
    ASSERT_EQ(instances.size(), 2u) << "hidden, not drawn and unknown groups have none";
    EXPECT_EQ(instances[0].bottomLevelIndex, 0u);
    // The index refers to the bottom level and not to the group; otherwise both instances would
    // point at level 0.
    EXPECT_EQ(instances[1].bottomLevelIndex, 3u);
    EXPECT_EQ(instances[0].model[12], 1.0f);
    EXPECT_EQ(instances[0].model[13], 2.0f);
    // The model matrix is stored column by column, so elements 12 to 14 are the translation.
    EXPECT_EQ(instances[0].model[14], 3.0f);
    EXPECT_EQ(instances[0].model[15], 1.0f);
}

TEST(RayTracingScene, FrameCommitRefitsOnceAndRollbackDropsUnrunBuilds)
{
    PassFixture f;
    f.groups = {MakeGroup("/skinned")};
    // The skin set makes the level skinned, so a new pose version calls for a refit.
    f.groups[0]->skinSet = std::make_shared<SkinSet>();
    auto list = std::make_shared<std::vector<BindlessBatch>>();
    list->push_back(MakeBatch({0}, 1));
    PrepareRayTracingScene(f.pass, f.state, f.Sources(list, 1), f.stats);
    ShadowRTXPass::TopLevelResources slot;
    // Recording and committing are separate steps: this returns what the frame would change, and
    // the caller decides whether to commit it or roll it back.
    const auto record = [&](uint64_t poseVersion) {
        RayTracingFrameCommit commit;
        MakeSubmit()([&](VkCommandBuffer cmd) {
            commit = RecordRayTracingStructures(cmd, f.pass, f.state, slot, f.groups, {"/skinned"}, poseVersion,
                                                f.stats);
        });
        return commit;
    };
    RayTracingFrameCommit first = record(4);
    EXPECT_TRUE(first.recordedBuilds);
    CommitRayTracingFrame(f.state, first);
    EXPECT_EQ(f.state.refitPoseVersion, 4u);
    // The result is not committed, which is harmless here because nothing was recorded.
    EXPECT_FALSE(record(4).recordedBuilds) << "built, pose unchanged";
    const RayTracingFrameCommit refit = record(5);
    EXPECT_TRUE(refit.recordedBuilds) << "pose moved: the skinned level is refitted";

    // That frame is thrown away: the scene goes, the next prepare rebuilds.
    RollBackRayTracingFrame(f.state, refit);
    // The refit to pose 5 was not committed, so the last pose known to be in the structures is
    // still 4.
    EXPECT_EQ(f.state.refitPoseVersion, 4u);
    EXPECT_FALSE(f.state.accelerationScene);
    // The batch version is the same as before. The missing scene alone must trigger the rebuild,
    // or a rollback would leave nothing to trace.
    PrepareRayTracingScene(f.pass, f.state, f.Sources(list, 1), f.stats);
    ASSERT_TRUE(f.state.accelerationScene);
    // Preparing only creates the structure; its build is recorded with the next frame.
    EXPECT_FALSE(f.state.accelerationScene->bottomLevels[0].structure->built());
}

TEST(RayTracingScene, ShadowModeFallsBackToShadowMapsWithOneWarning)
{
    struct Case {
        int32_t requested;
        bool hasPass;
        int32_t mode;
        double statistic;
    };
    // Mode 3 without a pass becomes mode 1, the PCF shadow maps named in the warning. Other modes
    // pass through whether or not a pass exists, and the statistic is 1 only when mode 3 is really
    // used.
    const Case cases[] = {{3, true, 3, 1.0}, {3, false, 1, 0.0}, {2, false, 2, 0.0}, {0, true, 0, 0.0}};
    for (const Case& c : cases) {
        std::map<std::string, double> stats;
        // The flag is new for each case but shared by its two calls, so the second call shows that
        // the warning is not repeated.
        bool warned = false;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ResolveShadowMode(c.requested, c.hasPass, warned, stats), c.mode);
        EXPECT_EQ(ResolveShadowMode(c.requested, c.hasPass, warned, stats), c.mode);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(stats.at("rayTracedShadows"), c.statistic) << "mode " << c.requested;
        const bool fellBack = c.requested == 3 && !c.hasPass;
        EXPECT_EQ(printed, fellBack ? "Tavik: ray-traced shadows need a device with ray tracing; using PCF shadow "
                                      "maps\n"
                                    : "")
            << "mode " << c.requested << (c.hasPass ? " with" : " without") << " a ray-traced pass";
        EXPECT_EQ(warned, fellBack);
    }
}

} // namespace
} // namespace vynengine
