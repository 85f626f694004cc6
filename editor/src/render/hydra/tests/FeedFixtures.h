/*
 * Supplies one small USD stage as text, together with a helper that writes such text to a file and
 * opens it. Keeping the stage as text lets a test patch it before it is parsed, for instance to
 * move a prim or swap the light for another type, and still go through a real layer on disk. Tests
 * then edit the opened stage by prim path, so the names in the text are part of what they rely on.
 * The caller owns the folder and has to keep it for as long as the files are needed.
 */
#pragma once

// Fixture stages of the viewport tests, written by the test into a
// temporary folder: a box with a UsdPreviewSurface and a texture (and a
// face subset bound to a second material), a point instancer of three
// triangles, a skinned strip whose animation bends between frames 1 and 10,
// and a dome light.

#include "testsupport/TempDirectory.h"
#include "usd/Stage.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace tavik::hydra::test {

inline constexpr char kFixtureStage[] = R"USDA(#usda 1.0
(
    upAxis = "Y"
    startTimeCode = 1
    endTimeCode = 10
)

def Xform "World"
{
    def Mesh "Box" (
        prepend apiSchemas = ["MaterialBindingAPI"]
    )
    {
        int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]
        int[] faceVertexIndices = [0, 1, 3, 2, 2, 3, 5, 4, 4, 5, 7, 6, 6, 7, 1, 0, 1, 7, 5, 3, 6, 0, 2, 4]
        point3f[] points = [(-0.5, -0.5, 0.5), (0.5, -0.5, 0.5), (-0.5, 0.5, 0.5), (0.5, 0.5, 0.5), (-0.5, 0.5, -0.5), (0.5, 0.5, -0.5), (-0.5, -0.5, -0.5), (0.5, -0.5, -0.5)]
        texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1)] (
            interpolation = "faceVarying"
        )
        int[] primvars:st:indices = [0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3]
        rel material:binding = </World/Looks/Wood>
        double3 xformOp:translate = (0, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]

        def GeomSubset "Top" (
            prepend apiSchemas = ["MaterialBindingAPI"]
        )
        {
            uniform token elementType = "face"
            uniform token familyName = "materialBind"
            int[] indices = [1]
            rel material:binding = </World/Looks/Paint>
        }
    }

    def Scope "Looks"
    {
        def Material "Wood"
        {
            token outputs:surface.connect = </World/Looks/Wood/Surface.outputs:surface>

            def Shader "Surface"
            {
                uniform token info:id = "UsdPreviewSurface"
                color3f inputs:diffuseColor.connect = </World/Looks/Wood/Texture.outputs:rgb>
                float inputs:roughness = 0.4
                token outputs:surface
            }

            def Shader "Texture"
            {
                uniform token info:id = "UsdUVTexture"
                asset inputs:file = @wood.png@
                float3 outputs:rgb
            }
        }

        def Material "Paint"
        {
            token outputs:surface.connect = </World/Looks/Paint/Surface.outputs:surface>

            def Shader "Surface"
            {
                uniform token info:id = "UsdPreviewSurface"
                color3f inputs:diffuseColor = (0.8, 0.1, 0.1)
                token outputs:surface
            }
        }
    }

    def PointInstancer "Forest"
    {
        rel prototypes = [</World/Forest/Prototypes/Tree>]
        int[] protoIndices = [0, 0, 0]
        point3f[] positions = [(3, 0, 0), (5, 0, 0), (7, 0, 0)]

        def Scope "Prototypes"
        {
            def Mesh "Tree"
            {
                int[] faceVertexCounts = [3]
                int[] faceVertexIndices = [0, 1, 2]
                point3f[] points = [(0, 0, 0), (0.5, 0, 0), (0, 1, 0)]
            }
        }
    }

    def SkelRoot "Strip"
    {
        def Skeleton "Skeleton" (
            prepend apiSchemas = ["SkelBindingAPI"]
        )
        {
            uniform token[] joints = ["root", "root/tip"]
            uniform matrix4d[] bindTransforms = [((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)), ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 1, 0, 1))]
            uniform matrix4d[] restTransforms = [((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)), ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 1, 0, 1))]
            rel skel:animationSource = </World/Strip/Skeleton/Bend>

            def SkelAnimation "Bend"
            {
                uniform token[] joints = ["root", "root/tip"]
                float3[] translations = [(0, 0, 0), (0, 1, 0)]
                quatf[] rotations.timeSamples = {
                    1: [(1, 0, 0, 0), (1, 0, 0, 0)],
                    10: [(1, 0, 0, 0), (0.7071068, 0, 0, 0.7071068)],
                }
                half3[] scales = [(1, 1, 1), (1, 1, 1)]
            }
        }

        def Mesh "Ribbon" (
            prepend apiSchemas = ["SkelBindingAPI"]
        )
        {
            int[] faceVertexCounts = [4, 4]
            int[] faceVertexIndices = [0, 1, 3, 2, 2, 3, 5, 4]
            point3f[] points = [(-0.1, 0, 0), (0.1, 0, 0), (-0.1, 1, 0), (0.1, 1, 0), (-0.1, 2, 0), (0.1, 2, 0)]
            int[] primvars:skel:jointIndices = [0, 0, 0, 1, 1, 1] (
                elementSize = 1
                interpolation = "vertex"
            )
            float[] primvars:skel:jointWeights = [1, 1, 1, 1, 1, 1] (
                elementSize = 1
                interpolation = "vertex"
            )
            matrix4d primvars:skel:geomBindTransform = ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1))
            rel skel:skeleton = </World/Strip/Skeleton>
        }
    }

    def DomeLight "Sky"
    {
        float inputs:intensity = 0.5
    }
}
)USDA";

// Writes `text` as "<name>.usda" in `folder` and opens it.
inline usd::Stage OpenFixture(const std::filesystem::path& folder, const std::string& text = kFixtureStage,
                              const std::string& name = "fixture")
{
    // The name separates several stages in one folder: "fixture" and "unlit" become fixture.usda
    // and unlit.usda. Using a name twice overwrites the first file.
    const std::filesystem::path file = folder / (name + ".usda");
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before Open reads it.
    std::ofstream(file) << text;
    return usd::Stage::Open(file.string());
}

} // namespace tavik::hydra::test
