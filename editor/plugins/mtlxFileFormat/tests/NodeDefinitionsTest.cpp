// The generated shader definitions of MaterialX's standard node definitions,
// registered with Sdr through the access layer as the editor does at
// start-up, held against MaterialX's own reading of the same libraries.
#include "usd/Stage.h"
#include "usd/sdr/MaterialXDefinitions.h"
#include "usd/sdr/Registry.h"
#include "usd/shade/Shader.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <MaterialXCore/Definition.h>
#include <MaterialXCore/Value.h>
#include <MaterialXFormat/Util.h>
#include <pxr/gf/matrix3d.h>
#include <pxr/gf/matrix4d.h>
#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec3f.h>
#include <pxr/gf/vec4f.h>
#include <pxr/sdf/types.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace tavik::usd {
namespace {

namespace mx = MaterialX;
using pxr::SdfValueTypeNames;
using pxr::TfToken;

// Registration happens once per process; every case shares it.
std::size_t Registered()
{
    // The initialiser runs on the first call and the count is kept, so a test works alone or in
    // any order as long as it calls this before it queries the registry.
    static const std::size_t count = sdr::RegisterMaterialXDefinitions();
    return count;
}

// The reference side of the comparisons: MaterialX parses the libraries itself, without going
// through Sdr. The document lives until the process ends, so definitions taken from it stay valid
// in every test.
const mx::DocumentPtr& Libraries()
{
    static const mx::DocumentPtr libraries = [] {
        // The libraries are looked for beside the definitions layer: a layer at /a/b/defs.usda
        // gives /a/b/libraries.
        const std::filesystem::path folder =
            std::filesystem::path(sdr::FindMaterialXDefinitionsLayer()).parent_path() / "libraries";
        mx::DocumentPtr document = mx::createDocument();
        // The folder name is resolved against the search path, so the search path has to be the
        // parent: "libraries" under /a/b, not under /a/b/libraries.
        mx::loadLibraries({mx::FilePath("libraries")}, mx::FileSearchPath(folder.parent_path().string()), document);
        return document;
    }();
    return libraries;
}

// A value's numbers, row by row, so MaterialX's and USD's forms compare.
std::optional<std::vector<double>> Numbers(const pxr::VtValue& value)
{
    // A scalar becomes a list of one number. Float, int and bool all convert to double exactly, so
    // lists can be compared with == and no tolerance; true gives {1.0}.
    if (value.IsHolding<float>()) return std::vector<double>{value.UncheckedGet<float>()};
    if (value.IsHolding<int>()) return std::vector<double>{double(value.UncheckedGet<int>())};
    if (value.IsHolding<bool>()) return std::vector<double>{double(value.UncheckedGet<bool>())};
    // Gf vectors keep their components contiguous and state their length in `dimension`, so one
    // lambda serves two, three and four components.
    auto vector = [](const auto& v) { return std::vector<double>(v.data(), v.data() + v.dimension); };
    if (value.IsHolding<pxr::GfVec2f>()) return vector(value.UncheckedGet<pxr::GfVec2f>());
    if (value.IsHolding<pxr::GfVec3f>()) return vector(value.UncheckedGet<pxr::GfVec3f>());
    if (value.IsHolding<pxr::GfVec4f>()) return vector(value.UncheckedGet<pxr::GfVec4f>());
    // Gf matrices are stored row by row in one block, so the first 9 doubles are already in the
    // order that the MaterialX overload builds.
    if (value.IsHolding<pxr::GfMatrix3d>()) {
        const double* m = value.UncheckedGet<pxr::GfMatrix3d>().data();
        return std::vector<double>(m, m + 9);
    }
    if (value.IsHolding<pxr::GfMatrix4d>()) {
        const double* m = value.UncheckedGet<pxr::GfMatrix4d>().data();
        return std::vector<double>(m, m + 16);
    }
    // A type without numbers, such as a string or an asset path, gives no list at all, which can't
    // be mistaken for a list that matches.
    return std::nullopt;
}

// The MaterialX counterpart must lay out numbers exactly as the VtValue overload does. It also
// accepts a null pointer, which is what an input without a value yields.
std::optional<std::vector<double>> Numbers(const mx::ValuePtr& value)
{
    if (!value) return std::nullopt;
    if (value->isA<float>()) return std::vector<double>{value->asA<float>()};
    if (value->isA<int>()) return std::vector<double>{double(value->asA<int>())};
    if (value->isA<bool>()) return std::vector<double>{double(value->asA<bool>())};
    // Color3 and Vector3 both end up as three plain numbers, so comparing lists can't tell a
    // colour from a vector; the port's Sdf type has to be checked separately.
    auto vector = [](const auto& v) { return std::vector<double>(v.data(), v.data() + v.numElements()); };
    if (value->isA<mx::Vector2>()) return vector(value->asA<mx::Vector2>());
    if (value->isA<mx::Vector3>()) return vector(value->asA<mx::Vector3>());
    if (value->isA<mx::Vector4>()) return vector(value->asA<mx::Vector4>());
    if (value->isA<mx::Color3>()) return vector(value->asA<mx::Color3>());
    if (value->isA<mx::Color4>()) return vector(value->asA<mx::Color4>());
    // Elements are read by row and column, so the identity gives 1,0,0,0,1,0,0,0,1. MaterialX
    // matrices hold floats and the Gf ones doubles: whole numbers compare equal, but 0.1 widened
    // from float differs from 0.1 parsed as a double.
    auto matrix = [](const auto& m) {
        std::vector<double> rows;
        for (std::size_t r = 0; r < m.numRows(); ++r)
            for (std::size_t c = 0; c < m.numColumns(); ++c) rows.push_back(m[r][c]);
        return rows;
    };
    if (value->isA<mx::Matrix33>()) return matrix(value->asA<mx::Matrix33>());
    if (value->isA<mx::Matrix44>()) return matrix(value->asA<mx::Matrix44>());
    return std::nullopt;
}

// Walks the whole library in MaterialX's document and looks up each definition in the registry, so
// a definition that was left out is found by name.
TEST(MaterialXDefinitions, EveryNodeDefinitionIsRegisteredWithItsPortsInOrder)
{
    const std::vector<mx::NodeDefPtr> nodeDefs = Libraries()->getNodeDefs();
    // Stops here if the libraries didn't load; with an empty list the loop below would pass
    // without checking anything.
    ASSERT_GT(nodeDefs.size(), 700u);
    // This call also performs the registration when no earlier test has, so it has to stay ahead
    // of the registry lookups.
    EXPECT_EQ(Registered(), nodeDefs.size());

    sdr::Registry& registry = sdr::Registry::GetInstance();
    for (const mx::NodeDefPtr& nodeDef : nodeDefs) {
        // Every failure in the loop comes from the same few lines; the trace adds which definition
        // was being checked.
        SCOPED_TRACE(nodeDef->getName());
        const sdr::ShaderNode node = registry.GetShaderNodeByIdentifier(TfToken(nodeDef->getName()));
        ASSERT_TRUE(node.IsValid());
        EXPECT_EQ(node.GetSourceType(), TfToken("mtlx"));
        EXPECT_EQ(node.GetFamily(), TfToken(nodeDef->getNodeString()));
        std::vector<TfToken> inputs, outputs;
        // The active inputs include those inherited from a parent definition, so the registered
        // node is expected to list inherited ports too.
        for (const mx::InputPtr& input : nodeDef->getActiveInputs()) inputs.emplace_back(input->getName());
        for (const mx::OutputPtr& output : nodeDef->getActiveOutputs()) outputs.emplace_back(output->getName());
        // Comparing vectors checks number, names and order together: the same inputs in another
        // order fail.
        EXPECT_EQ(node.GetShaderInputNames(), inputs);
        EXPECT_EQ(node.GetShaderOutputNames(), outputs);
    }
}

// Types, defaults and what the ports carry for a table of definitions.
TEST(MaterialXDefinitions, PortTypesAndDefaultsFollowMaterialX)
{
    // Only the side effect is needed; the count is checked elsewhere.
    Registered();
    struct Row {
        const char* nodeDef;
        const char* input;
        pxr::SdfValueTypeName sdfType;
    };
    // The rows pick cases that are easy to confuse: "base_color" and "normal" both hold three
    // floats but must be Color3f and Float3, and "mat" is a 3x3 or a 4x4 matrix depending on the
    // definition.
    const Row rows[] = {
        {"ND_standard_surface_surfaceshader", "base_color", SdfValueTypeNames->Color3f},
        {"ND_standard_surface_surfaceshader", "specular_roughness", SdfValueTypeNames->Float},
        {"ND_standard_surface_surfaceshader", "thin_walled", SdfValueTypeNames->Bool},
        {"ND_standard_surface_surfaceshader", "normal", SdfValueTypeNames->Float3},
        {"ND_image_color3", "file", SdfValueTypeNames->Asset},
        {"ND_image_color3", "default", SdfValueTypeNames->Color3f},
        {"ND_image_color3", "uaddressmode", SdfValueTypeNames->String},
        {"ND_image_vector2", "texcoord", SdfValueTypeNames->Float2},
        {"ND_mix_color4", "mix", SdfValueTypeNames->Float},
        {"ND_transformmatrix_vector3", "mat", SdfValueTypeNames->Matrix3d},
        {"ND_multiply_matrix33", "in2", SdfValueTypeNames->Matrix3d},
        {"ND_transformmatrix_vector3M4", "mat", SdfValueTypeNames->Matrix4d},
        {"ND_UsdPreviewSurface_surfaceshader", "diffuseColor", SdfValueTypeNames->Color3f},
        {"ND_UsdPreviewSurface_surfaceshader", "useSpecularWorkflow", SdfValueTypeNames->Int},
    };
    sdr::Registry& registry = sdr::Registry::GetInstance();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.nodeDef) + "." + row.input);
        const mx::NodeDefPtr nodeDef = Libraries()->getNodeDef(row.nodeDef);
        // A misspelt row, or a name that the libraries no longer have, stops the test here instead
        // of dereferencing null below.
        ASSERT_TRUE(nodeDef);
        const mx::InputPtr input = nodeDef->getActiveInput(row.input);
        ASSERT_TRUE(input);
        const sdr::ShaderProperty property =
            registry.GetShaderNodeByIdentifier(TfToken(row.nodeDef)).GetShaderInput(TfToken(row.input));
        ASSERT_TRUE(property);
        // Value type names compare with their role, so Float3 in place of Color3f fails although
        // both hold a GfVec3f.
        EXPECT_EQ(property.GetTypeAsSdfType().GetSdfType(), row.sdfType);
        EXPECT_EQ(property.GetMetadata()["mtlxType"], input->getType());
        // A uniform MaterialX input reads only from an interface.
        EXPECT_EQ(property.IsConnectable(), !input->getIsUniform());

        const pxr::VtValue value = property.GetDefaultValueAsSdfType();
        // File names and strings have no numeric form and stay out of this branch. An input
        // without a value, such as one fed by a geometric property, isn't compared here either.
        if (input->hasValue() && input->getType() != "filename" && input->getType() != "string") {
            const auto expected = Numbers(input->getValue());
            // Without this check, a type that neither overload of Numbers handles would compare
            // nullopt with nullopt and pass.
            ASSERT_TRUE(expected.has_value());
            EXPECT_EQ(Numbers(value), expected) << value;
        } else if (input->getType() == "string") {
            // Reached for a string input even when it has no value: MaterialX's value string is
            // then empty, and the port must hold an empty string rather than an empty VtValue.
            EXPECT_EQ(value, pxr::VtValue(input->getValueString()));
        }
    }
}

// Checks the C++ type of the held value as well as its numbers, since nine equal numbers in
// another container would not do for a Matrix3d port.
TEST(MaterialXDefinitions, Matrix33DefaultsComeBackAsMatrix3d)
{
    Registered();
    const sdr::ShaderProperty property = sdr::Registry::GetInstance()
                                             .GetShaderNodeByIdentifier(TfToken("ND_transformmatrix_vector3"))
                                             .GetShaderInput(TfToken("mat"));
    const pxr::VtValue value = property.GetDefaultValueAsSdfType();
    // UncheckedGet below doesn't test the held type, so a wrong one has to end the test here.
    ASSERT_TRUE(value.IsHolding<pxr::GfMatrix3d>()) << value;
    // GfMatrix3d(1) puts 1 on the diagonal and 0 elsewhere, which is the identity.
    EXPECT_EQ(value.UncheckedGet<pxr::GfMatrix3d>(), pxr::GfMatrix3d(1));
    EXPECT_EQ(property.GetTypeAsSdfType().GetSdfType(), SdfValueTypeNames->Matrix3d);
    // Outputs read back the same way.
    const sdr::ShaderNode constant =
        sdr::Registry::GetInstance().GetShaderNodeByIdentifier(TfToken("ND_constant_matrix33"));
    EXPECT_EQ(constant.GetShaderOutput(TfToken("out")).GetTypeAsSdfType().GetSdfType(), SdfValueTypeNames->Matrix3d);
}

TEST(MaterialXDefinitions, MetadataCarriesWhatTheGraphShows)
{
    Registered();
    sdr::Registry& registry = sdr::Registry::GetInstance();
    const sdr::ShaderNode image = registry.GetShaderNodeByIdentifier(TfToken("ND_image_color3"));
    // Kept in a non-const map because operator[] needs one. A missing key reads as an empty
    // string, which fails against the non-empty texts expected here.
    std::map<std::string, std::string> node = image.GetMetadata();
    EXPECT_EQ(node["mtlxNode"], "image");
    EXPECT_EQ(node["mtlxType"], "color3");
    EXPECT_EQ(node["mtlxNodeGroup"], "texture2d");

    const sdr::ShaderProperty file = image.GetShaderInput(TfToken("file"));
    EXPECT_EQ(file.GetLabel(), TfToken("Filename"));
    // An absent key also reads as an empty string, so this holds whether the entry is empty or not
    // there.
    EXPECT_EQ(file.GetMetadata()["colorspace"], "");
    const sdr::ShaderProperty mode = image.GetShaderInput(TfToken("uaddressmode"));
    // The allowed values arrive as one string joined with "|", in this order; code that splits it
    // depends on both.
    EXPECT_EQ(mode.GetMetadata()["options"], "constant|clamp|periodic|mirror");
    EXPECT_FALSE(mode.IsConnectable()); // uniform in MaterialX
    const sdr::ShaderProperty texcoord =
        registry.GetShaderNodeByIdentifier(TfToken("ND_image_vector2")).GetShaderInput(TfToken("texcoord"));
    // This input takes its default from the geometry, so the name of the property is carried as
    // metadata.
    EXPECT_EQ(texcoord.GetMetadata()["defaultgeomprop"], "UV0");

    const sdr::ShaderNode surface = registry.GetShaderNodeByIdentifier(TfToken("ND_standard_surface_surfaceshader"));
    // A fixed count: libraries that add or remove an input of this surface need a new number here.
    EXPECT_EQ(surface.GetShaderInputNames().size(), 42u);
    const sdr::ShaderProperty roughness = surface.GetShaderInput(TfToken("specular_roughness"));
    // Limits are compared as text, so "0" would fail where "0.0" passes.
    EXPECT_EQ(roughness.GetMetadata()["uimin"], "0.0");
    EXPECT_EQ(roughness.GetMetadata()["uimax"], "1.0");
    EXPECT_EQ(roughness.GetPage(), TfToken("Specular"));
    EXPECT_FALSE(surface.GetMetadata()["help"].empty());
}

// Covers repeated registration and the version filter, which decides what a listing of nodes
// offers.
TEST(MaterialXDefinitions, VersionsRegisterOnceAndOnlyDefaultsAreListed)
{
    const std::size_t count = Registered();
    // Calls the function directly because Registered() would only return its stored count and
    // never run it again.
    EXPECT_EQ(sdr::RegisterMaterialXDefinitions(), count); // the second call adds nothing
    sdr::Registry& registry = sdr::Registry::GetInstance();
    EXPECT_EQ(registry.GetShaderNodesByIdentifier(TfToken("ND_standard_surface_surfaceshader")).size(), 1u);

    auto listed = [&](sdr::Registry::VersionFilter filter, const char* identifier) {
        // The empty token sets no family filter, so the version filter alone decides what is
        // returned.
        const std::vector<TfToken> ids = registry.GetShaderNodeIdentifiers(TfToken(), filter);
        return std::find(ids.begin(), ids.end(), TfToken(identifier)) != ids.end();
    };
    // 1.0.1 is the default version, 1.0.0 is kept for older documents.
    EXPECT_TRUE(listed(sdr::Registry::VersionFilterDefaultOnly, "ND_standard_surface_surfaceshader"));
    EXPECT_FALSE(listed(sdr::Registry::VersionFilterDefaultOnly, "ND_standard_surface_surfaceshader_100"));
    // Shows that the older version is registered, so its absence from the default list above is
    // the filter's doing.
    EXPECT_TRUE(listed(sdr::Registry::VersionFilterAllVersions, "ND_standard_surface_surfaceshader_100"));
    // Unversioned definitions are listed.
    EXPECT_TRUE(listed(sdr::Registry::VersionFilterDefaultOnly, "ND_image_color3"));
}

// Goes from an id authored on a prim to the registered definition, the way a stage's shaders are
// resolved.
TEST(MaterialXDefinitions, ShaderPrimsFindTheirDefinition)
{
    Registered();
    Stage stage = Stage::CreateInMemory();
    shade::Shader image = shade::Shader::Define(stage, pxr::SdfPath("/Image"));
    ASSERT_TRUE(image.SetShaderId(TfToken("ND_image_color3")));
    // The source type has to be the one that the definitions were registered under, "mtlx".
    const sdr::ShaderNode node = image.GetShaderNodeForSourceType(TfToken("mtlx"));
    ASSERT_TRUE(node.IsValid());
    EXPECT_EQ(node.GetIdentifier(), TfToken("ND_image_color3"));
    // An id no definition has gives no node.
    shade::Shader unknown = shade::Shader::Define(stage, pxr::SdfPath("/Unknown"));
    unknown.SetShaderId(TfToken("ND_no_such_node"));
    // An unmatched id shows up as a node that tests false, not as an exception.
    EXPECT_FALSE(unknown.GetShaderNodeForSourceType(TfToken("mtlx")));
}

} // namespace
} // namespace tavik::usd
