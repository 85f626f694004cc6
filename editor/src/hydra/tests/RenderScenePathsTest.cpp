/*
 * Checks four path constants: each holds its exact text and is an absolute prim path, and the axes
 * path is a direct child of the guide path.
 */
#include "hydra/RenderScenePaths.h"

#include <gtest/gtest.h>

TEST(RenderScenePaths, ProcessWideConstantsAreAbsolutePrimPaths)
{
    // Pointers let the loop test the constants themselves.
    const std::pair<const pxr::SdfPath*, const char*> cases[] = {
        {&tavik::hydra::kViewportGuidePath, "/__TavikViewportGuide"},
        {&tavik::hydra::kViewportGuideAxesPath, "/__TavikViewportGuide/Axes"},
        {&tavik::hydra::kCameraLightPath, "/__TavikCameraLight"},
        {&tavik::hydra::kViewportCameraPath, "/__TavikViewportCamera"},
    };
    for (const auto& [path, text] : cases) {
        EXPECT_EQ(path->GetString(), text);
        EXPECT_TRUE(path->IsAbsolutePath()) << text;
        EXPECT_TRUE(path->IsPrimPath()) << text;
    }
    EXPECT_EQ(tavik::hydra::kViewportGuideAxesPath.GetParentPath(), tavik::hydra::kViewportGuidePath);
}
