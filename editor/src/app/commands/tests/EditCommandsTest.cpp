// Copy, paste, delete, undo and redo on the outline selection.
#include "app/commands/DocumentCommands.h"
#include "app/commands/tests/CommandsTestSupport.h"
#include "scene/StageSelection.h"

#include "testsupport/LogRecorder.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using pxr::SdfPath;
using testing::FakeHost;
using Paths = std::vector<SdfPath>;

// Runs the edit commands against a fake host whose stage the fixture also holds, so that a test
// can look at the prims and the selection directly.
class EditCommands : public ::testing::Test {
protected:
    EditCommands() : _stage(testing::MakeEditStage(_host)) {}
    bool _Has(const char* path) const { return _stage.GetPrimAtPath(SdfPath(path)).IsValid(); }
    // Empties the recorder, so a second call gives only the lines logged in between.
    std::vector<std::string> _Texts()
    {
        std::vector<std::string> texts;
        for (const auto& entry : _log.Take()) {
            texts.push_back(entry.text);
        }
        return texts;
    }

    // Declared before _stage and _commands, which are both built from it; members are constructed
    // in this order.
    FakeHost _host;
    usd::Stage _stage;
    DocumentCommands _commands{_host};
    tavik::testing::LogRecorder _log;
};

TEST_F(EditCommands, NothingToWorkOnLeavesTheKeyToThePanel)
{
    EXPECT_FALSE(_commands.CopySelectedPrims()) << "empty selection";
    EXPECT_FALSE(_commands.PastePrims()) << "empty copy buffer";
    EXPECT_FALSE(_commands.DeleteSelectedPrims()) << "empty selection";
    EXPECT_FALSE(_commands.Undo());
    EXPECT_FALSE(_commands.Redo());
    // Takes the stage from the host only; _stage keeps it alive. The selection set next is
    // therefore real, and the refusals can come only from the host having no stage.
    _host.stage = usd::Stage();
    scene::SetStageSelectedPrimPath(_stage, SdfPath("/World/B"));
    EXPECT_FALSE(_commands.CopySelectedPrims()) << "no stage";
    EXPECT_FALSE(_commands.DeleteSelectedPrims()) << "no stage";
    EXPECT_EQ(_host.contentNotices, 0);
}

TEST_F(EditCommands, CopyTakesTopLevelPrimsAndPasteSelectsEachNewSet)
{
    // A/Child lies under A and is copied along with it, so three selected paths count as two
    // prims.
    scene::SetStageSelectedPrimPaths(_stage, {SdfPath("/World/A"), SdfPath("/World/A/Child"), SdfPath("/World/B")});
    // Drops earlier log lines so that the comparison below sees the copy's line alone.
    _Texts();
    ASSERT_TRUE(_commands.CopySelectedPrims());
    EXPECT_EQ(_Texts(), std::vector<std::string>{"Copy: copied 2 prim(s)"});
    EXPECT_EQ(_host.clipboard.GetUndoLabels().size(), 0u) << "copying is no edit";

    ASSERT_TRUE(_commands.PastePrims());
    EXPECT_EQ(scene::GetStageSelectedPrimPaths(_stage), (Paths{SdfPath("/World/A_1"), SdfPath("/World/B_1")}));
    // The buffer still holds A and B although A_1 and B_1 are now selected, so the names become
    // A_2 and B_2 and not A_1_1.
    ASSERT_TRUE(_commands.PastePrims());
    EXPECT_EQ(scene::GetStageSelectedPrimPaths(_stage), (Paths{SdfPath("/World/A_2"), SdfPath("/World/B_2")}));
    EXPECT_TRUE(_Has("/World/A_2/Child"));
    EXPECT_EQ(_host.clipboard.GetUndoLabels(), (std::vector<std::string>{"Paste", "Paste"}));
    EXPECT_EQ(_host.contentNotices, 2);

    // Undo takes the second set back and prunes it from the selection; redo
    // brings it back without selecting it again.
    ASSERT_TRUE(_commands.Undo());
    EXPECT_FALSE(_Has("/World/A_2"));
    EXPECT_TRUE(_Has("/World/A_1"));
    // The selection held only the second set. It ends up empty and does not go back to A_1 and
    // B_1.
    EXPECT_TRUE(scene::GetStageSelectedPrimPaths(_stage).empty());
    EXPECT_EQ(_host.contentNotices, 3);
    ASSERT_TRUE(_commands.Redo());
    EXPECT_TRUE(_Has("/World/A_2/Child"));
    EXPECT_EQ(_host.contentNotices, 4);
}

TEST_F(EditCommands, CopyBufferOutlivesAStageChange)
{
    scene::SetStageSelectedPrimPath(_stage, SdfPath("/World/A"));
    ASSERT_TRUE(_commands.CopySelectedPrims());
    // Serves only to build a second stage; the paste still goes through _host.
    FakeHost other;
    usd::Stage next = testing::MakeEditStage(other);
    _host.SetStage(next);
    ASSERT_TRUE(_commands.PastePrims());
    EXPECT_TRUE(next.GetPrimAtPath(SdfPath("/World/A_1/Child")).IsValid());
    EXPECT_EQ(scene::GetStageSelectedPrimPaths(next), Paths{SdfPath("/World/A_1")});
}

TEST_F(EditCommands, DeleteClearsTheSelectionAndUndoRestoresOnlyThePrim)
{
    scene::SetStageSelectedPrimPaths(_stage, {SdfPath("/World/A"), SdfPath("/World/B")});
    ASSERT_TRUE(_commands.DeleteSelectedPrims());
    EXPECT_FALSE(_Has("/World/A"));
    EXPECT_FALSE(_Has("/World/B"));
    EXPECT_TRUE(scene::GetStageSelectedPrimPaths(_stage).empty());
    // Two prims go in one step, so a single undo brings both back.
    EXPECT_EQ(_host.clipboard.GetUndoLabels(), std::vector<std::string>{"Delete"});
    EXPECT_EQ(_host.contentNotices, 1);

    ASSERT_TRUE(_commands.Undo());
    // Checking the child shows that the undo restores the whole subtree under A.
    EXPECT_TRUE(_Has("/World/A/Child"));
    EXPECT_TRUE(_Has("/World/B"));
    EXPECT_TRUE(scene::GetStageSelectedPrimPaths(_stage).empty()) << "the selection is not part of a step";
    ASSERT_TRUE(_commands.Redo());
    EXPECT_FALSE(_Has("/World/A"));
    EXPECT_FALSE(_commands.Redo()) << "nothing left to redo";
}

} // namespace
} // namespace tavik::app
