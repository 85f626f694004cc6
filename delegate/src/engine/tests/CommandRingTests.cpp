// The engine's command ring on the software device: one frame of the frame
// tests' scene through its slots with a host's hand-over around it, the
// outputs' layouts it tracks, read-back, a frame whose recording fails, and
// frames still running while a sync and the next frame drop what they used.

#include "FrameScene.h"
#include "RendererImpl.h"

#include "vynengine/CommandRing.h"

#include "Context.h"
#include "Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace vynengine {
namespace {

using namespace testing;

struct CommandRingTest : ::testing::Test, FrameSceneFixture {
    void SetUp() override { renderer->Sync(scene, provider); }

    std::array<std::shared_ptr<vyncore::Texture>, 4> Outputs() const { return {color, depth, primIds, instanceIds}; }

    std::array<VkImageLayout, 4> Layouts() const
    {
        return {color->layout(), depth->layout(), primIds->layout(), instanceIds->layout()};
    }

    // A hand-over that writes down every call, with the output's layout at
    // the time of its acquire.
    FrameHandOver Recording(std::vector<std::string>& calls) const
    {
        FrameHandOver handOver;
        handOver.acquire = [this, &calls](VkCommandBuffer cmd, size_t index) {
            EXPECT_NE(cmd, VK_NULL_HANDLE);
            calls.push_back("acquire " + std::to_string(index) + " in " +
                            std::to_string(int(Outputs()[index]->layout())));
        };
        handOver.release = [&calls](VkCommandBuffer) { calls.push_back("release"); };
        handOver.beginSubmit = [&calls] {
            calls.push_back("begin");
            return std::pair<VkSemaphore, VkSemaphore>(VK_NULL_HANDLE, VK_NULL_HANDLE);
        };
        handOver.endSubmit = [&calls](VkResult result) { calls.push_back("end " + std::to_string(int(result))); };
        return handOver;
    }

    template <typename T> std::vector<T> Read(CommandRing& ring, vyncore::Texture& texture) const
    {
        std::vector<T> texels(size_t(kFrameSize) * kFrameSize);
        ring.Readback(texture, std::span<uint8_t>(reinterpret_cast<uint8_t*>(texels.data()), texels.size() * 4));
        return texels;
    }
};

TEST_F(CommandRingTest, FramesGoThroughTheSlotsWithTheHostsHandOver)
{
    const FrameImages expected = Render(Request());
    CommandRing ring(SharedContext(), 2);
    EXPECT_EQ(ring.FrameIndex(), 0u);

    for (uint32_t frame = 0; frame < 3; ++frame) {
        const std::array<VkImageLayout, 4> before = Layouts();
        std::vector<std::string> calls;
        FrameRequest request = Request();
        ring.RenderFrame(*renderer, request, Outputs(), Recording(calls));
        const std::vector<std::string> wanted = {
            "acquire 0 in " + std::to_string(int(before[0])), "acquire 1 in " + std::to_string(int(before[1])),
            "acquire 2 in " + std::to_string(int(before[2])), "acquire 3 in " + std::to_string(int(before[3])),
            "release", "begin", "end 0"};
        EXPECT_EQ(calls, wanted) << "frame " << frame;
        EXPECT_EQ(ring.FrameIndex(), (frame + 1) % 2);
        // The request names the outputs it was recorded into.
        EXPECT_EQ(request.outputs[0].image, color->image());
        EXPECT_EQ(request.outputs[1].layout, uint32_t(VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL));
    }

    // Read-back waits for the frame and returns the layouts the engine left.
    const std::array<VkImageLayout, 4> left = Layouts();
    std::vector<uint8_t> colour(size_t(kFrameSize) * kFrameSize * 4);
    ring.Readback(*color, colour);
    EXPECT_LE(CompareImages(colour, expected.color).largest, 2);
    EXPECT_EQ(Read<int32_t>(ring, *primIds), expected.primIds);
    EXPECT_EQ(Read<float>(ring, *depth), expected.depth);
    EXPECT_EQ(Layouts(), left);
}

TEST_F(CommandRingTest, AFailedRecordingSubmitsNothingAndTheRingGoesOn)
{
    CommandRing ring(SharedContext(), 2);
    FrameRequest good = Request();
    ring.RenderFrame(*renderer, good, Outputs());
    const std::array<VkImageLayout, 4> before = Layouts();

    std::vector<std::string> calls;
    FrameRequest bad = Request();
    bad.metersPerUnit = 0.0f;
    EXPECT_THROW(ring.RenderFrame(*renderer, bad, Outputs(), Recording(calls)), std::invalid_argument);
    ASSERT_EQ(calls.size(), 4u) << "every output was acquired, nothing released or submitted";
    EXPECT_EQ(calls.back().rfind("acquire 3", 0), 0u);
    EXPECT_EQ(Layouts(), before) << "the outputs keep the layouts they had";
    EXPECT_EQ(ring.FrameIndex(), 1u);

    // The slot's command buffer was closed: the next frame begins it again.
    FrameRequest again = Request();
    ring.RenderFrame(*renderer, again, Outputs());
    EXPECT_EQ(ring.FrameIndex(), 0u);
    EXPECT_EQ(Read<int32_t>(ring, *primIds), Render(Request()).primIds);
}

TEST_F(CommandRingTest, AnImageNeverRenderedIsReadInTransferLayout)
{
    CommandRing ring(SharedContext(), 1);
    std::shared_ptr<vyncore::Texture> fresh = SharedContext()->createTexture(
        VK_IMAGE_TYPE_2D, VK_FORMAT_R32_SINT, 0, VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
        {kFrameSize, kFrameSize, 1}, 1, 1, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false, VK_SAMPLE_COUNT_1_BIT, "");
    ASSERT_EQ(fresh->layout(), VK_IMAGE_LAYOUT_UNDEFINED);
    Read<int32_t>(ring, *fresh);
    EXPECT_EQ(fresh->layout(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    int calls = 0;
    const auto record = [&](VkCommandBuffer cmd) { calls += cmd != VK_NULL_HANDLE; };
    const double before = ring.BufferFenceWaitMs();
    ring.SubmitImmediate(record, false);
    EXPECT_EQ(ring.BufferFenceWaitMs(), before) << "only buffer copies count their fence wait";
    // A buffer copy's wait is counted, in milliseconds, and lies within the call.
    const auto start = std::chrono::steady_clock::now();
    ring.SubmitImmediate(record, true);
    const double callMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(calls, 2);
    EXPECT_GT(ring.BufferFenceWaitMs(), before);
    EXPECT_LE(ring.BufferFenceWaitMs() - before, callMs);
}

// Two frames in flight, as a host that does not wait between them renders:
// the second one's sync drops the box (a new batch list) and its recording
// lets the first list's skinning sets go while the first frame may still
// run. They outlive it; the validation run reports any set freed early.
TEST_F(CommandRingTest, ObjectsAFrameInFlightUsesOutliveIt)
{
    AddSkinnedStrip(scene, 1.2f);
    renderer->Sync(scene, provider);
    const auto request = [this] {
        FrameRequest request = Request();
        request.meshPaths.insert("/strip");
        return request;
    };
    CommandRing ring(SharedContext(), 2);
    FrameRequest first = request();
    ring.RenderFrame(*renderer, first, Outputs());

    scene.meshes.erase("/box");
    scene.meshesVersion += 1;
    LiftSkinnedStrip(scene, 1.0f);
    renderer->Sync(scene, provider);
    FrameRequest second = request();
    ring.RenderFrame(*renderer, second, Outputs());
    const FrameRetirement& frames = renderer->State().frames;
    EXPECT_GT(frames.RetiredCount(), 0u) << "the first list's skinning sets wait for the first frame";

    // Each slot coming round lets its frame go; what waited is dropped then.
    for (int frame = 0; frame < 2; ++frame) {
        FrameRequest again = request();
        ring.RenderFrame(*renderer, again, Outputs());
    }
    EXPECT_EQ(frames.RetiredCount(), 0u);
    const std::vector<int32_t> prims = Read<int32_t>(ring, *primIds);
    EXPECT_EQ(std::count(prims.begin(), prims.end(), kBoxPrim), 0) << "the box is gone";
    EXPECT_GT(std::count(prims.begin(), prims.end(), 5), 0) << "the strip is drawn";
}

// A scene that grows, shrinks and grows again while frames are in flight:
// the kept batch buffers grow, take an append in place and are rewritten
// elsewhere, and every frame shows what an engine that synchronised the same
// scene once shows.
TEST_F(CommandRingTest, KeptBatchBuffersDrawWhatAFirstSyncDraws)
{
    const Scene full = scene;
    FrameSceneFixture reference;
    CommandRing ring(SharedContext(), 2);
    const auto show = [&](const std::vector<std::string>& paths, const char* step) {
        scene.meshes.clear();
        for (const std::string& path : paths)
            scene.meshes[path] = full.meshes.at(path);
        scene.meshesVersion += 1;
        renderer->Sync(scene, provider);
        FrameRequest request = Request();
        ring.RenderFrame(*renderer, request, Outputs());

        reference.scene = scene;
        reference.renderer->Sync(reference.scene, reference.provider);
        const FrameImages expected = reference.Render(reference.Request());
        EXPECT_EQ(Read<int32_t>(ring, *primIds), expected.primIds) << step;
        std::vector<uint8_t> colour(size_t(kFrameSize) * kFrameSize * 4);
        ring.Readback(*color, colour);
        EXPECT_EQ(CompareImages(colour, expected.color).largest, 0) << step;
    };
    show({"/box"}, "first sync");
    show({"/box", "/plane"}, "grown");
    show({"/box", "/plane", "/sphere"}, "grown again");
    show({"/box", "/plane"}, "sphere removed");
    show({"/box", "/plane", "/sphere"}, "sphere added back");
    const auto stats = renderer->GetStats();
    if (stats.count("batchBuffersCreated"))
        EXPECT_GE(stats.at("batchAppends"), 1.0) << "the sphere went back in place";
    show({"/box", "/sphere"}, "plane removed");
    show({"/box", "/plane", "/sphere"}, "plane added back");
}

} // namespace
} // namespace vynengine
