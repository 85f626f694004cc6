// The culling pass, the BRDF table and the construction of the full-screen
// passes on the software device, with the shaders compiled straight from
// the source folder.
#include "BrdfLut.h"
#include "CullingPass.h"
#include "EngineTestContext.h"
#include "ShaderSources.h"
#include "LightingPass.h"
#include "SsaoPass.h"
#include "TaaPass.h"

#include "Buffer.h"
#include "Context.h"
#include "Pipeline.h"
#include "Texture.h"

#include <glm/gtc/packing.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace vynengine {
namespace {

using testing::MakeSubmit;
using testing::ReadBuffer;
using testing::SharedContext;

// Tests read buffers and textures back right after this returns, so they depend on the recorded
// work having been executed by then.
void Submit(const std::function<void(VkCommandBuffer)>& record)
{
    MakeSubmit()(record);
}

// --- Culling ------------------------------------------------------------------

struct DrawRecord {
    // The first five words follow VkDrawIndexedIndirectCommand, so a buffer of these records can
    // feed an indexed indirect draw with a 32-byte stride. Their order must not change.
    uint32_t indexCount, instanceCount, firstIndex;
    int32_t vertexOffset;
    // sourceIndex selects the box a record is tested against, and bin selects the output range it
    // is packed into. Neither depends on the record's position in the input.
    uint32_t firstInstance, sourceIndex, materialOffset, bin;
    bool operator==(const DrawRecord&) const = default;
};
// Five command words plus three extra ones make 8 * 4 = 32 bytes. Records are copied to and from
// the buffers as raw bytes, so padding would shift every record after the first.
static_assert(sizeof(DrawRecord) == 32);

struct Box {
    float center[4];
    float halfExtent[4];
};

// One batch's culling buffers and sets. The planes are those of an identity
// view-projection: the box x, y in [-1, 1], z in [0, 1].
class CullingBatch {
public:
    // Fills the input side of a batch and binds one descriptor set per buffer. The pass is kept by
    // reference and frees the sets later, so it must outlive the batch; the tests declare it first
    // for that reason.
    CullingBatch(CullingPass& pass, const std::vector<DrawRecord>& draws, const std::vector<Box>& boxes,
                 uint32_t binCount)
        : _pass(pass)
    {
        auto& context = *SharedContext();
        // Vulkan forbids buffers of size zero, so an empty batch still gets room for one record,
        // and below for one box.
        const VkDeviceSize drawBytes = std::max<size_t>(draws.size(), 1) * sizeof(DrawRecord);
        const VkBufferUsageFlags storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        bounds = context.createHostBuffer(std::max<size_t>(boxes.size(), 1) * sizeof(Box), storage, "bounds");
        input = context.createHostBuffer(drawBytes, storage | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT, "input draws");
        output = context.createHostBuffer(drawBytes, storage | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT, "output draws");
        // Two 32-bit words per bin, the survivor count and the start slot, make 8 bytes per bin.
        counts = context.createHostBuffer(8 * binCount,
                                          storage | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT |
                                              VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                          "draw counts");
        // Six planes of four floats take 6 * 16 = 96 bytes.
        view = context.createHostBuffer(96, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, "view planes");
        if (!boxes.empty())
            bounds->write(boxes.data(), boxes.size() * sizeof(Box));
        if (!draws.empty())
            input->write(draws.data(), draws.size() * sizeof(DrawRecord));
        // Stale counts from an earlier frame must be reset by the pass.
        const std::vector<uint32_t> stale(2 * binCount, 77u);
        // Counting on top of the old value would show up plainly: two survivors would read 79
        // instead of 2.
        counts->write(stale.data(), stale.size() * 4);
        // Each plane is (a, b, c, d) with a*x + b*y + c*z + d >= 0 on the inner side. For instance
        // {-1, 0, 0, 1} keeps x <= 1, and {0, 0, 1, 0} keeps z >= 0.
        const float planes[6][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1}, {0, 0, -1, 1}, {0, 0, 1, 0}};
        view->write(planes, sizeof(planes));
        // The position in this array is the descriptor set number and also the index into
        // kParameters, so the three must stay in the same order.
        const std::shared_ptr<vyncore::Buffer> buffers[5] = {bounds, input, output, counts, view};
        for (uint32_t set = 0; set < 5; ++set) {
            sets[set] = pass.pipeline->allocateDescriptorSet(set);
            pass.pipeline->writeBuffer(sets[set], CullingPass::kParameters[set], *buffers[set]);
        }
    }
    ~CullingBatch()
    {
        for (VkDescriptorSet set : sets)
            _pass.pipeline->freeDescriptorSet(set);
    }

    // Returns the survivor counts of all bins first, then the start slots of all bins. Two bins
    // therefore read as {count0, count1, start0, start1}.
    std::vector<uint32_t> Counts()
    {
        const auto bytes = ReadBuffer(*counts, 0, counts->size());
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        return words;
    }
    // The position counts records, not bytes: slot 3 is read from byte 96.
    DrawRecord Output(uint32_t position)
    {
        const auto bytes = ReadBuffer(*output, position * sizeof(DrawRecord), sizeof(DrawRecord));
        DrawRecord record;
        std::memcpy(&record, bytes.data(), sizeof(record));
        return record;
    }

    std::shared_ptr<vyncore::Buffer> bounds, input, output, counts, view;
    VkDescriptorSet sets[5]{};

private:
    CullingPass& _pass;
};

// Derives the fields from the source number so that records differ and a mixed-up copy fails the
// comparison. Draw(5, 0) has 18 indices from index 15, source 5 and material offset 20.
DrawRecord Draw(uint32_t source, uint32_t bin, uint32_t instances = 1)
{
    return DrawRecord{3 * (source + 1), instances, 3 * source, 0, 0, source, 4 * source, bin};
}

Box At(float x, float y, float z, float half)
{
    return Box{{x, y, z, 1.0f}, {half, half, half, 0.0f}};
}

TEST(CullingPass, KeepsVisibleRecordsPackedByBin)
{
    CullingPass pass(SharedContext(), kShaders);
    // Bounds are looked up by sourceIndex, which runs backwards here.
    const std::vector<DrawRecord> draws = {Draw(5, 0), Draw(4, 0, 0), Draw(3, 0), Draw(2, 1), Draw(1, 1), Draw(0, 1)};
    // Box i belongs to the record whose sourceIndex is i, so boxes[5] is tested for draws[0].
    // Looking boxes up by record position would keep the wrong draws.
    std::vector<Box> boxes(6);
    boxes[5] = At(0.0f, 0.0f, 0.5f, 0.1f);  // inside
    boxes[4] = At(0.0f, 0.0f, 0.5f, 0.1f);  // inside but hidden
    // The centre is 0.2 outside the plane x = 1, but the half extent of 0.5 reaches back across
    // it, so the box counts as visible.
    boxes[3] = At(1.2f, 0.0f, 0.5f, 0.5f);  // crosses x = 1
    boxes[2] = At(5.0f, 0.0f, 0.5f, 0.5f);  // beyond x = 1
    boxes[1] = At(0.0f, 0.0f, 1.5f, 0.1f);  // in front of the near side
    boxes[0] = At(-0.5f, 0.9f, 0.2f, 0.05f); // inside
    CullingBatch batch(pass, draws, boxes, 2);
    // One entry per bin plus the end: bin 0 owns slots 0 to 2 and bin 1 owns slots 3 to 5.
    const uint32_t starts[] = {0, 3, 6};
    Submit([&](VkCommandBuffer cmd) { pass.Record(cmd, batch.sets, *batch.counts, 6, starts); });

    // Bin 0 keeps sources 5 and 3 and drops source 4 for its zero instances; bin 1 keeps only
    // source 0. The counts 2 and 1 are followed by the starts 0 and 3.
    EXPECT_EQ(batch.Counts(), (std::vector<uint32_t>{2, 1, 0, 3}));
    const DrawRecord first = batch.Output(0), second = batch.Output(1);
    // Order within a bin is left open, since parallel shader invocations may claim slots in either
    // order.
    EXPECT_TRUE((first == draws[0] && second == draws[2]) || (first == draws[2] && second == draws[0]));
    EXPECT_EQ(batch.Output(3), draws[5]) << "bin 1 is packed from its own start";
}

TEST(CullingPass, CountsEveryRecordAcrossWorkgroups)
{
    CullingPass pass(SharedContext(), kShaders);
    // The sizes sit on both sides of 256, and 600 is no multiple of it. A dispatch count rounded
    // down would lose the last record at 257 and the last 88 at 600.
    for (uint32_t drawCount : {1u, 255u, 256u, 257u, 600u}) {
        SCOPED_TRACE(drawCount);
        std::vector<DrawRecord> draws;
        std::vector<Box> boxes;
        for (uint32_t i = 0; i < drawCount; ++i) {
            draws.push_back(Draw(i, 0));
            boxes.push_back(At(0.0f, 0.0f, 0.5f, 0.2f));
        }
        CullingBatch batch(pass, draws, boxes, 1);
        const uint32_t starts[] = {0, drawCount};
        Submit([&](VkCommandBuffer cmd) { pass.Record(cmd, batch.sets, *batch.counts, drawCount, starts); });
        EXPECT_EQ(batch.Counts(), (std::vector<uint32_t>{drawCount, 0}));
    }
}

TEST(CullingPass, EmptyBatchStillResetsItsCountsAndTooFewBinStartsThrow)
{
    CullingPass pass(SharedContext(), kShaders);
    CullingBatch batch(pass, {}, {}, 3);
    const uint32_t starts[] = {0, 0, 0, 0};
    // With no draws there is nothing to cull, yet the 77s must still become zero, or an indirect
    // count draw would read stale numbers.
    Submit([&](VkCommandBuffer cmd) { pass.Record(cmd, batch.sets, *batch.counts, 0, starts); });
    EXPECT_EQ(batch.Counts(), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0}));

    // The number of bins is one less than the number of starts, so neither zero entries nor one
    // entry describes a bin.
    for (size_t entries : {size_t(0), size_t(1)}) {
        bool recorded = false;
        Submit([&](VkCommandBuffer cmd) {
            // The exception is caught inside the callback so that it does not unwind through the
            // submit helper. The flag covers the case where nothing is thrown and the check in the
            // handler never runs.
            try {
                pass.Record(cmd, batch.sets, *batch.counts, 0, std::span<const uint32_t>(starts, entries));
                recorded = true;
            } catch (const std::invalid_argument& error) {
                EXPECT_STREQ(error.what(), "Culling needs at least one bin");
            }
        });
        EXPECT_FALSE(recorded);
    }
}

// --- BRDF table ---------------------------------------------------------------

struct SplitSum {
    // With Schlick's Fresnel term, F0 + (1 - F0) * f equals F0 * (1 - f) + f. The integral thus
    // splits into a scale on F0 and a bias that does not depend on it.
    double scale, bias;
};

// The table's integral by plain quadrature over the hemisphere of light
// directions, independent of the shader's importance sampling.
SplitSum Quadrature(double nDotV, double roughness)
{
    const double pi = std::numbers::pi;
    // Roughness is squared to get alpha, and alpha is squared again for the formulas: 0.5 gives
    // alpha 0.25 and a2 0.0625.
    const double alpha = roughness * roughness, a2 = alpha * alpha;
    // The lobe is isotropic around the normal, so the view vector can lie in the xz plane without
    // loss of generality.
    const double vx = std::sqrt(1.0 - nDotV * nDotV), vz = nDotV;
    const int thetaSteps = 600, phiSteps = 600;
    SplitSum sum{0.0, 0.0};
    for (int i = 0; i < thetaSteps; ++i) {
        // Sampling at step midpoints keeps theta off 0 and pi / 2, so lz stays above zero in the
        // divisions below.
        const double theta = (i + 0.5) / thetaSteps * pi / 2;
        for (int j = 0; j < phiSteps; ++j) {
            const double phi = (j + 0.5) / phiSteps * 2 * pi;
            const double lx = std::sin(theta) * std::cos(phi), ly = std::sin(theta) * std::sin(phi);
            const double lz = std::cos(theta);
            double hx = lx + vx, hy = ly, hz = lz + vz;
            const double len = std::sqrt(hx * hx + hy * hy + hz * hz);
            hx /= len, hy /= len, hz /= len;
            const double d = a2 / (pi * std::pow(hz * hz * (a2 - 1) + 1, 2));
            // Height-correlated Smith masking and shadowing. It tends to 1 as a2 goes to 0, where
            // both square roots reduce to the plain cosines.
            const double g = 2 * lz * nDotV /
                             (lz * std::sqrt(nDotV * nDotV * (1 - a2) + a2) + nDotV * std::sqrt(lz * lz * (1 - a2) + a2));
            const double vDotH = vx * hx + vz * hz;
            // The reflection lobe without Fresnel, times the light cosine. nDotV must be above
            // zero, which texel centres guarantee.
            const double brdfCos = d * g / (4 * nDotV * lz) * lz;
            const double dOmega = std::sin(theta) * (pi / 2 / thetaSteps) * (2 * pi / phiSteps);
            const double fresnel = std::pow(1 - vDotH, 5);
            sum.scale += (1 - fresnel) * brdfCos * dOmega;
            sum.bias += fresnel * brdfCos * dOmega;
        }
    }
    return sum;
}

TEST(BrdfLut, TableHoldsTheSplitSumOfTheGgxLobe)
{
    BrdfLut table(SharedContext(), kShaders);
    Submit([&](VkCommandBuffer cmd) { table.Record(cmd); });
    EXPECT_EQ(table.lut->layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    const auto bytes = testing::ReadTexture(*table.lut, 0);
    // Four half floats make 8 bytes per texel, with rows tightly packed. This stops the test
    // before the lambda below could index past the data.
    ASSERT_EQ(bytes.size(), size_t(BrdfLut::kSize) * BrdfLut::kSize * 8);
    auto texel = [&](uint32_t x, uint32_t y, int channel) {
        uint16_t half;
        std::memcpy(&half, bytes.data() + (size_t(y) * BrdfLut::kSize + x) * 8 + channel * 2, 2);
        return double(glm::unpackHalf1x16(half));
    };
    // Maps a texel index to the parameter at its centre; x runs over nDotV and y over roughness.
    auto centre = [](uint32_t i) { return (i + 0.5) / BrdfLut::kSize; };

    // A mirror-like lobe reflects exactly the Fresnel term at the view angle.
    for (uint32_t x : {0u, 20u, 64u, 127u}) {
        SCOPED_TRACE(x);
        // In the smoothest row the half vector stays close to the normal, so vDotH is nearly nDotV
        // and the integral has a closed form. The fixed quadrature grid would be too coarse for so
        // narrow a lobe.
        const double grazing = std::pow(1.0 - centre(x), 5.0);
        EXPECT_NEAR(texel(x, 0, 0), 1.0 - grazing, 0.01);
        EXPECT_NEAR(texel(x, 0, 1), grazing, 0.01);
    }
    struct Case {
        uint32_t x, y;
    };
    for (const Case c : {Case{63, 63}, Case{127, 127}, Case{10, 100}, Case{100, 40}, Case{30, 127}, Case{5, 127}}) {
        SCOPED_TRACE(::testing::Message() << "texel " << c.x << ", " << c.y);
        const SplitSum expected = Quadrature(centre(c.x), centre(c.y));
        EXPECT_NEAR(texel(c.x, c.y, 0), expected.scale, 0.02);
        EXPECT_NEAR(texel(c.x, c.y, 1), expected.bias, 0.02);
        // The third channel stores the sum of the first two, the total reflected energy for F0 =
        // 1.
        EXPECT_NEAR(texel(c.x, c.y, 2), expected.scale + expected.bias, 0.03);
    }
    // Rough, grazing lobes lose energy to masking; no texel gains any.
    for (uint32_t y = 0; y < BrdfLut::kSize; y += 9)
        for (uint32_t x = 0; x < BrdfLut::kSize; x += 9)
            ASSERT_LE(texel(x, y, 0) + texel(x, y, 1), 1.01) << x << ", " << y;
    // Same view angle, roughest row against smoothest: the total must drop by more than 0.1.
    EXPECT_LT(texel(5, 127, 2), texel(5, 0, 2) - 0.1);
}

// --- Construction -----------------------------------------------------------------

TEST(PassConstruction, ShadersDeclareTheParametersTheFrameWrites)
{
    const auto context = SharedContext();
    LightingPass lighting(context, kShaders, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_D32_SFLOAT);
    for (const char* name : {"gBufferNormals", "gBufferMaterial", "gBufferBaseColor", "gBufferDepth", "gBufferLayers",
                             "ambientOcclusion", "shadowMap", "gBufferEmission", "domeBackground", "indirectDiffuse",
                             "directRadiance", "worldProbe", "shadowDepth", "brdfLut", "shadowNearest", "opaqueColor",
                             "opaqueDepth", "transmissiveBackDepth", "rayTracedShadows", "frame"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lighting.composite->parameter(name).set, 0u);
    }
    // Equal layout handles let a set allocated from one pipeline be bound with the others.
    EXPECT_EQ(lighting.direct->layout(), lighting.composite->layout());
    EXPECT_EQ(lighting.transmission->layout(), lighting.composite->layout());
    // One set serves all three pipelines.
    VkDescriptorSet set = lighting.composite->allocateDescriptorSet(0);
    EXPECT_NE(set, VkDescriptorSet(VK_NULL_HANDLE));
    lighting.composite->freeDescriptorSet(set);

    SsaoPass ssao(context, kShaders);
    for (const char* name :
         {"gBufferDepth", "gBufferNormals", "outputHorizon", "frame", "directRadiance", "outputIndirect"})
        EXPECT_EQ(ssao.pipeline->parameter(name).set, 0u) << name;
    // 128 bytes is the smallest push constant limit Vulkan guarantees, so this block has no room
    // to grow on every device.
    EXPECT_EQ(ssao.pipeline->pushConstantSize(), 128u);

    TaaPass taa(context, kShaders, VK_FORMAT_R16G16B16A16_SFLOAT);
    for (const char* name : {"sceneColor", "velocity", "depth", "history"})
        EXPECT_EQ(taa.pipeline->parameter(name).set, 0u) << name;
    EXPECT_EQ(taa.pipeline->pushConstantSize(), 96u);
}

// The constructors must report unreadable shaders themselves rather than leave a half-built pass
// to fail at recording time.
TEST(PassConstruction, AMissingShaderFolderThrows)
{
    EXPECT_ANY_THROW(CullingPass(SharedContext(), "/nonexistent-shader-folder"));
    EXPECT_ANY_THROW(BrdfLut(SharedContext(), "/nonexistent-shader-folder"));
}

} // namespace
} // namespace vynengine
