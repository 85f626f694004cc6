// MaterialX documents opened, referenced and flattened as USD through the
// editor's access layer, with the ".mtlx" plug-in registered as the editor
// registers it.
#include "usd/Stage.h"
#include "usd/tests/UsdTestEnvironment.h"

#include "scripting/PythonHost.h"
#include "testsupport/RunProcess.h"
#include "testsupport/TempDirectory.h"

#include <pxr/gf/matrix3d.h>
#include <pxr/gf/matrix4d.h>
#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec3f.h>
#include <pxr/gf/vec4f.h>
#include <pxr/vt/array.h>
#include <pxr/sdf/assetPath.h>
#include <pxr/sdf/layer.h>
#include <pxr/sdf/zipFile.h>
#include <pxr/tf/errorMark.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavik::usd {
namespace {

using pxr::SdfPath;
using pxr::TfToken;
namespace fs = std::filesystem;

// The environment variable is read on each call. Without it the path is relative, so the tests
// then find their fixtures only when started from the folder that holds tests/fixtures.
fs::path FixtureFolder()
{
    const char* source = std::getenv("TAVIK_TEST_SOURCE_DIR");
    return fs::path(source != nullptr ? source : ".") / "tests" / "fixtures";
}

// A file that can't be opened gives an empty string rather than an error, so a check that some
// text is absent needs another check that the file has content.
std::string ReadText(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A private folder holding copies of the fixtures, so every case opens
// layers no other case has cached and resolves file names under it.
class Folder {
public:
    // The fixture name is kept as the path under the folder, subfolders included. copy_file
    // creates no folders and throws when the target exists, so a subfolder must be created first
    // and a fixture can be copied only once per Folder.
    fs::path Copy(const std::string& fixture)
    {
        const fs::path target = _dir / fixture;
        fs::copy_file(FixtureFolder() / fixture, target);
        return target;
    }
    fs::path Write(const std::string& name, const std::string& text)
    {
        const fs::path target = _dir / name;
        // The stream is a temporary that closes at the end of this statement, so the text has been
        // flushed to the file before a caller opens the returned path.
        std::ofstream(target) << text;
        return target;
    }
    // Only joins names and touches nothing on disk, so it also serves for files that are expected
    // to be absent or are still to be written.
    fs::path operator/(const std::string& name) const { return _dir / name; }

private:
    testing::TempDirectory _dir;
};

// Both parts are plain strings and equality is defaulted, so whole trees can be compared as
// vectors, and one EXPECT_EQ covers paths, types, count and order.
struct PrimRow {
    std::string path;
    std::string type;
    bool operator==(const PrimRow&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of PrimRow.
// Without it a failed tree comparison prints raw bytes instead of paths.
void PrintTo(const PrimRow& row, std::ostream* out)
{
    *out << row.path << " (" << row.type << ")";
}

// Pairs the two parallel arrays of the traversal by index. The expected lists begin with the root
// itself, so a size check counts one more than the prims below it. Order counts too: a parent
// stands before its children.
std::vector<PrimRow> Tree(const Stage& stage, const std::string& root)
{
    const Stage::PathsAndTypes found = stage.TraversePathsAndTypes(SdfPath(root), true);
    std::vector<PrimRow> rows;
    for (size_t i = 0; i < found.paths.size(); ++i) {
        rows.push_back({found.paths[i].GetString(), found.typeNames[i].GetString()});
    }
    return rows;
}

// A failed read records a failure and returns the value-initialised T, such as 0 or an empty
// string, so the test goes on to its other checks. ASSERT_TRUE can't be used here, because it
// returns from the function without a value.
template <class T>
T Value(const Stage& stage, const std::string& attribute)
{
    T value{};
    EXPECT_TRUE(stage.GetAttributeAtPath(SdfPath(attribute)).Get(&value)) << attribute;
    return value;
}

// A missing attribute and an unconnected one both give an empty list, but the missing one also
// records a failure. A test that expects an empty list therefore proves that the attribute exists
// and has no connection.
pxr::SdfPathVector Sources(const Stage& stage, const std::string& attribute)
{
    pxr::SdfPathVector sources;
    Attribute found = stage.GetAttributeAtPath(SdfPath(attribute));
    EXPECT_TRUE(found.IsValid()) << attribute;
    if (found.IsValid()) {
        found.GetConnections(&sources);
    }
    return sources;
}

// Comparing with a list of one path, instead of looking for the path in the list, makes an
// additional connection fail the test as well.
pxr::SdfPathVector One(const std::string& path)
{
    return {SdfPath(path)};
}

// Joins the output chunks in order. The same text is the failure message, so whatever the script
// printed before it failed is shown with the failure.
std::string RunPython(const std::string& source)
{
    const scripting::RunResult run = scripting::PythonHost::Get().Run(source, "mtlx_check.py");
    std::string text;
    for (const scripting::OutputChunk& chunk : run.output) {
        text += chunk.text;
    }
    EXPECT_TRUE(run.ok) << text;
    return text;
}

TEST(MtlxFileFormat, PreviewSurfaceBecomesMaterialWithInterfaceInputs)
{
    Folder folder;
    const Stage stage = Stage::Open(folder.Copy("preview_surface.mtlx").string());
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage.GetDefaultPrim().GetPath(), SdfPath("/MaterialX"));
    const std::string material = "/MaterialX/Materials/Plastic";
    const std::string shader = material + "/ND_UsdPreviewSurface_surfaceshader";
    // The shader appears twice under different names: below the material it is named after its
    // node definition, below Shaders it keeps the document's name SR_plastic. The NodeGraphs scope
    // is expected even though nothing is in it.
    EXPECT_EQ(Tree(stage, "/MaterialX"), (std::vector<PrimRow>{
                                             {"/MaterialX", "Scope"},
                                             {"/MaterialX/Materials", "Scope"},
                                             {material, "Material"},
                                             {shader, "Shader"},
                                             {"/MaterialX/Shaders", "Scope"},
                                             {"/MaterialX/Shaders/SR_plastic", "Shader"},
                                             {"/MaterialX/NodeGraphs", "Scope"},
                                         }));
    EXPECT_EQ(Value<TfToken>(stage, shader + ".info:id"), TfToken("ND_UsdPreviewSurface_surfaceshader"));
    EXPECT_EQ(Sources(stage, material + ".outputs:mtlx:surface"), One(shader + ".outputs:out"));

    // Values live on the material, typed as USD types, and the shader reads them.
    EXPECT_EQ(Value<pxr::GfVec3f>(stage, material + ".inputs:diffuseColor"), pxr::GfVec3f(0.8f, 0.1f, 0.1f));
    EXPECT_EQ(stage.GetAttributeAtPath(SdfPath(material + ".inputs:diffuseColor")).GetTypeName(),
              pxr::SdfValueTypeNames->Color3f);
    EXPECT_EQ(stage.GetAttributeAtPath(SdfPath(material + ".inputs:diffuseColor")).GetColorSpace(),
              TfToken("srgb_texture"));
    EXPECT_EQ(Value<float>(stage, material + ".inputs:roughness"), 0.35f);
    // Read as an int and compared with 1, since this input is an integer switch in
    // UsdPreviewSurface and not a bool.
    EXPECT_EQ(Value<int>(stage, material + ".inputs:useSpecularWorkflow"), 1);
    // Each value is held once, on the material, and the shader's input of the same name has that
    // material input as its single source. An override on the material thus reaches the shader.
    for (const char* input : {"diffuseColor", "roughness", "useSpecularWorkflow"}) {
        EXPECT_EQ(Sources(stage, shader + ".inputs:" + input), One(material + ".inputs:" + input)) << input;
    }

    // The document's own definition keeps its values in place.
    EXPECT_EQ(Value<float>(stage, "/MaterialX/Shaders/SR_plastic.inputs:roughness"), 0.35f);
    // This is the counterpart of the loop above: the shader outside the material holds 0.35 itself
    // and must not be connected to an interface input.
    EXPECT_TRUE(Sources(stage, "/MaterialX/Shaders/SR_plastic.inputs:roughness").empty());
}

TEST(MtlxFileFormat, NodeGraphOfTwoTexturesKeepsConnectionsAndResolvedFileNames)
{
    Folder folder;
    const Stage stage = Stage::Open(folder.Copy("textured_surface.mtlx").string());
    const std::string material = "/MaterialX/Materials/Wood";
    const std::string shader = material + "/ND_standard_surface_surfaceshader";
    const std::string graph = material + "/NG_wood";
    // The graph is expected inside the material, next to the shader that reads it, so that the
    // material is complete without prims from elsewhere in the document.
    EXPECT_EQ(Tree(stage, material), (std::vector<PrimRow>{
                                         {material, "Material"},
                                         {shader, "Shader"},
                                         {graph, "NodeGraph"},
                                         {graph + "/base_image", "Shader"},
                                         {graph + "/rough_image", "Shader"},
                                     }));
    // Four rows are the scope itself, NG_wood and its two image nodes: the graph stays here as
    // well as below the material.
    EXPECT_EQ(Tree(stage, "/MaterialX/NodeGraphs").size(), 4u);
    EXPECT_EQ(Value<TfToken>(stage, graph + "/base_image.info:id"), TfToken("ND_image_color3"));
    EXPECT_EQ(Value<TfToken>(stage, graph + "/rough_image.info:id"), TfToken("ND_image_float"));

    // A texture reaches the shader in two hops, which are checked one by one: shader input to
    // graph output, then graph output to the image node's output. Both paths lie below the
    // material, not below /MaterialX/NodeGraphs.
    EXPECT_EQ(Sources(stage, shader + ".inputs:base_color"), One(graph + ".outputs:base_out"));
    EXPECT_EQ(Sources(stage, shader + ".inputs:specular_roughness"), One(graph + ".outputs:rough_out"));
    EXPECT_EQ(Sources(stage, graph + ".outputs:base_out"), One(graph + "/base_image.outputs:out"));
    EXPECT_EQ(Sources(stage, graph + ".outputs:rough_out"), One(graph + "/rough_image.outputs:out"));
    // The two images differ on purpose: base_image takes its file from an input of the graph,
    // while rough_image holds its file name on the node, as the asset path checks below show.
    EXPECT_EQ(Sources(stage, graph + "/base_image.inputs:file"), One(graph + ".inputs:base_file"));
    // coat_normal is an interface input like the others, but its type is the plain Float3 without
    // the normal role.
    EXPECT_EQ(Sources(stage, shader + ".inputs:coat_normal"), One(material + ".inputs:coat_normal"));
    EXPECT_EQ(stage.GetAttributeAtPath(SdfPath(material + ".inputs:coat_normal")).GetTypeName(),
              pxr::SdfValueTypeNames->Float3);
    EXPECT_EQ(Value<std::string>(stage, graph + "/rough_image.inputs:uaddressmode"), "clamp");

    // The nearest fileprefix applies, and names are anchored at the document.
    const auto base = Value<pxr::SdfAssetPath>(stage, graph + ".inputs:base_file");
    // The pictures don't exist in the folder, so the full path has to come from the document's
    // location and prefix alone. The two names end up in different folders, textures and maps,
    // which shows that one prefix isn't applied to both.
    EXPECT_EQ(base.GetAssetPath(), (folder / "textures/wood_base.png").string());
    EXPECT_EQ(stage.GetAttributeAtPath(SdfPath(graph + ".inputs:base_file")).GetColorSpace(), TfToken("srgb_texture"));
    const auto rough = Value<pxr::SdfAssetPath>(stage, graph + "/rough_image.inputs:file");
    EXPECT_EQ(rough.GetAssetPath(), (folder / "maps/wood_rough.png").string());
}

TEST(MtlxFileFormat, EveryMaterialOfADocumentWithItsTerminals)
{
    Folder folder;
    const Stage stage = Stage::Open(folder.Copy("two_materials.mtlx").string());
    // Red before Blue rules out sorting by name, which would put Blue first.
    EXPECT_EQ(stage.GetPrimAtPath(SdfPath("/MaterialX/Materials")).GetChildrenNames(),
              (std::vector<TfToken>{TfToken("Red"), TfToken("Blue")}));
    EXPECT_EQ(Value<pxr::GfVec3f>(stage, "/MaterialX/Materials/Red.inputs:base_color"), pxr::GfVec3f(1, 0, 0));
    EXPECT_EQ(Value<pxr::GfVec3f>(stage, "/MaterialX/Materials/Blue.inputs:base_color"), pxr::GfVec3f(0, 0, 1));
    // A material without displacement must lack the output altogether. An output that exists but
    // has no connection would fail here.
    EXPECT_FALSE(stage.GetAttributeAtPath(SdfPath("/MaterialX/Materials/Red.outputs:mtlx:displacement")).IsValid());
    const std::string blue = "/MaterialX/Materials/Blue";
    EXPECT_EQ(Sources(stage, blue + ".outputs:mtlx:surface"),
              One(blue + "/ND_standard_surface_surfaceshader.outputs:out"));
    EXPECT_EQ(Sources(stage, blue + ".outputs:mtlx:displacement"), One(blue + "/ND_displacement_float.outputs:out"));
    // scale is an input of the displacement node, so the inputs of both terminals share the one
    // interface of the material.
    EXPECT_EQ(Value<float>(stage, blue + ".inputs:scale"), 2.0f);
    // Four rows are the scope and three shaders: a surface for each of the two materials and the
    // displacement of Blue.
    EXPECT_EQ(Tree(stage, "/MaterialX/Shaders").size(), 4u);
}

TEST(MtlxFileFormat, ValuesBecomeTheirUsdTypes)
{
    Folder folder;
    const Stage stage = Stage::Open(folder.Copy("value_types.mtlx").string());
    // One row names an attribute below /MaterialX/Shaders with the Sdf type and the value expected
    // of it. The value is a VtValue so that one table can mix arrays, vectors, matrices and
    // scalars.
    struct Case {
        const char* node;
        const char* input;
        pxr::SdfValueTypeName type;
        pxr::VtValue value;
    };
    // The numbers within a vector or matrix differ where the order matters. A transposed matrix33,
    // for example, would start 1, 4, 7 instead of 1, 2, 3 and fail.
    const Case cases[] = {
        {"lists", "ints", pxr::SdfValueTypeNames->IntArray, pxr::VtValue(pxr::VtIntArray{1, -2, 3})},
        {"lists", "flags", pxr::SdfValueTypeNames->BoolArray, pxr::VtValue(pxr::VtBoolArray{true, false})},
        {"lists", "floats", pxr::SdfValueTypeNames->FloatArray, pxr::VtValue(pxr::VtFloatArray{0.5f, 1.5f})},
        {"lists", "names", pxr::SdfValueTypeNames->StringArray, pxr::VtValue(pxr::VtStringArray{"a", "b"})},
        {"c_boolean", "value", pxr::SdfValueTypeNames->Bool, pxr::VtValue(true)},
        {"c_integer", "value", pxr::SdfValueTypeNames->Int, pxr::VtValue(-7)},
        {"c_color4", "value", pxr::SdfValueTypeNames->Color4f, pxr::VtValue(pxr::GfVec4f(0.1f, 0.2f, 0.3f, 0.4f))},
        {"c_vector2", "value", pxr::SdfValueTypeNames->Float2, pxr::VtValue(pxr::GfVec2f(1, 2))},
        {"c_vector4", "value", pxr::SdfValueTypeNames->Float4, pxr::VtValue(pxr::GfVec4f(1, 2, 3, 4))},
        {"c_matrix33", "value", pxr::SdfValueTypeNames->Matrix3d,
         pxr::VtValue(pxr::GfMatrix3d(1, 2, 3, 4, 5, 6, 7, 8, 9))},
        // The translation sits in the last row for both.
        {"c_matrix44", "value", pxr::SdfValueTypeNames->Matrix4d,
         pxr::VtValue(pxr::GfMatrix4d(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1))},
        {"c_string", "value", pxr::SdfValueTypeNames->String, pxr::VtValue(std::string("hello"))},
    };
    for (const Case& c : cases) {
        const std::string path = std::string("/MaterialX/Shaders/") + c.node + ".inputs:" + c.input;
        // The ASSERTs in this loop end the whole test, so rows after a missing attribute are not
        // run. The trace tells which row it was.
        SCOPED_TRACE(path);
        const Attribute attribute = stage.GetAttributeAtPath(SdfPath(path));
        ASSERT_TRUE(attribute.IsValid());
        // The type name needs its own check because the value can't tell roles apart: Color4f and
        // Float4 both hold a GfVec4f.
        EXPECT_EQ(attribute.GetTypeName(), c.type);
        pxr::VtValue value;
        ASSERT_TRUE(attribute.Get(&value));
        // VtValues are equal only if they hold the same C++ type as well as the same value, so an
        // array of doubles would not pass for the floats 0.5 and 1.5.
        EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(Value<TfToken>(stage, "/MaterialX/Shaders/lists.info:id"), TfToken("ND_lists"));
}

TEST(MtlxFileFormat, IncludedDocumentsAreReadBesideTheirIncluder)
{
    Folder folder;
    // The fixture's subfolder must exist before the copy, and the included document must be in
    // place before the including one is opened.
    fs::create_directories(folder / "library");
    folder.Copy("library/checker_graph.mtlx");
    const Stage stage = Stage::Open(folder.Copy("with_include.mtlx").string());
    const std::string material = "/MaterialX/Materials/Checker";
    // The graph comes from the included document and the shader that reads it from the material,
    // yet the connection must end inside the material, as it does when both stand in one document.
    EXPECT_EQ(Sources(stage, material + "/ND_standard_surface_surfaceshader.inputs:base_color"),
              One(material + "/NG_checker.outputs:out"));
    EXPECT_TRUE(stage.GetPrimAtPath(SdfPath("/MaterialX/NodeGraphs/NG_checker/checker_image")).IsValid());
    // The included document's fileprefix, anchored at the including document.
    EXPECT_EQ(Value<pxr::SdfAssetPath>(stage, material + "/NG_checker/checker_image.inputs:file").GetAssetPath(),
              (folder / "checker/tiles.png").string());
}

TEST(MtlxFileFormat, ReferencedDocumentsComposeAndSurviveFlattening)
{
    Folder folder;
    folder.Copy("textured_surface.mtlx");
    // Three ways to refer to one document: the scope of materials, the root prim by path, and no
    // path, which takes the layer's default prim. In the first, /MaterialX/Materials/Wood becomes
    // /World/Looks/Wood. A reference maps connections only if their targets lie below the
    // referenced prim, so a material connected to /MaterialX/NodeGraphs would lose its graph here.
    const fs::path scene = folder.Write("scene.usda", R"(#usda 1.0
(
    defaultPrim = "World"
)
def Xform "World"
{
    def Scope "Looks" (
        references = @./textured_surface.mtlx@</MaterialX/Materials>
    )
    {
    }
    def Scope "Library" (
        references = @./textured_surface.mtlx@</MaterialX>
    )
    {
    }
    def Scope "ByDefaultPrim" (
        references = @./textured_surface.mtlx@
    )
    {
    }
}
)");
    const std::string material = "/World/Looks/Wood";
    const std::string shader = material + "/ND_standard_surface_surfaceshader";
    // The same expectations run on the composed stage and on the reopened flat file, so any
    // difference that flattening makes shows as a failure under the second label.
    const auto check = [&](const Stage& stage, const std::string& label) {
        SCOPED_TRACE(label);
        EXPECT_EQ(stage.GetPrimAtPath(SdfPath(material)).GetTypeName(), TfToken("Material"));
        EXPECT_EQ(stage.GetPrimAtPath(SdfPath("/World/Library/Materials/Wood")).GetTypeName(), TfToken("Material"));
        EXPECT_EQ(stage.GetPrimAtPath(SdfPath("/World/Library/Shaders/SR_wood")).GetTypeName(), TfToken("Shader"));
        EXPECT_EQ(stage.GetPrimAtPath(SdfPath("/World/ByDefaultPrim/NodeGraphs/NG_wood")).GetTypeName(),
                  TfToken("NodeGraph"));
        EXPECT_EQ(Value<TfToken>(stage, shader + ".info:id"), TfToken("ND_standard_surface_surfaceshader"));
        EXPECT_EQ(Sources(stage, material + ".outputs:mtlx:surface"), One(shader + ".outputs:out"));
        EXPECT_EQ(Sources(stage, shader + ".inputs:base_color"), One(material + "/NG_wood.outputs:base_out"));
        EXPECT_EQ(Value<float>(stage, material + ".inputs:base"), 0.9f);
        // The path is still anchored at the folder of the document, even though the reference is
        // made from another layer.
        EXPECT_EQ(Value<pxr::SdfAssetPath>(stage, material + "/NG_wood.inputs:base_file").GetAssetPath(),
                  (folder / "textures/wood_base.png").string());
    };
    const Stage composed = Stage::Open(scene.string());
    check(composed, "composed");

    const fs::path flat = folder / "flat.usda";
    ASSERT_TRUE(composed.Flatten()->Export(flat.string()));
    // The dot matters in this search: the flat file still contains outputs:mtlx:surface, where a
    // colon stands before mtlx, and that must not count as a reference to the document.
    EXPECT_EQ(ReadText(flat).find(".mtlx"), std::string::npos) << "the flattened file still refers to the document";
    check(Stage::Open(flat.string()), "flattened and reopened");
}

TEST(MtlxFileFormat, DocumentsInsidePackagesKeepFileNamesInThePackage)
{
    Folder folder;
    folder.Copy("textured_surface.mtlx");
    folder.Write("scene.usda",
                 "#usda 1.0\n"
                 "def Scope \"Looks\" (references = @./textured_surface.mtlx@</MaterialX/Materials>) {}\n");
    fs::create_directories(folder / "textures");
    // Only the presence of the picture is tested, so its content is arbitrary. It must exist
    // before the package is written from it.
    folder.Write("textures/wood_base.png", "not really a picture");
    const fs::path package = folder / "wood.usdz";
    {
        pxr::SdfZipFileWriter writer = pxr::SdfZipFileWriter::CreateNew(package.string());
        // scene.usda goes first because USD opens the first file of a usdz package as its root
        // layer.
        for (const char* file : {"scene.usda", "textured_surface.mtlx", "textures/wood_base.png"}) {
            // The second argument is the name within the archive. It keeps the relative layout of
            // the folder, which is what lets the reference and the texture name resolve inside the
            // package. An empty result means that the file was not added.
            ASSERT_FALSE(writer.AddFile((folder / file).string(), file).empty()) << file;
        }
        ASSERT_TRUE(writer.Save());
    }
    // With the loose picture gone, the resolved path below can only come from the copy in the
    // package.
    fs::remove_all(folder / "textures");

    const Stage stage = Stage::Open(package.string());
    const std::string file = "/Looks/Wood/NG_wood.inputs:base_file";
    EXPECT_EQ(stage.GetPrimAtPath(SdfPath("/Looks/Wood")).GetTypeName(), TfToken("Material"));
    const auto base = Value<pxr::SdfAssetPath>(stage, file);
    // In a package the authored name stays relative, unlike the full path expected of a loose
    // document. A folder path would be of no use once the package is moved, while the resolver
    // completes a relative one as "package[file]".
    EXPECT_EQ(base.GetAssetPath(), "textures/wood_base.png");
    EXPECT_EQ(base.GetResolvedPath(), package.string() + "[textures/wood_base.png]");
}

TEST(MtlxFileFormat, BadDocumentsFailWithMaterialXsMessageAndLeaveNoLayer)
{
    struct Case {
        const char* fixture;
        const char* message; // part of MaterialX's own text
    };
    // absent.mtlx has no fixture. It stands for a document that doesn't exist, and its message
    // need only name the file.
    for (const Case& bad : {Case{"broken.mtlx", "XML parse error"}, Case{"unknown_node.mtlx", "no_such_shader"},
                            Case{"invalid_connection.mtlx", "SR_missing"},
                            Case{"bad_value.mtlx", "twelve"}, Case{"absent.mtlx", "absent.mtlx"}}) {
        SCOPED_TRACE(bad.fixture);
        Folder folder;
        // A fresh Folder for each case keeps the file names and open layers of one case out of the
        // next. A fixture that doesn't exist isn't copied, since copy_file would throw; its path
        // is used as it is.
        const fs::path file =
            fs::exists(FixtureFolder() / bad.fixture) ? folder.Copy(bad.fixture) : folder / bad.fixture;
        try {
            Stage::Open(file.string());
            // Reached only if opening succeeds. An exception of another type than Error isn't
            // caught here and fails the test too.
            ADD_FAILURE() << "opened";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find(bad.message), std::string::npos) << error.what();
        }
        // Find looks among the layers already open and never opens one, so the check itself can't
        // bring the bad document in.
        EXPECT_FALSE(pxr::SdfLayer::Find(file.string())) << "a layer of the bad document stayed open";

        // A stage referencing it opens (Usd warns of the reference), without the content.
        const fs::path scene =
            folder.Write("scene.usda", "#usda 1.0\ndef Scope \"Looks\" (references = @./" + std::string(bad.fixture) +
                                           "@</MaterialX/Materials>) {}\n");
        const Stage stage = Stage::Open(scene.string());
        EXPECT_TRUE(stage.GetPrimAtPath(SdfPath("/Looks")).IsValid());
        EXPECT_TRUE(stage.GetPrimAtPath(SdfPath("/Looks")).GetAllChildrenNames().empty());
        // Checked again because composing the reference made a second attempt to open the
        // document, by another route than Stage::Open.
        EXPECT_FALSE(pxr::SdfLayer::Find(file.string()));
    }
}

TEST(MtlxFileFormat, LayersAreReadOnlyButExportToUsd)
{
    Folder folder;
    const pxr::SdfLayerRefPtr layer = pxr::SdfLayer::FindOrOpen(folder.Copy("preview_surface.mtlx").string());
    ASSERT_TRUE(layer);
    {
        // The mark gathers the Tf errors raised while it is alive. They are expected here, so they
        // are cleared before it goes out of scope; otherwise they would be reported as unhandled.
        pxr::TfErrorMark mark;
        // Export picks the format by the target's extension, so ".mtlx" asks for the read-only
        // format and ".usda" further down does not. ExportToString has no file name and uses the
        // layer's own format, so it has to fail as well.
        EXPECT_FALSE(layer->Export((folder / "copy.mtlx").string()));
        std::string text;
        EXPECT_FALSE(layer->ExportToString(&text));
        // An ASSERT, because the next line dereferences the first error and there must be one.
        ASSERT_FALSE(mark.IsClean());
        EXPECT_NE(mark.begin()->GetCommentary().find("read-only"), std::string::npos) << mark.begin()->GetCommentary();
        mark.Clear();
    }
    // The refusal must come before anything is written, so not even an empty file may be left.
    EXPECT_FALSE(fs::exists(folder / "copy.mtlx"));
    ASSERT_TRUE(layer->Export((folder / "copy.usda").string()));
    const pxr::SdfLayerRefPtr copy = pxr::SdfLayer::FindOrOpen((folder / "copy.usda").string());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->GetPrimAtPath(SdfPath("/MaterialX/Materials/Plastic/ND_UsdPreviewSurface_surfaceshader")));
    EXPECT_EQ(copy->GetDefaultPrim(), TfToken("MaterialX"));
}

TEST(MtlxFileFormat, DocumentsInMemoryReplaceALayerWholeOrNotAtAll)
{
    // The extension in the tag chooses the file format of an anonymous layer. Without ".mtlx" the
    // text would be given to another format's parser.
    const pxr::SdfLayerRefPtr layer = pxr::SdfLayer::CreateAnonymous("memory.mtlx");
    ASSERT_TRUE(layer);
    ASSERT_TRUE(layer->ImportFromString(ReadText(FixtureFolder() / "two_materials.mtlx")));
    EXPECT_TRUE(layer->GetPrimAtPath(SdfPath("/MaterialX/Materials/Blue/ND_displacement_float")));
    // late_failure.mtlx translates its first shader before its second
    // fails: nothing of it may reach the layer, an empty one included.
    for (const char* bad : {"broken.mtlx", "unknown_node.mtlx", "late_failure.mtlx"}) {
        pxr::TfErrorMark mark;
        EXPECT_FALSE(layer->ImportFromString(ReadText(FixtureFolder() / bad))) << bad;
        EXPECT_FALSE(mark.IsClean()) << bad;
        mark.Clear();
        // Red and Blue belong to the content imported first and have to survive; Mystery and Green
        // are not part of it, so finding one would mean that the failed text had reached the
        // layer.
        EXPECT_TRUE(layer->GetPrimAtPath(SdfPath("/MaterialX/Materials/Red"))) << bad << " left the layer changed";
        EXPECT_TRUE(layer->GetPrimAtPath(SdfPath("/MaterialX/Materials/Blue/ND_displacement_float"))) << bad;
        EXPECT_FALSE(layer->GetPrimAtPath(SdfPath("/MaterialX/Materials/Mystery"))) << bad;
        EXPECT_FALSE(layer->GetPrimAtPath(SdfPath("/MaterialX/Materials/Green"))) << bad << " left part of itself";

        // A layer without content is tried as well, since there a partial result couldn't be
        // noticed as a change to older prims. The mark is cleared a second time for the errors of
        // this import.
        const pxr::SdfLayerRefPtr empty = pxr::SdfLayer::CreateAnonymous("empty.mtlx");
        EXPECT_FALSE(empty->ImportFromString(ReadText(FixtureFolder() / bad))) << bad;
        mark.Clear();
        EXPECT_FALSE(empty->GetPrimAtPath(SdfPath("/MaterialX"))) << bad << " left part of itself in an empty layer";
    }
}

TEST(MtlxFileFormat, PythonOpensDocumentsAsUsdShadeMaterials)
{
    Folder folder;
    const fs::path file = folder.Copy("textured_surface.mtlx");
    // The path stands in a raw Python string, so backslashes in it are not read as escapes.
    // ComputeSurfaceSource is given 'mtlx', the render context in outputs:mtlx:surface.
    // GetConnectedSources returns the valid sources and the invalid paths, so [0][0] is the first
    // valid source.
    const std::string out = RunPython("from pxr import Usd, UsdShade\n"
                                      "stage = Usd.Stage.Open(r'" +
                                      file.string() +
                                      "')\n"
                                      "material = UsdShade.Material(stage.GetPrimAtPath('/MaterialX/Materials/Wood'))\n"
                                      "shader, output, _ = material.ComputeSurfaceSource('mtlx')\n"
                                      "print(shader.GetIdAttr().Get(), output)\n"
                                      "source = shader.GetInput('base_color').GetConnectedSources()[0][0]\n"
                                      "print(source.source.GetPath(), source.sourceName)\n");
    // The names come without their "outputs:" prefix: out and base_out.
    EXPECT_EQ(out, "ND_standard_surface_surfaceshader out\n/MaterialX/Materials/Wood/NG_wood base_out\n");
}

TEST(MtlxFileFormat, PlainPythonLoadsThePluginBesideItsLibraries)
{
    // Copies of the plug-in whose resources hold the real libraries, an empty
    // folder, or nothing; each run in a fresh usd-core interpreter, since a
    // process loads the libraries only once.
    struct Case {
        const char* libraries;
        const char* expected;
    };
    const fs::path plugin(TAVIK_TEST_MTLX_PLUGIN);
    // "missing" matches neither branch below, so resources is left without a libraries entry,
    // while "empty" has the folder with nothing in it. The two must give different messages.
    for (const Case& run :
         {Case{"linked", "Material\n"}, Case{"empty", "standard libraries not found: no node definitions in "},
          Case{"missing", "libraries is not a folder"}}) {
        SCOPED_TRACE(run.libraries);
        Folder folder;
        const fs::path copy = folder / "plugin";
        fs::create_directories(copy / "resources");
        fs::copy_file(plugin, copy / plugin.filename());
        fs::copy_file(plugin.parent_path() / "plugInfo.json", copy / "plugInfo.json");
        if (std::string(run.libraries) == "linked") {
            fs::create_directory_symlink(plugin.parent_path() / "resources" / "libraries",
                                         copy / "resources" / "libraries");
        } else if (std::string(run.libraries) == "empty") {
            fs::create_directory(copy / "resources" / "libraries");
        }
        const fs::path document = folder.Copy("preview_surface.mtlx");
        // The document is passed as an argument, not pasted into the script, so its path needs no
        // quoting. The plug-in path names the copied folder with its plugInfo.json, which USD
        // reads when it looks for plug-ins.
        const testing::ProcessResult result =
            testing::RunProcess({TAVIK_TEST_PYTHON, "-c",
                                 "import sys\n"
                                 "from pxr import Usd, Tf\n"
                                 "try:\n"
                                 "    stage = Usd.Stage.Open(sys.argv[1])\n"
                                 "    print(stage.GetPrimAtPath('/MaterialX/Materials/Plastic').GetTypeName())\n"
                                 "except Tf.ErrorException as error:\n"
                                 "    print('error:', error)\n",
                                 document.string()},
                                {"PXR_PLUGINPATH_NAME=" + copy.string()});
        // The script catches the Tf exception and prints it, so the exit code is 0 for the failing
        // cases too. Any other code means that the interpreter crashed or that something else was
        // raised.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // Only part of the text is compared, because the messages go on with details such as a
        // path. The linked case has no such rest, so its output is then compared whole, and an
        // additional line on standard output fails it.
        EXPECT_NE(result.out.find(run.expected), std::string::npos) << result.out << result.err;
        if (std::string(run.libraries) == "linked") {
            EXPECT_EQ(result.out, run.expected);
        }
    }
}

} // namespace
} // namespace tavik::usd
