// Stages, prims and values through the access layer, on the real Usd.
#include "usd/Stage.h"
#include "usd/StageCache.h"
#include "usd/tests/UsdTestEnvironment.h"

#include "scripting/PythonHost.h"
#include "testsupport/TempDirectory.h"

#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/primSpec.h>
#include <pxr/sdf/valueTypeName.h>
#include <pxr/sdf/schema.h>
#include <pxr/sdf/types.h>
#include <pxr/gf/vec3f.h>
#include <pxr/vt/types.h>

#include <gtest/gtest.h>

namespace tavik::usd {
namespace {

using pxr::SdfPath;
using pxr::TfToken;

// Round trips through the stage: prims and their hierarchy, a custom attribute with a default and
// a time sample, an array on a schema attribute, and a fallback.
TEST(Stage, DefinesPrimsAndReadsTheirValuesBack)
{
    Stage stage = Stage::CreateInMemory();
    ASSERT_TRUE(stage);
    Prim world = stage.DefinePrim(SdfPath("/World"), TfToken("Xform"));
    Prim mesh = stage.DefinePrim(SdfPath("/World/Mesh"), TfToken("Mesh"));
    EXPECT_TRUE(world.IsValid());
    EXPECT_EQ(mesh.GetPath(), SdfPath("/World/Mesh"));
    EXPECT_EQ(mesh.GetTypeName(), TfToken("Mesh"));
    EXPECT_EQ(mesh.GetParent().GetPath(), SdfPath("/World"));
    EXPECT_EQ(world.GetChildrenNames(), std::vector<TfToken>{TfToken("Mesh")});

    Attribute size = world.CreateAttribute(TfToken("size"), pxr::SdfValueTypeNames->Float);
    EXPECT_TRUE(size.Set(2.5f));
    float value = 0;
    EXPECT_TRUE(size.Get(&value));
    EXPECT_EQ(value, 2.5f);
    EXPECT_TRUE(size.Set(4.0f, TimeCode(10)));
    EXPECT_TRUE(size.Get(&value, TimeCode(10)));
    EXPECT_EQ(value, 4.0f);
    // The 2.5 set without a time is the default value and not a sample, so only time 10 is listed.
    EXPECT_EQ(size.GetTimeSamples(), std::vector<double>{10.0});

    pxr::VtVec3fArray points(3, pxr::GfVec3f(1, 2, 3));
    // Points belongs to the Mesh schema, so the attribute can be fetched and set without being
    // created first, unlike `size` above.
    EXPECT_TRUE(mesh.GetAttribute(TfToken("points")).Set(points));
    pxr::VtVec3fArray back;
    EXPECT_TRUE(mesh.GetAttribute(TfToken("points")).Get(&back));
    EXPECT_EQ(back, points);

    TfToken purpose;
    EXPECT_TRUE(mesh.GetAttribute(TfToken("purpose")).Get(&purpose));
    EXPECT_EQ(purpose, TfToken("default"));
}

// Writes through the native Sdf API and reads through the access layer. The prim shows up at once,
// which requires that both work on the same layer object and not on a copy.
TEST(Stage, NativeLayerEditsAreSeenByUsd)
{
    Stage stage = Stage::CreateInMemory();
    pxr::SdfLayerHandle root = stage.GetRootLayer();
    ASSERT_TRUE(root);
    pxr::SdfPrimSpecHandle spec = pxr::SdfPrimSpec::New(root, "Native", pxr::SdfSpecifierDef, "Scope");
    ASSERT_TRUE(spec);
    Prim prim = stage.GetPrimAtPath(SdfPath("/Native"));
    ASSERT_TRUE(prim.IsValid());
    EXPECT_EQ(prim.GetTypeName(), TfToken("Scope"));
}

// Errors come in two forms: a lookup that finds nothing returns an invalid object, while a wrong
// use of an object throws.
TEST(Stage, WrongTypeAndMissingThingsGiveErrors)
{
    Stage stage = Stage::CreateInMemory();
    Prim prim = stage.DefinePrim(SdfPath("/P"));
    Attribute count = prim.CreateAttribute(TfToken("count"), pxr::SdfValueTypeNames->Int);
    ASSERT_TRUE(count.Set(3));
    float wrong = 0;
    // A mismatched type throws here, so a false return from Get keeps its meaning of no value.
    EXPECT_THROW(count.Get(&wrong), Error);
    EXPECT_THROW(count.Set(std::string("three")), Error);
    int kept = 0;
    EXPECT_TRUE(count.Get(&kept));
    // The rejected string did not disturb the stored 3.
    EXPECT_EQ(kept, 3);

    Prim missing = stage.GetPrimAtPath(SdfPath("/Nope"));
    EXPECT_FALSE(missing.IsValid());
    EXPECT_THROW(missing.GetTypeName(), Error);
    // A default-constructed prim gives the same kind of error as one whose path was not found.
    EXPECT_THROW(Prim().GetTypeName(), Error);
    try {
        prim.ApplyAPI(TfToken("NoSuchSchemaAPI"));
        ADD_FAILURE() << "an unknown schema was applied";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(),
                     "ApplyAPI: Cannot find a valid schema for the provided schema identifier 'NoSuchSchemaAPI'");
    }
}

// Puts a stage into the cache from C++, finds it by id in Python, and edits it there. The edit is
// visible through the C++ handle only if both sides share the cache and the stage.
TEST(Stage, StageCacheIsSharedWithPython)
{
    Stage stage = Stage::CreateInMemory("shared.usda");
    StageCache cache = utils::StageCache::Get();
    const StageCache::Id id = cache.Insert(stage);
    ASSERT_TRUE(id.IsValid());
    // The id crosses the language border as a plain integer in the script text, and Python
    // rebuilds the cache id from it.
    const scripting::RunResult run = scripting::PythonHost::Get().Run(
        "from pxr import Usd, UsdUtils\n"
        "stage = UsdUtils.StageCache.Get().Find(Usd.StageCache.Id.FromLongInt(" + std::to_string(id.ToLongInt()) + "))\n"
        "stage.DefinePrim('/FromPython', 'Scope')\n",
        "cache.py");
    // Shows the last output of the script on failure; the check for empty output is needed because
    // back() on an empty container is undefined.
    ASSERT_TRUE(run.ok) << (run.output.empty() ? "" : run.output.back().text);
    EXPECT_TRUE(stage.GetPrimAtPath(SdfPath("/FromPython")).IsValid());
    EXPECT_TRUE(cache.Find(id) == stage);
    // The cache outlives this test, so the stage is taken out again and not left to later tests.
    EXPECT_TRUE(cache.Erase(id));
    EXPECT_FALSE(cache.Contains(stage));
}

TEST(Stage, ValuesOfUntypedCallsArriveAsValues)
{
    // Custom data and its keys hold any value: each must arrive as the value
    // itself, not as a Python object wrapped in a VtValue.
    Stage stage = Stage::CreateInMemory();
    Prim prim = stage.DefinePrim(SdfPath("/A"), TfToken("Xform"));
    prim.SetCustomDataByKey(TfToken("count"), pxr::VtValue(7));
    prim.SetCustomDataByKey(TfToken("label"), pxr::VtValue(std::string("seven")));
    const pxr::VtValue count = prim.GetCustomDataByKey(TfToken("count"));
    const pxr::VtValue label = prim.GetCustomDataByKey(TfToken("label"));
    // Checks the held type first, since UncheckedGet would read a wrapped object as an int without
    // noticing.
    ASSERT_TRUE(count.IsHolding<int>()) << count.GetTypeName();
    EXPECT_EQ(count.UncheckedGet<int>(), 7);
    ASSERT_TRUE(label.IsHolding<std::string>()) << label.GetTypeName();
    EXPECT_EQ(label.UncheckedGet<std::string>(), "seven");
    // An absent key gives an empty value and no error.
    EXPECT_TRUE(prim.GetCustomDataByKey(TfToken("missing")).IsEmpty());
}

} // namespace
} // namespace tavik::usd

#include "usd/geom/Metrics.h"

namespace tavik::usd {
namespace {

// Reads the unit before and after authoring it, since a fallback and an authored value come back
// through the same getter.
TEST(GeomMetrics, UpAxisAndUnitsRoundTrip)
{
    Stage stage = Stage::CreateInMemory();
    EXPECT_FALSE(geom::StageHasAuthoredMetersPerUnit(stage));
    // Nothing is authored yet, so this is the fallback, one centimetre per unit.
    // StageHasAuthoredMetersPerUnit is what tells it from an authored 0.01.
    EXPECT_DOUBLE_EQ(geom::GetStageMetersPerUnit(stage), 0.01);
    EXPECT_TRUE(geom::SetStageUpAxis(stage, TfToken("Z")));
    EXPECT_TRUE(geom::SetStageMetersPerUnit(stage, 1.0));
    EXPECT_EQ(geom::GetStageUpAxis(stage), TfToken("Z"));
    EXPECT_DOUBLE_EQ(geom::GetStageMetersPerUnit(stage), 1.0);
    EXPECT_TRUE(geom::StageHasAuthoredMetersPerUnit(stage));
}

} // namespace
} // namespace tavik::usd
