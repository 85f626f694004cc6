// The viewport feed's mesh records against reading every attribute one by
// one: the bulk read skips what only a fallback could answer, so each kind of
// opinion (local, referenced, session layer, time samples, value clips on an
// ancestor, inherited visibility and purpose, instance proxies) must still
// reach the record.
#include "testsupport/TempDirectory.h"
#include "usd/Stage.h"
#include "usd/geom/Mesh.h"
#include "usd/geom/Tokens.h"
#include "usd/imaging/ImagingReads.h"
#include "usd/shade/MaterialBindingAPI.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <pxr/sdf/layer.h>
#include <pxr/vt/types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tavik::usd::imaging {
namespace {

using pxr::SdfPath;
using pxr::TfToken;
using pxr::VtFloatArray;
using pxr::VtIntArray;

// Both root prims are reached only by reference from root.usda. Tagged supplies the Mesh type
// itself as well as the tags, because the referencing prim there is typeless. Model is pulled in
// by an instanceable prim, so its Part is seen only as an instance proxy, and its creases and
// invisibility must survive that route.
constexpr char kReferenced[] = R"(#usda 1.0
def Mesh "Tagged"
{
    int[] faceVertexCounts = [4]
    int[] faceVertexIndices = [0, 1, 2, 3]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    int[] holeIndices = [0]
    int[] cornerIndices = [2]
    float[] cornerSharpnesses = [3.5]
    uniform token subdivisionScheme = "loop"
}
def Xform "Model"
{
    def Mesh "Part"
    {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
        int[] creaseIndices = [0, 1]
        int[] creaseLengths = [2]
        float[] creaseSharpnesses = [10]
        token visibility = "invisible"
    }
}
)";

// Values only the clip gives: the stage's layers hold no opinion for them.
constexpr char kClip[] = R"(#usda 1.0
over "Clipped"
{
    over "Mesh"
    {
        int[] holeIndices.timeSamples = { 1: [1], 2: [2] }
        token visibility.timeSamples = { 1: "invisible", 2: "inherited" }
        double3 xformOp:translate.timeSamples = { 1: (1, 0, 0), 2: (2, 0, 0) }
    }
    over "Coloured"
    {
        color3f[] primvars:displayColor.timeSamples = { 1: [(0, 1, 0)], 2: [(0, 0, 1)] }
    }
}
)";

// The manifest declares, without values, which attributes the clip may supply. Names and types
// must stay in step with kClip: an attribute added there needs a declaration here and, to prove
// anything, no opinion in kRoot.
constexpr char kManifest[] = R"(#usda 1.0
over "Clipped"
{
    over "Mesh"
    {
        int[] holeIndices
        token visibility
        double3 xformOp:translate
    }
    over "Coloured"
    {
        color3f[] primvars:displayColor
    }
}
)";

// Each child of World isolates one source of opinions. In Clipped, active = [(0, 0)] makes clip 0
// active from stage time 0, and with no times mapping stage time equals clip time. So at time 2
// the holes of /World/Clipped/Mesh come from the clip's sample at 2 and are [2].
constexpr char kRoot[] = R"(#usda 1.0
def Xform "World"
{
    def Mesh "Plain"
    {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    }
    def Mesh "AllTags"
    {
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
        uniform token subdivisionScheme = "none"
        uniform token orientation = "leftHanded"
        uniform bool doubleSided = 1
        normal3f[] normals = [(0, 0, 1), (0, 0, 1), (0, 0, 1), (0, 0, 1)] (interpolation = "vertex")
        int[] holeIndices = [0]
        int[] creaseIndices = [0, 1]
        int[] creaseLengths = [2]
        float[] creaseSharpnesses = [1.5]
        int[] cornerIndices = [3]
        float[] cornerSharpnesses = [2]
    }
    def "Referenced" (references = @./referenced.usda@</Tagged>)
    {
    }
    def Mesh "Animated"
    {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points.timeSamples = { 1: [(0, 0, 0), (1, 0, 0), (0, 1, 0)], 2: [(0, 0, 1), (1, 0, 1), (0, 1, 1)] }
        int[] creaseIndices.timeSamples = { 1: [0, 1], 2: [1, 2] }
        int[] creaseLengths = [2]
        float[] creaseSharpnesses.timeSamples = { 1: [1], 2: [4] }
        double3 xformOp:translate.timeSamples = { 1: (0, 0, 0), 2: (0, 5, 0) }
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
    def Xform "Hidden"
    {
        token visibility = "invisible"
        token purpose = "proxy"
        color3f[] primvars:displayColor = [(1, 0, 0)]
        double3 xformOp:translate.timeSamples = { 1: (0, 0, 0), 2: (3, 0, 0) }
        uniform token[] xformOpOrder = ["xformOp:translate"]
        def Mesh "Child"
        {
            int[] faceVertexCounts = [3]
            int[] faceVertexIndices = [0, 1, 2]
            point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
            int[] holeIndices = [0]
        }
    }
    def Mesh "SessionTagged"
    {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    }
    def Xform "Instance" (instanceable = true; references = @./referenced.usda@</Model>)
    {
    }
    def Xform "Clipped" (
        clips = {
            dictionary default = {
                asset[] assetPaths = [@./clip.usda@]
                asset manifestAssetPath = @./manifest.usda@
                string primPath = "/Clipped"
                double2[] active = [(0, 0)]
            }
        }
    )
    {
        def Mesh "Mesh"
        {
            int[] faceVertexCounts = [3]
            int[] faceVertexIndices = [0, 1, 2]
            point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
            uniform token[] xformOpOrder = ["xformOp:translate"]
        }
        # Its one primvar comes from the clip alone.
        def Mesh "Coloured"
        {
            int[] faceVertexCounts = [3]
            int[] faceVertexIndices = [0, 1, 2]
            point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
        }
    }
}
)";

// The session layer is stronger than the root layer, and these two opinions exist nowhere else. A
// read that looked only at the root layer and what it references would report no holes and the
// schema's catmullClark for this mesh.
constexpr char kSession[] = R"(#usda 1.0
over "World"
{
    over "SessionTagged"
    {
        int[] holeIndices = [0]
        uniform token subdivisionScheme = "bilinear"
    }
}
)";

// The fallback is used only when Get finds nothing at all. A fallback from the schema counts as
// found and wins over the one passed in. T must be the attribute's own value type, since Get
// throws an Error on a mismatch instead of returning false.
template <class T>
T ValueOr(const Attribute& attribute, TimeCode time, T fallback)
{
    // Left uninitialised on purpose of speed or not, it is read only when Get has returned true
    // and so has filled it.
    T value;
    return attribute.Get(&value, time) ? value : fallback;
}

// The record as reading each attribute of the mesh by itself gives it.
void ExpectReadsOneByOne(const MeshRead& read, const Stage& stage, TimeCode time)
{
    SCOPED_TRACE(read.path.GetString() + " at " + std::to_string(time.GetValue()));
    const Prim prim = stage.GetPrimAtPath(read.path);
    const geom::Mesh mesh(prim);
    const geom::Imageable imageable(prim);
    // Computed visibility takes in the ancestors: /World/Hidden/Child authors none of its own, yet
    // counts as invisible because Hidden is.
    EXPECT_EQ(read.visible, imageable.ComputeVisibility(time) != geom::Tokens->invisible);
    EXPECT_EQ(read.purpose, imageable.ComputePurpose());
    // The matrices are compared exactly, with no tolerance, so the bulk read has to arrive at the
    // same doubles as the single computation, not merely close ones.
    EXPECT_EQ(read.transform, imageable.ComputeLocalToWorldTransform(time));
    EXPECT_EQ(read.faceVertexCounts, ValueOr(mesh.GetFaceVertexCountsAttr(), time, VtIntArray()));
    EXPECT_EQ(read.faceVertexIndices, ValueOr(mesh.GetFaceVertexIndicesAttr(), time, VtIntArray()));
    EXPECT_EQ(read.orientation, ValueOr(mesh.GetOrientationAttr(), time, geom::Tokens->rightHanded));
    EXPECT_EQ(read.doubleSided, ValueOr(mesh.GetDoubleSidedAttr(), time, false));
    // The schema's own fallback is catmullClark, so a mesh that authors no scheme yields that and
    // not the none passed here. The Plain row of the table below pins this down.
    EXPECT_EQ(read.subdivisionScheme, ValueOr(mesh.GetSubdivisionSchemeAttr(), time, geom::Tokens->none));
    EXPECT_EQ(read.holeIndices, ValueOr(mesh.GetHoleIndicesAttr(), time, VtIntArray()));
    EXPECT_EQ(read.creaseIndices, ValueOr(mesh.GetCreaseIndicesAttr(), time, VtIntArray()));
    EXPECT_EQ(read.creaseLengths, ValueOr(mesh.GetCreaseLengthsAttr(), time, VtIntArray()));
    EXPECT_EQ(read.creaseSharpnesses, ValueOr(mesh.GetCreaseSharpnessesAttr(), time, VtFloatArray()));
    EXPECT_EQ(read.cornerIndices, ValueOr(mesh.GetCornerIndicesAttr(), time, VtIntArray()));
    EXPECT_EQ(read.cornerSharpnesses, ValueOr(mesh.GetCornerSharpnessesAttr(), time, VtFloatArray()));
    // Normals travel in the record as a primvar named normals. The schema gives that attribute no
    // fallback, so the entry must be there exactly when some layer or clip supplies a value; only
    // its presence is compared here, not its value.
    const bool normalsRead = std::any_of(read.primvars.begin(), read.primvars.end(),
                                         [](const PrimvarRead& p) { return p.name == "normals"; });
    EXPECT_EQ(normalsRead, mesh.GetNormalsAttr().HasValue());
    // This stops the helper before front() is called on an empty vector. It leaves only the
    // helper, so the caller's loop goes on to the next record.
    ASSERT_FALSE(read.primvars.empty());
    // Points must be the first primvar. A mesh with no points still needs the entry, holding an
    // empty Vec3f array and not an empty VtValue, as the bare meshes of the ancestor test show.
    EXPECT_EQ(read.primvars.front().value, pxr::VtValue(ValueOr(mesh.GetPointsAttr(), time, pxr::VtVec3fArray())));
}

TEST(ImagingReads, MeshRecordsMatchReadingEachAttribute)
{
    // Declared before the stage and the reader, so it is destroyed after both of them.
    testing::TempDirectory folder;
    // The file names must match the relative asset paths written in kRoot, which resolve against
    // the folder of root.usda. That is why this fixture needs real files and not an in-memory
    // stage.
    const std::map<std::string, const char*> files = {{"root.usda", kRoot}, {"referenced.usda", kReferenced},
                                                      {"clip.usda", kClip}, {"manifest.usda", kManifest}};
    for (const auto& [name, text] : files) {
        // The temporary stream is closed at the end of the statement, so every file is complete on
        // disk before the stage is opened.
        std::ofstream(folder / name) << text;
    }
    Stage stage = Stage::Open((folder / "root.usda").string());
    // The session opinions go in before the reader is made, so the listing and both frames work on
    // the fully composed stage.
    ASSERT_TRUE(stage.GetSessionLayer()->ImportFromString(kSession));

    ImagingReader reader(stage);
    const PrimListing listing = reader.ListPrims(SdfPath::AbsoluteRootPath());
    pxr::VtArray<SdfPath> meshes;
    // The listing keeps paths and kinds in parallel arrays, so one index serves both. Only the
    // mesh paths are handed on to ReadMeshes.
    for (std::size_t i = 0; i < listing.paths.size(); ++i) {
        if (listing.kinds[i] == PrimKind::Mesh) {
            meshes.push_back(listing.paths[i]);
        }
    }
    // Eight meshes are written out under World in kRoot or come in through Referenced, and the
    // ninth is /World/Instance/Part. The count fails if the listing does not descend into
    // instances.
    ASSERT_EQ(meshes.size(), 9u);

    // What each record must say, so that a wrong skip shows even where the
    // one-by-one reading above agrees by accident.
    struct Expected {
        const char* path;
        double time;
        bool visible;
        VtIntArray holes;
        const char* scheme;
        // Names whose value changes over time, compared in order. For Animated, creaseLengths is
        // absent because it has only a default value, while creaseIndices and creaseSharpnesses
        // have samples.
        std::vector<TfToken> varying;
        std::vector<TfToken> primvars;
        pxr::VtVec3fArray displayColor; // checked when not empty
    };
    // Hidden/Child shows what comes from above: it lists xformOpOrder as varying although only its
    // parent's translate is sampled, and it gains displayColor after its own points. That colour
    // is constant by default and therefore inherited.
    const std::vector<Expected> table = {
        {"/World/Plain", 1, true, {}, "catmullClark", {}, {TfToken("points")}},
        {"/World/AllTags", 1, true, {0}, "none", {}, {TfToken("points"), TfToken("normals")}},
        {"/World/Referenced", 1, true, {0}, "loop", {}, {TfToken("points")}},
        {"/World/Animated", 2, true, {}, "catmullClark",
         {TfToken("creaseIndices"), TfToken("creaseSharpnesses"), TfToken("points"), TfToken("xformOp:translate"),
          TfToken("xformOpOrder")},
         {TfToken("points")}},
        {"/World/Hidden/Child", 1, false, {0}, "catmullClark", {TfToken("xformOpOrder")},
         {TfToken("points"), TfToken("displayColor")}},
        {"/World/SessionTagged", 1, true, {0}, "bilinear", {}, {TfToken("points")}},
        {"/World/Instance/Part", 1, false, {}, "catmullClark", {}, {TfToken("points")}},
        {"/World/Clipped/Mesh", 1, false, {1}, "catmullClark", {}, {TfToken("points")}},
        {"/World/Clipped/Mesh", 2, true, {2}, "catmullClark", {}, {TfToken("points")}},
        {"/World/Clipped/Coloured", 1, true, {}, "catmullClark", {}, {TfToken("points"), TfToken("displayColor")},
         {pxr::GfVec3f(0, 1, 0)}},
        {"/World/Clipped/Coloured", 2, true, {}, "catmullClark", {}, {TfToken("points"), TfToken("displayColor")},
         {pxr::GfVec3f(0, 0, 1)}},
    };

    for (double time : {1.0, 2.0}) {
        // One reader serves both times, so the second pass also shows that nothing from the first
        // is kept where it should change: the holes of /World/Clipped/Mesh go from {1} to {2}, and
        // the mesh turns from invisible to visible.
        reader.BeginFrame(TimeCode(time));
        const std::vector<MeshRead> reads = reader.ReadMeshes(meshes);
        ASSERT_EQ(reads.size(), meshes.size());
        for (const MeshRead& read : reads) {
            ExpectReadsOneByOne(read, stage, TimeCode(time));
            // A row is compared only with the record that has its path, in the pass that has its
            // time. A new row therefore needs a listed mesh and a time of exactly 1 or 2. Records
            // without a row at the current time get the one-by-one comparison alone.
            for (const Expected& expected : table) {
                if (read.path != SdfPath(expected.path) || expected.time != time) {
                    continue;
                }
                SCOPED_TRACE(std::string(expected.path) + " at " + std::to_string(time));
                EXPECT_EQ(read.visible, expected.visible);
                EXPECT_EQ(read.holeIndices, expected.holes);
                EXPECT_EQ(read.subdivisionScheme, TfToken(expected.scheme));
                EXPECT_EQ(read.varying, expected.varying);
                std::vector<TfToken> primvars;
                for (const PrimvarRead& primvar : read.primvars) {
                    primvars.push_back(primvar.name);
                    if (primvar.name == "displayColor" && !expected.displayColor.empty()) {
                        EXPECT_EQ(primvar.value, pxr::VtValue(expected.displayColor));
                    }
                }
                // Order counts here too: points come first, then normals or displayColor.
                EXPECT_EQ(primvars, expected.primvars);
            }
        }
    }
}

// A mesh that authors no purpose, transform or binding of its own takes its
// ancestors' (the bulk read asks each parent once for all its children), and
// one that authors them keeps its own; a typeless parent passes its
// ancestors' purpose through.
TEST(ImagingReads, MeshRecordsTakeWhatTheirAncestorsPassDown)
{
    // The meshes are bare so that everything checked comes from the hierarchy. Inherits and Own
    // share a parent, which would expose an answer for one sibling being applied to the other, and
    // Deep sits under a typeless prim to show that the purpose of Render gets past it.
    constexpr char kText[] = R"(#usda 1.0
def Material "Look" {}
def Material "Other" {}
def Xform "Bound" (prepend apiSchemas = ["MaterialBindingAPI"])
{
    rel material:binding = </Look>
    token purpose = "guide"
    double3 xformOp:translate = (1, 2, 3)
    uniform token[] xformOpOrder = ["xformOp:translate"]
    def Mesh "Inherits" {}
    def Mesh "Own" (prepend apiSchemas = ["MaterialBindingAPI"])
    {
        rel material:binding = </Other>
        token purpose = "render"
        double3 xformOp:translate = (0, 0, 1)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
}
def Xform "Render"
{
    token purpose = "render"
    def "Untyped"
    {
        def Mesh "Deep" {}
    }
    def Mesh "Proxy"
    {
        token purpose = "proxy"
    }
}
def Scope "Plain"
{
    def Mesh "Default" {}
}
def Mesh "AtRoot" {}
)";
    const Stage stage = Stage::CreateInMemory();
    ASSERT_TRUE(stage.GetRootLayer()->ImportFromString(kText));
    struct Expected {
        const char* path;
        const char* purpose;
        const char* material;
        pxr::GfVec3d translation;
    };
    // The translations are in world space. Own adds its (0, 0, 1) to the (1, 2, 3) of Bound,
    // giving (1, 2, 4), while its purpose and material replace those of Bound outright.
    const std::vector<Expected> table = {
        {"/Bound/Inherits", "guide", "/Look", {1, 2, 3}},
        {"/Bound/Own", "render", "/Other", {1, 2, 4}},
        {"/Render/Untyped/Deep", "render", "", {0, 0, 0}},
        {"/Render/Proxy", "proxy", "", {0, 0, 0}},
        {"/Plain/Default", "default", "", {0, 0, 0}},
        {"/AtRoot", "default", "", {0, 0, 0}},
    };
    pxr::VtArray<SdfPath> paths;
    for (const Expected& expected : table) {
        paths.push_back(SdfPath(expected.path));
    }
    ImagingReader reader(stage);
    // The text authors plain values and no time samples, so the frame is read at the default time.
    reader.BeginFrame(TimeCode::Default());
    const std::vector<MeshRead> reads = reader.ReadMeshes(paths);
    ASSERT_EQ(reads.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const MeshRead& read = reads[i];
        SCOPED_TRACE(table[i].path);
        // Records are matched to rows by index, so ReadMeshes must keep the order of the paths it
        // was given. Stopping here keeps a shifted result from failing every check below.
        ASSERT_EQ(read.path, SdfPath(table[i].path));
        EXPECT_EQ(read.purpose, TfToken(table[i].purpose));
        EXPECT_EQ(read.materialPath.GetString(), table[i].material);
        EXPECT_EQ(read.transform.ExtractTranslation(), table[i].translation);
        EXPECT_FALSE(read.skinning.has_value());
        const Prim prim = stage.GetPrimAtPath(read.path);
        // The expected material is checked twice: against the table, and against the binding API's
        // own resolution. An unbound mesh must give an empty path.
        const shade::Material bound = shade::MaterialBindingAPI(prim).ComputeBoundMaterial();
        EXPECT_EQ(read.materialPath, bound ? bound.GetPath() : SdfPath());
        ExpectReadsOneByOne(read, stage, TimeCode::Default());
    }
}

// Kinds come from a prim's type and its applied schemas together: prims of
// one type that differ only in an applied light are listed apart, in any
// order of meeting them.
TEST(ImagingReads, ListingKindsFollowAppliedSchemas)
{
    // The order of the prims matters. Plain comes before Lit and PlainAgain after it, while
    // LitScope comes before the unlit Group. A kind remembered by type name alone would go wrong
    // in one direction or the other.
    constexpr char kText[] = R"(#usda 1.0
def Xform "Plain" {}
def Xform "Lit" (prepend apiSchemas = ["LightAPI"]) {}
def Xform "PlainAgain" {}
def Scope "LitScope" (prepend apiSchemas = ["LightAPI"]) {}
def Scope "Group"
{
    def Mesh "Mesh" {}
    def Sphere "Ball" {}
    def Camera "Eye" {}
}
def Mesh "LitMesh" (prepend apiSchemas = ["LightAPI"]) {}
def SphereLight "Lamp" {}
def Material "Look" {}
)";
    const Stage stage = Stage::CreateInMemory();
    ASSERT_TRUE(stage.GetRootLayer()->ImportFromString(kText));
    ImagingReader reader(stage);
    const PrimListing listing = reader.ListPrims(SdfPath::AbsoluteRootPath());
    // Keyed by path, so the order of the listing is not part of what is checked.
    std::map<std::string, PrimKind> listed;
    for (std::size_t i = 0; i < listing.paths.size(); ++i) {
        listed[listing.paths[i].GetString()] = listing.kinds[i];
    }
    // Plain, PlainAgain and Group are left out because they must not be listed, and comparing
    // whole maps makes an extra entry fail. LitMesh stays a Mesh despite its applied light, and
    // the Sphere is listed as a Mesh too.
    const std::map<std::string, PrimKind> expected = {
        {"/Lit", PrimKind::Light},          {"/LitScope", PrimKind::Light},  {"/Group/Mesh", PrimKind::Mesh},
        {"/Group/Ball", PrimKind::Mesh},    {"/Group/Eye", PrimKind::Camera}, {"/LitMesh", PrimKind::Mesh},
        {"/Lamp", PrimKind::Light},         {"/Look", PrimKind::Material},
    };
    EXPECT_EQ(listed, expected);
}

} // namespace
} // namespace tavik::usd::imaging
