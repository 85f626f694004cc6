// Values of Python's own types (a float attribute's value arrives as Python's
// float) take their declared type from what a stage remembers: every way the
// declared type can change must be seen by the next read.
#include "usd/Stage.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/layer.h>
#include <pxr/sdf/primSpec.h>
#include <pxr/sdf/schema.h>
#include <pxr/sdf/types.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tavik::usd {
namespace {

using pxr::SdfPath;
using pxr::SdfValueTypeNames;
using pxr::TfToken;

// Author creates both of these paths, and TypeRead reaches the same attribute by each in turn,
// once as kPrim plus the name "size" and once as kSize. A rename has to change all of these
// together.
const SdfPath kPrim("/P");
const SdfPath kSize("/P.size");

// "/P.size" authored as `type` with 2.5 in `layer`.
void Author(const pxr::SdfLayerHandle& layer, const pxr::SdfValueTypeName& type)
{
    // A layer that already holds "/P" keeps its prim spec. An empty one, such as the session layer
    // in the third case, gets its own, so the same call can author a first opinion or a stronger
    // one.
    pxr::SdfPrimSpecHandle prim = layer->GetPrimAtPath(kPrim);
    if (!prim) {
        prim = pxr::SdfPrimSpec::New(layer, "P", pxr::SdfSpecifierDef, "Scope");
    }
    pxr::SdfAttributeSpecHandle attribute = pxr::SdfAttributeSpec::New(prim, "size", type);
    // The held C++ type has to match the declared type, hence the two forms. 2.5 is exact in both
    // float and double, so TypeRead can compare with == and needs no tolerance.
    attribute->SetDefaultValue(type == SdfValueTypeNames->Double ? pxr::VtValue(2.5) : pxr::VtValue(2.5f));
}

// The declared type as the reads see it: "float", "double" or what failed.
std::string TypeRead(const Stage& stage)
{
    float asFloat = 0;
    double asDouble = 0;
    try {
        // The float read comes first and decides the route. On a double attribute it has to throw
        // for the second read to be reached. A plain false means there is no value and ends the
        // function at once.
        if (stage.GetPrimAtPath(kPrim).GetAttribute(TfToken("size")).Get(&asFloat)) {
            return asFloat == 2.5f ? "float" : "float of a wrong value";
        }
        return "no value";
    } catch (const Error&) {
    }
    try {
        // This read goes by the full attribute path instead of through the prim, so a "double"
        // answer shows that both ways of reaching the attribute see the new type.
        if (stage.GetAttributeAtPath(kSize).Get(&asDouble)) {
            return asDouble == 2.5 ? "double" : "double of a wrong value";
        }
        return "no value";
    } catch (const Error& error) {
        // Returning the message makes a failed EXPECT_EQ print why neither read worked.
        return error.what();
    }
}

// One way for the declared type to go from float to double. It is split in two so that the test
// can read the float, and let the stage remember it, before the change happens.
struct TypeChange {
    const char* name;
    // Makes the stage with "/P.size" a float; returns the change to a double.
    std::function<std::function<void()>(pxr::SdfLayerRefPtr root, Stage& stage)> prepare;
};

// Each case runs prepare, two float reads, the change, then two double reads. The reads before the
// change matter: without them no type would be remembered, and a stale one could not show up.
TEST(DeclaredTypes, EveryChangeOfTheDeclaredTypeIsSeenByTheNextRead)
{
    const TypeChange changes[] = {
        {"type name field edited in the layer",
         [](pxr::SdfLayerRefPtr root, Stage& stage) -> std::function<void()> {
             Author(root, SdfValueTypeNames->Float);
             stage = Stage::Open(root);
             return [root] {
                 // Only fields of the existing spec are edited here, so no spec is added or
                 // removed. The default is replaced as well, because the old one holds a float,
                 // which no longer fits the declared double.
                 root->SetField(kSize, pxr::SdfFieldKeys->TypeName, SdfValueTypeNames->Double.GetAsToken());
                 root->SetField(kSize, pxr::SdfFieldKeys->Default, pxr::VtValue(2.5));
             };
         }},
        {"attribute removed and made again through the layer",
         [](pxr::SdfLayerRefPtr root, Stage& stage) -> std::function<void()> {
             Author(root, SdfValueTypeNames->Float);
             stage = Stage::Open(root);
             return [stage] {
                 Prim prim = stage.GetPrimAtPath(kPrim);
                 // ASSERT_TRUE leaves only this lambda. If the removal fails, no double attribute
                 // is made, and the test goes on to fail at its next read.
                 ASSERT_TRUE(prim.RemoveProperty(TfToken("size")));
                 Attribute size = prim.CreateAttribute(TfToken("size"), SdfValueTypeNames->Double);
                 ASSERT_TRUE(size.Set(2.5));
             };
         }},
        {"stronger opinion in the session layer",
         [](pxr::SdfLayerRefPtr root, Stage& stage) -> std::function<void()> {
             Author(root, SdfValueTypeNames->Float);
             pxr::SdfLayerRefPtr session = pxr::SdfLayer::CreateAnonymous("session.usda");
             stage = Stage::Open(root, session);
             // The float stays in the root layer. The session layer is stronger, so authoring a
             // double there changes the composed type without touching the first spec.
             return [session] { Author(session, SdfValueTypeNames->Double); };
         }},
        {"stronger sublayer unmuted",
         [](pxr::SdfLayerRefPtr root, Stage& stage) -> std::function<void()> {
             pxr::SdfLayerRefPtr strong = pxr::SdfLayer::CreateAnonymous("strong.usda");
             pxr::SdfLayerRefPtr weak = pxr::SdfLayer::CreateAnonymous("weak.usda");
             Author(strong, SdfValueTypeNames->Double);
             Author(weak, SdfValueTypeNames->Float);
             // Sublayers are listed from strongest to weakest, so the double would win if both
             // were heard.
             root->SetSubLayerPaths({strong->GetIdentifier(), weak->GetIdentifier()});
             stage = Stage::Open(root);
             // Muting before the first read leaves the float of the weak layer as the only
             // opinion. Unmuting later changes the type with no edit to any spec.
             stage.MuteLayer(strong->GetIdentifier());
             // Kept alive by the lambda while the stage may reach them.
             return [stage, strong, weak] { stage.UnmuteLayer(strong->GetIdentifier()); };
         }},
    };
    for (const TypeChange& change : changes) {
        SCOPED_TRACE(change.name);
        pxr::SdfLayerRefPtr root = pxr::SdfLayer::CreateAnonymous("root.usda");
        Stage stage;
        const std::function<void()> toDouble = change.prepare(root, stage);
        // The stage starts out empty and is usable only because prepare assigned an opened one to
        // it.
        ASSERT_TRUE(stage);
        // Twice: the second read takes the type the first one learnt.
        EXPECT_EQ(TypeRead(stage), "float");
        EXPECT_EQ(TypeRead(stage), "float");
        toDouble();
        EXPECT_EQ(TypeRead(stage), "double");
        EXPECT_EQ(TypeRead(stage), "double");
    }
}

TEST(DeclaredTypes, EachStageAndAttributeKeepsItsOwnType)
{
    pxr::SdfLayerRefPtr floats = pxr::SdfLayer::CreateAnonymous("floats.usda");
    pxr::SdfLayerRefPtr doubles = pxr::SdfLayer::CreateAnonymous("doubles.usda");
    Author(floats, SdfValueTypeNames->Float);
    Author(doubles, SdfValueTypeNames->Double);
    const Stage a = Stage::Open(floats);
    const Stage b = Stage::Open(doubles);
    Prim prim = a.GetPrimAtPath(kPrim);
    // These two attributes share a prim with "size" but have other types, so a type remembered for
    // the prim as a whole would break one of the reads below.
    ASSERT_TRUE(prim.CreateAttribute(TfToken("count"), SdfValueTypeNames->Int).Set(7));
    ASSERT_TRUE(prim.CreateAttribute(TfToken("name"), SdfValueTypeNames->Token).Set(TfToken("seven")));
    // The first round learns the types and the second uses what was learnt. Reading the two stages
    // in turn would expose a type remembered by path alone, since "/P.size" exists in both.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(TypeRead(a), "float");
        EXPECT_EQ(TypeRead(b), "double");
        int count = 0;
        EXPECT_TRUE(a.GetPrimAtPath(kPrim).GetAttribute(TfToken("count")).Get(&count));
        EXPECT_EQ(count, 7);
        TfToken name;
        EXPECT_TRUE(a.GetAttributeAtPath(SdfPath("/P.name")).Get(&name));
        EXPECT_EQ(name, TfToken("seven"));
        // A second handle on the same stage learns on its own and agrees.
        EXPECT_EQ(TypeRead(Stage::Open(floats)), "float");
    }
}

} // namespace
} // namespace tavik::usd
