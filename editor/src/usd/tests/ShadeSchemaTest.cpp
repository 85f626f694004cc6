// UsdShade schemas through the access layer: networks, connections and
// material binding, on small in-memory stages.
#include "usd/Stage.h"
#include "usd/geom/Mesh.h"
#include "usd/geom/Tokens.h"
#include "usd/shade/ConnectableAPI.h"
#include "usd/shade/Material.h"
#include "usd/shade/MaterialBindingAPI.h"
#include "usd/shade/Shader.h"
#include "usd/shade/Tokens.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <pxr/gf/vec3f.h>
#include <pxr/sdf/valueTypeName.h>

#include <gtest/gtest.h>

namespace tavik::usd::shade {
namespace {

using pxr::GfVec3f;
using pxr::SdfPath;
using pxr::TfToken;
// A reference, so the static holder itself is used and not copied; its arrow operator gives access
// to the table of value types.
const auto& types = pxr::SdfValueTypeNames;

// /Mat: a preview surface whose diffuse colour comes from a texture, the
// universal surface output on it, and a "glslfx" surface output on a second
// shader.
struct Network {
    // The members are initialised in the order they are declared, and those below pass `stage` to
    // Define, so it has to stay first.
    Stage stage = Stage::CreateInMemory();
    Material material = Material::Define(stage, SdfPath("/Mat"));
    Shader surface = Shader::Define(stage, SdfPath("/Mat/Surface"));
    Shader texture = Shader::Define(stage, SdfPath("/Mat/Texture"));
    Shader glslfx = Shader::Define(stage, SdfPath("/Mat/Glslfx"));

    // Uses EXPECT because a gtest ASSERT contains a return statement that is not allowed in a
    // constructor. A test therefore still runs after a failed connection here.
    Network()
    {
        surface.SetShaderId(TfToken("UsdPreviewSurface"));
        texture.SetShaderId(TfToken("UsdUVTexture"));
        Output rgb = texture.CreateOutput(TfToken("rgb"), types->Float3);
        // The source is a Float3 and the input a Color3f. The connection is accepted although the
        // type names differ.
        EXPECT_TRUE(surface.CreateInput(TfToken("diffuseColor"), types->Color3f).ConnectToSource(rgb));
        EXPECT_TRUE(material.CreateSurfaceOutput().ConnectToSource(surface.CreateOutput(TfToken("surface"), types->Token)));
        EXPECT_TRUE(material.CreateSurfaceOutput(TfToken("glslfx"))
                        .ConnectToSource(glslfx.CreateOutput(TfToken("surface"), types->Token)));
    }
};

// Resolves the material's surface output for several lists of render contexts and checks which
// shader is reached. Only the shader paths tell the results apart, which is why the two surface
// shaders sit at different paths.
TEST(ShadeNetwork, SurfaceSourceFollowsRenderContexts)
{
    Network network;
    TfToken sourceName;
    AttributeType sourceType = AttributeType::Invalid;
    // An empty context list leaves just the universal output. The two out-parameters describe the
    // output on the shader that was reached, not the one on the material.
    Shader universal = network.material.ComputeSurfaceSource({}, &sourceName, &sourceType);
    ASSERT_TRUE(universal);
    EXPECT_EQ(universal.GetPath(), SdfPath("/Mat/Surface"));
    EXPECT_EQ(sourceName, TfToken("surface"));
    EXPECT_EQ(sourceType, AttributeType::Output);

    // The first context with an output of its own wins; one without falls
    // back to the universal output.
    EXPECT_EQ(network.material.ComputeSurfaceSource({TfToken("glslfx")}).GetPath(), SdfPath("/Mat/Glslfx"));
    // "ri" has no output here, so the search goes on to "glslfx" before it considers the universal
    // output. The universal one is a last resort, not the answer for the first context that finds
    // nothing.
    EXPECT_EQ(network.material.ComputeSurfaceSource({TfToken("ri"), TfToken("glslfx")}).GetPath(),
              SdfPath("/Mat/Glslfx"));
    EXPECT_EQ(network.material.ComputeSurfaceSource({TfToken("ri")}).GetPath(), SdfPath("/Mat/Surface"));
    // The universal output and the glslfx one; asking for "ri" above did not create a third.
    EXPECT_EQ(network.material.GetSurfaceOutputs().size(), 2u);
    EXPECT_EQ(network.material.GetSurfaceOutput(TfToken("glslfx")).GetFullName(), TfToken("outputs:glslfx:surface"));

    // Nothing drives displacement.
    EXPECT_FALSE(network.material.ComputeDisplacementSource());
    EXPECT_FALSE(network.material.GetDisplacementOutput().HasConnectedSource());

    // A material can hold a network of other nodes, so it is a container; a shader is a leaf.
    EXPECT_TRUE(network.material.ConnectableAPI().IsContainer());
    EXPECT_FALSE(network.surface.ConnectableAPI().IsContainer());
}

// Takes one input through its whole life: read, append, remove, replace, clear, then a path to
// nowhere. Each step starts from the connections left by the one before, so the order of the
// blocks matters.
TEST(ShadeNetwork, ConnectionsReadBackAsNativeRecords)
{
    Network network;
    Input diffuse = network.surface.GetInput(TfToken("diffuseColor"));
    ASSERT_TRUE(diffuse);
    EXPECT_EQ(diffuse.GetBaseName(), TfToken("diffuseColor"));
    EXPECT_EQ(diffuse.GetFullName(), TfToken("inputs:diffuseColor"));
    EXPECT_EQ(diffuse.GetTypeName(), types->Color3f);
    // Nothing authored a connectability, so this is the fallback.
    EXPECT_EQ(diffuse.GetConnectability(), TfToken("full"));
    EXPECT_TRUE(diffuse.HasConnectedSource());

    // A record holds the source prim, the name without its "outputs:" prefix, the kind of port and
    // the value type. The type is that of the source, Float3, not the Color3f of the input.
    const ConnectionSourceInfo rgb{SdfPath("/Mat/Texture"), TfToken("rgb"), AttributeType::Output, types->Float3};
    EXPECT_EQ(diffuse.GetConnectedSources(), std::vector<ConnectionSourceInfo>{rgb});
    ConnectionSourceInfo first;
    ASSERT_TRUE(ConnectableAPI::GetConnectedSource(diffuse, &first));
    EXPECT_EQ(first, rgb);
    // Follows the connections to the attribute that supplies the value. The texture's rgb output
    // has no source of its own, so the search ends there.
    const std::vector<Attribute> producers = diffuse.GetValueProducingAttributes();
    ASSERT_EQ(producers.size(), 1u);
    EXPECT_EQ(producers[0].GetPath(), SdfPath("/Mat/Texture.outputs:rgb"));

    // A second source appended by record, then one removed, then all.
    const ConnectionSourceInfo alpha{SdfPath("/Mat/Texture"), TfToken("a"), AttributeType::Output, types->Float};
    network.texture.CreateOutput(TfToken("a"), types->Float);
    // Append keeps rgb and puts alpha after it. Without this argument the call would replace the
    // existing source.
    ASSERT_TRUE(diffuse.ConnectToSource(alpha, ConnectionModification::Append));
    EXPECT_EQ(diffuse.GetConnectedSources(), (std::vector<ConnectionSourceInfo>{rgb, alpha}));
    // Names one source, so only rgb goes and alpha stays connected.
    ASSERT_TRUE(diffuse.DisconnectSource(network.texture.GetOutput(TfToken("rgb"))));
    EXPECT_EQ(diffuse.GetConnectedSources(), std::vector<ConnectionSourceInfo>{alpha});
    // Replaces the whole list, so alpha is dropped without being named.
    ASSERT_TRUE(diffuse.SetConnectedSources({rgb}));
    EXPECT_EQ(diffuse.GetConnectedSources(), std::vector<ConnectionSourceInfo>{rgb});
    ASSERT_TRUE(ConnectableAPI::ClearSources(diffuse));
    EXPECT_FALSE(diffuse.HasConnectedSource());
    EXPECT_TRUE(diffuse.GetConnectedSources().empty());

    // Connecting to a prim that is not there is OpenUSD's error; one
    // authored anyway shows as an invalid path.
    EXPECT_THROW(diffuse.ConnectToSource(SdfPath("/Mat/Missing.outputs:rgb")), Error);
    // Goes through the plain attribute, which stores the path without looking for the source. That
    // is how the dangling connection gets past the check that threw above.
    ASSERT_TRUE(diffuse.GetAttr().SetConnections({SdfPath("/Mat/Missing.outputs:rgb")}));
    pxr::SdfPathVector invalid;
    // The dangling path is reported through the out-parameter, while the returned list holds
    // resolved sources and so stays empty.
    EXPECT_TRUE(diffuse.GetConnectedSources(&invalid).empty());
    EXPECT_EQ(invalid, pxr::SdfPathVector{SdfPath("/Mat/Missing.outputs:rgb")});

    // Connectability: an interface-only input takes no shader output.
    Output rgbOutput = network.texture.GetOutput(TfToken("rgb"));
    EXPECT_TRUE(ConnectableAPI::CanConnect(diffuse, rgbOutput));
    Input opacity = network.surface.CreateInput(TfToken("opacity"), types->Float);
    ASSERT_TRUE(opacity.SetConnectability(Tokens->interfaceOnly));
    EXPECT_FALSE(opacity.CanConnect(network.texture.GetOutput(TfToken("a"))));

    // Handles from plain attributes.
    EXPECT_TRUE(Input::IsInput(diffuse.GetAttr()));
    EXPECT_FALSE(Output::IsOutput(diffuse.GetAttr()));
    EXPECT_EQ(Input(diffuse.GetAttr()).GetBaseName(), TfToken("diffuseColor"));
    // The typed handles check the attribute's namespace: an "outputs:" attribute makes a valid
    // Output, while the "inputs:" one on the next line gives a handle that tests false.
    EXPECT_TRUE(Output(rgbOutput.GetAttr()));
    EXPECT_FALSE(Output(diffuse.GetAttr()));

    // Only the inputs authored on the shader, then all of them.
    EXPECT_EQ(network.surface.GetInputs().size(), 2u);
    EXPECT_EQ(ConnectableAPI(network.texture.GetPrim()).GetOutputs().size(), 2u);
}

// A node graph passes values through in both directions: its output forwards the result of an
// inner shader, and its input feeds the shader's input. The test follows each direction to its
// end.
TEST(ShadeNetwork, NodeGraphOutputsResolveToTheirShader)
{
    Network network;
    NodeGraph graph = NodeGraph::Define(network.stage, SdfPath("/Mat/Graph"));
    Shader inner = Shader::Define(network.stage, SdfPath("/Mat/Graph/Inner"));
    Output innerOut = inner.CreateOutput(TfToken("result"), types->Float);
    Output graphOut = graph.CreateOutput(TfToken("out"), types->Float);
    ASSERT_TRUE(graphOut.ConnectToSource(innerOut));
    Input graphIn = graph.CreateInput(TfToken("scale"), types->Float);
    ASSERT_TRUE(graphIn.Set(2.0f));
    ASSERT_TRUE(inner.CreateInput(TfToken("scale"), types->Float).ConnectToSource(graphIn));

    TfToken sourceName;
    // Follows outputs:out on the graph to the inner shader. The name returned is "result", the
    // port on that shader, not the "out" that was asked for.
    Shader source = graph.ComputeOutputSource(TfToken("out"), &sourceName);
    ASSERT_TRUE(source);
    EXPECT_EQ(source.GetPath(), SdfPath("/Mat/Graph/Inner"));
    EXPECT_EQ(sourceName, TfToken("result"));
    EXPECT_FALSE(graph.ComputeOutputSource(TfToken("missing")));

    // The inner input's value comes from the graph's interface input.
    const std::vector<Attribute> producers = inner.GetInput(TfToken("scale")).GetValueProducingAttributes();
    // The walk ends at the graph's input because it holds a value, the 2.0 set above, and has no
    // connection of its own.
    ASSERT_EQ(producers.size(), 1u);
    EXPECT_EQ(producers[0].GetPath(), SdfPath("/Mat/Graph.inputs:scale"));
    EXPECT_EQ(graph.GetInterfaceInputs().size(), 1u);
}

TEST(ShadeShader, ImplementationSourcesReadBack)
{
    Network network;
    TfToken id;
    ASSERT_TRUE(network.surface.GetShaderId(&id));
    EXPECT_EQ(id, TfToken("UsdPreviewSurface"));
    EXPECT_EQ(network.surface.GetImplementationSource(), Tokens->id);
    // A shader without an authored id reports false, which callers must check before they use the
    // out-parameter.
    EXPECT_FALSE(Shader::Define(network.stage, SdfPath("/Mat/Bare")).GetShaderId(&id));

    Shader custom = Shader::Define(network.stage, SdfPath("/Mat/Custom"));
    ASSERT_TRUE(custom.SetSourceAsset(pxr::SdfAssetPath("shaders/custom.glslfx"), TfToken("glslfx")));
    // Setting an asset also switches the implementation source. This is why GetShaderId returns
    // false for the same shader further down.
    EXPECT_EQ(custom.GetImplementationSource(), Tokens->sourceAsset);
    pxr::SdfAssetPath asset;
    ASSERT_TRUE(custom.GetSourceAsset(&asset, TfToken("glslfx")));
    EXPECT_EQ(asset.GetAssetPath(), "shaders/custom.glslfx");
    // The asset is stored per source type, so one written for glslfx is not found under osl.
    EXPECT_FALSE(custom.GetSourceAsset(&asset, TfToken("osl")));
    EXPECT_EQ(custom.GetSourceTypes(), std::vector<TfToken>{TfToken("glslfx")});
    EXPECT_FALSE(custom.GetShaderId(&id));

    std::string code;
    ASSERT_TRUE(custom.SetSourceCode("void main() {}", TfToken("glslfx")));
    ASSERT_TRUE(custom.GetSourceCode(&code, TfToken("glslfx")));
    EXPECT_EQ(code, "void main() {}");
}

// The message text is part of what is tested, so these cases use try and catch; EXPECT_THROW
// checks the exception type alone. ADD_FAILURE covers the path where nothing is thrown.
TEST(ShadeErrors, MissingInputsBadNamesAndBadValuesGiveOpenUsdsMessages)
{
    Network network;
    // Asking for an unknown input does not throw; the handle tests false, and the error comes when
    // it is used.
    Input missing = network.surface.GetInput(TfToken("nope"));
    EXPECT_FALSE(missing);
    try {
        missing.Set(1.0f);
        ADD_FAILURE() << "a missing input took a value";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("Used null prim"), std::string::npos) << error.what();
    }
    EXPECT_THROW(missing.GetTypeName(), Error);

    try {
        network.surface.CreateInput(TfToken("bad name"), types->Float);
        ADD_FAILURE() << "an input with a space in its name was created";
    } catch (const Error& error) {
        // The message has the full attribute name, with the "inputs:" prefix that CreateInput puts
        // in front.
        EXPECT_EQ(std::string(error.what()), "Cannot create attribute spec on </Mat/Surface> with invalid name "
                                             "'inputs:bad name'");
    }

    Input roughness = network.surface.CreateInput(TfToken("roughness"), types->Float);
    try {
        roughness.Set(std::string("shiny"));
        ADD_FAILURE() << "a string was stored in a float input";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Type mismatch for </Mat/Surface.inputs:roughness>: expected 'float', got 'string'");
    }
    float value = 1;
    // The rejected string left nothing behind, and the input was created without a value, so Get
    // has nothing to return.
    EXPECT_FALSE(roughness.Get(&value));

    // A material schema on a shader prim is invalid, as in OpenUSD.
    EXPECT_FALSE(Material(network.surface.GetPrim()));
    EXPECT_FALSE(Shader::Get(network.stage, SdfPath("/Mat")));
}

// /World (Xform) and /World/Mesh with a face subset, three materials.
struct Binding {
    Stage stage = Stage::CreateInMemory();
    Material red = Material::Define(stage, SdfPath("/Looks/Red"));
    Material green = Material::Define(stage, SdfPath("/Looks/Green"));
    Material blue = Material::Define(stage, SdfPath("/Looks/Blue"));
    geom::Xform world = geom::Xform::Define(stage, SdfPath("/World"));
    geom::Mesh mesh = geom::Mesh::Define(stage, SdfPath("/World/Mesh"));
};

// Works through one scene step by step: a strong ancestor, a weak ancestor, a binding for one
// purpose, then removal. Each step relies on the bindings left by the previous one.
TEST(ShadeBinding, StrengthDecidesBetweenAncestorAndPrim)
{
    Binding scene;
    MaterialBindingAPI worldBinding = MaterialBindingAPI::Apply(scene.world.GetPrim());
    MaterialBindingAPI meshBinding = MaterialBindingAPI::Apply(scene.mesh.GetPrim());
    ASSERT_TRUE(worldBinding.Bind(scene.red, Tokens->strongerThanDescendants));
    ASSERT_TRUE(meshBinding.Bind(scene.green));
    EXPECT_EQ(meshBinding.GetDirectBinding().GetMaterialPath(), SdfPath("/Looks/Green"));
    EXPECT_EQ(meshBinding.GetDirectBinding().GetMaterial().GetPath(), SdfPath("/Looks/Green"));

    Relationship winner;
    // The mesh is bound directly to green, yet red wins because the binding on /World is stronger
    // than its descendants. `winner` tells which relationship decided.
    Material bound = meshBinding.ComputeBoundMaterial(Tokens->allPurpose, &winner);
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound.GetPath(), SdfPath("/Looks/Red"));
    EXPECT_EQ(winner.GetPath(), SdfPath("/World.material:binding"));
    EXPECT_EQ(MaterialBindingAPI::GetMaterialBindingStrength(winner), Tokens->strongerThanDescendants);

    // Weaker ancestors lose to the prim's own binding.
    ASSERT_TRUE(MaterialBindingAPI::SetMaterialBindingStrength(worldBinding.GetDirectBindingRel(),
                                                               Tokens->weakerThanDescendants));
    bound = meshBinding.ComputeBoundMaterial(Tokens->allPurpose, &winner);
    EXPECT_EQ(bound.GetPath(), SdfPath("/Looks/Green"));
    EXPECT_EQ(winner.GetPath(), SdfPath("/World/Mesh.material:binding"));
    // No strength was given when the mesh was bound, so this is the default.
    EXPECT_EQ(MaterialBindingAPI::GetMaterialBindingStrength(winner), Tokens->weakerThanDescendants);

    // A purpose binding is seen for that purpose only.
    ASSERT_TRUE(meshBinding.Bind(scene.blue, Tokens->fallbackStrength, Tokens->preview));
    EXPECT_EQ(meshBinding.ComputeBoundMaterial(Tokens->preview).GetPath(), SdfPath("/Looks/Blue"));
    // There is no binding for the full purpose, so the lookup falls back to the all-purpose one,
    // green.
    EXPECT_EQ(meshBinding.ComputeBoundMaterial(Tokens->full).GetPath(), SdfPath("/Looks/Green"));

    ASSERT_TRUE(meshBinding.UnbindAllBindings());
    // Both mesh bindings are gone. The one on /World now applies, since a weak ancestor loses only
    // when there is a binding below it.
    EXPECT_EQ(meshBinding.ComputeBoundMaterial().GetPath(), SdfPath("/Looks/Red"));
    ASSERT_TRUE(worldBinding.UnbindDirectBinding());
    EXPECT_FALSE(meshBinding.ComputeBoundMaterial(Tokens->allPurpose, &winner));
    // `winner` still held the mesh relationship from the earlier call, so this shows that a lookup
    // without a result resets it.
    EXPECT_FALSE(winner);
    EXPECT_EQ(MaterialBindingAPI::GetMaterialPurposes(),
              (std::vector<TfToken>{Tokens->allPurpose, Tokens->preview, Tokens->full}));
}

// Checks that a face subset is a prim with a binding of its own, and that binding it leaves the
// material of the mesh unchanged.
TEST(ShadeBinding, SubsetsCarryTheirOwnMaterial)
{
    Binding scene;
    MaterialBindingAPI meshBinding = MaterialBindingAPI::Apply(scene.mesh.GetPrim());
    ASSERT_TRUE(meshBinding.Bind(scene.green));
    // Creates a child prim of the mesh named "top" that covers faces 0 and 1. Its family name is
    // filled in by the call, as read back below.
    geom::Subset top = meshBinding.CreateMaterialBindSubset(TfToken("top"), pxr::VtIntArray{0, 1});
    ASSERT_TRUE(top);
    EXPECT_EQ(top.GetPath(), SdfPath("/World/Mesh/top"));
    // The subset is a separate prim, so it needs the API applied too; applying it to the mesh does
    // not cover it.
    ASSERT_TRUE(MaterialBindingAPI::Apply(top.GetPrim()).Bind(scene.blue));

    const std::vector<geom::Subset> subsets = meshBinding.GetMaterialBindSubsets();
    ASSERT_EQ(subsets.size(), 1u);
    EXPECT_EQ(subsets[0].GetPath(), top.GetPath());
    TfToken family;
    ASSERT_TRUE(top.GetFamilyNameAttr().Get(&family));
    EXPECT_EQ(family, Tokens->materialBind);
    // The family type is kept on the mesh, for the family as a whole, not on the single subsets.
    ASSERT_TRUE(meshBinding.SetMaterialBindSubsetsFamilyType(geom::Tokens->partition));
    EXPECT_EQ(meshBinding.GetMaterialBindSubsetsFamilyType(), geom::Tokens->partition);

    Relationship winner;
    EXPECT_EQ(MaterialBindingAPI(top.GetPrim()).ComputeBoundMaterial(Tokens->allPurpose, &winner).GetPath(),
              SdfPath("/Looks/Blue"));
    EXPECT_EQ(winner.GetPath(), SdfPath("/World/Mesh/top.material:binding"));
    EXPECT_EQ(meshBinding.ComputeBoundMaterial().GetPath(), SdfPath("/Looks/Green"));

    // Without the API applied the schema is not valid on the prim.
    EXPECT_FALSE(MaterialBindingAPI(scene.world.GetPrim()));
    // No prim exists at this path. Constructing the schema object on an unsuitable prim gives
    // false, whereas Apply has to write and so throws.
    EXPECT_THROW(MaterialBindingAPI::Apply(scene.stage.GetPrimAtPath(SdfPath("/Nothing"))), Error);
}

} // namespace
} // namespace tavik::usd::shade
