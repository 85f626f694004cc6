/*
 * Supplies small USD scenes as text constants and puts them on disk for a test to open. A test
 * passes one of the texts to OpenFixture, which writes it and the wood texture into the test's
 * folder and returns the opened stage. Prim paths, authored attributes and numbers in the texts
 * are a contract with the tests: FrameReuseTest, for example, selects /World/Box and /World/Forest
 * by path and edits values that the box and the dome light author. Renaming a prim or dropping an
 * opinion that looks redundant can therefore break a test in another file.
 */
#pragma once

// Fixture stages of the viewport tests, written by the test into a
// temporary folder: a box with a UsdPreviewSurface and a texture (and a
// face subset bound to a second material), a point instancer of three
// triangles, a skinned strip whose animation bends (and whose tip bulges
// by a blend shape) between frames 1 and 10,
// and a dome light.

#include "testsupport/TempDirectory.h"
#include "usd/Stage.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace tavik::hydra::test {

// The box's zero translate is authored so that a test can find and edit that attribute. Face 1 is
// the quad at y = 0.5; it takes Paint and the other five keep Wood. The three trees stand at x =
// 3, 5 and 7, outside a window of [-1, 1]. At frame 10 the bulge has weight 1 and the tip joint is
// turned 90 degrees about z around (0, 1, 0). Point 4 thus moves from (-0.1, 2, 0) to (0.4, 2, 0)
// by the blend shape, then to (-1, 1.4, 0) by the joint. At frame 1 the weight of 0.25 shifts it
// by 0.125 only.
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
                float2 inputs:st.connect = </World/Looks/Wood/Coordinates.outputs:result>
                float3 outputs:rgb
            }

            def Shader "Coordinates"
            {
                uniform token info:id = "UsdPrimvarReader_float2"
                token inputs:varname = "st"
                float2 outputs:result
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
                uniform token[] blendShapes = ["bulge"]
                float[] blendShapeWeights.timeSamples = {
                    1: [0.25],
                    10: [1],
                }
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
            uniform token[] skel:blendShapes = ["bulge"]
            rel skel:blendShapeTargets = </World/Strip/Ribbon/Bulge>

            def BlendShape "Bulge"
            {
                uniform vector3f[] offsets = [(0.5, 0, 0), (0.5, 0, 0)]
                uniform int[] pointIndices = [4, 5]
            }
        }
    }

    def DomeLight "Sky"
    {
        float inputs:intensity = 0.5
    }
}
)USDA";

// The other kinds the feed sends: a camera, basis curves, render settings
// chosen by the stage's metadata, two native instances of one prototype,
// a material with a universal and a MaterialX surface, and a camera whose
// focal length is authored with the wrong type.
inline constexpr char kExtrasStage[] = R"USDA(#usda 1.0
(
    renderSettingsPrimPath = "/Render/Preview"
)

def Xform "World"
{
    def Camera "Shot"
    {
        float focalLength = 35
        float2 clippingRange = (0.5, 500)
        double3 xformOp:translate = (0, 1, 10)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }

    def Camera "Broken"
    {
        string focalLength = "wide"
    }

    def BasisCurves "Hair"
    {
        uniform token type = "linear"
        int[] curveVertexCounts = [3]
        point3f[] points = [(0, 0, 0), (0, 1, 0), (0, 2, 0)]
        float[] widths = [0.1] (
            interpolation = "constant"
        )
    }

    def Xform "A" (
        instanceable = true
        prepend references = </Prototype>
    )
    {
    }

    def Xform "B" (
        instanceable = true
        prepend references = </Prototype>
    )
    {
        double3 xformOp:translate = (4, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
}

def Material "Dual"
{
    token outputs:surface.connect = </Dual/Preview.outputs:surface>
    token outputs:mtlx:surface.connect = </Dual/Standard.outputs:out>

    def Shader "Preview"
    {
        uniform token info:id = "UsdPreviewSurface"
        token outputs:surface
    }

    def Shader "Standard"
    {
        uniform token info:id = "ND_standard_surface_surfaceshader"
        float inputs:base = 0.8
        token outputs:out
    }
}

class Xform "Prototype"
{
    def Mesh "Leaf"
    {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    }
}

def Scope "Render"
{
    def RenderSettings "Preview"
    {
        uniform int2 resolution = (640, 360)
        rel camera = </World/Shot>
        custom bool tavik:enableSSAO = 0
    }

    def RenderSettings "Other"
    {
    }

    def RenderSettings "Disabled" (
        active = false
    )
    {
    }

    def Scope "Notes"
    {
        def RenderSettings "Nested"
        {
        }
    }
}
)USDA";

// "wood.png", the box's texture: 4 x 4 RGB, a brown checker.
inline constexpr unsigned char kWoodPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x02, 0x00, 0x00, 0x00, 0x26, 0x93, 0x09,
    0x29, 0x00, 0x00, 0x00, 0x18, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x58, 0x90, 0x67, 0xb3,
    0x25, 0xcf, 0x06, 0x42, 0x32, 0xc0, 0x59, 0x40, 0x92, 0x01, 0xa7, 0x0c, 0x00, 0x2f, 0xb2, 0x15,
    0x41, 0xc1, 0x68, 0xc8, 0xbb, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60,
    0x82,
};

// Four copies of one component model (a 2 x 2 x 2 box "Body" at a scale of
// 0.3), one per draw mode, each in a quarter of the front view's window:
// "default" top left, "bounds" in green top right, "origin" in blue bottom
// left, "cards" (a cross, the test card on its +z quad) bottom right.
inline constexpr char kDrawModeStage[] = R"USDA(#usda 1.0
(
    upAxis = "Y"
)

class "Model" (
    kind = "component"
    prepend apiSchemas = ["GeomModelAPI"]
)
{
    float3 xformOp:scale = (0.3, 0.3, 0.3)

    def Mesh "Body"
    {
        int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]
        int[] faceVertexIndices = [0, 1, 3, 2, 2, 3, 5, 4, 4, 5, 7, 6, 6, 7, 1, 0, 1, 7, 5, 3, 6, 0, 2, 4]
        point3f[] points = [(-1, -1, 1), (1, -1, 1), (-1, 1, 1), (1, 1, 1), (-1, 1, -1), (1, 1, -1), (-1, -1, -1), (1, -1, -1)]
        float3[] extent = [(-1, -1, -1), (1, 1, 1)]
        color3f[] primvars:displayColor = [(0.8, 0.8, 0.8)]
    }
}

def Xform "World" (
    kind = "group"
)
{
    def Xform "Default" (
        prepend inherits = </Model>
    )
    {
        uniform token model:drawMode = "default"
        double3 xformOp:translate = (-0.5, 0.5, 0)
        uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:scale"]
    }

    def Xform "Bounds" (
        prepend inherits = </Model>
    )
    {
        uniform token model:drawMode = "bounds"
        uniform float3 model:drawModeColor = (0, 1, 0)
        double3 xformOp:translate = (0.5, 0.5, 0)
        uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:scale"]
    }

    def Xform "Origin" (
        prepend inherits = </Model>
    )
    {
        uniform token model:drawMode = "origin"
        uniform float3 model:drawModeColor = (0, 0, 1)
        double3 xformOp:translate = (-0.5, -0.5, 0)
        uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:scale"]
    }

    def Xform "Cards" (
        prepend inherits = </Model>
    )
    {
        uniform token model:drawMode = "cards"
        uniform token model:cardGeometry = "cross"
        asset model:cardTextureZPos = @card.png@
        uniform float3 model:drawModeColor = (1, 0, 1)
        double3 xformOp:translate = (0.5, -0.5, 0)
        uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:scale"]
    }
}
)USDA";

// Writes `text` as "<name>.usda" (and the texture beside it) in `folder`
// and opens it.
inline usd::Stage OpenFixture(const std::filesystem::path& folder, const std::string& text = kFixtureStage,
                              const std::string& name = "fixture")
{
    // Binary mode keeps the bytes as they are: the PNG signature contains 0x0d 0x0a and 0x0a, and
    // a text stream on Windows would put another 0x0d before each 0x0a and spoil the image. The
    // size comes from sizeof, which works because kWoodPng is an array and has no terminating zero
    // to leave out. The folder must already exist, as a file stream creates files but no folders.
    // The texture is written whichever text is opened. The card.png named by kDrawModeStage is
    // not, so a test that needs its pixels has to put that file there itself.
    std::ofstream(folder / "wood.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(kWoodPng), sizeof(kWoodPng));
    // The extension matters, because USD picks the file format by it and ".usda" selects the text
    // format. With the default name the file is "fixture.usda". Two stages in one folder need two
    // names: the second write would replace the first file, and USD shares layers that are already
    // open by their path, so a stage still in use could be mixed up with the new text. Stages in
    // separate temporary folders can keep the same name, since their full paths differ.
    const std::filesystem::path file = folder / (name + ".usda");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is opened below. With a named stream the end of the text could still sit in its
    // buffer while USD reads the file. The text must begin with its "#usda 1.0" line, which is why
    // the raw strings start right after their opening parenthesis, with no line break in between.
    // Since `text` is a std::string, a test may also pass a changed copy of a constant or a scene
    // of its own.
    std::ofstream(file) << text;
    // The stage is opened from a file and not from memory because @wood.png@ is a relative path,
    // which USD resolves against the folder of the layer that names it. For the same reason the
    // folder should outlive the stage and whatever draws it: a texture may be read long after this
    // call returns. Edits to the root layer stay in memory until the layer is saved, so they leave
    // the written file alone, and the next call that writes to a new folder starts from the
    // unchanged text again.
    return usd::Stage::Open(file.string());
}

} // namespace tavik::hydra::test
