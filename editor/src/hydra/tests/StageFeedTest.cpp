// The stage feed on the fixture stage, through a recording scene input:
// what the first update sends, and what each kind of edit resends.
#include "hydra/StageFeed.h"
#include "hydra/tests/FeedFixtures.h"
#include "hydra/tests/RecordingSceneInput.h"
#include "usd/imaging/ChangeQueue.h"
#include "usd/Prim.h"
#include "usd/Property.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <pxr/gf/vec3d.h>
#include <pxr/sdf/assetPath.h>
#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/layer.h>
#include <pxr/sdf/primSpec.h>
#include <pxr/sdf/relationshipSpec.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace tavik::hydra {
namespace {

using pxr::SdfPath;
using pxr::TfToken;
using test::RecordingSceneInput;
using Call = RecordingSceneInput::Call;

// These paths name prims of the fixture stage and serve both for edits and for expectations, so
// renaming a prim there means changing it here. Two of them nest in ways the tests rely on: kTop
// is a subset below kBox, so removing or rebinding the box concerns it too, and kTree lies below
// kForest, which also draws it as a prototype.
const SdfPath kBox("/World/Box");
const SdfPath kTop("/World/Box/Top");
const SdfPath kWood("/World/Looks/Wood");
const SdfPath kForest("/World/Forest");
const SdfPath kTree("/World/Forest/Prototypes/Tree");
const SdfPath kRibbon("/World/Strip/Ribbon");
const SdfPath kSky("/World/Sky");

// Builds the set that a call's dirty locators are compared with. The comparison takes the whole
// set, so an update that marks more than the named data fails a test just as one that marks too
// little does.
pxr::HdTavikLocatorSet Locators(std::initializer_list<const char*> names)
{
    pxr::HdTavikLocatorSet set;
    for (const char* name : names) {
        set.emplace_back(name);
    }
    return set;
}

// Sets a default value on the root layer, as an edit of the user would.
void SetDefault(const usd::Stage& stage, const char* attributePath, const pxr::VtValue& value)
{
    // Looks up the spec in the root layer alone, so this helper can change an attribute authored
    // there but cannot create one. Tests that need a new attribute make it with
    // SdfAttributeSpec::New first.
    pxr::SdfAttributeSpecHandle spec = stage.GetRootLayer()->GetAttributeAtPath(SdfPath(attributePath));
    // A failed ASSERT leaves this helper only, which is why it returns void. The calling test is
    // marked as failed but runs on.
    ASSERT_TRUE(spec) << attributePath;
    spec->SetDefaultValue(value);
}

// A missing key gives an empty VtValue, so comparing the result with an expected value fails
// cleanly instead of dereferencing the end iterator. Tests also use this the other way round:
// comparing with VtValue() checks that a key is absent.
pxr::VtValue Value(const pxr::VtDictionary& values, const char* key)
{
    auto found = values.find(key);
    return found == values.end() ? pxr::VtValue() : found->second;
}

// Returns a pointer into the record's own primvars, or null when none has that name. It is good
// only as long as the record is, so don't keep it past the vector of calls that holds the record.
const pxr::HdTavikPrimvarInput* FindPrimvar(const pxr::HdTavikMeshInput& mesh, const char* name)
{
    auto found = std::find_if(mesh.primvars.begin(), mesh.primvars.end(),
                              [&](const pxr::HdTavikPrimvarInput& p) { return p.name == name; });
    return found == mesh.primvars.end() ? nullptr : &*found;
}

// Every test of this fixture starts after a first update at frame 1, with the calls of that update
// still in input. The feed is given the address of input, so feed stands last among the members:
// members are destroyed in reverse order, and the feed goes before the input, the stage and the
// folder. Keep that order when adding members.
class StageFeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stage = test::OpenFixture(folder.Path());
        feed = std::make_unique<StageFeed>(stage, &input);
        feed->Update(usd::TimeCode(1.0));
    }
    // Updates once more and returns only the calls that update made.
    std::vector<Call> UpdateAgain(usd::TimeCode time = usd::TimeCode(1.0))
    {
        // Clearing first is what limits the result to one update; otherwise the calls from SetUp
        // would be counted again. The calls are returned as a copy, so a later update does not
        // disturb a result the test still holds.
        input.calls.clear();
        feed->Update(time);
        return input.calls;
    }

    testing::TempDirectory folder;
    usd::Stage stage;
    RecordingSceneInput input;
    std::unique_ptr<StageFeed> feed;
};

TEST_F(StageFeedTest, FirstUpdateSendsEveryPrimOnceWithItsSchemaValues)
{
    // No update is made in this test: the calls read here are those SetUp left behind.
    const std::vector<std::string> sent = input.Paths(Call::Set);
    // Within a kind, in path order.
    const std::vector<std::string> expected = {"/World/Sky",          "/World/Looks/Paint",
                                               "/World/Looks/Wood",   "/World/Box",
                                               "/World/Forest/Prototypes/Tree", "/World/Strip/Ribbon",
                                               "/World/Box/Top"};
    // Instancers go first, so prototypes know who draws them.
    ASSERT_EQ(sent.size(), expected.size() + 1);
    // Eight sends in all: the instancer in front, then the seven listed ones. Those run by kind,
    // one light, two materials, three meshes and one subset, and by path within a kind, so
    // /World/Strip/Ribbon still comes before /World/Box/Top.
    EXPECT_EQ(sent.front(), "/World/Forest");
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 1, sent.end()), expected);
    for (const Call& call : input.calls) {
        EXPECT_FALSE(call.dirty.has_value()) << call.path << ": a first send replaces wholly";
    }

    const auto* box = input.Last<pxr::HdTavikMeshInput>(kBox);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->faceVertexCounts.size(), 6u);
    EXPECT_EQ(box->materialBinding, kWood);
    EXPECT_TRUE(box->instancedBy.empty());
    // The id has to agree in three places: in the record, in the lookup from path to id, and in
    // the lookup back from id to path.
    EXPECT_EQ(box->primId, feed->GetPrimId(kBox));
    EXPECT_EQ(feed->GetPrimPath(box->primId), kBox);
    ASSERT_NE(FindPrimvar(*box, "points"), nullptr);
    EXPECT_TRUE(FindPrimvar(*box, "points")->value.IsHolding<pxr::VtVec3fArray>());
    // The indexed texture coordinates arrive flattened, one per face corner.
    const pxr::HdTavikPrimvarInput* st = FindPrimvar(*box, "st");
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->interpolation, "faceVarying");
    ASSERT_TRUE(st->value.IsHolding<pxr::VtVec2fArray>());
    // Six faces with four corners each make 24 values. A shorter array would mean the values were
    // sent without applying their indices.
    EXPECT_EQ(st->value.UncheckedGet<pxr::VtVec2fArray>().size(), 24u);

    const auto* top = input.Last<pxr::HdTavikSubsetInput>(kTop);
    ASSERT_NE(top, nullptr);
    // The subset has a material of its own, Paint, while the mesh around it is bound to Wood. Its
    // indices count faces of the box, so it covers face 1 alone.
    EXPECT_EQ(top->materialBinding, SdfPath("/World/Looks/Paint"));
    EXPECT_EQ(top->indices, pxr::VtIntArray({1}));

    const auto* wood = input.Last<pxr::HdTavikMaterialInput>(kWood);
    ASSERT_NE(wood, nullptr);
    ASSERT_EQ(wood->terminals.count(TfToken("surface")), 1u);
    EXPECT_EQ(wood->terminals.at(TfToken("surface")).upstreamNode, SdfPath("/World/Looks/Wood/Surface"));
    // The three nodes form one chain, followed here from the terminal upstream: Surface takes
    // diffuseColor from Texture, and Texture takes st from the result output of Coordinates.
    // Parameters hold the plain values, inputConnections the links.
    ASSERT_EQ(wood->nodes.size(), 3u);
    const pxr::HdTavikNetworkNode& surface = wood->nodes.at(SdfPath("/World/Looks/Wood/Surface"));
    EXPECT_EQ(surface.nodeTypeId, "UsdPreviewSurface");
    ASSERT_EQ(surface.parameters.count(TfToken("roughness")), 1u);
    EXPECT_TRUE(surface.parameters.at(TfToken("roughness")).IsHolding<float>()) << "the declared type, not Python's";
    ASSERT_EQ(surface.inputConnections.count(TfToken("diffuseColor")), 1u);
    EXPECT_EQ(surface.inputConnections.at(TfToken("diffuseColor"))[0].upstreamNode,
              SdfPath("/World/Looks/Wood/Texture"));
    const pxr::HdTavikNetworkNode& texture = wood->nodes.at(SdfPath("/World/Looks/Wood/Texture"));
    ASSERT_TRUE(texture.parameters.at(TfToken("file")).IsHolding<pxr::SdfAssetPath>());
    // Resolved against the layer, so the plug-in can open it.
    EXPECT_EQ(std::filesystem::path(texture.parameters.at(TfToken("file")).UncheckedGet<pxr::SdfAssetPath>()
                                        .GetResolvedPath()),
              folder.Path() / "wood.png");
    // The type of an input travels beside its value, under the input's name with "typeName:" in
    // front.
    EXPECT_EQ(texture.parameters.at(TfToken("typeName:file")), pxr::VtValue(TfToken("asset")));
    ASSERT_EQ(texture.inputConnections.count(TfToken("st")), 1u);
    EXPECT_EQ(texture.inputConnections.at(TfToken("st"))[0].upstreamNode, SdfPath("/World/Looks/Wood/Coordinates"));
    EXPECT_EQ(texture.inputConnections.at(TfToken("st"))[0].upstreamOutputName, TfToken("result"));
    const pxr::HdTavikNetworkNode& reader = wood->nodes.at(SdfPath("/World/Looks/Wood/Coordinates"));
    EXPECT_EQ(reader.nodeTypeId, "UsdPrimvarReader_float2");
    // VtValue compares the held type as well as the content, so a string "st" would not equal this
    // token. The same strictness applies to the float, int and bool values compared in the tests
    // below.
    EXPECT_EQ(reader.parameters.at(TfToken("varname")), pxr::VtValue(TfToken("st"))) << "a token, as declared";

    const auto* forest = input.Last<pxr::HdTavikInstancerInput>(kForest);
    ASSERT_NE(forest, nullptr);
    EXPECT_EQ(forest->prototypes, pxr::VtArray<SdfPath>({kTree}));
    // The outer array has one entry per prototype, the inner one lists the instances that draw it.
    // With a single prototype, all three instances 0, 1 and 2 fall to the tree.
    ASSERT_EQ(forest->instanceIndices.size(), 1u);
    EXPECT_EQ(forest->instanceIndices[0], pxr::VtValue(pxr::VtIntArray({0, 1, 2})));
    const auto* tree = input.Last<pxr::HdTavikMeshInput>(kTree);
    ASSERT_NE(tree, nullptr);
    // The link is held on both sides: the forest names the tree as a prototype, and the tree names
    // the forest as its instancer. A mesh drawn for itself, like the box, has an empty list.
    EXPECT_EQ(tree->instancedBy, pxr::VtArray<SdfPath>({kForest}));

    const auto* ribbon = input.Last<pxr::HdTavikMeshInput>(kRibbon);
    ASSERT_NE(ribbon, nullptr);
    // Skinning data comes in two dictionaries. The bind part has the influences and the blend
    // shape offsets, the pose part the joint transforms and weights that change with time, so a
    // new frame can resend the pose alone.
    ASSERT_NE(ribbon->skinning, nullptr);
    const pxr::VtValue influences = Value(ribbon->skinning->bind, "influences");
    ASSERT_TRUE(influences.IsHolding<pxr::VtVec2fArray>());
    EXPECT_EQ(influences.UncheckedGet<pxr::VtVec2fArray>().size(), 6u);
    EXPECT_EQ(Value(ribbon->skinning->pose, "skinningXforms").Get<pxr::VtMatrix4fArray>().size(), 2u);
    // A mesh without skinning has a null pointer here, not empty dictionaries.
    EXPECT_EQ(box->skinning, nullptr);
    // The blend shape moves the two tip points only, by a quarter at frame 1.
    const pxr::VtValue table = Value(ribbon->skinning->bind, "blendShapeOffsets");
    const pxr::VtValue ranges = Value(ribbon->skinning->bind, "blendShapeOffsetRanges");
    ASSERT_TRUE(table.IsHolding<pxr::VtVec4fArray>());
    ASSERT_TRUE(ranges.IsHolding<pxr::VtVec2iArray>());
    ASSERT_EQ(table.UncheckedGet<pxr::VtVec4fArray>().size(), 2u);
    // One pair per point, giving begin and end of its entries in the offset table, with the end
    // left out. Point 0 has (0, 0), thus no offsets; point 4 has (0, 1), thus entry 0; point 5 has
    // (1, 2), thus entry 1. Together they use up the two entries of the table.
    const pxr::VtVec2iArray& perPoint = ranges.UncheckedGet<pxr::VtVec2iArray>();
    ASSERT_EQ(perPoint.size(), 6u);
    EXPECT_EQ(perPoint[0], pxr::GfVec2i(0, 0));
    EXPECT_EQ(perPoint[4], pxr::GfVec2i(0, 1));
    EXPECT_EQ(perPoint[5], pxr::GfVec2i(1, 2));
    // An entry packs the offset into its first three numbers and the index of its weight into the
    // fourth. For point 4 the offset 0.5 in x with the weight 0.25 gives a move of 0.125 at frame
    // 1.
    const pxr::GfVec4f tip = table.UncheckedGet<pxr::VtVec4fArray>()[0];
    EXPECT_EQ(pxr::GfVec3f(tip[0], tip[1], tip[2]), pxr::GfVec3f(0.5f, 0, 0));
    const pxr::VtFloatArray weights = Value(ribbon->skinning->pose, "blendShapeWeights").Get<pxr::VtFloatArray>();
    // Must hold before the next line indexes with the number from the table, hence an ASSERT.
    ASSERT_GT(weights.size(), static_cast<size_t>(tip[3]));
    EXPECT_FLOAT_EQ(weights[static_cast<size_t>(tip[3])], 0.25f);

    const auto* sky = input.Last<pxr::HdTavikLightInput>(kSky);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->type, "domeLight");
    EXPECT_EQ(Value(sky->parameters, "intensity"), pxr::VtValue(0.5f));
    // Unauthored inputs arrive at their schema fallbacks.
    EXPECT_EQ(Value(sky->parameters, "exposure"), pxr::VtValue(0.0f));
    EXPECT_TRUE(feed->HasSceneLights());
}

TEST_F(StageFeedTest, NothingChangedSendsNothingAndTakesOneTrip)
{
    // The counter runs on from the feed's creation, so the test compares a difference. After the
    // seven trips of the first update, an update that finds nothing to send brings it to eight.
    const uint64_t trips = feed->GetTripCount();
    EXPECT_TRUE(UpdateAgain().empty());
    EXPECT_EQ(feed->GetTripCount(), trips + 1);
}

// The cost depends on the kinds present, not on the number of prims: the fixture's eight sent
// prims take five reads, as the three meshes share one and the two materials another. Reading prim
// by prim would raise the count.
TEST_F(StageFeedTest, FirstUpdateReadsEachKindInOneTrip)
{
    // Listing, active render settings, then one read per kind present:
    // instancers, lights, materials, meshes, subsets.
    EXPECT_EQ(feed->GetTripCount(), 2u + 5u);
}

TEST_F(StageFeedTest, TransformEditResendsOnlyThatPrimsTransform)
{
    // The box already has this op in the fixture, so the edit changes a value and nothing about
    // the op order. The subset below the box is not resent, since its record carries no transform.
    SetDefault(stage, "/World/Box.xformOp:translate", pxr::VtValue(pxr::GfVec3d(1, 2, 3)));
    const std::vector<Call> calls = UpdateAgain();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, kBox);
    ASSERT_TRUE(calls[0].dirty.has_value());
    EXPECT_EQ(*calls[0].dirty, Locators({"xform"}));
    // The record comes with all its fields even when the dirty set names one. The feed puts the
    // new transform into what it sent before, which is why the face counts can still be checked
    // here.
    const auto* box = std::get_if<pxr::HdTavikMeshInput>(&calls[0].record);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->transform.ExtractTranslation(), pxr::GfVec3d(1, 2, 3));
    EXPECT_EQ(box->faceVertexCounts.size(), 6u) << "the patched record stays complete";
}

TEST_F(StageFeedTest, ParentTransformEditResendsTheSubtreesTransforms)
{
    pxr::SdfPrimSpecHandle spec = stage.GetRootLayer()->GetPrimAtPath(SdfPath("/World"));
    ASSERT_TRUE(spec);
    // A new op on the parent resyncs only its properties, not its subtree.
    pxr::SdfAttributeSpecHandle op = pxr::SdfAttributeSpec::New(spec, "xformOp:translate",
                                                                pxr::SdfValueTypeNames->Double3);
    op->SetDefaultValue(pxr::VtValue(pxr::GfVec3d(0, 5, 0)));
    // USD applies an op only when xformOpOrder lists it. Without this attribute the new translate
    // would have no effect, and no transform below /World would change.
    pxr::SdfAttributeSpecHandle order = pxr::SdfAttributeSpec::New(
        spec, "xformOpOrder", pxr::SdfValueTypeNames->TokenArray, pxr::SdfVariabilityUniform);
    order->SetDefaultValue(pxr::VtValue(pxr::VtTokenArray({TfToken("xformOp:translate")})));

    const std::vector<Call> calls = UpdateAgain();
    // A Remove would mean that the change to the parent was treated as a rebuild of everything
    // below it.
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const Call& c) { return c.kind == Call::Remove; }));
    std::vector<std::string> moved;
    for (const Call& call : calls) {
        ASSERT_TRUE(call.dirty.has_value()) << call.path;
        EXPECT_EQ(*call.dirty, Locators({"xform"})) << call.path;
        moved.push_back(call.path.GetString());
    }
    // Calls arrive by kind, so the forest and the sky come before the box. Sorting makes the list
    // comparable by path, leaving the order of sending to the test of the first update.
    std::sort(moved.begin(), moved.end());
    // The skinned ribbon is read again in full (its pose depends on its
    // transform); subsets and materials have no transform.
    EXPECT_EQ(moved, (std::vector<std::string>{"/World/Box", "/World/Forest", "/World/Forest/Prototypes/Tree",
                                               "/World/Sky", "/World/Strip/Ribbon"}));
    const auto* sky = input.Last<pxr::HdTavikLightInput>(kSky);
    ASSERT_NE(sky, nullptr);
    // Nobody edited the sky itself. Its record shows the parent's move because the transform sent
    // for it has those of its ancestors worked in.
    EXPECT_EQ(sky->transform.ExtractTranslation(), pxr::GfVec3d(0, 5, 0));
}

// Visibility is inherited in USD, and the feed sends the resolved result: an opinion on /World
// alone has to arrive as visible = false in the record of each drawable prim below it.
TEST_F(StageFeedTest, InvisibleParentHidesEverythingBelowIt)
{
    pxr::SdfPrimSpecHandle world = stage.GetRootLayer()->GetPrimAtPath(SdfPath("/World"));
    pxr::SdfAttributeSpecHandle visibility =
        pxr::SdfAttributeSpec::New(world, "visibility", pxr::SdfValueTypeNames->Token, pxr::SdfVariabilityVarying);
    visibility->SetDefaultValue(pxr::VtValue(TfToken("invisible")));
    const std::vector<Call> calls = UpdateAgain();
    std::vector<std::string> hidden;
    for (const Call& call : calls) {
        ASSERT_TRUE(call.dirty.has_value()) << call.path;
        EXPECT_EQ(*call.dirty, Locators({"visibility"})) << call.path;
        // The record is a variant, and some of its types may have no visible field. The requires
        // test drops the check for those at compile time, which works only because the lambda is
        // generic. The list of paths compared at the end makes sure that the expected prims were
        // visited at all.
        std::visit([&](const auto& record) {
            if constexpr (requires { record.visible; }) {
                EXPECT_FALSE(record.visible) << call.path;
            }
        }, call.record);
        hidden.push_back(call.path.GetString());
    }
    std::sort(hidden.begin(), hidden.end());
    EXPECT_EQ(hidden, (std::vector<std::string>{"/World/Box", "/World/Forest", "/World/Forest/Prototypes/Tree",
                                                "/World/Sky", "/World/Strip/Ribbon"}));
}

TEST_F(StageFeedTest, DeactivatedPrimIsRemovedWithWhatIsBelowIt)
{
    // SetActive on the stage's prim authors the opinion; the feed learns of it as a change like
    // any other edit.
    ASSERT_TRUE(stage.GetPrimAtPath(kBox).SetActive(false));
    const std::vector<Call> calls = UpdateAgain();
    std::vector<std::string> removed;
    for (const Call& call : calls) {
        EXPECT_EQ(call.kind, Call::Remove) << call.path;
        removed.push_back(call.path.GetString());
    }
    // Not sorted on purpose to match: the prim comes first, then what lies below it. Nothing else
    // on the stage may be touched.
    EXPECT_EQ(removed, (std::vector<std::string>{"/World/Box", "/World/Box/Top"}));
    // -1 is the answer for a path the feed no longer sends.
    EXPECT_EQ(feed->GetPrimId(kBox), -1);

    // Active again: added anew, whole.
    ASSERT_TRUE(stage.GetPrimAtPath(kBox).SetActive(true));
    const std::vector<Call> back = UpdateAgain();
    // The box and its subset, both sent whole, because nothing was kept that could be patched.
    // Whether the box gets its old id back is left open here, unlike in a resync, where the prim
    // never goes away.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].path, kBox);
    EXPECT_FALSE(back[0].dirty.has_value());
}

TEST_F(StageFeedTest, ResyncedSubtreeKeepsThePrimsStillThere)
{
    // Taken before the edit, to show below that recomposing the subtree does not hand out new ids.
    const int32_t boxId = feed->GetPrimId(kBox);
    // An instanceable opinion recomposes the whole subtree.
    stage.GetRootLayer()->GetPrimAtPath(SdfPath("/World"))->SetInstanceable(false);
    const std::vector<Call> calls = UpdateAgain();
    // Without this the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(calls.empty());
    for (const Call& call : calls) {
        EXPECT_EQ(call.kind, Call::Set) << call.path;
        EXPECT_FALSE(call.dirty.has_value()) << call.path << ": sent again whole";
    }
    // Both the record sent again and the feed's own lookup must keep the id, or the two would
    // disagree about which prim an id means.
    EXPECT_EQ(input.Last<pxr::HdTavikMeshInput>(kBox)->primId, boxId);
    EXPECT_EQ(feed->GetPrimId(kBox), boxId);
}

TEST_F(StageFeedTest, MaterialEditResendsTheMaterialNetwork)
{
    // The edited attribute belongs to a shader prim inside the material. Shaders are not sent by
    // themselves, so the change has to be traced up to the material, whose network is then sent as
    // one.
    SetDefault(stage, "/World/Looks/Wood/Surface.inputs:roughness", pxr::VtValue(0.9f));
    const std::vector<Call> calls = UpdateAgain();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, kWood);
    ASSERT_TRUE(calls[0].dirty.has_value());
    EXPECT_EQ(*calls[0].dirty, Locators({"material"}));
    const auto* wood = std::get_if<pxr::HdTavikMaterialInput>(&calls[0].record);
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(wood->nodes.at(SdfPath("/World/Looks/Wood/Surface")).parameters.at(TfToken("roughness")),
              pxr::VtValue(0.9f));
}

TEST_F(StageFeedTest, BindingEditResendsTheBindingOfThePrimAndItsSubsets)
{
    pxr::SdfPrimSpecHandle box = stage.GetRootLayer()->GetPrimAtPath(kBox);
    // Clearing makes the list explicit and empty, so that the target added next is the only one.
    // Adding alone could leave Wood bound beside Paint. Both steps are taken up by the same
    // update.
    box->GetRelationships()["material:binding"]->GetTargetPathList().ClearEditsAndMakeExplicit();
    box->GetRelationships()["material:binding"]->GetTargetPathList().Add(SdfPath("/World/Looks/Paint"));
    const std::vector<Call> calls = UpdateAgain();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].path, kBox);
    EXPECT_EQ(*calls[0].dirty, Locators({"materialBindings"}));
    EXPECT_EQ(std::get<pxr::HdTavikMeshInput>(calls[0].record).materialBinding, SdfPath("/World/Looks/Paint"));
    // The subset follows because its binding is looked up together with the mesh's. It was bound
    // to Paint from the start, so this is a resend for an edit above it and not for a new value of
    // its own.
    EXPECT_EQ(calls[1].path, kTop);
}

TEST_F(StageFeedTest, InstancerEditsResendTheInstancerAndItsPrototypes)
{
    SetDefault(stage, "/World/Forest.positions", pxr::VtValue(pxr::VtVec3fArray({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}})));
    std::vector<Call> calls = UpdateAgain();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, kForest);
    // The positions of the instances go under the same locator as the prototypes and indices. The
    // tree is not resent, since where its copies stand is recorded in the forest.
    EXPECT_EQ(*calls[0].dirty, Locators({"instancerTopology"}));
    // A reference into calls, which is assigned anew further down; don't use it after that.
    const auto& moved = std::get<pxr::HdTavikInstancerInput>(calls[0].record);
    EXPECT_EQ(moved.translations.Get<pxr::VtVec3fArray>()[0], pxr::GfVec3f(1, 0, 0));

    // Without prototypes the tree is a mesh of its own again.
    pxr::SdfPrimSpecHandle forest = stage.GetRootLayer()->GetPrimAtPath(kForest);
    // An explicit list without targets says that there are no prototypes, whatever weaker layers
    // hold.
    forest->GetRelationships()["prototypes"]->GetTargetPathList().ClearEditsAndMakeExplicit();
    calls = UpdateAgain();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].path, kForest);
    EXPECT_TRUE(std::get<pxr::HdTavikInstancerInput>(calls[0].record).prototypes.empty());
    EXPECT_EQ(calls[1].path, kTree);
    // The tree itself was not edited. It is resent because its instancedBy went from the forest to
    // empty, and it comes second since instancers are sent before meshes.
    EXPECT_EQ(*calls[1].dirty, Locators({"instancedBy"}));
    EXPECT_TRUE(std::get<pxr::HdTavikMeshInput>(calls[1].record).instancedBy.empty());
}

TEST_F(StageFeedTest, TimeChangeRereadsOnlyTimeVaryingPrims)
{
    // Copied out before UpdateAgain clears the recorded calls, so that the pose of frame 1 is
    // still at hand to compare with that of frame 10.
    const auto before = input.Last<pxr::HdTavikMeshInput>(kRibbon)->skinning;
    const std::vector<Call> calls = UpdateAgain(usd::TimeCode(10.0));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, kRibbon);
    ASSERT_TRUE(calls[0].dirty.has_value());
    // The bind part stays out of the dirty set: influences and offsets do not depend on the frame.
    EXPECT_EQ(*calls[0].dirty, Locators({"tavikSkinning/pose"}));
    const auto& after = std::get<pxr::HdTavikMeshInput>(calls[0].record).skinning;
    ASSERT_NE(after, nullptr);
    EXPECT_NE(Value(before->pose, "skinningXforms"), Value(after->pose, "skinningXforms")) << "the tip joint turned";
    EXPECT_NE(Value(before->pose, "blendShapeWeights"), Value(after->pose, "blendShapeWeights")) << "the tip bulged";
    // The same time again reads nothing.
    EXPECT_TRUE(UpdateAgain(usd::TimeCode(10.0)).empty());
}

TEST_F(StageFeedTest, MovingParentTransformRereadsTheTransformsBelowIt)
{
    pxr::SdfPrimSpecHandle strip = stage.GetRootLayer()->GetPrimAtPath(SdfPath("/World/Forest"));
    pxr::SdfAttributeSpecHandle op = pxr::SdfAttributeSpec::New(strip, "xformOp:translate",
                                                                pxr::SdfValueTypeNames->Double3);
    pxr::SdfAttributeSpecHandle order = pxr::SdfAttributeSpec::New(
        strip, "xformOpOrder", pxr::SdfValueTypeNames->TokenArray, pxr::SdfVariabilityUniform);
    order->SetDefaultValue(pxr::VtValue(pxr::VtTokenArray({TfToken("xformOp:translate")})));
    // The op gets samples and no default. At frame 1 it gives no offset, at frame 10 it gives 9 in
    // y, so a read at the wrong time shows in the result.
    stage.GetRootLayer()->SetTimeSample(op->GetPath(), 1.0, pxr::GfVec3d(0, 0, 0));
    stage.GetRootLayer()->SetTimeSample(op->GetPath(), 10.0, pxr::GfVec3d(0, 9, 0));
    // Takes in the new attributes at the old time. Skipping this would mix the calls caused by the
    // edit with those caused by the new frame in the list checked below.
    UpdateAgain(); // the edit itself
    const std::vector<Call> calls = UpdateAgain(usd::TimeCode(10.0));
    std::vector<std::string> moved;
    for (const Call& call : calls) {
        if (call.path != kRibbon) { // the ribbon's animation moves too
            EXPECT_EQ(*call.dirty, Locators({"xform"})) << call.path;
            moved.push_back(call.path.GetString());
        }
    }
    // Needs no sorting: the forest is an instancer and is sent before the tree, a mesh. The sky
    // and the box are absent, as nothing above them moves.
    EXPECT_EQ(moved, (std::vector<std::string>{"/World/Forest", "/World/Forest/Prototypes/Tree"}));
    // The forest moved; the tree it draws stays where it is in the forest,
    // since the renderer puts the forest's transform on top of each instance.
    const auto* forest = input.Last<pxr::HdTavikInstancerInput>(kForest);
    ASSERT_NE(forest, nullptr);
    EXPECT_EQ(forest->transform.ExtractTranslation(), pxr::GfVec3d(0, 9, 0));
    const auto* tree = input.Last<pxr::HdTavikMeshInput>(kTree);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->transform.ExtractTranslation(), pxr::GfVec3d(0, 0, 0));
}

TEST_F(StageFeedTest, TimeSampledPointsAreReadAgainAtTheNewTime)
{
    pxr::SdfAttributeSpecHandle points = stage.GetRootLayer()->GetAttributeAtPath(SdfPath("/World/Forest/Prototypes/Tree.points"));
    ASSERT_TRUE(points);
    // Time samples win over the default the attribute already has when a numeric frame is read.
    // The samples differ in the third point alone, with y going from 1 to 3.
    stage.GetRootLayer()->SetTimeSample(points->GetPath(), 1.0,
                                        pxr::VtVec3fArray({{0, 0, 0}, {0.5f, 0, 0}, {0, 1, 0}}));
    stage.GetRootLayer()->SetTimeSample(points->GetPath(), 10.0,
                                        pxr::VtVec3fArray({{0, 0, 0}, {0.5f, 0, 0}, {0, 3, 0}}));
    UpdateAgain(); // the edit itself
    const std::vector<Call> calls = UpdateAgain(usd::TimeCode(10.0));
    // Searched by path because the ribbon's animation is resent for the new frame as well.
    const auto tree = std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.path == kTree; });
    ASSERT_NE(tree, calls.end());
    // Among the primvars just the points are marked, and the topology is not, so the renderer need
    // not rebuild the faces for a moving mesh.
    EXPECT_EQ(*tree->dirty, Locators({"primvars/points"}));
    const auto& mesh = std::get<pxr::HdTavikMeshInput>(tree->record);
    EXPECT_EQ(FindPrimvar(mesh, "points")->value.Get<pxr::VtVec3fArray>()[2], pxr::GfVec3f(0, 3, 0));
}

TEST_F(StageFeedTest, MaterialInputsOnlyInTimeSamplesAreReadAtTheFrame)
{
    // The paint's colour has no default, only samples: red at 1, blue at 10.
    const SdfPath paint("/World/Looks/Paint");
    const SdfPath surface("/World/Looks/Paint/Surface");
    pxr::SdfAttributeSpecHandle colour =
        stage.GetRootLayer()->GetAttributeAtPath(surface.AppendProperty(TfToken("inputs:diffuseColor")));
    ASSERT_TRUE(colour);
    // With the default gone, a read at the default time would find no colour at all. The test can
    // pass only if the network is read at the frame of the update.
    colour->ClearDefaultValue();
    stage.GetRootLayer()->SetTimeSample(colour->GetPath(), 1.0, pxr::GfVec3f(0.8f, 0.1f, 0.1f));
    stage.GetRootLayer()->SetTimeSample(colour->GetPath(), 10.0, pxr::GfVec3f(0.1f, 0.1f, 0.8f));
    // Finds the paint among the calls of one update and returns the colour sent with it, or an
    // empty value. It uses EXPECT and returns by hand because ASSERT cannot be used in a function
    // that returns a value. The result is a copy, so it outlives the temporary vector passed in.
    const auto diffuseAt = [&](const std::vector<Call>& calls) {
        const auto sent = std::find_if(calls.begin(), calls.end(), [&](const Call& c) { return c.path == paint; });
        EXPECT_NE(sent, calls.end()) << "the paint is sent";
        if (sent == calls.end()) {
            return pxr::VtValue();
        }
        EXPECT_EQ(*sent->dirty, Locators({"material"}));
        const auto& parameters = std::get<pxr::HdTavikMaterialInput>(sent->record).nodes.at(surface).parameters;
        const auto found = parameters.find(TfToken("diffuseColor"));
        return found == parameters.end() ? pxr::VtValue() : found->second;
    };
    EXPECT_EQ(diffuseAt(UpdateAgain()), pxr::VtValue(pxr::GfVec3f(0.8f, 0.1f, 0.1f))) << "the edit, at frame 1";
    EXPECT_EQ(diffuseAt(UpdateAgain(usd::TimeCode(10.0))), pxr::VtValue(pxr::GfVec3f(0.1f, 0.1f, 0.8f)))
        << "a new frame resends the network";
}

TEST_F(StageFeedTest, SelectionResendsOnlyMeshesWhoseStateChanged)
{
    input.calls.clear();
    // Selection does not wait for an update: the calls are made within SetSelection. Selecting the
    // forest marks the mesh below it, while the forest itself, an instancer, gets no call.
    feed->SetSelection({SdfPath("/World/Forest")});
    ASSERT_EQ(input.calls.size(), 1u);
    EXPECT_EQ(input.calls[0].path, kTree);
    EXPECT_EQ(*input.calls[0].dirty, Locators({"selections"}));
    EXPECT_TRUE(std::get<pxr::HdTavikMeshInput>(input.calls[0].record).selected);

    input.calls.clear();
    // The new selection replaces the old one and is compared with it. The tree was selected and
    // stays so, which leaves the box as the single change.
    feed->SetSelection({kBox, SdfPath("/World/Forest")});
    ASSERT_EQ(input.calls.size(), 1u);
    EXPECT_EQ(input.calls[0].path, kBox);

    input.calls.clear();
    // An empty selection clears both meshes, again sent in path order.
    feed->SetSelection({});
    EXPECT_EQ(input.Paths(Call::Set), (std::vector<std::string>{"/World/Box", "/World/Forest/Prototypes/Tree"}));
}

TEST_F(StageFeedTest, NewPrimIsSentAndAPurposeChangeResendsIt)
{
    // A Mesh with no attributes authored is enough to be sent; missing points or faces do not hold
    // it back.
    stage.DefinePrim(SdfPath("/World/Extra"), TfToken("Mesh"));
    std::vector<Call> calls = UpdateAgain();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, SdfPath("/World/Extra"));
    EXPECT_FALSE(calls[0].dirty.has_value());

    pxr::SdfPrimSpecHandle spec = stage.GetRootLayer()->GetPrimAtPath(SdfPath("/World/Extra"));
    pxr::SdfAttributeSpecHandle purpose = pxr::SdfAttributeSpec::New(spec, "purpose", pxr::SdfValueTypeNames->Token,
                                                                     pxr::SdfVariabilityUniform);
    purpose->SetDefaultValue(pxr::VtValue(TfToken("render")));
    calls = UpdateAgain();
    // Checks the latest record and not the number of calls or their dirty set, so the feed is free
    // in how it resends a changed purpose.
    const auto* extra = input.Last<pxr::HdTavikMeshInput>(SdfPath("/World/Extra"));
    ASSERT_NE(extra, nullptr);
    // Visible as authored: the frame's render tags decide which purposes draw.
    EXPECT_TRUE(extra->visible);
    EXPECT_EQ(extra->purpose, "render");
}

TEST(StageFeedKinds, SubdivisionTagsReachTheMeshRecord)
{
    // This test brings its own stage instead of the shared fixture. Two quads lie side by side on
    // six points and share the edge from point 1 to point 4. That edge is creased with sharpness
    // 10, face 1 is a hole, and points 0 and 3 are sharp corners, so each tag array has values
    // that cannot be mistaken for another's.
    testing::TempDirectory folder;
    const std::string text = R"(#usda 1.0
def Mesh "Quads"
{
    int[] faceVertexCounts = [4, 4]
    int[] faceVertexIndices = [0, 1, 4, 3, 1, 2, 5, 4]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (2, 0, 0), (0, 1, 0), (1, 1, 0), (2, 1, 0)]
    int[] holeIndices = [1]
    int[] creaseIndices = [1, 4]
    int[] creaseLengths = [2]
    float[] creaseSharpnesses = [10]
    int[] cornerIndices = [0, 3]
    float[] cornerSharpnesses = [2.5, 3]
}
)";
    const usd::Stage stage = test::OpenFixture(folder.Path(), text, "tags");
    RecordingSceneInput input;
    StageFeed feed(stage, &input);
    feed.Update(usd::TimeCode::Default());
    const auto* mesh = input.Last<pxr::HdTavikMeshInput>(SdfPath("/Quads"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->subdivTags.holeIndices, pxr::VtIntArray({1}));
    EXPECT_EQ(mesh->subdivTags.creaseIndices, pxr::VtIntArray({1, 4}));
    // The lengths split the crease indices into creases: a single 2 takes both points, 1 and 4, as
    // one crease with one sharpness.
    EXPECT_EQ(mesh->subdivTags.creaseLengths, pxr::VtIntArray({2}));
    EXPECT_EQ(mesh->subdivTags.creaseSharpnesses, pxr::VtFloatArray({10.0f}));
    EXPECT_EQ(mesh->subdivTags.cornerIndices, pxr::VtIntArray({0, 3}));
    EXPECT_EQ(mesh->subdivTags.cornerSharpnesses, pxr::VtFloatArray({2.5f, 3.0f}));

    // An edit of a tag sends the topology again with it.
    input.calls.clear();
    SetDefault(stage, "/Quads.holeIndices", pxr::VtValue(pxr::VtIntArray({0})));
    feed.Update(usd::TimeCode::Default());
    ASSERT_EQ(input.calls.size(), 1u);
    ASSERT_TRUE(input.calls[0].dirty.has_value());
    // The tags have no locator of their own here; they count as part of the topology.
    EXPECT_EQ(*input.calls[0].dirty, Locators({"mesh/topology"}));
    // Pointed anew at the record of the last call, so that the check reads what the edit sent and
    // not the first record.
    mesh = std::get_if<pxr::HdTavikMeshInput>(&input.calls[0].record);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->subdivTags.holeIndices, pxr::VtIntArray({0}));
}

// Edits made while no frame takes the changes: each path is queued once, in
// the order of its first change, however often it changed.
TEST_F(StageFeedTest, ChangesBetweenFramesHoldEachPathOnce)
{
    // A second queue on the same stage, made after the fixture's first update. It is tested
    // directly, without the feed, and sees just the edits that follow.
    usd::imaging::ChangeQueue queue(stage);
    // Forty rounds on two attributes, with a new value every time, then one more edit of the box:
    // 81 changes in all, which must shrink to two entries.
    for (int edit = 0; edit < 40; ++edit) {
        SetDefault(stage, "/World/Box.xformOp:translate", pxr::VtValue(pxr::GfVec3d(edit + 10, 0, 0)));
        SetDefault(stage, "/World/Looks/Wood/Surface.inputs:roughness", pxr::VtValue(float(edit + 1) / 50));
    }
    // The box is also the last to change, yet must stay first in the list: a repeated change does
    // not move a path to the back.
    SetDefault(stage, "/World/Box.xformOp:translate", pxr::VtValue(pxr::GfVec3d(-1, 0, 0)));
    pxr::SdfPrimSpecHandle added = pxr::SdfPrimSpec::New(stage.GetRootLayer()->GetPrimAtPath(SdfPath("/World")),
                                                          "Added", pxr::SdfSpecifierDef, "Xform");
    ASSERT_TRUE(added);
    // Starts with Scope, as the prim was made an Xform, so all six rounds really change the type.
    // Together with the creation of the prim that is seven resyncs of one path.
    for (int edit = 0; edit < 6; ++edit) {
        added->SetTypeName(edit % 2 ? "Xform" : "Scope");
    }

    usd::imaging::StageChanges changes;
    // Take reports whether there was anything to hand over, and hands over resynced paths apart
    // from those where a value alone changed.
    ASSERT_TRUE(queue.Take(&changes));
    const std::vector<SdfPath> changed(changes.changedInfoOnly.begin(), changes.changedInfoOnly.end());
    EXPECT_EQ(changed, (std::vector<SdfPath>{SdfPath("/World/Box.xformOp:translate"),
                                             SdfPath("/World/Looks/Wood/Surface.inputs:roughness")}));
    const std::vector<SdfPath> resynced(changes.resynced.begin(), changes.resynced.end());
    EXPECT_EQ(resynced, std::vector<SdfPath>{SdfPath("/World/Added")});
    EXPECT_FALSE(queue.Take(&changes)) << "taking empties the queue";
}

TEST(StageFeedKinds, CamerasCurvesRenderSettingsAndNativeInstancesAreSent)
{
    testing::TempDirectory folder;
    const usd::Stage stage = test::OpenFixture(folder.Path(), test::kExtrasStage, "extras");
    RecordingSceneInput input;
    StageFeed feed(stage, &input);
    feed.Update(usd::TimeCode::Default());

    ASSERT_FALSE(input.calls.empty());
    // The active settings prim is announced before any record is sent.
    EXPECT_EQ(input.calls.front().kind, Call::Active);
    EXPECT_EQ(input.calls.front().path, SdfPath("/Render/Preview"));

    const auto* shot = input.Last<pxr::HdTavikCameraInput>(SdfPath("/World/Shot"));
    ASSERT_NE(shot, nullptr);
    // Lens values in scene units, as Hydra's cameras carry them: the schema's
    // 35 mm and its 20.955 mm fallback aperture in tenths of a unit.
    EXPECT_FLOAT_EQ(shot->focalLength, 3.5f);
    EXPECT_FLOAT_EQ(shot->horizontalAperture, 2.0955f);
    EXPECT_EQ(shot->clippingRange, pxr::GfVec2f(0.5f, 500.0f));
    EXPECT_EQ(shot->projection, "perspective");
    EXPECT_EQ(shot->transform.ExtractTranslation(), pxr::GfVec3d(0, 1, 10));

    // The camera Usd cannot read is left out; the rest of its kind arrives.
    EXPECT_EQ(input.Last<pxr::HdTavikCameraInput>(SdfPath("/World/Broken")), nullptr);

    const auto* hair = input.Last<pxr::HdTavikBasisCurvesInput>(SdfPath("/World/Hair"));
    ASSERT_NE(hair, nullptr);
    EXPECT_EQ(hair->type, "linear");
    // One curve with three vertices.
    EXPECT_EQ(hair->curveVertexCounts, pxr::VtIntArray({3}));
    const auto widths = std::find_if(hair->primvars.begin(), hair->primvars.end(),
                                     [](const pxr::HdTavikPrimvarInput& p) { return p.name == "widths"; });
    ASSERT_NE(widths, hair->primvars.end());
    EXPECT_EQ(widths->interpolation, "constant");

    const auto* preview = input.Last<pxr::HdTavikRenderSettingsInput>(SdfPath("/Render/Preview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->active);
    // Without products its own resolution and camera do not count.
    EXPECT_EQ(preview->resolution, pxr::GfVec2i(0, 0));
    EXPECT_EQ(preview->cameraPath, SdfPath());
    EXPECT_EQ(Value(preview->namespacedSettings, "tavik:enableSSAO"), pxr::VtValue(false));

    // Each instance's copy of the prototype's mesh, as an instance proxy
    // with its instance's transform; the class itself is not drawn.
    const auto* a = input.Last<pxr::HdTavikMeshInput>(SdfPath("/World/A/Leaf"));
    const auto* b = input.Last<pxr::HdTavikMeshInput>(SdfPath("/World/B/Leaf"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->transform.ExtractTranslation(), pxr::GfVec3d(4, 0, 0));
    // Both leaves come from one prototype but need ids of their own, or an id could not be turned
    // back into one instance's path.
    EXPECT_NE(a->primId, b->primId);
    EXPECT_EQ(input.Last<pxr::HdTavikMeshInput>(SdfPath("/Prototype/Leaf")), nullptr);

    // The "mtlx" render context wins over the universal one.
    const auto* dual = input.Last<pxr::HdTavikMaterialInput>(SdfPath("/Dual"));
    ASSERT_NE(dual, nullptr);
    ASSERT_EQ(dual->terminals.count(TfToken("surface")), 1u);
    EXPECT_EQ(dual->terminals.at(TfToken("surface")).upstreamNode, SdfPath("/Dual/Standard"));
    // The network is gathered from the chosen surface upstream, so the shader of the other context
    // is not among the nodes.
    ASSERT_EQ(dual->nodes.size(), 1u);
    EXPECT_EQ(dual->nodes.begin()->second.nodeTypeId, "ND_standard_surface_surfaceshader");

    // An edit of what the instances share reaches every instance's copy.
    input.calls.clear();
    stage.GetRootLayer()->GetAttributeAtPath(SdfPath("/Prototype/Leaf.points"))
        ->SetDefaultValue(pxr::VtValue(pxr::VtVec3fArray({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}})));
    feed.Update(usd::TimeCode::Default());
    for (const char* leaf : {"/World/A/Leaf", "/World/B/Leaf"}) {
        const auto* copy = input.Last<pxr::HdTavikMeshInput>(SdfPath(leaf));
        ASSERT_NE(copy, nullptr) << leaf;
        // Reads the first primvar, so this holds as long as the points lead the list; FindPrimvar
        // would look them up by name.
        EXPECT_EQ(copy->primvars[0].value.Get<pxr::VtVec3fArray>()[1], pxr::GfVec3f(2, 0, 0)) << leaf;
    }

    // Another settings prim chosen in the metadata: both records resent.
    input.calls.clear();
    // Stage metadata is stored on the layer's root path. The edit touches no settings prim, yet
    // both which one is active and the active flag in the records have to follow.
    stage.GetRootLayer()->SetField(SdfPath::AbsoluteRootPath(), TfToken("renderSettingsPrimPath"),
                                   pxr::VtValue(std::string("/Render/Other")));
    feed.Update(usd::TimeCode::Default());
    ASSERT_FALSE(input.calls.empty());
    EXPECT_EQ(input.calls.front().kind, Call::Active);
    EXPECT_EQ(input.calls.front().path, SdfPath("/Render/Other"));
    const auto* after = input.Last<pxr::HdTavikRenderSettingsInput>(SdfPath("/Render/Preview"));
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->active);
}

TEST(StageFeedKinds, RenderProductsDecideResolutionAndCamera)
{
    testing::TempDirectory folder;
    // Film is the prim under test for products that author values, Inherit for a product that
    // authors none. The last target in Film's products is a camera and no RenderProduct; the
    // expectations below must hold with it in the list.
    const usd::Stage stage = test::OpenFixture(folder.Path(), R"USDA(#usda 1.0
(
    renderSettingsPrimPath = "/Render/Film"
)

def Scope "World"
{
    def Camera "Main"
    {
    }

    def Camera "Side"
    {
    }
}

def Scope "Render"
{
    def RenderSettings "Film"
    {
        uniform int2 resolution = (640, 360)
        rel camera = </World/Main>
        rel products = [</Render/Products/Beauty>, </Render/Products/Plain>, </World/Main>]
        custom bool tavik:enableSSAO = 0
    }

    def RenderSettings "Inherit"
    {
        uniform int2 resolution = (800, 600)
        rel camera = </World/Main>
        rel products = </Render/Products/Bare>
    }

    def Scope "Products"
    {
        def RenderProduct "Beauty"
        {
            uniform int2 resolution = (1920, 1080)
            rel camera = </World/Side>
            rel orderedVars = [</Render/Vars/Color>, </Render/Vars/Depth>]
            custom int tavik:samples = 4
        }

        def RenderProduct "Plain"
        {
            uniform int2 resolution = (1920, 0)
        }

        def RenderProduct "Bare"
        {
        }
    }

    def Scope "Vars"
    {
        def RenderVar "Color"
        {
            uniform string sourceName = "color"
            custom float tavik:gain = 2
        }

        def RenderVar "Depth"
        {
        }
    }
}
)USDA", "products");
    RecordingSceneInput input;
    StageFeed feed(stage, &input);
    feed.Update(usd::TimeCode::Default());

    // Beauty's resolution and camera win over the prim's own; Plain's half
    // resolution does not count, and it names no camera but the prim's.
    const auto* film = input.Last<pxr::HdTavikRenderSettingsInput>(SdfPath("/Render/Film"));
    ASSERT_NE(film, nullptr);
    // Traced in order: the prim starts with 640 by 360, Beauty replaces that with 1920 by 1080,
    // and Plain's 1920 by 0 is passed over because one side is zero.
    EXPECT_EQ(film->resolution, pxr::GfVec2i(1920, 1080));
    EXPECT_EQ(film->cameraPath, SdfPath("/World/Main")) << "the last product's camera, Plain's from its prim";
    EXPECT_EQ(Value(film->namespacedSettings, "tavik:enableSSAO"), pxr::VtValue(false));
    const pxr::VtValue product = Value(film->namespacedSettings, "renderProduct");
    ASSERT_TRUE(product.IsHolding<pxr::VtDictionary>());
    // Plain comes after Beauty but authors no settings, so Beauty's samples remain.
    EXPECT_EQ(Value(product.UncheckedGet<pxr::VtDictionary>(), "tavik:samples"), pxr::VtValue(4));
    const pxr::VtValue vars = Value(film->namespacedSettings, "renderVars");
    ASSERT_TRUE(vars.IsHolding<pxr::VtDictionary>());
    const pxr::VtDictionary& byName = vars.UncheckedGet<pxr::VtDictionary>();
    EXPECT_EQ(byName.size(), 2u);
    // The key is the sourceName "color", not the prim's name "Color".
    const pxr::VtValue color = Value(byName, "color");
    ASSERT_TRUE(color.IsHolding<pxr::VtDictionary>());
    EXPECT_EQ(Value(color.UncheckedGet<pxr::VtDictionary>(), "tavik:gain"), pxr::VtValue(2.0f));
    const pxr::VtValue depth = Value(byName, "/Render/Vars/Depth");
    ASSERT_TRUE(depth.IsHolding<pxr::VtDictionary>()) << "no source name: stored under its path";
    EXPECT_TRUE(depth.UncheckedGet<pxr::VtDictionary>().empty());

    // A product that authors neither takes the prim's.
    const auto* inherit = input.Last<pxr::HdTavikRenderSettingsInput>(SdfPath("/Render/Inherit"));
    ASSERT_NE(inherit, nullptr);
    // The prim's own size counts here because there is a product to inherit it; a settings prim
    // without products sends zero instead. Inherit is also not the active prim, and is sent
    // nonetheless.
    EXPECT_EQ(inherit->resolution, pxr::GfVec2i(800, 600));
    EXPECT_EQ(inherit->cameraPath, SdfPath("/World/Main"));
    // With nothing authored under the product, the key is left out entirely, which Value reports
    // as an empty value.
    EXPECT_EQ(Value(inherit->namespacedSettings, "renderProduct"), pxr::VtValue());
    EXPECT_EQ(Value(inherit->namespacedSettings, "renderVars"), pxr::VtValue());
}

TEST(StageFeedKinds, SceneLightsArePrimsWithTheLightApiMeshLightsToo)
{
    // A mesh light counts as soon as the update that lists it; taking the
    // API off, or removing the last light, leaves the stage without lights.
    testing::TempDirectory folder;
    const usd::Stage stage = test::OpenFixture(folder.Path(), R"USDA(#usda 1.0
def Mesh "Glow" (
    prepend apiSchemas = ["MeshLightAPI"]
)
{
}
def DomeLight "Sky"
{
}
)USDA", "lights");
    RecordingSceneInput input;
    StageFeed feed(stage, &input);
    feed.Update(usd::TimeCode::Default());
    EXPECT_TRUE(feed.HasSceneLights());
    pxr::SdfLayerHandle layer = stage.GetRootLayer();
    // With both lights present the check above could pass on the dome light alone. Removing it is
    // what shows that the mesh light counts.
    layer->RemoveRootPrim(layer->GetPrimAtPath(SdfPath("/Sky")));
    feed.Update(usd::TimeCode::Default());
    EXPECT_TRUE(feed.HasSceneLights()) << "the mesh light is left";
    // Clears the list of applied schemas on the prim, so Glow loses its light API and remains a
    // Mesh.
    layer->GetPrimAtPath(SdfPath("/Glow"))->ClearInfo(TfToken("apiSchemas"));
    feed.Update(usd::TimeCode::Default());
    EXPECT_FALSE(feed.HasSceneLights()) << "a plain mesh is no light";
    EXPECT_NE(input.Last<pxr::HdTavikMeshInput>(SdfPath("/Glow")), nullptr) << "still sent as a mesh";
}

TEST(StageFeedKinds, RendererWithoutMaterialXContextsGetsTheUniversalSurface)
{
    testing::TempDirectory folder;
    const usd::Stage stage = test::OpenFixture(folder.Path(), test::kExtrasStage, "extras");
    RecordingSceneInput input;
    StageFeed feed(stage, &input);
    // Set before the first update, so the materials are resolved with these options from the
    // start. The test above leaves them alone and gets /Dual/Standard from the same stage; with no
    // contexts named, the universal output is what remains.
    feed.SetMaterialOptions({}, TfToken());
    feed.Update(usd::TimeCode::Default());
    const auto* dual = input.Last<pxr::HdTavikMaterialInput>(SdfPath("/Dual"));
    ASSERT_NE(dual, nullptr);
    EXPECT_EQ(dual->terminals.at(TfToken("surface")).upstreamNode, SdfPath("/Dual/Preview"));
}

} // namespace
} // namespace tavik::hydra
