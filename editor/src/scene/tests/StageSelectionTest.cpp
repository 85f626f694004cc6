// The selection in the session layer's custom data.
#include "scene/StageSelection.h"
#include "scene/tests/SceneTestSupport.h"

#include <pxr/vt/dictionary.h>

#include <gtest/gtest.h>

namespace tavik::scene {
namespace {

using pxr::SdfPath;
using pxr::TfToken;
using Paths = std::vector<SdfPath>;

// The two keys are spelled out again because the tests read and write the layer data directly,
// past the getters. This one holds the whole selection as an array of strings; the other holds its
// first path as a single string.
const std::string kPathsKey = "tavik:selectedPrimPaths";
const std::string kPrimaryKey = "tavik:selectedPrimPath";

// The fixture has four root prims to select and checks both sides of each write: what the
// functions return and what the session layer really stores.
class StageSelection : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* path : {"/A", "/B", "/C", "/D"}) {
            _stage.DefinePrim(SdfPath(path), TfToken("Xform"));
        }
        // A key of someone else's that every write must keep.
        _Session()->SetCustomLayerData(pxr::VtDictionary{{"other", pxr::VtValue(7)}});
    }

    pxr::SdfLayerHandle _Session() const { return _stage.GetSessionLayer(); }
    // This returns a copy of the dictionary. Changing it has no effect on the layer until it is
    // handed back through SetCustomLayerData.
    pxr::VtDictionary _Data() const { return _Session()->GetCustomLayerData(); }
    // Gives the raw stored strings, stale ones included, which the getters would filter. A missing
    // key and an empty array both give an empty result, so use _ExpectCleared to tell that the key
    // is gone.
    std::vector<std::string> _StoredPaths() const
    {
        const pxr::VtDictionary data = _Data();
        const auto found = data.find(kPathsKey);
        if (found == data.end()) {
            return {};
        }
        const auto array = found->second.Get<pxr::VtArray<std::string>>();
        return {array.begin(), array.end()};
    }
    // Clearing means removing both keys, not storing empty values, while the unrelated key stays
    // in place.
    void _ExpectCleared() const
    {
        const pxr::VtDictionary data = _Data();
        EXPECT_EQ(data.count(kPathsKey), 0u);
        EXPECT_EQ(data.count(kPrimaryKey), 0u);
        EXPECT_EQ(data.count("other"), 1u);
    }

    usd::Stage _stage = usd::Stage::CreateInMemory();
};

TEST_F(StageSelection, SetKeepsSelectablePathsOnceInOrder)
{
    // Four of the six entries must drop out: the second /B as a duplicate, the empty path, /Gone
    // because no such prim exists, and /A.attr because it names a property.
    SetStageSelectedPrimPaths(_stage, {SdfPath("/B"), SdfPath("/A"), SdfPath("/B"), SdfPath(), SdfPath("/Gone"),
                                       SdfPath("/A.attr")});
    EXPECT_EQ(_StoredPaths(), (std::vector<std::string>{"/B", "/A"}));
    // The primary path is the first of those kept, not the one selected last.
    EXPECT_EQ(_Data()[kPrimaryKey].Get<std::string>(), "/B");
    EXPECT_EQ(_Data()["other"].Get<int>(), 7);
    EXPECT_EQ(GetStageSelectedPrimPaths(_stage), (Paths{SdfPath("/B"), SdfPath("/A")}));
    EXPECT_EQ(GetStageSelectedPrimPath(_stage), SdfPath("/B"));
}

TEST_F(StageSelection, EmptyOrUnselectableListsClearBothKeys)
{
    for (const Paths& paths : {Paths{}, Paths{SdfPath(), SdfPath("/Gone")}}) {
        // Something is selected first in each round, so that the clearing has both keys to remove.
        SetStageSelectedPrimPaths(_stage, {SdfPath("/A")});
        SetStageSelectedPrimPaths(_stage, paths);
        _ExpectCleared();
        EXPECT_TRUE(GetStageSelectedPrimPaths(_stage).empty());
        EXPECT_TRUE(GetStageSelectedPrimPath(_stage).IsEmpty());
    }
    SetStageSelectedPrimPath(_stage, SdfPath("/A"));
    SetStageSelectedPrimPath(_stage, SdfPath());
    _ExpectCleared();
}

TEST_F(StageSelection, ToggleAndAddEditTheList)
{
    SetStageSelectedPrimPaths(_stage, {SdfPath("/A"), SdfPath("/B"), SdfPath("/C")});
    // /A is also the primary path. Toggling it off hands that role to the next in the list, so the
    // single key has to be rewritten along with the array.
    ToggleStageSelectedPrimPath(_stage, SdfPath("/A"));
    EXPECT_EQ(GetStageSelectedPrimPaths(_stage), (Paths{SdfPath("/B"), SdfPath("/C")}));
    EXPECT_EQ(_Data()[kPrimaryKey].Get<std::string>(), "/B");
    ToggleStageSelectedPrimPath(_stage, SdfPath("/D"));
    EXPECT_EQ(GetStageSelectedPrimPaths(_stage), (Paths{SdfPath("/B"), SdfPath("/C"), SdfPath("/D")}));

    // Adding a path that is already selected neither duplicates nor moves it, and an empty path is
    // ignored by both functions. The list therefore stays as it was.
    AddStageSelectedPrimPath(_stage, SdfPath("/C"));
    ToggleStageSelectedPrimPath(_stage, SdfPath());
    AddStageSelectedPrimPath(_stage, SdfPath());
    EXPECT_EQ(GetStageSelectedPrimPaths(_stage), (Paths{SdfPath("/B"), SdfPath("/C"), SdfPath("/D")}));

    // Toggling off the last path must clear both keys, just as setting an empty list does.
    for (const char* path : {"/B", "/C", "/D"}) {
        ToggleStageSelectedPrimPath(_stage, SdfPath(path));
    }
    _ExpectCleared();
}

TEST_F(StageSelection, StalePathsAreLeftOutUntilTheNextWrite)
{
    SetStageSelectedPrimPaths(_stage, {SdfPath("/A"), SdfPath("/B")});
    _stage.RemovePrim(SdfPath("/A"));
    // Reading filters out the removed prim but does not write, so the stored array still has both
    // entries. The next write starts from the filtered list: [/A, /B] reads as [/B], and adding /C
    // stores [/B, /C].
    EXPECT_EQ(GetStageSelectedPrimPaths(_stage), Paths{SdfPath("/B")});
    EXPECT_EQ(_StoredPaths(), (std::vector<std::string>{"/A", "/B"}));
    AddStageSelectedPrimPath(_stage, SdfPath("/C"));
    EXPECT_EQ(_StoredPaths(), (std::vector<std::string>{"/B", "/C"}));
}

TEST_F(StageSelection, OlderSingleKeyIsReadOnlyWithoutTheArray)
{
    pxr::VtDictionary data = _Data();
    data[kPrimaryKey] = pxr::VtValue(std::string("/C"));
    _Session()->SetCustomLayerData(data);
    EXPECT_EQ(GetStageSelectedPrimPaths(_stage), Paths{SdfPath("/C")});
    // The first write turns the single key into an array and keeps its path in front.
    AddStageSelectedPrimPath(_stage, SdfPath("/A"));
    EXPECT_EQ(_StoredPaths(), (std::vector<std::string>{"/C", "/A"}));

    // A present array wins, even empty, wholly stale or unparsable.
    for (const pxr::VtArray<std::string>& array :
         {pxr::VtArray<std::string>{}, pxr::VtArray<std::string>{"/Gone", "not a path"}}) {
        // The local copy still has /C under the single key, so each round offers both. An empty
        // result shows that the reader did not fall back to /C.
        data[kPathsKey] = pxr::VtValue(array);
        _Session()->SetCustomLayerData(data);
        EXPECT_TRUE(GetStageSelectedPrimPaths(_stage).empty());
    }
    // An array key of another type counts as missing.
    data[kPathsKey] = pxr::VtValue(42);
    _Session()->SetCustomLayerData(data);
    EXPECT_EQ(GetStageSelectedPrimPaths(_stage), Paths{SdfPath("/C")});
}

TEST_F(StageSelection, PruneDropsInactivePrimsAndOtherwiseWritesNothing)
{
    SetStageSelectedPrimPaths(_stage, {SdfPath("/A"), SdfPath("/B")});
    _stage.GetPrimAtPath(SdfPath("/A")).SetActive(false);
    // Deactivating a prim leaves it valid, so reading still returns it. Dropping it takes a prune.
    EXPECT_EQ(GetStageSelectedPrimPaths(_stage), (Paths{SdfPath("/A"), SdfPath("/B")}));
    PruneStageSelection(_stage);
    EXPECT_EQ(_StoredPaths(), std::vector<std::string>{"/B"});

    // A stale stored path alone causes no write.
    pxr::VtDictionary data = _Data();
    data[kPathsKey] = pxr::VtValue(pxr::VtArray<std::string>{"/B", "/Gone"});
    _Session()->SetCustomLayerData(data);
    PruneStageSelection(_stage);
    EXPECT_EQ(_StoredPaths(), (std::vector<std::string>{"/B", "/Gone"}));

    _stage.GetPrimAtPath(SdfPath("/B")).SetActive(false);
    // When pruning drops the last path, both keys go, rather than an empty array staying behind.
    PruneStageSelection(_stage);
    _ExpectCleared();
}

TEST_F(StageSelection, NullStageReadsNothingAndWritesNothing)
{
    const usd::Stage none;
    EXPECT_TRUE(GetStageSelectedPrimPaths(none).empty());
    EXPECT_TRUE(GetStageSelectedPrimPath(none).IsEmpty());
    // The calls from here on have no expectation of their own: they pass by returning without
    // touching the null stage.
    SetStageSelectedPrimPaths(none, {SdfPath("/A")});
    SetStageSelectedPrimPath(none, SdfPath("/A"));
    AddStageSelectedPrimPath(none, SdfPath("/A"));
    ToggleStageSelectedPrimPath(none, SdfPath("/A"));
    PruneStageSelection(none);
    ClearStageSelectedPrimPath(none);
}

} // namespace
} // namespace tavik::scene
