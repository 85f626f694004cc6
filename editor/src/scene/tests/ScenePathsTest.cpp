/*
 * Pins the world path to an absolute prim path, spelled exactly as /World.
 */
#include "scene/ScenePaths.h"

#include <gtest/gtest.h>

TEST(ScenePaths, WorldIsAnAbsolutePrimPath)
{
    EXPECT_EQ(tavik::scene::kWorldPath.GetString(), "/World");
    EXPECT_TRUE(tavik::scene::kWorldPath.IsAbsolutePath());
    EXPECT_TRUE(tavik::scene::kWorldPath.IsPrimPath());
}
