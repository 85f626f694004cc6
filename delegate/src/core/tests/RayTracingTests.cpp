// Ray tracing on the software device: a one-triangle bottom-level structure
// under a top-level one, a ray-tracing pipeline from reflected Slang stages
// and its shader binding table, rays traced into a small storage image whose
// hit mask is read back; plus the table's layout and the structures' sizing.
#include "AccelerationStructure.h"
#include "Buffer.h"
#include "DeviceTableOverride.h"
#include "PixelMismatches.h"
#include "Pipeline.h"
#include "ShaderBindingTable.h"
#include "ShaderFiles.h"
#include "ShaderModule.h"
#include "Texture.h"
#include "VulkanTestContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace vyncore {
namespace {

using testing::context;
using testing::runOnce;
using testing::shaderPath;

// The tests share one context. In the full trace, the host first prepares the mesh, the bottom
// level, the instance that points at it and the top level. One command buffer then builds both
// levels, traces and copies the image out, and insideTriangle supplies the expected pixels on the
// CPU. Preparing comes before recording because it makes the handle and device address that later
// steps refer to. The remaining tests stop short of tracing and check group counts, table layout
// arithmetic, storage reuse and recovery after a failed creation.
constexpr VkBufferUsageFlags kBuildInput = VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR
    | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;

// The triangle of hitMask.slang's test scene, in the z = 0 plane.
constexpr std::array<float, 9> kTriangle = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, 0.0f};

// The half width at height y is 0.5 * (0.5 - y): 0.5 at the base, 0.25 at y = 0 and 0 at the apex.
// Points on an edge count as outside. In the 8 by 8 trace no pixel centre lies on an edge, so the
// test does not depend on how a ray along an edge is resolved.
bool insideTriangle(float x, float y)
{
    // Apex (0, 0.5), base from (-0.5, -0.5) to (0.5, -0.5).
    return y > -0.5f && y < 0.5f && std::abs(x) < 0.5f * (0.5f - y);
}

// Repeats the same three vertices through the index buffer, so triangleMesh(2) has indices
// 0,1,2,0,1,2 (24 bytes) and still only vertices 0 to 2. With 0 triangles the index buffer would
// be requested with zero bytes; callers pass 1 or 2.
AccelerationStructure::MeshBuffers triangleMesh(uint32_t triangles)
{
    Context& ctx = context();
    AccelerationStructure::MeshBuffers mesh;
    mesh.vertices = ctx.createHostBuffer(sizeof(kTriangle), kBuildInput, "triangle vertices");
    mesh.vertices->write(kTriangle.data(), sizeof(kTriangle));
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < triangles; ++i) {
        indices.insert(indices.end(), {0, 1, 2});
    }
    mesh.indices = ctx.createHostBuffer(indices.size() * sizeof(uint32_t), kBuildInput, "triangle indices");
    mesh.indices->write(indices.data(), indices.size() * sizeof(uint32_t));
    // Must match the packing of kTriangle: three floats per vertex, 12 bytes, with no padding.
    mesh.vertexStride = 3 * sizeof(float);
    return mesh;
}

// Makes the writes of acceleration structure builds recorded earlier visible to `destination` for
// `access`. It is a global memory barrier, so it names no structure and needs no buffer range.
void accelerationBarrier(VkCommandBuffer cmd, VkPipelineStageFlags destination, VkAccessFlags access)
{
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
    barrier.dstAccessMask = access;
    context().vk().vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR, destination, 0, 1,
                                        &barrier, 0, nullptr, 0, nullptr);
}

TEST(RayTracing, TracesATriangleThroughBlasTlasPipelineAndBindingTable)
{
    Context& ctx = context();
    // Fails rather than skips without ray tracing, since every later step depends on it.
    ASSERT_TRUE(ctx.rayTracingEnabled());
    constexpr uint32_t kSize = 8;

    const AccelerationStructure::MeshBuffers mesh = triangleMesh(1);
    auto bottom = AccelerationStructure::createBottomLevel(ctx, "triangle BLAS");
    // One triangle: three indices from index 0, over three vertices from vertex 0.
    const AccelerationStructure::Range range{0, 3, 0, 3};
    bottom->prepareTriangles(mesh, &range, 1, true, false);
    ASSERT_NE(bottom->handle(), VK_NULL_HANDLE);
    ASSERT_NE(bottom->deviceAddress(), 0u);

    VkAccelerationStructureInstanceKHR instance{};
    // The transform is a 3 by 4 matrix that starts out all zero. Setting the diagonal gives the
    // identity without translation; left at zero it would collapse the triangle to a point.
    instance.transform.matrix[0][0] = 1.0f;
    instance.transform.matrix[1][1] = 1.0f;
    instance.transform.matrix[2][2] = 1.0f;
    // A ray sees an instance only if its own mask shares a bit with this one, so 0 would hide the
    // triangle from every ray.
    instance.mask = 0xFF;
    // Keeps facing culling from dropping the triangle, so its winding order does not affect the
    // expected mask.
    instance.flags = VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR;
    // The address exists once prepareTriangles has made the structure, before anything is built.
    // The contents are needed only when the top-level build runs on the device.
    instance.accelerationStructureReference = bottom->deviceAddress();
    // The top-level build reads this buffer on the device, so it has to live until the commands
    // have run. The same holds for the mesh and the scratch buffers.
    auto instances = ctx.createHostBuffer(sizeof(instance), kBuildInput, "instances");
    instances->write(&instance, sizeof(instance));
    auto top = AccelerationStructure::createTopLevel(ctx, "scene TLAS");
    top->prepareInstances(instances->deviceAddress(), 1);
    ASSERT_NE(top->handle(), VK_NULL_HANDLE);

    // Each build has its own scratch, so the barrier between the builds only has to cover the top
    // level reading the bottom level. With shared scratch, the second build's scratch writes would
    // have to wait for the first as well.
    auto bottomScratch = AccelerationStructure::createScratchBuffer(ctx, bottom->buildScratchSize(), "BLAS scratch");
    auto topScratch = AccelerationStructure::createScratchBuffer(ctx, top->buildScratchSize(), "TLAS scratch");

    const std::string file = shaderPath("hitMask.slang").string();
    auto rayGen = ctx.loadShaderModule(file, VK_SHADER_STAGE_RAYGEN_BIT_KHR, "rayGenMain");
    auto miss = ctx.loadShaderModule(file, VK_SHADER_STAGE_MISS_BIT_KHR, "missMain");
    auto closestHit = ctx.loadShaderModule(file, VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR, "closestHitMain");
    // The description takes miss and hit shaders as weak references, so the local shared pointers
    // must stay alive until the pipeline is created.
    RayTracingPipelineDesc desc;
    desc.rayGeneration = rayGen;
    desc.miss = {miss};
    desc.hitGroups = {HitGroupDesc{closestHit, {}}};
    // Depth 1 lets the ray generation stage trace, while hit and miss shaders may not trace
    // further rays.
    desc.maxRecursionDepth = 1;
    auto pipeline = Pipeline::createRayTracing(&ctx, desc, "hit mask");
    EXPECT_EQ(pipeline->missCount(), 1u);
    EXPECT_EQ(pipeline->hitGroupCount(), 1u);
    const ShaderBindingTable table(&ctx, *pipeline);
    // Vulkan requires the start of each table region to be a multiple of the shader group base
    // alignment.
    EXPECT_EQ(table.rayGenRegion().deviceAddress % ctx.rayTracingPipelineProperties().shaderGroupBaseAlignment, 0u);
    EXPECT_EQ(table.callableRegion().size, 0u);

    auto mask = ctx.createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_R32_UINT, 0,
                                  VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, {kSize, kSize, 1}, 1, 1,
                                  0, false, VK_SAMPLE_COUNT_1_BIT, "hit mask");
    // One uint32 per pixel: 8 * 8 * 4 = 256 bytes.
    auto readback = ctx.createReadbackBuffer(kSize * kSize * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "hit mask readback");

    const VkDescriptorSet set = pipeline->allocateDescriptorSet(0);
    // A named copy is needed because sceneInfo stores a pointer to the handle. Both have to stay
    // in place until updateDescriptors has read them.
    const VkAccelerationStructureKHR topHandle = top->handle();
    VkWriteDescriptorSetAccelerationStructureKHR sceneInfo{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    sceneInfo.accelerationStructureCount = 1;
    sceneInfo.pAccelerationStructures = &topHandle;
    const VkWriteDescriptorSet sceneWrite = pipeline->accelerationStructureWrite(set, "scene", &sceneInfo);
    pipeline->updateDescriptors(&sceneWrite, 1);
    // The layout named here has to be the one the image is in during the trace, which the
    // transition before the bind sets up.
    pipeline->writeImage(set, "hitMask", *mask, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);

    runOnce([&](VkCommandBuffer cmd) {
        bottom->record(cmd, AccelerationStructure::scratchAddress(ctx, *bottomScratch), false);
        // The top-level build reads the finished bottom level. Without this barrier the two builds
        // could overlap on the device.
        accelerationBarrier(cmd, VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
                            VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR);
        top->record(cmd, AccelerationStructure::scratchAddress(ctx, *topScratch), false);
        // Traversal happens in the ray tracing shader stage, so this barrier waits there and not
        // at the build stage.
        accelerationBarrier(cmd, VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR,
                            VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR);
        mask->transitionLayout(cmd, VK_IMAGE_LAYOUT_GENERAL);
        pipeline->bind(cmd);
        pipeline->bindDescriptorSets(cmd, &set, 1, 0);
        // Launches one ray generation call per pixel of the 8 by 8 image.
        table.traceRays(cmd, kSize, kSize, 1);
        mask->transitionLayout(cmd, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        // The row length and image height stay 0, which means tightly packed rows. The check below
        // relies on that when it indexes y * kSize + x.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {kSize, kSize, 1};
        ctx.vk().vkCmdCopyImageToBuffer(cmd, mask->image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback->buffer(), 1,
                                        &region);
    });
    EXPECT_TRUE(bottom->built());
    EXPECT_TRUE(top->built());

    // Needed before the host reads: on memory that is not coherent, the map could otherwise show
    // stale values.
    readback->invalidate(0, VK_WHOLE_SIZE);
    const auto* values = static_cast<const uint32_t*>(readback->map());
    size_t hits = 0;
    test::PixelMismatches mismatches;
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            // Maps a pixel centre to -1..1: column 0 gives 0.5 / 8 * 2 - 1 = -0.875 and column 3
            // gives -0.125.
            const float ndcX = (x + 0.5f) / kSize * 2.0f - 1.0f;
            const float ndcY = (y + 0.5f) / kSize * 2.0f - 1.0f;
            // A hit is 2 and a miss is 1. Neither is 0, so a pixel that stayed zero is counted as
            // wrong in both cases.
            const uint32_t expected = insideTriangle(ndcX, ndcY) ? 2u : 1u;
            const uint32_t seen = values[y * kSize + x];
            mismatches.check(seen == expected, x, y,
                             [&](std::ostream& out) { out << "expected " << expected << ", seen " << seen; });
            hits += expected == 2u ? 1 : 0;
        }
    }
    EXPECT_TRUE(mismatches.none());
    // Counts expected hits, not seen ones, so it guards the reference. Row 2 (y = -0.375, half
    // width 0.4375) covers four centres, rows 3 and 4 cover two each, and row 5 none: 8 in all.
    EXPECT_GT(hits, 4u); // the scene is not trivially all miss
    pipeline->freeDescriptorSet(set);
}

// Each list entry becomes its own group, duplicates included: the same miss shader given twice
// counts as two.
TEST(RayTracing, PipelineGroupsFollowTheDescription)
{
    Context& ctx = context();
    const std::string file = shaderPath("hitMask.slang").string();
    auto rayGen = ctx.loadShaderModule(file, VK_SHADER_STAGE_RAYGEN_BIT_KHR, "rayGenMain");
    auto miss = ctx.loadShaderModule(file, VK_SHADER_STAGE_MISS_BIT_KHR, "missMain");
    auto closestHit = ctx.loadShaderModule(file, VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR, "closestHitMain");
    RayTracingPipelineDesc desc;
    desc.rayGeneration = rayGen;
    desc.miss = {miss, miss};
    // The weak pointer does not keep the module alive. Once the temporary shared pointer goes at
    // the end of the statement, nothing in this test owns that module.
    std::weak_ptr<ShaderModule> expired = ctx.loadShaderModule(file, VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR,
                                                               "closestHitMain");
    // An expired closest hit is no error: that group just has none.
    desc.hitGroups = {HitGroupDesc{closestHit, {}}, HitGroupDesc{expired, {}}, HitGroupDesc{closestHit, {}}};
    auto pipeline = Pipeline::createRayTracing(&ctx, desc, "groups");
    EXPECT_EQ(pipeline->missCount(), 2u);
    EXPECT_EQ(pipeline->hitGroupCount(), 3u);
    const ShaderBindingTable table(&ctx, *pipeline);
    const VkDeviceSize stride = table.hitRegion().stride;
    // With a 32-byte stride and a 64-byte base alignment, two misses fill 64 bytes exactly, so
    // rounding adds nothing.
    EXPECT_EQ(table.missRegion().size, 2 * stride);
    EXPECT_EQ(table.hitRegion().size, 3 * stride);
    // The miss region starts right where the ray generation region ends, with no gap.
    EXPECT_EQ(table.missRegion().deviceAddress, table.rayGenRegion().deviceAddress + table.rayGenRegion().size);

    // Only the miss list differs from the description that just worked, so the exception can come
    // from nothing else. Unlike a closest hit, a miss shader that is gone is an error.
    RayTracingPipelineDesc deadMiss = desc;
    deadMiss.miss = {std::weak_ptr<ShaderModule>{}};
    try {
        Pipeline::createRayTracing(&ctx, deadMiss, "dead miss");
        FAIL() << "an expired miss shader must throw";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Ray tracing pipeline miss shader is not alive");
    }
}

// Pure arithmetic on given sizes, so alignments other than those of the test device are covered
// too.
TEST(ShaderBindingTable, LayoutFromHandleSizesAndGroupCounts)
{
    // The first five fields are the inputs, the last four the expected results.
    struct Case {
        uint32_t handleSize, handleAlignment, baseAlignment, misses, hits;
        VkDeviceSize stride, rayGen, miss, buffer;
    };
    // The stride is the handle size rounded up to its alignment, 16 to 32 in the third row. Each
    // region is rounded up to the base alignment, so three misses take 96, then 128 bytes. The
    // buffer adds one more base alignment: in the first row 64 + 64 + 64 + 64 = 256.
    const Case cases[] = {
        {32, 32, 64, 1, 2, 32, 64, 64, 256},
        {32, 32, 64, 0, 1, 32, 64, 0, 192},
        {16, 32, 64, 3, 0, 32, 64, 128, 256},
        {32, 32, 32, 2, 3, 32, 32, 64, 224},
    };
    for (const Case& c : cases) {
        const ShaderBindingTable::Layout layout =
            ShaderBindingTable::layoutFor(c.handleSize, c.handleAlignment, c.baseAlignment, c.misses, c.hits);
        EXPECT_EQ(layout.handleStride, c.stride);
        EXPECT_EQ(layout.rayGenSize, c.rayGen);
        EXPECT_EQ(layout.missSize, c.miss);
        EXPECT_EQ(layout.bufferSize, c.buffer) << c.misses << " misses, " << c.hits << " hits";
    }
}

TEST(AccelerationStructure, StorageGrowsOnlyAndRangesBecomeGeometries)
{
    Context& ctx = context();
    const AccelerationStructure::MeshBuffers mesh = triangleMesh(2);
    auto structure = AccelerationStructure::createBottomLevel(ctx, "two triangles");
    // Recording before any prepare is refused. The null command buffer shows that the check comes
    // before any command is recorded.
    EXPECT_THROW(structure->record(VK_NULL_HANDLE, 0, false), std::logic_error);

    const AccelerationStructure::Range both{0, 6, 0, 3};
    structure->prepareTriangles(mesh, &both, 1, false, true);
    const VkAccelerationStructureKHR handle = structure->handle();
    const VkDeviceAddress address = structure->deviceAddress();
    // Holding a reference keeps the first buffer alive, so the equality check below cannot succeed
    // merely because a new buffer reused a freed address.
    const std::shared_ptr<Buffer> storage = structure->buffer();
    ASSERT_NE(handle, VK_NULL_HANDLE);
    EXPECT_GE(storage->size(), 256u);
    // Preparing only sizes and creates the structure; building takes a recorded command.
    EXPECT_FALSE(structure->built());

    // Fewer triangles keep the handle, its address and its storage.
    const AccelerationStructure::Range second{3, 3, 0, 3};
    structure->prepareTriangles(mesh, &second, 1, true, false);
    EXPECT_EQ(structure->handle(), handle);
    EXPECT_EQ(structure->deviceAddress(), address);
    EXPECT_EQ(structure->buffer(), storage);
    ASSERT_EQ(structure->geometries().size(), 1u);
    const VkAccelerationStructureGeometryTrianglesDataKHR& triangles = structure->geometries()[0].geometry.triangles;
    // This is the highest vertex index, not a count: 0 + 3 - 1 = 2.
    EXPECT_EQ(triangles.maxVertex, 2u);
    // Starting at index 3 skips 3 * 4 = 12 bytes, which selects the second triangle.
    EXPECT_EQ(triangles.indexData.deviceAddress, mesh.indices->deviceAddress() + 12);
    EXPECT_EQ(structure->geometries()[0].flags, static_cast<VkGeometryFlagsKHR>(VK_GEOMETRY_OPAQUE_BIT_KHR));
    EXPECT_EQ(structure->primitiveCounts(), std::vector<uint32_t>{1});

    // A range {30, 9, 100, 50} is three triangles up to vertex 149, 120 bytes in.
    const AccelerationStructure::Range subset{30, 9, 100, 50};
    auto sized = AccelerationStructure::createBottomLevel(ctx, "subset");
    // The mesh holds only 24 bytes of indices, so this range points past its end. That is
    // acceptable only because the structure is prepared and never recorded.
    sized->prepareTriangles(mesh, &subset, 1, true, false);
    EXPECT_EQ(sized->primitiveCounts(), std::vector<uint32_t>{3});
    EXPECT_EQ(sized->geometries()[0].geometry.triangles.maxVertex, 149u);
    EXPECT_EQ(sized->geometries()[0].geometry.triangles.indexData.deviceAddress,
              mesh.indices->deviceAddress() + 120);

    const VkDeviceSize alignment = ctx.accelerationScratchAlignment();
    auto scratch = AccelerationStructure::createScratchBuffer(ctx, 0, "empty scratch");
    // A request for 0 bytes is treated as 1, plus one alignment of slack for moving the start.
    EXPECT_EQ(scratch->size(), alignment + 1);
    // Rounds the buffer's address up: with an alignment of 128, address 1000 would become 1024.
    const VkDeviceAddress aligned = AccelerationStructure::scratchAddress(ctx, *scratch);
    EXPECT_EQ(aligned % alignment, 0u);
    EXPECT_GE(aligned, scratch->deviceAddress());
    // Less than one alignment is skipped, so the slack in the buffer always leaves room for the
    // requested size.
    EXPECT_LT(aligned - scratch->deviceAddress(), alignment);
}

// Stands in for the real entry point in the device table, so its signature and calling convention
// must match exactly. It leaves the output handle untouched.
VKAPI_ATTR VkResult VKAPI_CALL failingCreate(VkDevice, const VkAccelerationStructureCreateInfoKHR*,
                                             const VkAllocationCallbacks*, VkAccelerationStructureKHR*)
{
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

// A structure whose creation failed keeps storage that is large enough; the
// next prepare must still make the structure instead of reusing nothing.
TEST(AccelerationStructure, FailedCreationIsRetriedByTheNextPrepare)
{
    Context& ctx = context();
    const AccelerationStructure::MeshBuffers mesh = triangleMesh(1);
    auto structure = AccelerationStructure::createBottomLevel(ctx, "retried");
    const AccelerationStructure::Range range{0, 3, 0, 3};
    {
        // The override is confined to this block, because the second prepare below needs the real
        // function back.
        testing::DeviceTableOverride failing(ctx);
        failing.table().vkCreateAccelerationStructureKHR = failingCreate;
        try {
            structure->prepareTriangles(mesh, &range, 1, true, false);
            FAIL() << "a failed creation must throw";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "vkCreateAccelerationStructureKHR failed: retried");
        }
    }
    EXPECT_EQ(structure->handle(), VK_NULL_HANDLE);
    ASSERT_NE(structure->buffer(), nullptr); // the storage stays
    // The same range needs the same size, so the kept storage already fits and only the missing
    // handle tells prepare that there is work to do.
    structure->prepareTriangles(mesh, &range, 1, true, false);
    EXPECT_NE(structure->handle(), VK_NULL_HANDLE);
    EXPECT_NE(structure->deviceAddress(), 0u);
    auto scratch = AccelerationStructure::createScratchBuffer(ctx, structure->buildScratchSize(), "retry scratch");
    // Building it shows that the retried structure is usable, beyond having a handle and an
    // address.
    runOnce([&](VkCommandBuffer cmd) {
        structure->record(cmd, AccelerationStructure::scratchAddress(ctx, *scratch), false);
    });
    EXPECT_TRUE(structure->built());
}

} // namespace
} // namespace vyncore
