// Resident scene records (corner hash, key order, group order, skinned
// bounds), curve line lists and the material rules used while groups are
// built (slot normalisation, texcoord choice, wrap codes).

#include "CurveResources.h"
#include "EngineMaterials.h"
#include "SceneRecords.h"

#include "vynengine/SkinData.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace vynengine {
namespace {

// The values are pinned, so a change to the hash shows up here. A null pointer with a count of
// zero is valid input and yields the starting value. The other two lists hold the same corners in
// opposite order and must differ.
TEST(SceneRecords, CornerHashIsOrderSensitive)
{
    const uint32_t forward[] = {0, 1, 2};
    const uint32_t backward[] = {2, 1, 0};
    EXPECT_EQ(CornerHash(nullptr, 0), 0x14650FB0739D0383ull);
    EXPECT_EQ(CornerHash(forward, 3), 0xA940E14F3A8F72BEull);
    EXPECT_EQ(CornerHash(backward, 3), 0x97EDE94F30BF7202ull);
}

TEST(SceneRecords, KeysOrderByGeometryThenNamesThenHash)
{
    // Both geometries live in one array, which makes the order of their addresses defined.
    const SceneGeometry geometries[2];
    // Listed in strictly ascending order. The last key has the smallest hash and empty names yet
    // comes last, because the geometry address is compared first. The hash decides only between
    // the first two keys, 5 before 9, where everything else is equal.
    const GeometryKey keys[] = {
        {5, {"st", ""}, &geometries[0]},  {9, {"st", ""}, &geometries[0]}, {1, {"st", "uv"}, &geometries[0]},
        {1, {"uv", ""}, &geometries[0]}, {0, {"", ""}, &geometries[1]},
    };
    for (size_t i = 0; i + 1 < std::size(keys); ++i) {
        EXPECT_TRUE(keys[i] < keys[i + 1]) << i;
        EXPECT_FALSE(keys[i + 1] < keys[i]) << i;
    }
    // A key is not less than itself, which ordered containers require of their comparison.
    EXPECT_FALSE(keys[0] < keys[0]);
}

TEST(SceneRecords, GroupsSortStablyByMaterialPath)
{
    std::vector<std::shared_ptr<Group>> groups;
    // Each entry reads "material:mesh", and ":1" has an empty material path. The number tells
    // apart groups of equal material, so the final string shows whether their input order
    // survived.
    for (const char* entry : {"/b:1", "/a:1", "/b:2", ":1", "/a:2"}) {
        auto group = std::make_shared<Group>();
        const std::string text(entry);
        group->materialPath = text.substr(0, text.find(':'));
        group->meshPath = text.substr(text.find(':') + 1);
        groups.push_back(group);
    }
    SortGroups(groups);
    std::string order;
    for (const auto& group : groups) {
        order += group->materialPath + ":" + group->meshPath + " ";
    }
    EXPECT_EQ(order, ":1 /a:1 /a:2 /b:1 /b:2 ");
}

// The rest box has half size 1 and is padded by 0.5 to 1.5 before it is posed. Joint 0 leaves x at
// -1.5 to 1.5, joint 1 moves it to 8.5 to 11.5. Their union runs from -1.5 to 11.5, which gives
// centre 5 and half size 6.5.
TEST(SceneRecords, SkinnedBoundsPoseThePaddedRestBox)
{
    HdTavikSkinData skin;
    skin.numInfluencesPerComponent = 1;
    skin.boundsPadding = 0.5f;
    skin.boundsJoints = {0, 1, 7};
    ScenePose pose;
    pose.jointMatrices = {glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0))};
    const glm::vec3 c(0.0f);
    const glm::vec3 e(1.0f);

    auto [center, half] = SkinnedBounds(c, e, skin, pose);
    EXPECT_EQ(center, glm::vec3(5, 0, 0)) << "joint 7 has no matrix and is skipped";
    EXPECT_EQ(half, glm::vec3(6.5f, 1.5f, 1.5f));

    // Each case falls back to the padded rest box.
    struct Case {
        const char* name;
        HdTavikSkinData skin;
        ScenePose pose;
    };
    // Each variant copies the working skin and removes one thing the posing needs, so no other
    // difference can explain the fallback.
    HdTavikSkinData noJoints = skin;
    noJoints.boundsJoints.clear();
    HdTavikSkinData noInfluences = skin;
    noInfluences.numInfluencesPerComponent = 0;
    HdTavikSkinData outOfRange = skin;
    outOfRange.boundsJoints = {2, 3};
    const Case cases[] = {
        {"no bounds joints", noJoints, pose},
        {"no influences", noInfluences, pose},
        {"joints past the pose", outOfRange, pose},
        {"empty pose", skin, ScenePose{}},
    };
    for (const Case& k : cases) {
        auto [restCenter, restHalf] = SkinnedBounds(c, e, k.skin, k.pose);
        EXPECT_EQ(restCenter, c) << k.name;
        EXPECT_EQ(restHalf, glm::vec3(1.5f)) << k.name;
    }
}

// Drops the colours, so a vertex list can be compared with a plain list of points.
std::vector<glm::vec3> Positions(const std::vector<CurveVertex>& vertices)
{
    std::vector<glm::vec3> result;
    for (const CurveVertex& v : vertices) {
        result.push_back(v.position);
    }
    return result;
}

// A curve of n points becomes n - 1 separate segments and so 2 * (n - 1) vertices, with inner
// points repeated. A one-point curve still consumes its point: with counts {1, 2} the second curve
// starts at p1. In "counts past the points" the second curve starts at p2 and its first segment
// already lacks an end.
TEST(CurveVertices, SegmentsPerCurve)
{
    const glm::vec3 p0(0, 0, 0), p1(1, 0, 0), p2(2, 0, 0), p3(3, 0, 0), p4(4, 0, 0);
    struct Case {
        const char* name;
        std::vector<glm::vec3> points;
        std::vector<int32_t> counts;
        std::vector<glm::vec3> expected;
    };
    const Case cases[] = {
        {"one curve of three points", {p0, p1, p2}, {3}, {p0, p1, p1, p2}},
        {"a one-point curve gives nothing", {p0, p1, p2}, {1, 2}, {p1, p2}},
        {"a negative count does not advance", {p0, p1, p2}, {-4, 2}, {p0, p1}},
        {"zero count", {p0, p1}, {0, 2}, {p0, p1}},
        // Segments past the points are dropped whole, so later pairs stay
        // paired.
        {"counts past the points", {p0, p1, p2}, {2, 3}, {p0, p1}},
        {"two curves", {p0, p1, p2, p3, p4}, {2, 3}, {p0, p1, p2, p3, p3, p4}},
    };
    for (const Case& c : cases) {
        SceneCurveGeometry geometry;
        geometry.points = c.points;
        geometry.curveVertexCounts = c.counts;
        const std::vector<CurveVertex> vertices = BuildCurveVertices(geometry);
        EXPECT_EQ(vertices.size() % 2, 0u) << c.name;
        EXPECT_EQ(Positions(vertices), c.expected) << c.name;
    }
}

// Five points make four segments. Vertex 2 * i starts segment i at point i and vertex 2 * i + 1
// ends it at point i + 1, so index 3 is point 2 and index 7 is point 4. Without colours every
// vertex is grey, and a single colour for five points is applied to all.
TEST(CurveVertices, ColoursPerPointFirstOrGrey)
{
    SceneCurveGeometry geometry;
    geometry.points = {glm::vec3(0), glm::vec3(1), glm::vec3(2), glm::vec3(3), glm::vec3(4)};
    geometry.curveVertexCounts = {5};
    EXPECT_EQ(BuildCurveVertices(geometry)[3].colour, glm::vec3(0.8f));
    geometry.colors = {glm::vec3(1, 0, 0)};
    for (const CurveVertex& v : BuildCurveVertices(geometry)) {
        EXPECT_EQ(v.colour, glm::vec3(1, 0, 0));
    }
    geometry.colors = {glm::vec3(0), glm::vec3(1), glm::vec3(2), glm::vec3(3), glm::vec3(4)};
    const auto perPoint = BuildCurveVertices(geometry);
    EXPECT_EQ(perPoint[2].colour, glm::vec3(1)) << "second segment starts at point 1";
    EXPECT_EQ(perPoint[7].colour, glm::vec3(4));
}

SceneTextureBinding Binding(const std::string& file, int32_t channel)
{
    SceneTextureBinding binding;
    binding.file = file;
    binding.channel = channel;
    return binding;
}

// Slots 1 and 2 name the same file with channels 1 and 2. Slot 1 survives only while slot 2
// matches it in file, wrap, primvar and colour space and the channels are that pair; slot 2 itself
// is emptied.
TEST(EngineMaterials, SlotNormalisationKeepsOnlyTheSecondChannelOfASharedFile)
{
    SceneMaterial material;
    material.hasSurface = true;
    material.textures = {Binding("base.png", -1), Binding("orm.png", 1), Binding("orm.png", 2),
                         Binding("normal.png", -1), Binding("emit.png", -1), Binding("extra.png", -1)};
    SceneMaterial kept = NormalizeMaterialBindings(material);
    EXPECT_EQ(kept.textures[0].file, "base.png");
    EXPECT_EQ(kept.textures[1].file, "orm.png");
    EXPECT_TRUE(kept.textures[2].file.empty());
    EXPECT_EQ(kept.textures[3].file, "normal.png");
    EXPECT_EQ(kept.textures[4].file, "emit.png");
    EXPECT_TRUE(kept.textures[5].file.empty());

    struct Case {
        const char* name;
        std::function<void(SceneMaterial&)> change;
    };
    // Each change breaks the pairing from one side, and slot 1 is then emptied as well.
    const Case cleared[] = {
        {"channel 0", [](SceneMaterial& m) { m.textures[1].channel = 0; }},
        {"another wrap", [](SceneMaterial& m) { m.textures[2].wrapS = "clamp"; }},
        {"another primvar", [](SceneMaterial& m) { m.textures[2].primvar = "uv"; }},
        {"srgb differs", [](SceneMaterial& m) { m.textures[1].srgb = true; }},
    };
    for (const Case& c : cleared) {
        SceneMaterial changed = material;
        c.change(changed);
        EXPECT_TRUE(NormalizeMaterialBindings(changed).textures[1].file.empty()) << c.name;
    }
    SceneMaterial scaled = material;
    scaled.textures[2].scale = glm::vec4(2.0f);
    EXPECT_EQ(NormalizeMaterialBindings(scaled).textures[1].file, "orm.png") << "scale takes no part";

    // Without a surface no slot keeps its file, and the primvar name returns to "st".
    material.hasSurface = false;
    for (const SceneTextureBinding& slot : NormalizeMaterialBindings(material).textures) {
        EXPECT_TRUE(slot.file.empty());
        EXPECT_EQ(slot.primvar, "st");
    }
}

// The choice runs in order: a named request for set 0, then "st" if the geometry has it, then the
// first known alias, then "st" regardless. "UVMap" beats "map1" because upper case sorts before
// lower case, while "Cd" sorts earlier still but is no texcoord alias.
TEST(EngineMaterials, TexcoordPrimvarChoice)
{
    material::GeneratedMaterial instance;
    SceneGeometry geometry;
    geometry.primvars["map1"] = {};
    geometry.primvars["UVMap"] = {};
    geometry.primvars["Cd"] = {};
    EXPECT_EQ(SelectTexcoordPrimvar(instance, &geometry), "UVMap") << "first set-0 alias in byte order";
    EXPECT_EQ(SelectTexcoordPrimvar(instance, nullptr), "st");
    geometry.primvars["st"] = {};
    EXPECT_EQ(SelectTexcoordPrimvar(instance, &geometry), "st");
    SceneGeometry colourOnly;
    colourOnly.primvars["Cd"] = {};
    // "st1" is not accepted as an alias for set 0, so the result is "st" although this geometry
    // has no such primvar.
    colourOnly.primvars["st1"] = {};
    EXPECT_EQ(SelectTexcoordPrimvar(instance, &colourOnly), "st");
    // The first request is passed over for its empty name and the second for its set number 1,
    // which leaves "uv".
    instance.primvarRequests = {{"", 0}, {"extra", 1}, {"uv", 0}};
    EXPECT_EQ(SelectTexcoordPrimvar(instance, &colourOnly), "uv") << "a request wins even when absent";
}

// The match is exact and case-sensitive. An unknown word such as "Clamp" gets code 0, the same as
// repeat.
TEST(EngineMaterials, WrapCodes)
{
    EXPECT_EQ(WrapCode("clamp"), 1u);
    EXPECT_EQ(WrapCode("mirror"), 2u);
    EXPECT_EQ(WrapCode("black"), 3u);
    EXPECT_EQ(WrapCode("repeat"), 0u);
    EXPECT_EQ(WrapCode("Clamp"), 0u);
}

} // namespace
} // namespace vynengine
