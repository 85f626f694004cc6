// The undo history: layer snapshots, steps, labels and their limits.
#include "scene/UndoHistory.h"
#include "scene/tests/SceneTestSupport.h"

#include "testsupport/LogRecorder.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavik::ui::functions {
namespace {

using pxr::SdfPath;
using pxr::TfToken;
using Labels = std::vector<std::string>;
using scene::testing::LayerText;

// Keeps just the message text of the log entries, so that a whole log can be compared with a list
// of strings in one expectation.
std::vector<std::string> Texts(const std::vector<logging::LogEntry>& entries)
{
    std::vector<std::string> texts;
    for (const auto& entry : entries) {
        texts.push_back(entry.text);
    }
    return texts;
}

class ClipboardTest : public ::testing::Test {
protected:
    // World is defined before SetStage, so it belongs to the starting state and is not a step that
    // a test could undo.
    void SetUp() override
    {
        _stage.DefinePrim(SdfPath("/World"), TfToken("Xform"));
        _history.SetStage(_stage);
    }

    // A recorded step that defines /World/<name>.
    bool _Define(const std::string& name)
    {
        return _history.Record(name, [&] {
            _stage.DefinePrim(SdfPath("/World/" + name), TfToken("Cube"));
            return true;
        });
    }
    std::string _Text() const { return LayerText(_stage.GetRootLayer()); }

    usd::Stage _stage = usd::Stage::CreateInMemory();
    // The argument is the number of undo steps kept; the oldest is dropped beyond that.
    Clipboard _history{15};
};

TEST_F(ClipboardTest, UndoRestoresTheLayerTextExactlyAndRedoReappliesIt)
{
    const std::string original = _Text();
    // One step mixes three kinds of edit: new prims, a field on an existing prim and stage
    // metadata. Undo has to bring back the whole layer, not just remove what was added.
    ASSERT_TRUE(_history.Record("Edit", [&] {
        _stage.DefinePrim(SdfPath("/World/A/B"), TfToken("Sphere"));
        _stage.GetPrimAtPath(SdfPath("/World")).SetActive(false);
        _stage.SetStartTimeCode(4);
        return true;
    }));
    const std::string edited = _Text();
    // Without a real difference, the text comparisons after Undo and Redo would pass even if
    // neither did anything.
    ASSERT_NE(edited, original);

    tavik::testing::LogRecorder log;
    EXPECT_TRUE(_history.Undo());
    EXPECT_EQ(_Text(), original);
    EXPECT_FALSE(_stage.GetPrimAtPath(SdfPath("/World/A")).IsValid());
    EXPECT_TRUE(_history.Redo());
    EXPECT_EQ(_Text(), edited);
    EXPECT_EQ(Texts(log.Take()), (Labels{"Undo: Edit", "Redo: Edit"}));
    EXPECT_EQ(_history.GetUndoLabels(), Labels{"Edit"});
    EXPECT_TRUE(_history.GetRedoLabels().empty());
}

TEST_F(ClipboardTest, LabelsAndStacksFollowTheSteps)
{
    for (const char* name : {"A", "B", "C"}) {
        ASSERT_TRUE(_Define(name));
    }
    // Both label lists begin with the step that the next Undo or Redo would take, so the undo
    // labels run from newest to oldest.
    EXPECT_EQ(_history.GetUndoLabels(), (Labels{"C", "B", "A"}));
    EXPECT_TRUE(_history.Undo());
    EXPECT_EQ(_history.GetUndoLabels(), (Labels{"B", "A"}));
    EXPECT_EQ(_history.GetRedoLabels(), Labels{"C"});
    EXPECT_TRUE(_history.CanRedo());

    // A step that changes nothing keeps the redo stack; a real one empties it.
    EXPECT_TRUE(_history.Record("Nothing", [] { return true; }));
    // The layer is compared before and after the action as a whole. A prim defined and removed
    // again leaves the same content, so no step is recorded and the redo stack survives.
    EXPECT_TRUE(_history.Record("Back and forth", [&] {
        _stage.DefinePrim(SdfPath("/World/Temp"));
        _stage.RemovePrim(SdfPath("/World/Temp"));
        return true;
    }));
    EXPECT_EQ(_history.GetRedoLabels(), Labels{"C"});
    ASSERT_TRUE(_Define("D"));
    EXPECT_FALSE(_history.CanRedo());
    EXPECT_EQ(_history.GetUndoLabels(), (Labels{"D", "B", "A"}));
}

TEST_F(ClipboardTest, CapacityEvictsTheOldestStep)
{
    // A capacity of 0 is raised to 1. One step more than fits is recorded each time: with 15 these
    // are S0 to S15, so S0 is evicted and S1 is the oldest label left.
    for (std::size_t capacity : {std::size_t{0}, std::size_t{15}}) {
        Clipboard history(capacity);
        history.SetStage(_stage);
        const std::size_t kept = std::max<std::size_t>(capacity, 1);
        EXPECT_EQ(history.GetCapacity(), kept);
        for (std::size_t i = 0; i <= kept; ++i) {
            ASSERT_TRUE(history.Record("S" + std::to_string(i), [&] {
                // The capacity is part of the name because C0_0 is still on the stage in the
                // second round. Defining a prim that already exists would change nothing and
                // record no step.
                _stage.DefinePrim(SdfPath("/World/C" + std::to_string(capacity) + "_" + std::to_string(i)));
                return true;
            }));
        }
        EXPECT_EQ(history.GetUndoLabels().size(), kept);
        EXPECT_EQ(history.GetUndoLabels().back(), "S1");
        for (std::size_t i = 0; i < kept; ++i) {
            EXPECT_TRUE(history.Undo());
        }
        // All kept steps are used up by now, so this call must report failure even though the
        // layer still contains the edit of S0.
        EXPECT_FALSE(history.Undo());
        // The first step can no longer be undone.
        EXPECT_TRUE(_stage.GetPrimAtPath(SdfPath("/World/C" + std::to_string(capacity) + "_0")).IsValid());
    }
}

TEST_F(ClipboardTest, EmptyStacksSayNothingToDo)
{
    tavik::testing::LogRecorder log;
    EXPECT_FALSE(_history.Undo());
    EXPECT_FALSE(_history.Redo());
    EXPECT_EQ(Texts(log.Take()), (Labels{"Undo: nothing to undo", "Redo: nothing to redo"}));
}

TEST_F(ClipboardTest, RecordRunsActionsWithoutRecordingWhenItCannot)
{
    int runs = 0;
    EXPECT_FALSE(_history.Record("Empty", {}));
    // An action that returns false is not rolled back: its edit stays on the stage, but it leaves
    // neither an undo step nor a pending change.
    EXPECT_FALSE(_history.Record("Refused", [&] {
        ++runs;
        _stage.DefinePrim(SdfPath("/World/Partial"));
        return false;
    }));
    EXPECT_TRUE(_stage.GetPrimAtPath(SdfPath("/World/Partial")).IsValid());
    EXPECT_FALSE(_history.CanUndo());
    EXPECT_FALSE(_history.HasPendingChange());

    // Nested: the inner action runs once inside the outer step.
    EXPECT_TRUE(_history.Record("Outer", [&] {
        _stage.DefinePrim(SdfPath("/World/Outer"));
        // A change is already open at this point, so the inner call just runs its action and
        // passes on the result. Both prims end up in the outer step, under the outer label, and a
        // single Undo removes them together.
        return _history.Record("Inner", [&] {
            ++runs;
            _stage.DefinePrim(SdfPath("/World/Inner"));
            return true;
        });
    }));
    // One run comes from the refused action and one from the inner action. The count would be
    // higher if nesting ran an action twice.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(_history.GetUndoLabels(), Labels{"Outer"});
    EXPECT_TRUE(_history.Undo());
    EXPECT_FALSE(_stage.GetPrimAtPath(SdfPath("/World/Inner")).IsValid());
    EXPECT_FALSE(_stage.GetPrimAtPath(SdfPath("/World/Outer")).IsValid());

    // Without a stage there is no layer to compare, yet the action still runs and its result is
    // returned.
    Clipboard noStage(15);
    EXPECT_TRUE(noStage.Record("Loose", [&] {
        ++runs;
        return true;
    }));
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(noStage.CanUndo());
}

TEST_F(ClipboardTest, PendingChangeIsCommittedByUndoAndKeepsItsFirstLabel)
{
    _history.BeginChange("Drag");
    // A second begin while a change is open is ignored: the first label and the first snapshot
    // stay.
    _history.BeginChange("Ignored");
    EXPECT_TRUE(_history.HasPendingChange());
    // CanUndo looks at recorded steps and stays false during a pending change, though Undo itself
    // would succeed. Undo first commits the change as a step and then takes it back.
    EXPECT_FALSE(_history.CanUndo());
    _stage.DefinePrim(SdfPath("/World/Dragged"));
    tavik::testing::LogRecorder log;
    EXPECT_TRUE(_history.Undo());
    EXPECT_EQ(Texts(log.Take()), Labels{"Undo: Drag"});
    EXPECT_FALSE(_stage.GetPrimAtPath(SdfPath("/World/Dragged")).IsValid());
    EXPECT_EQ(_history.GetRedoLabels(), Labels{"Drag"});

    _history.BeginChange("Cancelled");
    _stage.DefinePrim(SdfPath("/World/Kept"));
    // Cancelling forgets the snapshot and does not restore it. The edit remains on the stage and
    // can no longer be undone.
    _history.CancelChange();
    EXPECT_TRUE(_stage.GetPrimAtPath(SdfPath("/World/Kept")).IsValid());
    EXPECT_FALSE(_history.CanUndo());
}

TEST_F(ClipboardTest, ExceptionLeavesTheChangePendingForTheNextCommit)
{
    EXPECT_THROW(_history.Record("Throws",
                                 [&]() -> bool {
                                     _stage.DefinePrim(SdfPath("/World/BeforeThrow"));
                                     throw std::runtime_error("boom");
                                 }),
                 std::runtime_error);
    // The exception passes through Record before the commit, so the snapshot taken at the start
    // stays open. CommitChange then compares against it and records the edit made before the throw
    // under the original label.
    EXPECT_TRUE(_history.HasPendingChange());
    _history.CommitChange();
    EXPECT_EQ(_history.GetUndoLabels(), Labels{"Throws"});
}

TEST_F(ClipboardTest, SetStageForgetsEverything)
{
    ASSERT_TRUE(_Define("A"));
    ASSERT_TRUE(_Define("B"));
    ASSERT_TRUE(_history.Undo());
    _history.BeginChange("Pending");
    // Setting the same stage again still resets the history. At this point there is a step to
    // undo, one to redo and a pending change, so all three kinds are seen to be dropped.
    _history.SetStage(_stage);
    EXPECT_FALSE(_history.CanUndo());
    EXPECT_FALSE(_history.CanRedo());
    EXPECT_FALSE(_history.HasPendingChange());
}

TEST_F(ClipboardTest, StepsOfDestroyedLayersAreSkipped)
{
    pxr::SdfLayerRefPtr sublayer = pxr::SdfLayer::CreateAnonymous("sub");
    _stage.GetRootLayer()->InsertSubLayerPath(sublayer->GetIdentifier());
    ASSERT_TRUE(_Define("Older"));
    // The edit target decides which layer a step belongs to: Older was recorded on the root layer,
    // Newest is recorded on the sublayer.
    _stage.SetEditTarget(_stage.GetEditTargetForLocalLayer(sublayer));
    ASSERT_TRUE(_Define("Newest"));
    _stage.SetEditTarget(_stage.GetEditTargetForLocalLayer(_stage.GetRootLayer()));
    // The stage lets go of the sublayer here and the test's own reference follows below. Both must
    // go for the layer to die.
    _stage.GetRootLayer()->RemoveSubLayerPath(0);
    const pxr::SdfLayerHandle weak = sublayer;
    sublayer.Reset();
    // The history must not hold a strong reference to the layers of its steps; one would keep the
    // sublayer alive and stop the test here.
    ASSERT_FALSE(weak) << "the sublayer is still alive";

    EXPECT_TRUE(_history.CanUndo());
    tavik::testing::LogRecorder log;
    // A single call passes over Newest, whose layer is gone, and undoes Older. The skipped step
    // gets no log line, and nothing is left for the second call.
    EXPECT_TRUE(_history.Undo());
    EXPECT_FALSE(_stage.GetPrimAtPath(SdfPath("/World/Older")).IsValid());
    EXPECT_FALSE(_history.Undo());
    EXPECT_EQ(Texts(log.Take()), (Labels{"Undo: Older", "Undo: nothing to undo"}));
}

TEST_F(ClipboardTest, ChangeIsComparedAgainstTheLayerCapturedAtBegin)
{
    _history.BeginChange("Root");
    _stage.DefinePrim(SdfPath("/World/InRoot"));
    // Moving the edit target in the middle of a change must not move the comparison. The session
    // layer has not changed, so comparing that one would find nothing and lose the step.
    _stage.SetEditTarget(usd::EditTarget(_stage.GetSessionLayer()));
    _history.CommitChange();
    EXPECT_EQ(_history.GetUndoLabels(), Labels{"Root"});
    EXPECT_TRUE(_history.Undo());
    EXPECT_FALSE(_stage.GetRootLayer()->GetPrimAtPath(SdfPath("/World/InRoot")));
}

} // namespace
} // namespace tavik::ui::functions

namespace tavik::ui::functions {
namespace {

TEST_F(ClipboardTest, UnsavedChangesFollowTheStepsSinceTheLastSave)
{
    EXPECT_FALSE(_history.HasUnsavedChanges()) << "a stage just set";
    ASSERT_TRUE(_Define("A"));
    EXPECT_TRUE(_history.HasUnsavedChanges());
    // The saved state is now the one with step A done. The table below moves away from it and
    // back.
    _history.MarkSaved();
    EXPECT_FALSE(_history.HasUnsavedChanges());

    struct Step {
        char const* what;
        std::function<void()> act;
        bool unsaved;
    };
    // The entries build on each other and must run in this order. B, undo, undo, redo, redo passes
    // the saved state twice; then B is undone and C takes its place, and undoing C arrives at the
    // saved state again. A pending change counts as unsaved as soon as it begins, before an edit
    // is made.
    Step const steps[] = {
        {"a step that changed nothing", [&] { _history.Record("Nothing", [] { return true; }); }, false},
        {"a new step", [&] { _Define("B"); }, true},
        {"undone back to the saved state", [&] { _history.Undo(); }, false},
        {"undone past it", [&] { _history.Undo(); }, true},
        {"redone to it", [&] { _history.Redo(); }, false},
        {"redone past it", [&] { _history.Redo(); }, true},
        {"back, then a different step", [&] { _history.Undo(); _Define("C"); }, true},
        {"undone: the saved state again", [&] { _history.Undo(); }, false},
        {"a pending change", [&] { _history.BeginChange("Drag"); }, true},
        {"cancelled", [&] { _history.CancelChange(); }, false},
        {"a new stage", [&] { _Define("D"); _history.SetStage(_stage); }, false},
    };
    // The expectation does not stop the loop, so a mismatch in one step still lets the later ones
    // run; the text tells which step it was.
    for (Step const& step : steps) {
        step.act();
        EXPECT_EQ(_history.HasUnsavedChanges(), step.unsaved) << step.what;
    }
}

} // namespace
} // namespace tavik::ui::functions
