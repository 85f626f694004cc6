// Importing a MaterialX document into the open stage and binding its first
// material to a mesh.
#include "scene/MaterialXContainers.h"
#include "scene/MaterialXImport.h"
#include "scene/ScenePaths.h"
#include "scene/StageReferencing.h"
#include "scene/UndoHistory.h"
#include "scene/tests/SceneTestSupport.h"

#include "testsupport/TempDirectory.h"
#include "usd/StagePopulationMask.h"
#include "usd/shade/MaterialBindingAPI.h"

#include <gtest/gtest.h>

namespace tavik::scene {
namespace {

using pxr::SdfPath;
using pxr::TfToken;
using testing::LayerText;
using testing::PrependedReferences;
using testing::WriteUsda;
using usd::shade::MaterialBindingAPI;

constexpr char kWood[] = R"(<?xml version="1.0"?>
<materialx version="1.39">
  <standard_surface name="SR_wood" type="surfaceshader">
    <input name="base_color" type="color3" value="0.6, 0.4, 0.2" />
  </standard_surface>
  <surfacematerial name="Wood" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="SR_wood" />
  </surfacematerial>
</materialx>
)";

constexpr char kPlastic[] = R"(<?xml version="1.0"?>
<materialx version="1.39">
  <UsdPreviewSurface name="SR_plastic" type="surfaceshader">
    <input name="diffuseColor" type="color3" value="0.1, 0.2, 0.8" />
    <input name="roughness" type="float" value="0.3" />
  </UsdPreviewSurface>
  <surfacematerial name="Plastic" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="SR_plastic" />
  </surfacematerial>
</materialx>
)";

constexpr char kTwoMaterials[] = R"(<?xml version="1.0"?>
<materialx version="1.39">
  <standard_surface name="SR_red" type="surfaceshader" />
  <standard_surface name="SR_blue" type="surfaceshader" />
  <surfacematerial name="Red" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="SR_red" />
  </surfacematerial>
  <surfacematerial name="Blue" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="SR_blue" />
  </surfacematerial>
</materialx>
)";

constexpr char kNoMaterials[] = R"(<?xml version="1.0"?>
<materialx version="1.39">
  <standard_surface name="SR_lonely" type="surfaceshader" />
</materialx>
)";

// /World with two meshes, a cube and an instanced mesh.
constexpr char kScene[] = R"(def Xform "World" {
  def Xform "Geo" {
    def Mesh "Mesh" {}
    def Mesh "Other" {}
    def Cube "Box" {}
  }
  def Xform "Inst" (instanceable = true
    references = </Proto>) {}
}
def Xform "Proto" {
  def Mesh "Inner" {}
}
)";

const SdfPath kMesh("/World/Geo/Mesh");
const SdfPath kOther("/World/Geo/Other");

class MaterialXImport : public ::testing::Test {
protected:
    std::string _Document(const char* name, const char* text)
    {
        const auto path = _dir / name;
        tavik::testing::WriteFile(path, text);
        return path.string();
    }
    usd::Stage _Scene(const std::string& body = kScene, const std::string& metadata = "defaultPrim = \"World\"")
    {
        return usd::Stage::Open(WriteUsda(_dir / "scene.usda", body, metadata).string());
    }
    static SdfPath _BoundMaterial(const usd::Stage& stage, const SdfPath& path)
    {
        const auto material = MaterialBindingAPI(stage.GetPrimAtPath(path)).ComputeBoundMaterial();
        return material.IsValid() ? material.GetPath() : SdfPath();
    }
    static MaterialXImportResult _Import(const usd::Stage& stage, const std::string& file, const SdfPath& target)
    {
        MaterialXImportResult result;
        EXPECT_TRUE(ImportMaterialXAndBind(stage, file, target, result)) << result.error;
        EXPECT_TRUE(result.error.empty());
        return result;
    }

    tavik::testing::TempDirectory _dir;
};

TEST_F(MaterialXImport, ReferencesTheDocumentUnderLooksAndBindsItsFirstMaterial)
{
    const std::string wood = _Document("wood.mtlx", kWood);
    const usd::Stage stage = _Scene();
    const MaterialXImportResult result = _Import(stage, wood, kMesh);

    const SdfPath container("/World/Looks/wood");
    EXPECT_EQ(result.materialPath, SdfPath("/World/Looks/wood/Materials/Wood"));
    EXPECT_EQ(result.materialCount, 1u);
    EXPECT_EQ(result.boundSubsetCount, 0u);
    EXPECT_TRUE(result.replacedMaterialPath.IsEmpty());
    EXPECT_EQ(stage.GetPrimAtPath(SdfPath("/World/Looks")).GetTypeName(), TfToken("Scope"));
    // Typeless as authored; the referenced scope gives its composed type.
    EXPECT_EQ(stage.GetRootLayer()->GetPrimAtPath(container)->GetTypeName(), TfToken());
    const auto refs = PrependedReferences(stage.GetRootLayer(), container);
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].GetAssetPath(), MakeReferenceIdentifier(wood));
    EXPECT_EQ(refs[0].GetPrimPath(), SdfPath("/MaterialX"));
    EXPECT_TRUE(refs[0].GetLayerOffset().IsIdentity());
    EXPECT_EQ(_BoundMaterial(stage, kMesh), result.materialPath);
    EXPECT_EQ(stage.GetPrimAtPath(result.materialPath.AppendChild(TfToken("ND_standard_surface_surfaceshader")))
                  .GetTypeName(),
              TfToken("Shader"));

    // A second import of the same file gets its own container.
    const MaterialXImportResult again = _Import(stage, wood, kOther);
    EXPECT_EQ(again.materialPath, SdfPath("/World/Looks/wood_1/Materials/Wood"));
    EXPECT_EQ(_BoundMaterial(stage, kOther), again.materialPath);
    EXPECT_EQ(_BoundMaterial(stage, kMesh), result.materialPath);
}

TEST_F(MaterialXImport, BindsTheFirstOfSeveralMaterialsAndCountsThem)
{
    const usd::Stage stage = _Scene();
    const MaterialXImportResult result = _Import(stage, _Document("pair.mtlx", kTwoMaterials), kMesh);
    EXPECT_EQ(result.materialCount, 2u);
    EXPECT_EQ(result.materialPath, SdfPath("/World/Looks/pair/Materials/Red"));
    EXPECT_TRUE(stage.GetPrimAtPath(SdfPath("/World/Looks/pair/Materials/Blue")).IsValid());
}

TEST_F(MaterialXImport, CreatesWorldWhenMissingAndMakesItTheDefaultPrim)
{
    const usd::Stage stage = _Scene("def Mesh \"Mesh\" {}\n", "");
    const MaterialXImportResult result = _Import(stage, _Document("plastic.mtlx", kPlastic), SdfPath("/Mesh"));
    EXPECT_EQ(result.materialPath, SdfPath("/World/Looks/plastic/Materials/Plastic"));
    EXPECT_EQ(stage.GetPrimAtPath(kWorldPath).GetTypeName(), TfToken("Xform"));
    EXPECT_EQ(stage.GetDefaultPrim().GetPath(), kWorldPath);
    EXPECT_EQ(_BoundMaterial(stage, SdfPath("/Mesh")), result.materialPath);
}

TEST_F(MaterialXImport, BindsTheMeshAndEachMaterialSubset)
{
    const usd::Stage stage = _Scene();
    const MaterialBindingAPI api(stage.GetPrimAtPath(kMesh));
    const std::vector<std::string> names{"top", "side", "bottom"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        api.CreateMaterialBindSubset(TfToken(names[i]), pxr::VtIntArray{static_cast<int>(i)});
    }
    const MaterialXImportResult result = _Import(stage, _Document("wood.mtlx", kWood), kMesh);
    EXPECT_EQ(result.boundSubsetCount, 3u);
    EXPECT_EQ(_BoundMaterial(stage, kMesh), result.materialPath);
    for (const std::string& name : names) {
        const SdfPath subset = kMesh.AppendChild(TfToken(name));
        EXPECT_EQ(MaterialBindingAPI(stage.GetPrimAtPath(subset)).GetDirectBinding().GetMaterialPath(),
                  result.materialPath)
            << name;
    }
}

TEST_F(MaterialXImport, RefusalsAuthorNothing)
{
    const std::string wood = _Document("wood.mtlx", kWood);
    const std::string broken = _Document("broken.mtlx", "<materialx version=\"1.39\"><unclosed");
    const std::string empty = _Document("empty.mtlx", kNoMaterials);
    const std::string missing = (_dir / "missing.mtlx").string();
    struct Case {
        const char* name;
        SdfPath target;
        std::string file;
        std::string error;
        std::size_t materialCount;
    };
    const Case cases[] = {
        {"empty path", SdfPath(), wood, "no prim selected", 0},
        {"no prim", SdfPath("/World/Nothing"), wood, "no prim selected", 0},
        {"cube", SdfPath("/World/Geo/Box"), wood, "/World/Geo/Box is not a mesh (only meshes are supported)", 0},
        {"instance proxy", SdfPath("/World/Inst/Inner"), wood,
         "/World/Inst/Inner is part of an instance and cannot be edited", 0},
        {"broken document", kMesh, broken,
         "failed to read MaterialX file: " + broken + ": MaterialX: cannot read '" + broken + "': XML parse error in " +
             broken + " (Error parsing start element tag at character 34)",
         0},
        {"missing document", kMesh, missing,
         "failed to read MaterialX file: " + missing + ": Failed to open layer @" + missing + "@", 0},
        {"no materials", kMesh, empty, "no materials found in " + empty, 0},
    };
    const usd::Stage stage = _Scene();
    const std::string before = LayerText(stage.GetRootLayer());
    for (const Case& c : cases) {
        MaterialXImportResult result;
        result.materialCount = 7;
        result.replacedMaterialPath = SdfPath("/Stale");
        EXPECT_FALSE(ImportMaterialXAndBind(stage, c.file, c.target, result)) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_EQ(result.materialCount, c.materialCount) << c.name;
        EXPECT_TRUE(result.materialPath.IsEmpty()) << c.name;
        EXPECT_TRUE(result.replacedMaterialPath.IsEmpty()) << c.name;
        EXPECT_EQ(LayerText(stage.GetRootLayer()), before) << c.name;
    }

    MaterialXImportResult result;
    EXPECT_FALSE(ImportMaterialXAndBind(usd::Stage(), wood, kMesh, result));
    EXPECT_EQ(result.error, "no stage");
}

TEST_F(MaterialXImport, AnAncestorBindingStopsTheImportOnlyWhenStronger)
{
    const std::string wood = _Document("wood.mtlx", kWood);
    const std::string plastic = _Document("plastic.mtlx", kPlastic);
    const usd::Stage stage = _Scene();
    const SdfPath geo("/World/Geo");
    const MaterialXImportResult first = _Import(stage, plastic, kOther);
    const usd::shade::Material material(stage.GetPrimAtPath(first.materialPath));
    const MaterialBindingAPI geoBinding = MaterialBindingAPI::Apply(stage.GetPrimAtPath(geo));

    ASSERT_TRUE(geoBinding.Bind(material, usd::shade::Tokens->strongerThanDescendants));
    const std::string before = LayerText(stage.GetRootLayer());
    MaterialXImportResult result;
    EXPECT_FALSE(ImportMaterialXAndBind(stage, wood, kMesh, result));
    EXPECT_EQ(result.error, "the material of /World/Geo/Mesh is forced by a stronger binding on /World/Geo");
    EXPECT_EQ(LayerText(stage.GetRootLayer()), before);

    ASSERT_TRUE(geoBinding.Bind(material, usd::shade::Tokens->fallbackStrength));
    const MaterialXImportResult bound = _Import(stage, wood, kMesh);
    EXPECT_EQ(_BoundMaterial(stage, kMesh), bound.materialPath);
    // The ancestor still binds the plastic import, so it stays.
    EXPECT_TRUE(bound.replacedMaterialPath.IsEmpty());
}

TEST_F(MaterialXImport, ReplacingRemovesTheEarlierContainerOnlyWhenNothingElseBindsIt)
{
    const std::string wood = _Document("wood.mtlx", kWood);
    const std::string plastic = _Document("plastic.mtlx", kPlastic);
    const SdfPath woodContainer("/World/Looks/wood");

    {
        const usd::Stage stage = _Scene();
        const MaterialXImportResult first = _Import(stage, wood, kMesh);
        // Only binding relationships count as use.
        stage.GetPrimAtPath(kOther).CreateRelationship(TfToken("notes:see")).AddTarget(first.materialPath);
        const MaterialXImportResult result = _Import(stage, plastic, kMesh);
        EXPECT_EQ(result.replacedMaterialPath, woodContainer);
        EXPECT_FALSE(stage.GetPrimAtPath(woodContainer).IsValid());
        EXPECT_EQ(_BoundMaterial(stage, kMesh), result.materialPath);
    }
    // Another mesh still binding the first import keeps it, active or not.
    for (const bool active : {true, false}) {
        const usd::Stage stage = _Scene();
        const MaterialXImportResult first = _Import(stage, wood, kMesh);
        const usd::Prim other = stage.GetPrimAtPath(kOther);
        ASSERT_TRUE(MaterialBindingAPI::Apply(other).Bind(usd::shade::Material(stage.GetPrimAtPath(first.materialPath))));
        other.SetActive(active);
        const MaterialXImportResult result = _Import(stage, plastic, kMesh);
        EXPECT_TRUE(result.replacedMaterialPath.IsEmpty()) << active;
        EXPECT_TRUE(stage.GetPrimAtPath(woodContainer).IsValid()) << active;
    }
}

TEST_F(MaterialXImport, ABindingInsideAnInstanceKeepsTheContainer)
{
    // The instance's prototype lives in another file, so its binding is seen
    // only through the instance.
    const std::string wood = _Document("wood.mtlx", kWood);
    const std::string plastic = _Document("plastic.mtlx", kPlastic);
    const auto assets = WriteUsda(_dir / "assets.usda", R"(def Xform "World" {
  def Xform "Inst" (instanceable = true
    references = </Proto>) {}
}
def Xform "Proto" {
  def Mesh "Inner" (prepend apiSchemas = ["MaterialBindingAPI"]) {
    rel material:binding = </World/Looks/wood/Materials/Wood>
  }
}
)");
    const usd::Stage stage = _Scene("def Xform \"World\" (references = @" + assets.string() +
                                    "@</World>) {\n  def Xform \"Geo\" {\n    def Mesh \"Mesh\" {}\n  }\n}\n");
    ASSERT_TRUE(stage.GetPrimAtPath(SdfPath("/World/Inst/Inner")).IsInstanceProxy());
    _Import(stage, wood, kMesh);
    ASSERT_EQ(_BoundMaterial(stage, SdfPath("/World/Inst/Inner")), SdfPath("/World/Looks/wood/Materials/Wood"));
    const MaterialXImportResult result = _Import(stage, plastic, kMesh);
    EXPECT_TRUE(result.replacedMaterialPath.IsEmpty());
    EXPECT_TRUE(stage.GetPrimAtPath(SdfPath("/World/Looks/wood")).IsValid());
}

TEST_F(MaterialXImport, OnlyContainersReferencingMaterialXAreRecognised)
{
    const auto looks = WriteUsda(_dir / "looks.usda", R"(def "Looks" {
  def Material "Mat" {}
}
)");
    const std::string wood = _Document("wood.MTLX", kWood);
    const usd::Stage stage = _Scene(std::string(R"(def Xform "World" {
  def Scope "Looks" {
    def "usd" (references = @)") + looks.string() + R"(@</Looks>) {}
    def "upper" (references = @)" + wood + R"(@</MaterialX>) {}
  }
  def Mesh "Mesh" {}
}
)");
    const SdfPath root("/World/Looks");
    struct Case {
        const char* path;
        const char* container;
    };
    for (const Case& c : {Case{"/World/Looks/upper/Materials/Wood", "/World/Looks/upper"},
                          Case{"/World/Looks/upper", "/World/Looks/upper"}, Case{"/World/Looks/usd/Mat", ""},
                          Case{"/World/Looks", ""}, Case{"/World/Mesh", ""}, Case{"/World/Looks/none/Mat", ""}}) {
        EXPECT_EQ(FindMaterialXImportContainer(stage, root, SdfPath(c.path)), SdfPath(c.container)) << c.path;
    }

    // Rebinding away from a plain USD look never removes it.
    const SdfPath mesh("/World/Mesh");
    MaterialBindingAPI::Apply(stage.GetPrimAtPath(mesh))
        .Bind(usd::shade::Material(stage.GetPrimAtPath(SdfPath("/World/Looks/usd/Mat"))));
    const MaterialXImportResult result = _Import(stage, wood, mesh);
    EXPECT_TRUE(result.replacedMaterialPath.IsEmpty());
    EXPECT_TRUE(stage.GetPrimAtPath(SdfPath("/World/Looks/usd")).IsValid());
}

TEST_F(MaterialXImport, AFailedImportLeavesNothingBehind)
{
    // The root layer holds an attribute where the binding relationship goes
    // (the stronger session layer says relationship, so the mesh reads as
    // unbound): Bind fails after /World, /World/Looks, the container and the
    // binding API were authored.
    const usd::Stage stage = _Scene("def Mesh \"Mesh\" {\n  custom float material:binding = 1\n}\n", "");
    ASSERT_TRUE(stage.GetSessionLayer()->ImportFromString("#usda 1.0\nover \"Mesh\" {\n  rel material:binding\n}\n"));
    const std::string before = LayerText(stage.GetRootLayer());
    MaterialXImportResult result;
    EXPECT_FALSE(ImportMaterialXAndBind(stage, _Document("wood.mtlx", kWood), SdfPath("/Mesh"), result));
    EXPECT_EQ(result.error, "failed to bind /World/Looks/wood/Materials/Wood to /Mesh");
    EXPECT_EQ(result.materialCount, 1u);
    EXPECT_TRUE(result.materialPath.IsEmpty());
    EXPECT_EQ(LayerText(stage.GetRootLayer()), before);
    EXPECT_FALSE(stage.HasDefaultPrim());
    EXPECT_TRUE(stage.GetPrimAtPath(SdfPath("/Mesh")).GetAppliedSchemas().empty());
}

TEST_F(MaterialXImport, AMaterialThatDoesNotComposeIsRolledBack)
{
    // The stage's mask leaves out the materials below the container.
    const auto file = WriteUsda(_dir / "masked.usda", "def Mesh \"Mesh\" {}\n");
    usd::StagePopulationMask mask;
    mask.Add(SdfPath("/Mesh"));
    mask.Add(SdfPath("/World/Looks/wood/Shaders"));
    const usd::Stage stage = usd::Stage::OpenMasked(file.string(), mask);
    const std::string before = LayerText(stage.GetRootLayer());
    MaterialXImportResult result;
    EXPECT_FALSE(ImportMaterialXAndBind(stage, _Document("wood.mtlx", kWood), SdfPath("/Mesh"), result));
    EXPECT_EQ(result.error, "referenced material not found at /World/Looks/wood/Materials/Wood");
    EXPECT_EQ(LayerText(stage.GetRootLayer()), before);
    EXPECT_FALSE(stage.GetPrimAtPath(kWorldPath).IsValid());
}

TEST_F(MaterialXImport, ALayerThatCannotBeEditedIsRefused)
{
    const usd::Stage stage = _Scene("def Mesh \"Mesh\" {}\n", "");
    stage.GetRootLayer()->SetPermissionToEdit(false);
    const std::string before = LayerText(stage.GetRootLayer());
    MaterialXImportResult result;
    EXPECT_FALSE(ImportMaterialXAndBind(stage, _Document("wood.mtlx", kWood), SdfPath("/Mesh"), result));
    EXPECT_EQ(result.error, "failed to create /World");
    EXPECT_EQ(LayerText(stage.GetRootLayer()), before);
}

TEST_F(MaterialXImport, AReplacingImportIsOneUndoStep)
{
    const usd::Stage stage = _Scene();
    _Import(stage, _Document("wood.mtlx", kWood), kMesh);
    const std::string before = LayerText(stage.GetRootLayer());
    ui::functions::Clipboard history(15);
    history.SetStage(stage);
    MaterialXImportResult result;
    ASSERT_TRUE(history.Record("Import MaterialX", [&] {
        return ImportMaterialXAndBind(stage, _Document("plastic.mtlx", kPlastic), kMesh, result);
    }));
    ASSERT_EQ(result.replacedMaterialPath, SdfPath("/World/Looks/wood"));
    const std::string after = LayerText(stage.GetRootLayer());

    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(LayerText(stage.GetRootLayer()), before);
    EXPECT_EQ(_BoundMaterial(stage, kMesh), SdfPath("/World/Looks/wood/Materials/Wood"));
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(LayerText(stage.GetRootLayer()), after);
    EXPECT_EQ(_BoundMaterial(stage, kMesh), result.materialPath);

    // A refused import records nothing.
    EXPECT_FALSE(history.Record("Import MaterialX", [&] {
        return ImportMaterialXAndBind(stage, _Document("empty.mtlx", kNoMaterials), kMesh, result);
    }));
    EXPECT_EQ(history.GetUndoLabels(), std::vector<std::string>{"Import MaterialX"});
}

} // namespace
} // namespace tavik::scene
