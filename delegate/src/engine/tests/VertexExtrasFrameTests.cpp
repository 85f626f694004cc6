// The second texture-coordinate set and the vertex colour reaching
// generated materials, checked in the G-buffer's base colour at pixels of
// the fixture's square (MaterialFrameFixture.h). Each frame is also saved
// as a 64 x 64 image beside the test's temporary files.

#include "FrameScene.h"
#include "MaterialFrameFixture.h"

#include "MaterialTestSupport.h"

#include <gtest/gtest.h>

#include <glm/common.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

namespace vynengine {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Pixel rows of v = 0.757 (upper half) and v = 0.243 (lower half): the
// square is symmetric, so rows mirror the columns.
constexpr uint32_t kTopY = kLeftX;
constexpr uint32_t kBottomY = kRightX;

// The card: an image whose four corners differ; row 0 is the image's top,
// and st (0, 0) is its bottom-left corner.
const glm::vec3 kTopLeft{1, 0, 0}, kTopRight{0, 1, 0}, kBottomLeft{0, 0, 1}, kBottomRight{1, 1, 0};

glm::vec3 CardAt(glm::vec2 st)
{
    if (st.y >= 0.5f)
        return st.x < 0.5f ? kTopLeft : kTopRight;
    return st.x < 0.5f ? kBottomLeft : kBottomRight;
}

// Texture coordinates of the square at a pixel of the fixture's view.
glm::vec2 StAt(uint32_t x, uint32_t y)
{
    return {x == kLeftX ? 0.243f : 0.757f, y == kTopY ? 0.757f : 0.243f};
}

// A per-corner set 1 turned half a turn from set 0, so that every corner
// of the card lands in the opposite corner.
void AddTurnedSecondSet(SceneGeometry& g)
{
    std::vector<glm::vec2>& set = g.primvars["st1"];
    for (uint32_t point : g.triangles)
        set.push_back(glm::vec2(1.0f) - g.texcoords[point]);
}

// Red on the square's left edge, blue on its right, per corner: the colour
// depends on x alone, so both triangles interpolate it linearly across.
void AddColourGradient(SceneGeometry& g, const std::string& name)
{
    std::vector<glm::vec4>& set = g.colors[name];
    for (uint32_t point : g.triangles)
        set.push_back(g.positions[point].x < 0.0f ? glm::vec4(1, 0, 0, 1) : glm::vec4(0, 0, 1, 1));
}

std::string Preview(const std::string& diffuseNodes, const std::string& name)
{
    return diffuseNodes + R"(
  <UsdPreviewSurface name="preview" type="surfaceshader">
    <input name="diffuseColor" type="color3" nodename="diffuse" />
  </UsdPreviewSurface>
  <surfacematerial name=")" + name + R"(" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="preview" />
  </surfacematerial>)";
}

// UsdUVTexture of the card read with the primvar `varname`.
std::string PreviewTextureReading(const std::string& varname)
{
    return Preview(R"(
  <UsdPrimvarReader name="reader" type="vector2"><input name="varname" type="string" value=")" + varname + R"(" /></UsdPrimvarReader>
  <UsdUVTexture name="card" type="multioutput">
    <input name="file" type="filename" value="card.png" />
    <input name="st" type="vector2" nodename="reader" />
  </UsdUVTexture>
  <dot name="diffuse" type="color3"><input name="in" type="color3" nodename="card" output="rgb" /></dot>)",
                   "M_preview_" + varname);
}

// MaterialX's image node reading texture-coordinate set `index`.
std::string ImageReadingSet(int index)
{
    return Preview(R"(
  <texcoord name="uv" type="vector2"><input name="index" type="integer" value=")" + std::to_string(index) + R"(" /></texcoord>
  <image name="diffuse" type="color3">
    <input name="file" type="filename" value="card.png" />
    <input name="texcoord" type="vector2" nodename="uv" />
  </image>)",
                   "M_image_" + std::to_string(index));
}

struct ExtrasFrameTest : MaterialFrameTest {
    ExtrasFrameTest()
    {
        provider.decode = [](const SceneTextureBinding&, int) {
            // 4 x 4 texels, 2 x 2 per corner: filtering at the probed
            // pixels mixes texels of one corner only.
            DecodedImage image;
            image.width = 4;
            image.height = 4;
            for (uint32_t row = 0; row < 4; ++row) {
                for (uint32_t column = 0; column < 4; ++column) {
                    const glm::vec3 c = CardAt({column < 2 ? 0.25f : 0.75f, row < 2 ? 0.75f : 0.25f});
                    for (int k = 0; k < 3; ++k)
                        image.rgba8.push_back(uint8_t(c[k] * 255.0f));
                    image.rgba8.push_back(255);
                }
            }
            return image;
        };
    }

    Frame Draw(const std::string& documentText, const std::function<void(SceneGeometry&)>& edit,
               const std::string& artefact)
    {
        scene = Scene();
        AddSquare("/square", 0.0f, Source(material::testing::ReadDocumentText(documentText)), 5);
        auto geometry = std::make_shared<SceneGeometry>(*scene.meshes.at("/square").geometry);
        edit(*geometry);
        scene.meshes.at("/square").geometry = geometry;
        Make(0);
        SyncUntilCompiled();
        EXPECT_EQ(renderer->GetStats().at("materialPipelines"), 1.0);
        const Frame frame = Render();
        SaveBaseColour(frame, artefact);
        EXPECT_FALSE(Near(glm::vec3(frame.BaseAt(kLeftX, kMiddleY)), fallback)) << "not the fallback constants";
        return frame;
    }
};

TEST_F(ExtrasFrameTest, TheSecondTextureCoordinateSetPlacesTheCard)
{
    struct Case {
        const char* name;
        std::string document;
        bool secondSet; // the square has set 1, turned half a turn
        bool turned;    // the card is expected turned
    };
    const Case cases[] = {
        {"set 0 through a primvar reader", PreviewTextureReading("st"), true, false},
        {"set 1 through a primvar reader", PreviewTextureReading("st1"), true, true},
        {"set 1 through texcoord index 1", ImageReadingSet(1), true, true},
        {"texcoord index 1 without a second set repeats set 0", ImageReadingSet(1), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame frame = Draw(
            c.document,
            [&](SceneGeometry& g) {
                if (c.secondSet)
                    AddTurnedSecondSet(g);
            },
            std::string("uv_set_") + (c.secondSet ? "with" : "without") + "_" + std::to_string(&c - cases));
        for (uint32_t y : {kTopY, kBottomY}) {
            for (uint32_t x : {kLeftX, kRightX}) {
                const glm::vec2 st = c.turned ? glm::vec2(1.0f) - StAt(x, y) : StAt(x, y);
                EXPECT_TRUE(Near(glm::vec3(frame.BaseAt(x, y)), CardAt(st))) << "pixel " << x << ", " << y;
            }
        }
    }
}

TEST_F(ExtrasFrameTest, TheVertexColourReachesTheMaterial)
{
    const std::string geomcolor = Preview(R"(
  <geomcolor name="diffuse" type="color3" />)",
                                          "M_geomcolor");
    const std::string displayColor = Preview(R"(
  <geompropvalue name="diffuse" type="color3"><input name="geomprop" type="string" value="displayColor" /></geompropvalue>)",
                                             "M_displayColor");
    struct Case {
        const char* name;
        std::string document;
        const char* colourSet; // empty: none
        bool constant;         // the set holds one value
    };
    const Case cases[] = {
        {"geomcolor", geomcolor, "displayColor", false},
        {"geomcolor reads another colour alias", geomcolor, "Cd", false},
        {"displayColor by name", displayColor, "displayColor", false},
        {"a constant colour", geomcolor, "displayColor", true},
        {"no colour set: white", geomcolor, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame frame = Draw(
            c.document,
            [&](SceneGeometry& g) {
                if (c.constant)
                    g.colors[c.colourSet] = {glm::vec4(0.2f, 0.6f, 0.4f, 1.0f)};
                else if (*c.colourSet)
                    AddColourGradient(g, c.colourSet);
            },
            "vertex_colour_" + std::to_string(&c - cases));
        glm::vec3 left(1.0f), right(1.0f);
        if (c.constant) {
            left = right = {0.2f, 0.6f, 0.4f};
        } else if (*c.colourSet) {
            // u = 0.243 and 0.757 of the way from red to blue.
            left = {0.757f, 0.0f, 0.243f};
            right = {0.243f, 0.0f, 0.757f};
        }
        for (uint32_t y : {kTopY, kMiddleY, kBottomY}) {
            EXPECT_TRUE(Near(glm::vec3(frame.BaseAt(kLeftX, y)), left)) << "row " << y;
            EXPECT_TRUE(Near(glm::vec3(frame.BaseAt(kRightX, y)), right)) << "row " << y;
        }
    }
}

// A mesh without a material shows its colour set, not its first display
// colour, and the set's alpha (the display opacity) cuts it where it falls
// below the threshold; one opaque value keeps the constant display colour.
TEST_F(MaterialFrameTest, AMeshWithoutAMaterialShowsItsVertexColours)
{
    struct Case {
        const char* name;
        std::vector<glm::vec4> colours; // per corner of the square, or one value
        const char* set;
        glm::vec3 left, right; // base colour at u = 0.243 and 0.757; black: cut out
    };
    const std::shared_ptr<SceneGeometry> square = Square(0.0f);
    auto gradient = [&](float rightAlpha) {
        std::vector<glm::vec4> set;
        for (const uint32_t point : square->triangles)
            set.push_back(point == 0 || point == 3 ? glm::vec4(1, 0, 0, 1) : glm::vec4(0, 0, 1, rightAlpha));
        return set;
    };
    const glm::vec3 display{0.1f, 0.7f, 0.2f};
    const Case cases[] = {
        {"per corner", gradient(1.0f), "displayColor", {0.757f, 0.0f, 0.243f}, {0.243f, 0.0f, 0.757f}},
        {"another colour alias", gradient(1.0f), "Cd", {0.757f, 0.0f, 0.243f}, {0.243f, 0.0f, 0.757f}},
        {"not a colour alias", gradient(1.0f), "rest", display, display},
        {"opacity 0 on the right", gradient(0.0f), "displayColor", {0.757f, 0.0f, 0.243f}, glm::vec3(0.0f)},
        {"one opaque value", {glm::vec4(0.9f, 0.9f, 0.0f, 1.0f)}, "displayColor", display, display},
        {"one translucent value", {glm::vec4(0.9f, 0.9f, 0.0f, 0.0f)}, "displayColor", glm::vec3(0.0f),
         glm::vec3(0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene = Scene();
        SceneMesh& mesh = scene.meshes["/square"];
        auto geometry = Square(0.0f);
        geometry->colors[c.set] = c.colours;
        mesh.geometry = geometry;
        mesh.primId = mesh.instanceId = 5;
        mesh.displayColor = display;
        Make(0);
        renderer->Sync(scene, provider);
        const Frame frame = Render();
        SaveBaseColour(frame, std::string("display_colour_") + std::to_string(&c - cases));
        for (const auto& [x, expected] : {std::pair{kLeftX, c.left}, std::pair{kRightX, c.right}}) {
            if (expected == glm::vec3(0.0f)) {
                EXPECT_EQ(frame.PrimAt(x, kMiddleY), kClearPrimId) << "cut out at x " << x;
            } else {
                EXPECT_EQ(frame.PrimAt(x, kMiddleY), 5) << "x " << x;
                EXPECT_TRUE(Near(glm::vec3(frame.BaseAt(x, kMiddleY)), expected)) << "x " << x;
            }
        }
    }
}

} // namespace
} // namespace vynengine
