// Copying a material's network into the flat document that "gentavik" reads.

#include "MaterialDocumentPreparation.h"
#include "MaterialTestSupport.h"

#include <MaterialXCore/Document.h>
#include <MaterialXFormat/XmlIo.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mx = MaterialX;
using namespace vynengine::material;
using namespace vynengine::material::testing;
using ::testing::HasSubstr;

namespace {

// The tests run small MaterialX documents through PrepareMaterialDocument and inspect the copy by
// node name. The copies are numbered in the order the walk reaches them: n0 is the root, and an
// input's whole upstream network is numbered before the next input's. Prepare looks the element up
// by name and runs the copy, PrepareError turns its exception into text, and Connection reads one
// link of the result. The expected names therefore depend on the order in which inputs are
// visited, so a change to that order breaks many of these tests at once.
mx::DocumentPtr Prepare(const mx::DocumentPtr& source, const std::string& element,
                        std::vector<std::string>* messages = nullptr)
{
    return PrepareMaterialDocument(source->getChild(element), InstalledLibrary()->document, messages);
}

// Only std::runtime_error is turned into text; an exception of another type escapes and fails the
// test. A preparation that wrongly succeeds gives "no error", which shows up as a readable
// mismatch.
std::string PrepareError(const mx::DocumentPtr& source, const std::string& element)
{
    try {
        Prepare(source, element);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

std::string Connection(const mx::DocumentPtr& prepared, const std::string& node, const std::string& input)
{
    mx::InputPtr in = prepared->getNode(node)->getInput(input);
    return in ? in->getNodeName() : "<none>";
}

TEST(DocumentPreparation, SameShaderOnBothSidesGivesOneRoot)
{
    mx::DocumentPtr prepared = Prepare(ReadFixture("two_sided.mtlx"), "M_same_sides");
    EXPECT_EQ(prepared->getNode("n0")->getCategory(), "standard_surface");
    // With one shader for both sides there is nothing to choose between, so no side-selecting node
    // may appear anywhere in the copy, not just at the root.
    for (const mx::NodePtr& node : prepared->getNodes()) {
        EXPECT_NE(node->getCategory(), "tavik_sides");
    }
}

TEST(DocumentPreparation, DistinctSidesBecomeTavikSidesWithSharedNodesCopiedOnce)
{
    mx::DocumentPtr prepared = Prepare(ReadFixture("two_sided.mtlx"), "M_two_sided");
    mx::NodePtr root = prepared->getNode("n0");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getCategory(), "tavik_sides");
    EXPECT_EQ(root->getType(), "surfaceshader");
    // The walk finishes the front before it starts the back: n1 is the front shader, n2 the
    // roughness node it reads, n3 the back shader. The back then links to the existing n2.
    EXPECT_EQ(Connection(prepared, "n0", "front"), "n1");
    EXPECT_EQ(Connection(prepared, "n1", "specular_roughness"), "n2");
    EXPECT_EQ(Connection(prepared, "n0", "back"), "n3");
    EXPECT_EQ(Connection(prepared, "n3", "specular_roughness"), "n2");
    // Root, two shaders and one roughness node make four; a second copy of the shared node would
    // make five.
    EXPECT_EQ(prepared->getNodes().size(), 4u);
    // The two colours differ so that swapped sides would be noticed even though the node names
    // would still match.
    EXPECT_EQ(prepared->getNode("n1")->getInput("base_color")->getValueString(), "0.1, 0.6, 0.1");
    EXPECT_EQ(prepared->getNode("n3")->getInput("base_color")->getValueString(), "0.6, 0.1, 0.6");
}

TEST(DocumentPreparation, InterfaceValuesKeepTheirMappedColorSpace)
{
    mx::DocumentPtr prepared = Prepare(ReadFixture("interface_colorspace.mtlx"), "M_paint");
    mx::NodePtr root = prepared->getNode("n0");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getCategory(), "standard_surface");
    mx::InputPtr baseColor = root->getInput("base_color");
    ASSERT_TRUE(baseColor);
    EXPECT_EQ(baseColor->getType(), "color3");
    EXPECT_EQ(baseColor->getValueString(), "0.8, 0.2, 0.2");
    EXPECT_EQ(baseColor->getColorSpace(), "lin_rec709");
    // base_color sorts before specular_color: the multiply is n1, the image n2.
    EXPECT_EQ(Connection(prepared, "n0", "specular_color"), "n1");
    EXPECT_EQ(Connection(prepared, "n1", "in1"), "n2");
    mx::InputPtr file = prepared->getNode("n2")->getInput("file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->getValueString(), "paint.png");
    EXPECT_EQ(file->getColorSpace(), "srgb_texture");
    // The copied root names its definition outright, so that finding it does not depend on
    // matching input types.
    EXPECT_TRUE(root->hasNodeDefString());
}

TEST(DocumentPreparation, TypesFollowTheDefinitionOnlyWhenTheShapesAgree)
{
    // The inputs are typed wrongly on purpose. base_color is declared vector3 where the definition
    // has color3: both hold three floats, so the type can change and the text stay. coat is a
    // single float in the definition, which three values cannot fill, so its declared type is
    // kept.
    mx::DocumentPtr source = ReadDocumentText(R"(
  <nodegraph name="NG_files" fileprefix="textures/">
    <image name="tex" type="color3">
      <input name="file" type="filename" value="wood.png" />
    </image>
    <standard_surface name="sr" type="surfaceshader" nodedef="ND_standard_surface_surfaceshader">
      <input name="base_color" type="vector3" value="0.5, 0.25, 1" />
      <input name="specular_color" type="color3" nodename="tex" />
      <input name="coat" type="vector3" value="1, 0, 0" />
    </standard_surface>
    <output name="out" type="surfaceshader" nodename="sr" />
  </nodegraph>
  <surfacematerial name="M" type="material">
    <input name="surfaceshader" type="surfaceshader" nodegraph="NG_files" />
  </surfacematerial>)");
    mx::DocumentPtr prepared = Prepare(source, "M");
    mx::NodePtr root = prepared->getNode("n0");
    EXPECT_EQ(root->getInput("base_color")->getType(), "color3");
    EXPECT_EQ(root->getInput("base_color")->getValueString(), "0.5, 0.25, 1");
    EXPECT_EQ(root->getInput("coat")->getType(), "vector3");
    // The flat copy has no node graph to carry the fileprefix, so the prefix is joined into the
    // value: "textures/" and "wood.png" give "textures/wood.png".
    EXPECT_EQ(prepared->getNode("n1")->getInput("file")->getValueString(), "textures/wood.png");
}

TEST(DocumentPreparation, LamaSurfaceBecomesSurfaceNodes)
{
    mx::DocumentPtr source = ReadDocumentText(R"(
  <LamaDielectric name="glass" type="BSDF">
    <input name="IOR" type="float" value="1.4" />
    <input name="notAnInput" type="float" value="2" />
  </LamaDielectric>
  <LamaDiffuse name="paper" type="BSDF" />
  <constant name="mask" type="float"><input name="value" type="float" value="0.5" /></constant>
  <LamaSurface name="front_only" type="material">
    <input name="materialFront" type="BSDF" nodename="glass" />
    <input name="presence" type="float" nodename="mask" />
  </LamaSurface>
  <LamaSurface name="both" type="material">
    <input name="materialFront" type="BSDF" nodename="glass" />
    <input name="materialBack" type="BSDF" nodename="paper" />
  </LamaSurface>)");

    // The glass node carries an input that its definition lacks. Such an input is dropped with a
    // note and does not stop the preparation.
    std::vector<std::string> notes;
    mx::DocumentPtr single = Prepare(source, "front_only", &notes);
    mx::NodePtr root = single->getNode("n0");
    EXPECT_EQ(root->getCategory(), "surface");
    EXPECT_EQ(root->getNodeDefString(), "ND_surface");
    // materialFront arrives as the surface node's bsdf and presence as its opacity; the front is
    // visited first, which makes glass n1 and mask n2.
    EXPECT_EQ(Connection(single, "n0", "bsdf"), "n1");
    EXPECT_EQ(Connection(single, "n0", "opacity"), "n2");
    EXPECT_EQ(single->getNode("n1")->getCategory(), "LamaDielectric");
    EXPECT_FALSE(single->getNode("n1")->getInput("notAnInput"));
    EXPECT_THAT(notes, ::testing::ElementsAre("glass: unsupported input notAnInput"));

    // No message list is passed here although glass still has its unsupported input, so the copy
    // must also cope with a null list.
    mx::DocumentPtr twoSided = Prepare(source, "both");
    EXPECT_EQ(twoSided->getNode("n0")->getCategory(), "tavik_sides");
    // The two surface nodes have no counterpart in the source. They take their names from the root
    // and use up no numbers, which leaves n1 for glass and n2 for paper.
    EXPECT_EQ(Connection(twoSided, "n0", "front"), "n0_front");
    EXPECT_EQ(Connection(twoSided, "n0", "back"), "n0_back");
    EXPECT_EQ(twoSided->getNode("n0_front")->getCategory(), "surface");
    EXPECT_EQ(Connection(twoSided, "n0_front", "bsdf"), "n1");
    EXPECT_EQ(Connection(twoSided, "n0_back", "bsdf"), "n2");
}

TEST(DocumentPreparation, PrimvarReadersBecomeGeometricPropertyLookups)
{
    mx::DocumentPtr prepared = Prepare(ReadFixture("usd_preview_image.mtlx"), "M_preview");
    mx::NodePtr reader = prepared->getNode("n2");
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->getCategory(), "geompropvalue");
    // geompropvalue has one definition for each output type, so the node's type decides which one
    // is used; the primvar's name travels in the geomprop string.
    EXPECT_EQ(reader->getType(), "vector2");
    EXPECT_EQ(reader->getInput("geomprop")->getValueString(), "st");
    EXPECT_EQ(reader->getInput("geomprop")->getType(), "string");
}

TEST(DocumentPreparation, ErrorsNameTheProblemAndThePath)
{
    mx::DocumentPtr source = ReadDocumentText(R"(
  <standard_surface name="dangling" type="surfaceshader">
    <input name="base_color" type="color3" nodename="nowhere" />
  </standard_surface>
  <surfacematerial name="M_dangling" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="dangling" />
  </surfacematerial>
  <surfacematerial name="M_empty" type="material" />
  <constant name="plain" type="float" />
  <standard_surface name="deep" type="surfaceshader">
    <input name="base_color" type="color3" nodename="c0" />
  </standard_surface>
  <nodegraph name="NG_bad">
    <standard_surface name="inner" type="surfaceshader">
      <input name="base_color" type="color3" interfacename="missing" />
    </standard_surface>
    <output name="out" type="surfaceshader" nodename="inner" />
  </nodegraph>
  <surfacematerial name="M_graph" type="material">
    <input name="surfaceshader" type="surfaceshader" nodegraph="NG_bad" />
  </surfacematerial>
  <surfacematerial name="M_no_graph" type="material">
    <input name="surfaceshader" type="surfaceshader" nodegraph="NG_gone" />
  </surfacematerial>)");
    // A node graph is a valid child of the document but not a node, which reaches the check on the
    // kind of element.
    source->addNodeGraph("NG_holder");
    // A chain deeper than the copy allows.
    for (int i = 0; i < 600; ++i) {
        mx::NodePtr add = source->addNode("add", "c" + std::to_string(i), "color3");
        mx::InputPtr in1 = add->addInput("in1", "color3");
        in1->setNodeName("c" + std::to_string(i + 1));
    }
    // The constant ends the chain: c599 reads c600, so the 601 nodes contain no real cycle. The
    // depth limit reports them with the same message as a cycle.
    source->addNode("constant", "c600", "color3");
    EXPECT_EQ(PrepareError(source, "M_dangling"),
              "MaterialX material: unresolved node 'nowhere' at dangling/base_color");
    EXPECT_EQ(PrepareError(source, "M_empty"), "MaterialX material: M_empty has no surface shader");
    EXPECT_EQ(PrepareError(source, "plain"), "MaterialX material: plain is not a surface shader");
    EXPECT_EQ(PrepareError(source, "NG_holder"), "MaterialX material: expected a material or surface shader node");
    // Only the start of the message is compared, because the node named in it depends on where the
    // depth limit lies.
    EXPECT_THAT(PrepareError(source, "deep"), HasSubstr("MaterialX material: connection cycle at c"));
    // The path runs through the graph to the inner input, whereas a missing graph is reported at
    // the material's own input.
    EXPECT_EQ(PrepareError(source, "M_graph"),
              "MaterialX material: unresolved interface name at NG_bad/inner/base_color");
    EXPECT_EQ(PrepareError(source, "M_no_graph"),
              "MaterialX material: unresolved node graph output at M_no_graph/surfaceshader");
}

TEST(DocumentPreparation, ColorSpaceNames)
{
    // The mapping is more than cutting off "_scene": lin_ap1_scene becomes acescg and
    // g22_adobergb_scene becomes adobergb. The last three rows pass through unchanged: a name
    // already in the target form, an empty name, and an upper-case one, which shows that matching
    // is case-sensitive.
    const std::pair<const char*, const char*> table[] = {
        {"lin_rec709_scene", "lin_rec709"},   {"srgb_rec709_scene", "srgb_texture"},
        {"g22_rec709_scene", "g22_rec709"},   {"g18_rec709_scene", "g18_rec709"},
        {"lin_ap1_scene", "acescg"},          {"g22_ap1_scene", "g22_ap1"},
        {"lin_adobergb_scene", "lin_adobergb"}, {"g22_adobergb_scene", "adobergb"},
        {"lin_p3d65_scene", "lin_displayp3"}, {"srgb_p3d65_scene", "srgb_displayp3"},
        {"srgb_texture", "srgb_texture"},     {"", ""},
        {"LIN_REC709_SCENE", "LIN_REC709_SCENE"}};
    for (const auto& [from, to] : table) {
        EXPECT_EQ(MapColorSpaceName(from), to) << from;
    }
}

TEST(DocumentPreparation, SameMaterialGivesTheSameDocument)
{
    mx::DocumentPtr source = ReadFixture("interface_colorspace.mtlx");
    // Comparing the XML text covers node names, input order and values together. Both copies come
    // from one source document, so a preparation that altered its source could show up here too.
    EXPECT_EQ(mx::writeToXmlString(Prepare(source, "M_paint")), mx::writeToXmlString(Prepare(source, "M_paint")));
}

} // namespace
