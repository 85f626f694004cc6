/*
 * Runs the outline's activation and visibility toggles as commands on a stage and checks what they
 * leave behind: row values, root layer text, undo labels, log messages and the stage selection.
 * The Editing fixture joins stage, undo history and panel, then draws one frame, because rows are
 * rebuilt on drawing. A toggle changes the stage at once, so a test that reads rows draws another
 * frame first, while one that reads the stage or a layer need not.
 */
#include "scene/StageSelection.h"
#include "scene/UndoHistory.h"
#include "testsupport/LogRecorder.h"
#include "ui/outline/PropertiesPanelTokens.h"
#include "ui/outline/tests/OutlineFixtures.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

using logging::LogLevel;
using Paths = std::vector<pxr::SdfPath>;
using test::Frame;
using test::MakeOutline;
using test::OutlineStage;

// A stage, its undo history and the outline on both.
struct Editing {
    explicit Editing(std::string const& text = test::kMixedStage)
        : stage(OutlineStage(text)), clipboard(std::make_shared<functions::Clipboard>(32)), panel(MakeOutline())
    {
        clipboard->SetStage(stage);
        panel->SetStage(stage);
        panel->SetClipboard(clipboard);
        // Without this first frame the row list is still empty and Role would find nothing.
        Frame(*panel);
    }
    // The prim travels as plain text, which lets a test also pass a path that names no prim or
    // does not parse.
    void Run(pxr::TfToken const& command, std::string const& path)
    {
        CommandArgs args;
        args.text = path;
        panel->RunCommand(command, args);
    }
    pxr::VtValue Role(std::string const& id, pxr::TfToken const& role) const
    {
        for (std::size_t row = 0; row < panel->RowCount(); ++row)
            if (panel->RowId(row) == id)
                return panel->Data(row, role);
        // An unlisted prim gives an empty value, which equals neither true nor false, so a missing
        // row fails a comparison instead of passing as false.
        return {};
    }
    // Covers the root layer, where the toggles write. The selection is kept in the session layer
    // and so never shows up in this text.
    std::string RootText() const
    {
        std::string text;
        stage.GetRootLayer()->ExportToString(&text);
        return text;
    }

    // Declaration order matters: members are built from the top down and destroyed in reverse, so
    // the panel goes before the history and the stage it was given.
    usd::Stage stage;
    std::shared_ptr<functions::Clipboard> clipboard;
    std::unique_ptr<PropertiesPanel> panel;
};

// Each edit is one labelled undo step, shows in the rows on the next frame,
// tells the workspace, and undo gives back the layer exactly.
TEST(OutlineEdits, EachToggleIsOneUndoStepThatUndoRestoresExactly)
{
    auto const* t = PropertiesPanelTokens();
    struct Case {
        pxr::TfToken command;
        char const* path;
        char const* label;
        pxr::TfToken role;
        bool before;
    } const cases[] = {
        {t->togglePrimActive, "/World/Box", "Disable Prim", t->active, true},
        {t->togglePrimActive, "/World/Off", "Enable Prim", t->active, false},
        {t->togglePrimVisibility, "/World/Group", "Hide Prim", t->visible, true},
        {t->togglePrimVisibility, "/World/Box", "Show Prim", t->visible, false},
        {t->togglePrimVisibility, "/World/Timed", "Hide Prim", t->visible, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label + std::string(" ") + c.path);
        // A fresh fixture per case keeps the undo list down to the one label expected below.
        Editing e;
        testing::LogRecorder log;
        std::string const original = e.RootText();
        ASSERT_EQ(e.Role(c.path, c.role), pxr::VtValue(c.before));
        e.Run(c.command, c.path);
        EXPECT_TRUE(e.panel->TakeStageEdited());
        // The label follows from the state before the edit: /World/Box starts invisible, so its
        // toggle is "Show Prim" and the role goes from false to true.
        EXPECT_EQ(e.clipboard->GetUndoLabels(), (std::vector<std::string>{c.label}));
        Frame(*e.panel);
        EXPECT_EQ(e.Role(c.path, c.role), pxr::VtValue(!c.before));
        EXPECT_TRUE(log.Take().empty());

        ASSERT_TRUE(e.clipboard->Undo());
        // Comparing the whole text also catches an empty spec or attribute left behind, which the
        // row values would not reveal.
        EXPECT_EQ(e.RootText(), original);
        e.panel->OnStageContentsChanged(); // as the workspace does after an undo
        Frame(*e.panel);
        EXPECT_EQ(e.Role(c.path, c.role), pxr::VtValue(c.before));
    }
}

TEST(OutlineEdits, VisibilityIsWrittenAtTheDefaultTime)
{
    Editing e;
    e.Run(PropertiesPanelTokens()->togglePrimVisibility, "/World/Box");
    std::string const text = e.RootText();
    // A plain value without ".timeSamples" is the default one. The box was invisible, so the
    // toggle writes "inherited".
    EXPECT_NE(text.find("token visibility = \"inherited\""), std::string::npos) << text;
    e.Run(PropertiesPanelTokens()->togglePrimVisibility, "/World/Timed");
    EXPECT_NE(e.RootText().find("1: \"invisible\""), std::string::npos); // samples untouched
}

TEST(OutlineEdits, DeactivationDropsThePrimAndItsDescendantsFromTheSelection)
{
    Editing e;
    // The child Deep comes before its parent Group, and two prims outside Group are mixed in, so
    // the expected rest, Box then Mat, also proves that order is kept.
    scene::SetStageSelectedPrimPaths(e.stage, {pxr::SdfPath("/World/Group/Deep"), pxr::SdfPath("/World/Box"),
                                               pxr::SdfPath("/World/Group"), pxr::SdfPath("/World/Mat")});
    Frame(*e.panel);
    e.Run(PropertiesPanelTokens()->togglePrimActive, "/World/Group");
    EXPECT_EQ(scene::GetStageSelectedPrimPaths(e.stage), (Paths{pxr::SdfPath("/World/Box"), pxr::SdfPath("/World/Mat")}));

    // Activation leaves the selection alone; deactivating the last one clears it.
    e.Run(PropertiesPanelTokens()->togglePrimActive, "/World/Group");
    // Still two: enabling Group again does not put Group and Deep back into the selection.
    EXPECT_EQ(scene::GetStageSelectedPrimPaths(e.stage).size(), 2u);
    e.Run(PropertiesPanelTokens()->togglePrimActive, "/World");
    EXPECT_TRUE(scene::GetStageSelectedPrimPaths(e.stage).empty());
    // Three toggles give three labels, so dropping prims from the selection adds no undo step of
    // its own.
    EXPECT_EQ(e.clipboard->GetUndoLabels(),
              (std::vector<std::string>{"Disable Prim", "Enable Prim", "Disable Prim"}));
}

TEST(OutlineEdits, ReadOnlyLayerStrongerOpinionsAndMissingPrims)
{
    auto const* t = PropertiesPanelTokens();
    {
        Editing e;
        testing::LogRecorder log;
        // Sdf now refuses changes to this layer, so both toggles must stop before writing and
        // before opening an undo step.
        e.stage.GetRootLayer()->SetPermissionToEdit(false);
        e.Run(t->togglePrimActive, "/World/Box");
        e.Run(t->togglePrimVisibility, "/World/Box");
        std::vector<logging::LogEntry> const entries = log.Take();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].text, "Disable Prim: edit layer is read-only for /World/Box");
        EXPECT_EQ(entries[1].text, "Show Prim: edit layer is read-only for /World/Box");
        EXPECT_EQ(entries[0].level, LogLevel::Warning);
        EXPECT_FALSE(e.clipboard->CanUndo());
        EXPECT_FALSE(e.panel->TakeStageEdited());
        EXPECT_TRUE(e.stage.GetPrimAtPath(pxr::SdfPath("/World/Box")).IsActive());
    }
    {
        // The session layer is stronger than the root layer the edit targets.
        Editing e;
        // Both opinions here win over what the toggles write to the root layer: the box stays
        // invisible and Mat stays inactive whatever the edit says.
        e.stage.GetSessionLayer()->ImportFromString(R"(#usda 1.0
over "World"
{
    over "Box"
    {
        token visibility = "invisible"
    }
    over "Mat" (
        active = false
    )
    {
    }
}
)");
        testing::LogRecorder log;
        e.Run(t->togglePrimVisibility, "/World/Box");
        e.Run(t->togglePrimActive, "/World/Mat");
        std::vector<logging::LogEntry> const entries = log.Take();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].text, "Show Prim: composed visibility did not change for /World/Box");
        EXPECT_EQ(entries[1].text, "Enable Prim: composed active state did not change for /World/Mat");
        // Newest first: the visibility toggle ran before the activation one and is listed last.
        // The steps stay because the root layer did change, even though the composed result did
        // not.
        EXPECT_EQ(e.clipboard->GetUndoLabels(), (std::vector<std::string>{"Enable Prim", "Show Prim"}));
        EXPECT_TRUE(e.panel->TakeStageEdited());
    }
    {
        // Nothing to edit: no message, no step.
        Editing e;
        testing::LogRecorder log;
        // These paths have no visibility to toggle: no such prim, prims that are not imageable, an
        // empty text, and one whose space makes it an invalid path.
        for (char const* path : {"/World/Missing", "/World/Mat", "/World/Typeless", "", "bad path"})
            e.Run(t->togglePrimVisibility, path);
        e.Run(t->togglePrimActive, "/World/Missing");
        e.Run(t->togglePrimActive, "");
        EXPECT_TRUE(log.Take().empty());
        EXPECT_FALSE(e.clipboard->CanUndo());
        EXPECT_FALSE(e.panel->TakeStageEdited());
    }
}

TEST(OutlineEdits, WithoutAnUndoHistoryTheEditIsStillMade)
{
    Editing e;
    // The fixture keeps its own pointer to the history, so the last check can show that the
    // detached history received no step.
    e.panel->SetClipboard(nullptr);
    e.Run(PropertiesPanelTokens()->togglePrimActive, "/World/Box");
    EXPECT_FALSE(e.stage.GetPrimAtPath(pxr::SdfPath("/World/Box")).IsActive());
    EXPECT_TRUE(e.panel->TakeStageEdited());
    EXPECT_FALSE(e.clipboard->CanUndo());
}

} // namespace
} // namespace tavik::ui
