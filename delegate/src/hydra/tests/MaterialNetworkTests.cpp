// The network steps: preparation, matching against the library's nodedefs,
// document building and sRGB marking, on small hand-made networks.
#include "HydraTestSupport.h"
#include "MaterialNetwork.h"
#include "MtlxNames.h"

#include "MaterialLibrary.h"

#include <MaterialXCore/Document.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pxr/gf/matrix3d.h>
#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec3f.h>
#include <pxr/sdf/assetPath.h>
#include <pxr/vt/array.h>

namespace pxr {
namespace {

namespace mx = MaterialX;
using hdtavik_test::NetworkBuilder;
using hdtavik_test::StandardLibrary;
using hdtavik_test::WarningRecorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The last element of this path names the material node in a built document, which is why the
// build tests look up "Red" even when their nodes sit under /M.
const SdfPath kMaterial("/World/Looks/Red");

// Wraps any hand-made network under the one material path, whatever prefix its nodes carry. Edits
// made through the result do not reach builder.network, which the first test checks.
HdTavikMaterialNetworkInterface Interface(const NetworkBuilder& builder)
{
    return HdTavikMaterialNetworkInterface(kMaterial, builder.network);
}

// Reads a parameter as plain text whether it holds a token or a std::string, so a check through it
// does not pin down which of the two is stored. Checks where the type matters compare the VtValue
// itself.
std::string Text(const HdTavikMaterialNetworkInterface& network, const char* node, const char* param)
{
    return HdTavikTokenOrStringValue(network.GetNodeParameterValue(TfToken(node), TfToken(param)));
}

TEST(MaterialNetworkInterface, EditsStayInTheInterfaceCopy)
{
    NetworkBuilder builder;
    builder.Node("/M/S", "UsdPreviewSurface").Param("/M/S", "roughness", VtValue(0.5f)).Surface("/M/S");
    HdTavikMaterialNetworkInterface network = Interface(builder);
    // Setting the type of a node that is not there yet adds the node. The conversion nodes checked
    // in the MatchDefinitions test are likewise absent from the network that was authored.
    network.SetNodeType(TfToken("/M/New"), TfToken("ND_add_float"));
    // The colour space and type name have no slot of their own: they are kept as sibling
    // parameters, "colorSpace:roughness" and "typeName:roughness", and so appear among the
    // authored names below.
    network.SetNodeParameterData(TfToken("/M/S"), TfToken("roughness"),
                                 {VtValue(0.25f), TfToken("lin_rec709"), TfToken("float")});
    // ElementsAre checks order as well as content: /M/New was added last but is listed before
    // /M/S.
    EXPECT_THAT(network.GetNodeNames(), ElementsAre(TfToken("/M/New"), TfToken("/M/S")));
    const auto data = network.GetNodeParameterData(TfToken("/M/S"), TfToken("roughness"));
    EXPECT_EQ(data.value, VtValue(0.25f));
    EXPECT_EQ(data.colorSpace, TfToken("lin_rec709"));
    EXPECT_EQ(data.typeName, TfToken("float"));
    EXPECT_THAT(network.GetAuthoredNodeParameterNames(TfToken("/M/S")),
                ElementsAre(TfToken("colorSpace:roughness"), TfToken("roughness"), TfToken("typeName:roughness")));
    // Writing the same value with empty tokens has to remove the two sibling parameters. If they
    // stayed, a stale colour space would outlive the edit that cleared it.
    network.SetNodeParameterData(TfToken("/M/S"), TfToken("roughness"), {VtValue(0.25f), {}, {}});
    EXPECT_THAT(network.GetAuthoredNodeParameterNames(TfToken("/M/S")), ElementsAre(TfToken("roughness")));
    // Asking for an unknown node is allowed and yields the empty token.
    EXPECT_EQ(network.GetNodeType(TfToken("/M/Missing")), TfToken());
    // The scene's network is untouched.
    EXPECT_EQ(builder.network.nodes.size(), 1u);
    EXPECT_EQ(builder.network.nodes.begin()->second.parameters.at(TfToken("roughness")), VtValue(0.5f));
}

TEST(PrepareNetwork, WrapModesAssetsEmptyValuesAndNodeTypes)
{
    NetworkBuilder builder;
    // One network covers several independent rules. Only /M/S is the terminal and nothing is
    // connected to it, so the changes expected on the other nodes show that preparation visits
    // every node and not just those upstream of the surface.
    builder.Node("/M/S", "UsdPreviewSurface")
        .Param("/M/S", "roughness", VtValue())
        .Node("/M/A", "UsdUVTexture")
        .Param("/M/A", "wrapS", VtValue(TfToken("repeat")))
        .Param("/M/A", "wrapT", VtValue(std::string("useMetadata")))
        .Param("/M/A", "file", VtValue(SdfAssetPath("tex.png", "/abs/tex.png")))
        .Node("/M/B", "UsdUVTexture")
        .Param("/M/B", "wrapS", VtValue(TfToken("clamp")))
        .Param("/M/B", "wrapT", VtValue(TfToken("mirror")))
        .Param("/M/B", "file", VtValue(SdfAssetPath("missing.png")))
        .Node("/M/C", "UsdUVTexture")
        .Param("/M/C", "wrapS", VtValue(TfToken("black")))
        .Node("/M/R", "UsdPrimvarReader_float2")
        .Param("/M/R", "varname", VtValue(TfToken("st")))
        .Node("/M/X", "ND_image_color3")
        .Surface("/M/S");
    HdTavikMaterialNetworkInterface network = Interface(builder);
    HdTavikPrepareNetwork(network, TfToken("/M/S"));

    // Compared as VtValue so that the type counts too: wrapT went in as a std::string and must
    // come out as a token. Both "repeat" and "useMetadata" become "periodic".
    EXPECT_EQ(network.GetNodeParameterValue(TfToken("/M/A"), TfToken("wrapS")), VtValue(TfToken("periodic")));
    EXPECT_EQ(network.GetNodeParameterValue(TfToken("/M/A"), TfToken("wrapT")), VtValue(TfToken("periodic")));
    // The modes "clamp", "mirror" and "black" keep their names.
    EXPECT_EQ(Text(network, "/M/B", "wrapS"), "clamp");
    EXPECT_EQ(Text(network, "/M/B", "wrapT"), "mirror");
    EXPECT_EQ(Text(network, "/M/C", "wrapS"), "black");
    // A wrap mode that was not authored is not filled in with a default.
    EXPECT_TRUE(network.GetNodeParameterValue(TfToken("/M/C"), TfToken("wrapT")).IsEmpty());

    // The resolved path takes the place of the authored one, so "tex.png" becomes "/abs/tex.png".
    // An asset without a resolved path, as on /M/B, keeps what was authored.
    const auto resolved = network.GetNodeParameterValue(TfToken("/M/A"), TfToken("file")).Get<SdfAssetPath>();
    EXPECT_EQ(resolved.GetAssetPath(), "/abs/tex.png");
    const auto unresolved = network.GetNodeParameterValue(TfToken("/M/B"), TfToken("file")).Get<SdfAssetPath>();
    EXPECT_EQ(unresolved.GetAssetPath(), "missing.png");

    EXPECT_THAT(network.GetAuthoredNodeParameterNames(TfToken("/M/S")), IsEmpty()) << "empty value dropped";
    // USD shader ids are replaced by MaterialX nodedef names, which the matching step then looks
    // up in the library. The float2 reader maps to the vector2 nodedef.
    EXPECT_EQ(network.GetNodeType(TfToken("/M/S")), TfToken("ND_UsdPreviewSurface_surfaceshader"));
    EXPECT_EQ(network.GetNodeType(TfToken("/M/A")), TfToken("ND_UsdUVTexture_23"));
    EXPECT_EQ(network.GetNodeType(TfToken("/M/R")), TfToken("ND_UsdPrimvarReader_vector2"));
    EXPECT_EQ(network.GetNodeType(TfToken("/M/X")), TfToken("ND_image_color3")) << "MaterialX names pass";
    EXPECT_EQ(Text(network, "/M/R", "varname"), "st");
}

TEST(PrepareNetwork, TexturesReadAsSrgbByColourSpaceAndWhereTheyFeed)
{
    // A missing colorSpace means that the parameter is not authored at all, which is a different
    // case from an authored empty string.
    struct Case {
        const char* name;
        std::optional<std::string> colorSpace;
        const char* input; // surface input the texture feeds
        bool throughMultiply;
        bool srgb;
    };
    // The rows give the rule: "sRGB", spelt exactly so, marks the texture wherever it feeds. With
    // "auto" or nothing authored the input decides: diffuseColor, emissiveColor and specularColor
    // mark it, roughness does not. Other names such as "raw" or "srgb" do not mark it even on a
    // colour input.
    const Case cases[] = {
        {"auto into diffuseColor", "auto", "diffuseColor", false, true},
        {"auto into emissiveColor", "auto", "emissiveColor", false, true},
        {"auto into roughness", "auto", "roughness", false, false},
        {"auto through a multiply", "auto", "diffuseColor", true, false},
        {"unset into specularColor", std::nullopt, "specularColor", false, true},
        {"empty into roughness", "", "roughness", false, false},
        {"sRGB into roughness", "sRGB", "roughness", false, true},
        {"srgb is case-sensitive", "srgb", "diffuseColor", false, false},
        {"raw into diffuseColor", "raw", "diffuseColor", false, false},
    };
    for (const Case& c : cases) {
        NetworkBuilder builder;
        builder.Node("/M/S", "UsdPreviewSurface").Node("/M/T", "UsdUVTexture").Surface("/M/S");
        if (c.colorSpace) {
            builder.Param("/M/T", "sourceColorSpace", VtValue(TfToken(*c.colorSpace)));
        }
        // The multiply sits between texture and surface, so the texture no longer feeds
        // diffuseColor directly. Under "auto" only a direct connection counts.
        if (c.throughMultiply) {
            builder.Node("/M/Mul", "ND_multiply_color3").Connect("/M/Mul", "in1", "/M/T", "rgb");
            builder.Connect("/M/S", c.input, "/M/Mul", "out");
        } else {
            builder.Connect("/M/S", c.input, "/M/T", "rgb");
        }
        HdTavikMaterialNetworkInterface network = Interface(builder);
        const std::set<TfToken> srgb = HdTavikPrepareNetwork(network, TfToken("/M/S"));
        // The returned set holds network node names, not document names, hence the lookup by
        // "/M/T".
        EXPECT_EQ(srgb.count(TfToken("/M/T")) == 1, c.srgb) << c.name;
        // The parameter is removed whatever its value was. From here on the returned set is what
        // carries the decision to HdTavikMarkSrgbTextures.
        EXPECT_TRUE(network.GetNodeParameterValue(TfToken("/M/T"), TfToken("sourceColorSpace")).IsEmpty()) << c.name;
    }
}

TEST(MatchDefinitions, DropsUndeclaredInputsAndConvertsMismatchedTypes)
{
    NetworkBuilder builder;
    // The types are nodedef names already because this test calls the matching step without
    // preparing the network first.
    builder.Node("/M/S", "ND_UsdPreviewSurface_surfaceshader")
        .Param("/M/S", "roughness", VtValue(0.3f))
        .Param("/M/S", "typeName:roughness", VtValue(TfToken("float")))
        .Param("/M/S", "bogus", VtValue(1.0f))
        .Param("/M/S", "ns:kept", VtValue(1.0f))
        .Node("/M/R", "ND_UsdPrimvarReader_float")
        .Connect("/M/S", "diffuseColor", "/M/R", "out")
        .Node("/M/R2", "ND_UsdPrimvarReader_float")
        .Connect("/M/S", "roughness", "/M/R2", "out")
        .Node("/M/V", "ND_UsdPrimvarReader_vector3")
        .Connect("/M/S", "metallic", "/M/V", "out") // no vector3-to-float conversion nodedef
        .Connect("/M/S", "notAnInput", "/M/R", "out")
        .Node("/M/L", "ND_lama_surface")
        .Param("/M/L", "shininess", VtValue(1.0f))
        .Surface("/M/S");
    HdTavikMaterialNetworkInterface network = Interface(builder);
    // Has to exist before the matching call so that it records the warnings raised there.
    WarningRecorder recorder;
    HdTavikMatchDefinitions(network, StandardLibrary()->document);

    const TfToken surface("/M/S");
    // A colon in the name does not protect a parameter by itself: "ns:kept" stays while
    // "typeName:roughness" goes.
    EXPECT_THAT(network.GetAuthoredNodeParameterNames(surface), ElementsAre(TfToken("ns:kept"), TfToken("roughness")))
        << "undeclared removed, type name cleared, namespaced left";
    // The inserted node is named after the upstream node, its output and the target type: /M/R,
    // out and color3 give "/M/R_out_to_color3". The chain checked below is R.out to convert.in,
    // then convert.out to diffuseColor.
    const TfToken convert("/M/R_out_to_color3");
    EXPECT_EQ(network.GetNodeType(convert), TfToken("ND_convert_float_color3"));
    EXPECT_THAT(network.GetNodeInputConnection(convert, TfToken("in")),
                ElementsAre(HdTavikMaterialNetworkInterface::InputConnection{TfToken("/M/R"), TfToken("out")}));
    EXPECT_THAT(network.GetNodeInputConnection(surface, TfToken("diffuseColor")),
                ElementsAre(HdTavikMaterialNetworkInterface::InputConnection{convert, TfToken("out")}));
    // Float feeds float here, so the connection stays direct with no node in between.
    EXPECT_THAT(network.GetNodeInputConnection(surface, TfToken("roughness")),
                ElementsAre(HdTavikMaterialNetworkInterface::InputConnection{TfToken("/M/R2"), TfToken("out")}));
    // When the library offers no conversion, the mismatched connection is left as it was authored
    // and not cut.
    EXPECT_THAT(network.GetNodeInputConnection(surface, TfToken("metallic")),
                ElementsAre(HdTavikMaterialNetworkInterface::InputConnection{TfToken("/M/V"), TfToken("out")}));
    // Connections follow the same rule as values: one into an input that the nodedef does not
    // declare is removed.
    EXPECT_THAT(network.GetNodeInputConnection(surface, TfToken("notAnInput")), IsEmpty());
    EXPECT_TRUE(network.GetNodeParameterValue(TfToken("/M/L"), TfToken("shininess")).IsEmpty());
    // Exactly one warning in all, so "bogus" on /M/S was dropped silently while the Lama input was
    // reported. /M/L is not connected to the surface, so matching also covers nodes outside the
    // upstream graph.
    EXPECT_THAT(recorder.warnings, ElementsAre("HdTavik: /M/L ignores unsupported LamaSurface input 'shininess'"));
}

// A prepared and matched network built into a document.
mx::DocumentPtr Build(const NetworkBuilder& builder, std::set<TfToken>* srgb = nullptr)
{
    HdTavikMaterialNetworkInterface network = Interface(builder);
    // The surface node's name is looked up first because both preparing and building start from
    // it.
    const TfToken surface = network.GetTerminalConnection(TfToken("surface")).second.upstreamNodeName;
    // The order matters: preparation turns USD ids into the nodedef names that matching looks up,
    // and matching settles inputs and conversion nodes before the document is built from them.
    std::set<TfToken> textures = HdTavikPrepareNetwork(network, surface);
    HdTavikMatchDefinitions(network, StandardLibrary()->document);
    mx::DocumentPtr document = HdTavikBuildDocument(network, surface, *StandardLibrary());
    // Marking comes last because it edits inputs of document nodes, which exist only once the
    // document is built.
    HdTavikMarkSrgbTextures(document, textures);
    if (srgb) {
        *srgb = textures;
    }
    return document;
}

TEST(BuildDocument, PreviewSurfaceWithATexture)
{
    NetworkBuilder builder;
    // Roughness is given as a double although the input is a float, to show that the value text
    // does not depend on the precision: it comes out as "0.25".
    builder.Node("/World/Looks/Red/Surface", "UsdPreviewSurface")
        .Param("/World/Looks/Red/Surface", "roughness", VtValue(0.25))
        .Param("/World/Looks/Red/Surface", "opacity", VtValue(0.5f))
        .Param("/World/Looks/Red/Surface", "colorSpace:opacity", VtValue(TfToken("raw")))
        .Node("/World/Looks/Red/Tex", "UsdUVTexture")
        .Param("/World/Looks/Red/Tex", "file", VtValue(SdfAssetPath("brick.png", "/textures/brick.png")))
        .Param("/World/Looks/Red/Tex", "wrapS", VtValue(TfToken("repeat")))
        .Param("/World/Looks/Red/Tex", "sourceColorSpace", VtValue(TfToken("auto")))
        .Connect("/World/Looks/Red/Surface", "diffuseColor", "/World/Looks/Red/Tex", "rgb")
        .Node("/World/Looks/Red/Reader", "UsdPrimvarReader_float2")
        .Param("/World/Looks/Red/Reader", "varname", VtValue(TfToken("st")))
        .Connect("/World/Looks/Red/Tex", "st", "/World/Looks/Red/Reader", "result")
        .Node("/World/Looks/Red/Orphan", "UsdUVTexture")
        .Surface("/World/Looks/Red/Surface");
    WarningRecorder recorder;
    const mx::DocumentPtr document = Build(builder);
    EXPECT_THAT(recorder.warnings, IsEmpty());
    // The library's version string also carries a build number, while the document's holds only
    // major and minor. The first four characters are a one-digit major, the dot and a two-digit
    // minor.
    EXPECT_EQ(document->getVersionString(), mx::getVersionString().substr(0, 4)) << "upgraded from 1.38";
    // Compares pointers: the document refers to the shared library and does not hold a copy of its
    // definitions.
    EXPECT_EQ(document->getDataLibrary(), StandardLibrary()->document);

    // Upstream nodes are named from their whole path, with slashes turned into underscores.
    const mx::NodePtr texture = document->getNode("World_Looks_Red_Tex");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getCategory(), "UsdUVTexture");
    EXPECT_EQ(texture->getNodeDefString(), "ND_UsdUVTexture_23");
    // The texture node has several outputs, so its own type is the multi-output one, and an input
    // fed by it must name the output it reads, as diffuseColor does below.
    EXPECT_EQ(texture->getType(), mx::MULTI_OUTPUT_TYPE_STRING);
    EXPECT_EQ(texture->getInput("file")->getValueString(), "/textures/brick.png");
    EXPECT_EQ(texture->getInput("file")->getType(), "filename");
    // "auto" into diffuseColor puts the texture in the sRGB set, and marking shows up as the
    // colour space of its file input.
    EXPECT_EQ(texture->getInput("file")->getColorSpace(), "srgb_texture");
    EXPECT_EQ(texture->getInput("wrapS")->getValueString(), "periodic");
    EXPECT_FALSE(texture->getInput("sourceColorSpace"));
    EXPECT_FALSE(document->getNode("World_Looks_Red_Orphan")) << "only the upstream graph is built";

    // The terminal node takes a fixed name by its kind in place of its path.
    const mx::NodePtr surface = document->getNode("Surface");
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->getType(), "surfaceshader");
    EXPECT_EQ(surface->getInput("roughness")->getValueString(), "0.25");
    // The "colorSpace:opacity" parameter turns into an attribute of the opacity input.
    EXPECT_EQ(surface->getInput("opacity")->getColorSpace(), "raw");
    const mx::InputPtr diffuse = surface->getInput("diffuseColor");
    ASSERT_TRUE(diffuse);
    EXPECT_EQ(diffuse->getNodeName(), "World_Looks_Red_Tex");
    EXPECT_EQ(diffuse->getOutputString(), "rgb");
    EXPECT_EQ(texture->getInput("st")->getNodeName(), "World_Looks_Red_Reader");

    const mx::NodePtr material = document->getNode("Red");
    ASSERT_TRUE(material);
    EXPECT_EQ(material->getType(), mx::MATERIAL_TYPE_STRING);
    EXPECT_EQ(material->getInput("surfaceshader")->getNodeName(), "Surface");
    std::string message;
    // Validation fills the message with what it finds wrong, and the message is printed if the
    // check fails.
    EXPECT_TRUE(document->validate(&message)) << message;
}

TEST(BuildDocument, UnknownNodesMissingNodesAndMaterialTerminals)
{
    NetworkBuilder builder;
    // Two different faults: /M/Custom exists but its type has no nodedef, while /M/Gone is only
    // named by a connection and has no node.
    builder.Node("/M/S", "ND_standard_surface_surfaceshader")
        .Connect("/M/S", "base_color", "/M/Custom", "out")
        .Node("/M/Custom", "MyStudioNode")
        .Connect("/M/S", "coat_color", "/M/Gone", "out")
        .Surface("/M/S");
    WarningRecorder recorder;
    const mx::DocumentPtr document = Build(builder);
    EXPECT_THAT(recorder.warnings, ElementsAre("Could not find the connected Node '/M/Gone'",
                                               "NodeDef not found for Node 'MyStudioNode'"));
    const mx::NodePtr custom = document->getNode("M_Custom");
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->getCategory(), "surface");
    EXPECT_EQ(custom->getType(), "surfaceshader");
    EXPECT_EQ(custom->getNodeDefString(), "MyStudioNode");

    NetworkBuilder unsupported;
    unsupported.Node("/M/S", "NoSuchSurface").Surface("/M/S");
    // The recorder keeps collecting across builds, so the warnings of the first network must be
    // cleared before the second.
    recorder.warnings.clear();
    const mx::DocumentPtr fallback = Build(unsupported);
    EXPECT_THAT(recorder.warnings,
                ElementsAre("Unsupported terminal node type 'NoSuchSurface' cannot find the associated NodeDef."));
    ASSERT_TRUE(fallback->getNode("Surface"));
    // A terminal of unknown type still gives a document with both the surface and the material
    // node; only the category stays empty.
    EXPECT_EQ(fallback->getNode("Surface")->getCategory(), "");
    EXPECT_TRUE(fallback->getNode("Red"));
}

TEST(BuildDocument, AnInputWithTwoConnectionsKeepsTheLastNodeAndTheFirstOutput)
{
    NetworkBuilder builder;
    builder.Node("/M/S", "ND_UsdPreviewSurface_surfaceshader")
        .Node("/M/Tex", "ND_UsdUVTexture_23")
        .Node("/M/Const", "ND_constant_color3")
        .Connect("/M/S", "diffuseColor", "/M/Tex", "rgb")
        .Connect("/M/S", "diffuseColor", "/M/Const", "out")
        .Surface("/M/S");
    // Builds straight from the authored network, without preparing or matching, so both
    // connections reach the builder unchanged: first Tex.rgb, then Const.out.
    HdTavikMaterialNetworkInterface network = Interface(builder);
    const mx::DocumentPtr document = HdTavikBuildDocument(network, TfToken("/M/S"), *StandardLibrary());
    const mx::InputPtr diffuse = document->getNode("Surface")->getInput("diffuseColor");
    ASSERT_TRUE(diffuse);
    EXPECT_EQ(diffuse->getNodeName(), "M_Const");
    EXPECT_EQ(diffuse->getOutputString(), "rgb");
    EXPECT_EQ(diffuse->getType(), "color3") << "the type of the first connection's output";
}

TEST(BuildDocument, TwoNodesOfOneMaterialXNameFail)
{
    NetworkBuilder builder;
    builder.Node("/M/S", "UsdPreviewSurface")
        .Node("/M/a_b", "UsdPrimvarReader_float")
        .Node("/M/a/b", "UsdPrimvarReader_float")
        .Connect("/M/S", "roughness", "/M/a_b", "result")
        .Connect("/M/S", "metallic", "/M/a/b", "result")
        .Surface("/M/S");
    // "/M/a_b" and "/M/a/b" both become "M_a_b", and a MaterialX document refuses a second child
    // of the same name by throwing. The exception passes through Build to the caller.
    EXPECT_THROW(Build(builder), mx::Exception);
}

TEST(MtlxNames, NamesAndValueTexts)
{
    EXPECT_EQ(HdTavikMtlxNameFromPath(SdfPath("/Looks/Red/Tex")), "Looks_Red_Tex");
    // The mapping from path to name is not one-to-one, so distinct scene nodes can collide.
    EXPECT_EQ(HdTavikMtlxNameFromPath(SdfPath("/a_b")), HdTavikMtlxNameFromPath(SdfPath("/a/b")));
    // These fixed names are what the build tests look up as "Surface".
    EXPECT_EQ(HdTavikMtlxTerminalName("surfaceshader"), "Surface");
    EXPECT_EQ(HdTavikMtlxTerminalName("volumeshader"), "Volume");
    // Numbers in vectors, arrays and matrices are joined with a comma and a space, matrices row by
    // row. Asset paths give the resolved path if there is one. A type with no MaterialX text, such
    // as SdfPath, gives an empty string.
    const std::pair<VtValue, std::string> values[] = {
        {VtValue(true), "true"},
        {VtValue(3), "3"},
        {VtValue(0.5f), "0.5"},
        {VtValue(0.25), "0.25"},
        {VtValue(GfVec3f(1, 0.5f, 0)), "1, 0.5, 0"},
        {VtValue(GfVec2f(1, 2)), "1, 2"},
        {VtValue(TfToken("periodic")), "periodic"},
        {VtValue(std::string("st")), "st"},
        {VtValue(SdfAssetPath("a.png")), "a.png"},
        {VtValue(SdfAssetPath("a.png", "/r/a.png")), "/r/a.png"},
        {VtValue(VtArray<float>({1.0f, 2.0f})), "1, 2"},
        {VtValue(GfMatrix3d(1)), "1, 0, 0, 0, 1, 0, 0, 0, 1"},
        {VtValue(SdfPath("/x")), ""},
    };
    for (const auto& [value, text] : values) {
        EXPECT_EQ(HdTavikMtlxValueString(value), text) << value.GetTypeName();
    }
}

} // namespace
} // namespace pxr
