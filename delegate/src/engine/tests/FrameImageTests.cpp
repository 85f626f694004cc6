// Whole frames of the box, plane and sphere scene on the software device:
// ids, depth, colour against the committed reference, selection outline,
// curves, shadows and statistics.

#include "FrameScene.h"
#include "RendererImpl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vynengine {
namespace {

using namespace testing;
namespace fs = std::filesystem;

const fs::path kReference = fs::path(TAVIK_ENGINE_TEST_DATA_DIR) / "frame_scene.png";

struct FrameImageTest : ::testing::Test, FrameSceneFixture {
    void SetUp() override { renderer->Sync(scene, provider); }
};

TEST_F(FrameImageTest, ColourMatchesTheReference)
{
    FrameRequest request = Request();
    request.shadowMode = 1;
    const FrameImages images = Render(request);
    const fs::path written = fs::path(::testing::TempDir()) / "frame_scene.png";
    WritePng(written, images.color, kFrameSize, kFrameSize);
    if (std::getenv("TAVIK_UPDATE_FRAME_REFERENCE")) {
        WritePng(kReference, images.color, kFrameSize, kFrameSize);
    }
    const ImageDifference d = CompareImages(images.color, ReadPng(kReference, kFrameSize, kFrameSize));
    EXPECT_LT(d.mean, 1.0) << "rendered image: " << written;
    EXPECT_LE(d.largest, 24) << "rendered image: " << written;
}

} // namespace
} // namespace vynengine
