// GPU skinning against the CPU posing that picking uses: a two-joint strip,
// blend shapes, a mesh without a pose, and the skin and pose buffer layouts.
#include "EngineTestContext.h"
#include "ShaderSources.h"
#include "Picking.h"
#include "SkinningPass.h"
#include "SurfaceGeometry.h"

#include "Buffer.h"
#include "Context.h"
#include "vynengine/Scene.h"
#include "vynengine/SkinData.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace vynengine {
namespace {

using testing::MakeSubmit;
using testing::SharedContext;

// A strip of 2 x 5 points along x, bent at x = 2 by joint 1.
std::shared_ptr<SceneGeometry> Strip()
{
    // Point 2 x + y lies at (x, y, 0), so point 9 is (4, 1, 0). TwoJointSkin and the blend shape
    // test depend on this numbering.
    auto g = std::make_shared<SceneGeometry>();
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 2; ++y)
            g->positions.push_back({float(x), float(y), 0.0f});
    for (uint32_t x = 0; x < 4; ++x) {
        const uint32_t a = 2 * x, b = a + 2, c = a + 3, d = a + 1;
        g->triangles.insert(g->triangles.end(), {a, b, c, a, c, d});
    }
    g->normals.assign(g->positions.size(), glm::vec3(0, 0, 1));
    return g;
}

std::shared_ptr<HdTavikSkinData> TwoJointSkin(size_t points)
{
    // Influences are (joint, weight) pairs, two in a row per point, so point i owns entries 2 i
    // and 2 i + 1. A zero weight is still written to keep that spacing.
    auto skin = std::make_shared<HdTavikSkinData>();
    skin->numInfluencesPerComponent = 2;
    for (size_t i = 0; i < points; ++i) {
        // Integer division gives the column, as Strip puts two points in each. The five columns
        // get joint 1 weights of 0, 0, 0.5, 1 and 1.
        const float x = float(i / 2);
        const float w1 = std::clamp((x - 1.0f) / 2.0f, 0.0f, 1.0f); // 0 up to x = 1, 1 from x = 3
        skin->influences.push_back({0.0f, 1.0f - w1});
        skin->influences.push_back({1.0f, w1});
    }
    return skin;
}

// Runs the skinning pass on buffers of its own and reads the result back. The sets are members, so
// they outlive the submit that binds them.
struct GpuSkinning {
    SkinningPass pass;
    std::shared_ptr<SkinSet> skinSet, poseSet, vertexSet;
    uint32_t attributesAt = 0;

    // Skins every vertex of `geometry` into a fresh vertex buffer whose
    // draw range starts at `targetFirst`.
    std::vector<glm::vec3> Run(const SurfaceGeometry& geometry, const HdTavikSkinData& skin, const ScenePose* pose,
                               uint32_t targetFirst, std::vector<PackedAttribute>* attributes = nullptr)
    {
        auto context = SharedContext();
        pass.EnsurePipeline(*context, kShaders);
        const PackedSkin packed = PackSkin(geometry, skin);
        auto skinBuffer = context->createHostBuffer(packed.bytes.size(), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "skin");
        skinBuffer->write(packed.bytes.data(), packed.bytes.size());
        skinSet = pass.AllocateSet(1, skinBuffer);

        std::vector<uint8_t> poseBytes;
        const PosePlacement placement = AppendPose(pose, poseBytes);
        // Without a pose the vector can be empty, so this pads it to 16 zero bytes and the write
        // has data to copy. The joint and weight counts in placement are 0 then.
        poseBytes.resize(std::max<size_t>(poseBytes.size(), 16));
        auto poseBuffer = context->createHostBuffer(65536, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "skinning pose");
        poseBuffer->write(poseBytes.data(), poseBytes.size());
        poseSet = pass.AllocateSet(0, poseBuffer);

        const uint32_t vertexCount = uint32_t(geometry.positions.size());
        const uint32_t total = targetFirst + vertexCount;
        // Positions come first at 12 bytes each, then attributes at 16 bytes each from the next
        // multiple of 16. A total of 17 vertices gives 204, rounded up to 208.
        attributesAt = (total * 12 + 15) & ~15u;
        auto vertexBuffer =
            context->createHostBuffer(attributesAt + total * 16, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "batch vertices");
        std::memset(vertexBuffer->map(), 0, attributesAt + total * 16);
        vertexSet = pass.AllocateSet(2, vertexBuffer);

        // PackSkin fills in the offsets into the skin buffer and leaves the per-dispatch fields
        // zero; those are set here. targetFirstVertex counts vertices, while
        // targetAttributesOffset is in bytes.
        SkinningConstants constants = packed.constants;
        constants.vertexCount = vertexCount;
        constants.targetFirstVertex = targetFirst;
        constants.jointOffset = placement.jointOffset;
        constants.weightOffset = placement.weightOffset;
        constants.weightCount = placement.weightCount;
        constants.jointCount = placement.jointCount;
        constants.targetAttributesOffset = attributesAt;
        MakeSubmit()([&](VkCommandBuffer cmd) {
            pass.Begin(cmd);
            pass.Dispatch(cmd, *poseSet, *skinSet, *vertexSet, constants);
            pass.End(cmd);
        });
        std::vector<glm::vec3> positions(vertexCount);
        const auto* mapped = static_cast<const uint8_t*>(vertexBuffer->map());
        std::memcpy(positions.data(), mapped + size_t(targetFirst) * 12, size_t(vertexCount) * 12);
        if (attributes) {
            attributes->resize(vertexCount);
            std::memcpy(attributes->data(), mapped + attributesAt + size_t(targetFirst) * 16, size_t(vertexCount) * 16);
        }
        return positions;
    }
};

std::shared_ptr<SurfaceGeometry> Prepare(const std::shared_ptr<SceneGeometry>& g)
{
    // Maps each triangle corner to itself, 0 to 23 for the strip. The limits are far above that,
    // so they do not come into play.
    std::vector<uint32_t> corners(g->triangles.size());
    std::iota(corners.begin(), corners.end(), 0u);
    GeometryLimits limits{1u << 20, 1u << 20};
    return PrepareSurfaceGeometry(g, "st", corners.data(), corners.size(), limits);
}

void ExpectMatchesCpu(const std::vector<glm::vec3>& gpu, const SurfaceGeometry& geometry, const SceneMesh& mesh)
{
    // The CPU poses scene points while the GPU poses prepared vertices; pointMap gives the point
    // each vertex came from. The sizes must agree before the loop indexes by vertex. The tolerance
    // allows for different rounding on the two sides.
    const std::vector<glm::vec3> cpu = PosedPositions(mesh);
    ASSERT_EQ(gpu.size(), geometry.pointMap.size());
    for (size_t v = 0; v < gpu.size(); ++v) {
        const glm::vec3 expected = cpu[geometry.pointMap[v]];
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(gpu[v][axis], expected[axis], 1e-5f) << "vertex " << v << " axis " << axis;
    }
}

TEST(SkinningPass, TwoJointStripMatchesCpuPosing)
{
    auto g = Strip();
    auto geometry = Prepare(g);
    SceneMesh mesh;
    mesh.geometry = g;
    mesh.skin = TwoJointSkin(g->positions.size());
    auto pose = std::make_shared<ScenePose>();
    // Joint 1 turns the far end up about the z axis through x = 2, and lifts it.
    glm::mat4 bend = glm::translate(glm::mat4(1.0f), glm::vec3(2, 0, 0.5f));
    // glm multiplies on the right, so the last call acts first: shift by -2, turn, then shift back
    // and lift. Point (4, 0, 0) becomes (2, 0, 0), then (1, 1.732, 0), then (3, 1.732, 0.5).
    bend = glm::rotate(bend, glm::radians(60.0f), glm::vec3(0, 0, 1));
    bend = glm::translate(bend, glm::vec3(-2, 0, 0));
    pose->jointMatrices = {glm::mat4(1.0f), bend};
    mesh.pose = pose;

    GpuSkinning gpu;
    std::vector<PackedAttribute> attributes;
    // A draw range placed after other vertices in the batch.
    const auto posed = gpu.Run(*geometry, *mesh.skin, pose.get(), 7, &attributes);
    ExpectMatchesCpu(posed, *geometry, mesh);
    // The far end really moved, and its normal turned with it (z stays +Z
    // under a rotation about z, so the normal bits are unchanged there).
    EXPECT_GT(glm::distance(posed.back(), g->positions[geometry->pointMap.back()]), 1.0f);
    for (size_t v = 0; v < attributes.size(); ++v) {
        EXPECT_EQ(attributes[v].normal, geometry->attributes[v].normal) << v;
        EXPECT_EQ(attributes[v].u, geometry->attributes[v].u);
        EXPECT_EQ(attributes[v].v, geometry->attributes[v].v);
    }
}

TEST(SkinningPass, BlendShapesAndMissingPosesMatchCpuPosing)
{
    auto g = Strip();
    auto geometry = Prepare(g);
    SceneMesh mesh;
    mesh.geometry = g;
    auto skin = TwoJointSkin(g->positions.size());
    // Point 9 (far top corner) moves by shape 0; a second offset names a
    // shape without a weight and is ignored.
    skin->blendShapeOffsets = {{0, 0, 2, 0}, {5, 5, 5, 3}};
    // {0, 0} is an empty range and {0, 2} covers both offsets, so point 9 alone has any.
    skin->blendShapeOffsetRanges.assign(g->positions.size(), {0, 0});
    skin->blendShapeOffsetRanges[9] = {0, 2};
    mesh.skin = skin;

    struct Case {
        const char* name;
        std::shared_ptr<ScenePose> pose;
    };
    // At weight 0.5 shape 0 lifts point 9 by 1 along z, and joint 1, which holds that point fully,
    // adds 3 along y: (4, 1, 0) ends at (4, 4, 1).
    auto weighted = std::make_shared<ScenePose>();
    weighted->jointMatrices = {glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), glm::vec3(0, 3, 0))};
    weighted->blendShapeWeights = {0.5f};
    auto weightsOnly = std::make_shared<ScenePose>();
    weightsOnly->blendShapeWeights = {1.0f};
    const Case cases[] = {{"joints and weights", weighted}, {"weights only", weightsOnly}, {"no pose", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mesh.pose = c.pose;
        GpuSkinning gpu;
        ExpectMatchesCpu(gpu.Run(*geometry, *skin, c.pose.get(), 0), *geometry, mesh);
    }
    // Without a pose the strip stays where it rests.
    mesh.pose = nullptr;
    // Pins the CPU result itself, since the comparison above would also pass if both sides moved
    // the strip alike.
    EXPECT_EQ(PosedPositions(mesh), g->positions);
}

TEST(SkinningPass, SkinAndPoseBuffersFollowTheirLayout)
{
    auto geometry = Prepare(Strip());
    HdTavikSkinData skin;
    skin.numInfluencesPerComponent = -1;
    skin.hasConstantInfluences = true;
    skin.influences = {{0, 1}};
    skin.blendShapeOffsetRanges = {{0, 1}};
    skin.blendShapeOffsets = {{1, 2, 3, 0}};
    const PackedSkin packed = PackSkin(*geometry, skin);
    // Sections start at multiples of 16. With 10 vertices the attributes would start at 128, point
    // indices at 288, influences at 336 (328 rounded up), ranges at 352 and offsets at 368, for
    // 384 bytes in total. The single influence and the single range each fill a 16-byte slot.
    const uint32_t v = uint32_t(geometry->positions.size());
    const auto up = [](uint32_t x) { return (x + 15) & ~15u; };
    EXPECT_EQ(packed.constants.attributesOffset, up(v * 12));
    EXPECT_EQ(packed.constants.pointIndexOffset, packed.constants.attributesOffset + v * 16);
    EXPECT_EQ(packed.constants.influencesOffset, up(packed.constants.pointIndexOffset + v * 4));
    EXPECT_EQ(packed.constants.rangesOffset, packed.constants.influencesOffset + 16);
    EXPECT_EQ(packed.constants.offsetsOffset, packed.constants.rangesOffset + 16);
    EXPECT_EQ(packed.bytes.size(), packed.constants.offsetsOffset + 16u);
    EXPECT_EQ(packed.constants.rangeCount, 1u);
    EXPECT_EQ(packed.constants.numInfluencesPerComponent, 0u) << "a negative count is pushed as 0";
    EXPECT_EQ(packed.constants.hasConstantInfluences, 1u);
    EXPECT_EQ(packed.constants.vertexCount, 0u) << "per-dispatch fields stay zero";

    // Vulkan allows no buffer of size zero, so even an empty skin has to pack to something that
    // can be uploaded.
    EXPECT_EQ(PackSkin(SurfaceGeometry{}, HdTavikSkinData{}).bytes.size(), 16u) << "at least 16 bytes";

    // Joints: matrix then the inverse-transpose columns; weights padded to 4.
    ScenePose pose;
    pose.jointMatrices = {glm::scale(glm::mat4(1.0f), glm::vec3(2, 4, 8))};
    // The unequal scales above give each axis its own inverse, 0.5, 0.25 and 0.125, so mixed-up
    // axes would show.
    pose.blendShapeWeights = {0.25f, 0.5f, 0.75f, 1.0f, 2.0f};
    std::vector<uint8_t> bytes(16, 0); // an earlier mesh
    // Appends after the 16 bytes already there, and the offsets count bytes from the start of the
    // buffer. A joint takes 28 floats, 112 bytes; five weights take 20 bytes, padded to 32, though
    // weightCount stays 5.
    const PosePlacement placement = AppendPose(&pose, bytes);
    EXPECT_EQ(placement.jointOffset, 16u);
    EXPECT_EQ(placement.jointCount, 1u);
    EXPECT_EQ(placement.weightOffset, 16u + 112u);
    EXPECT_EQ(placement.weightCount, 5u);
    EXPECT_EQ(bytes.size(), 16u + 112u + 32u);
    float joint[28];
    std::memcpy(joint, bytes.data() + 16, sizeof(joint));
    EXPECT_EQ(joint[0], 2.0f);
    // The three columns follow the 16 matrix floats, four floats each: 16, 21 and 26 are their
    // diagonal and 19 is padding.
    EXPECT_EQ(joint[16], 0.5f);
    EXPECT_EQ(joint[21], 0.25f);
    EXPECT_EQ(joint[26], 0.125f);
    EXPECT_EQ(joint[19], 0.0f);
    const PosePlacement none = AppendPose(nullptr, bytes);
    EXPECT_EQ(none.jointCount, 0u);
    EXPECT_EQ(none.weightCount, 0u);
}

} // namespace
} // namespace vynengine
