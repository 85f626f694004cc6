/*
 * Drives the stage outline headless, with the component template and a composed in-memory stage
 * but no window or renderer. A test changes something through a command, a click, a key, a menu
 * entry or a stage edit, calls Frame, and reads the outcome back through the panel's model roles,
 * the selection functions or the tree view's scroll offset. The Frame in between matters, because
 * expansion, reveals and search results show up in the rows once a frame has been drawn. Stage
 * edits must also be announced with OnStageContentsChanged, which the tests call by hand.
 */
#include "scene/StageSelection.h"
#include "testsupport/LogRecorder.h"
#include "ui/components/ComponentNode.h"
#include "ui/components/TreeView.h"
#include "ui/outline/PropertiesPanelTokens.h"
#include "ui/outline/tests/OutlineFixtures.h"
#include "ui/panels/PanelRegistry.h"
#include "usd/geom/Imageable.h"
#include "usd/geom/Tokens.h"
#include "usd/geom/XformOp.h"
#include "usd/geom/Xformable.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/vec3d.h>

#include <GLFW/glfw3.h>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

using Ids = std::vector<std::string>;
using test::Frame;
using test::MakeOutline;
using test::OutlineStage;
using test::RowIds;

// Finds the row by its id, so a test need not know the index, which shifts whenever a row above
// opens or closes.
pxr::VtValue RoleOf(PropertiesPanel const& panel, std::string const& id, pxr::TfToken const& role)
{
    for (std::size_t row = 0; row < panel.RowCount(); ++row)
        if (panel.RowId(row) == id)
            return panel.Data(row, role);
    // ADD_FAILURE records the miss and lets the test go on. The ASSERT macros return without a
    // value, so they cannot be used in a function that returns one.
    ADD_FAILURE() << id << " is not a row";
    // The empty value differs from every value the callers expect, so their comparison fails as
    // well.
    return {};
}

// Sends a command as a row would, with the row id as text. It draws no frame, so the rows keep
// their old state until the caller runs Frame.
void RunOn(PropertiesPanel& panel, pxr::TfToken const& command, std::string const& id, int modifiers = 0)
{
    // args.text is a view into id. That holds here because the handler runs before this function
    // returns.
    CommandArgs args;
    args.text = id;
    args.modifiers = modifiers;
    panel.RunCommand(command, args);
}

TEST(PropertiesPanel, RegistryMakesTheOutline)
{
    // The registry returns the base type, so the cast checks which class it made.
    std::unique_ptr<Panel> panel = CreatePanel(schema::Tokens()->PropertiesPanel);
    ASSERT_NE(dynamic_cast<PropertiesPanel*>(panel.get()), nullptr);
    // The panel is its own tree model. The cast gives the address of its TreeItemModel base, which
    // need not equal the address of the panel object.
    EXPECT_EQ(panel->GetModel(PropertiesPanelTokens()->PrimTree), dynamic_cast<TreeItemModel const*>(panel.get()));
    // A model name the outline does not know gives null.
    EXPECT_EQ(panel->GetModel(pxr::TfToken("Lines")), nullptr);
}

TEST(PropertiesPanel, PlaceholderWithoutStageAndForAnEmptyStage)
{
    // No SetStage yet: the panel must draw and answer its properties with an invalid stage.
    auto const* t = PropertiesPanelTokens();
    auto panel = MakeOutline();
    Frame(*panel);
    EXPECT_EQ(panel->GetProperty(t->placeholder), pxr::VtValue(std::string("No stage loaded")));
    EXPECT_EQ(panel->GetProperty(t->isEmpty), pxr::VtValue(true));
    RunOn(*panel, t->selectPrim, "/World"); // reaches the selection functions, which need a stage

    // A valid stage with no prims is a different case from no stage: isEmpty stays true but the
    // placeholder text changes.
    panel->SetStage(OutlineStage("#usda 1.0\n"));
    Frame(*panel);
    EXPECT_EQ(panel->RowCount(), 0u);
    EXPECT_EQ(panel->GetProperty(t->placeholder), pxr::VtValue(std::string("Empty stage")));
    EXPECT_EQ(panel->GetProperty(t->isEmpty), pxr::VtValue(true));
    EXPECT_EQ(panel->GetProperty(schema::Tokens()->supportsSearch), pxr::VtValue(true)); // base properties still answer
}

// Top-level rows are expanded, everything deeper collapsed; inactive, over,
// class prims are listed; an instance lists no children.
TEST(PropertiesPanel, RowsOfAFreshStage)
{
    // The list runs depth first. The children of /World and /Proto appear because those two are
    // top level, while /World/Group and /World/Box keep theirs hidden.
    auto const* t = PropertiesPanelTokens();
    auto panel = MakeOutline();
    panel->SetStage(OutlineStage(test::kMixedStage));
    Frame(*panel);
    EXPECT_EQ(RowIds(*panel), (Ids{"/World", "/World/Group", "/World/Box", "/World/Mat", "/World/Typeless",
                                   "/World/Off", "/World/OverOnly", "/World/Timed", "/Proto", "/Proto/ProtoChild",
                                   "/Inst"}));
    EXPECT_EQ(panel->GetProperty(t->isEmpty), pxr::VtValue(false));

    // What one row must report. The Material and the prims without a type have no visibility, and
    // for them visible reads false too.
    struct Expect {
        char const* id;
        int depth;
        char const* typeName;
        bool hasChildren, expanded, active, hasVisibility, visible;
    } const expected[] = {
        {"/World", 0, "Xform", true, true, true, true, true},
        {"/World/Group", 1, "Xform", true, false, true, true, true},
        {"/World/Box", 1, "Cube", true, false, true, true, false},
        {"/World/Mat", 1, "Material", false, false, true, false, false},
        {"/World/Typeless", 1, "", false, false, true, false, false},
        {"/World/Off", 1, "Xform", false, false, false, true, true}, // an inactive prim has no children on the stage
        {"/World/OverOnly", 1, "", false, false, true, false, false},
        {"/World/Timed", 1, "Xform", false, false, true, true, true}, // only samples: the fallback shows
        {"/Proto", 0, "Xform", true, true, true, true, true},
        {"/Proto/ProtoChild", 1, "Xform", false, false, true, true, true},
        {"/Inst", 0, "Xform", false, true, true, true, true}, // top level counts as expanded
    };
    // An ASSERT, because the loop below indexes expected by row and would run past its end if the
    // panel listed more rows.
    ASSERT_EQ(panel->RowCount(), std::size(expected));
    for (std::size_t row = 0; row < panel->RowCount(); ++row) {
        Expect const& e = expected[row];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(panel->Depth(row), e.depth);
        // VtValue compares the held type as well as the value, so expected names are wrapped as
        // std::string and not as char pointers.
        EXPECT_EQ(panel->Data(row, t->name), pxr::VtValue(pxr::SdfPath(e.id).GetName()));
        EXPECT_EQ(panel->Data(row, t->typeName), pxr::VtValue(std::string(e.typeName)));
        EXPECT_EQ(panel->Data(row, t->hasChildren), pxr::VtValue(e.hasChildren));
        EXPECT_EQ(panel->Data(row, t->expanded), pxr::VtValue(e.expanded));
        EXPECT_EQ(panel->Data(row, t->active), pxr::VtValue(e.active));
        EXPECT_EQ(panel->Data(row, t->hasVisibility), pxr::VtValue(e.hasVisibility));
        EXPECT_EQ(panel->Data(row, t->visible), pxr::VtValue(e.visible));
        EXPECT_EQ(panel->Data(row, schema::Tokens()->selected), pxr::VtValue(false));
    }
    // A role the outline does not know gives an empty value. The depth comes from Depth(), not
    // from a role.
    EXPECT_TRUE(panel->Data(0, pxr::TfToken("level")).IsEmpty());
}

TEST(PropertiesPanel, ExpansionFollowsTogglesAndSurvivesEditsButNotAnotherStage)
{
    auto const* t = PropertiesPanelTokens();
    usd::Stage const stage = OutlineStage(test::kMixedStage);
    auto panel = MakeOutline();
    panel->SetStage(stage);
    Frame(*panel);

    // Box is row 2 of the fresh list, behind /World and /World/Group. Opening it puts Inner at row
    // 3 and moves Mat to row 4, which is the slice compared below.
    RunOn(*panel, t->toggleExpanded, "/World/Box");
    RunOn(*panel, t->toggleExpanded, "/World/Group/Deep"); // not a row: nothing
    RunOn(*panel, t->toggleExpanded, "not a path");
    Frame(*panel);
    Ids ids = RowIds(*panel);
    EXPECT_EQ(Ids(ids.begin() + 2, ids.begin() + 5), (Ids{"/World/Box", "/World/Box/Inner", "/World/Mat"}));
    // Visible by its own opinion, though its parent is invisible.
    EXPECT_EQ(RoleOf(*panel, "/World/Box/Inner", t->visible), pxr::VtValue(true));
    EXPECT_EQ(RoleOf(*panel, "/World/Box", t->expanded), pxr::VtValue(true));

    // Closing /World hides its seven children and the opened Inner, so 12 rows become 4.
    RunOn(*panel, t->toggleExpanded, "/World");
    Frame(*panel);
    EXPECT_EQ(RowIds(*panel), (Ids{"/World", "/Proto", "/Proto/ProtoChild", "/Inst"}));

    // The collapsed top-level row stays collapsed across edits and a repeated SetStage.
    stage.DefinePrim(pxr::SdfPath("/World/Added"), pxr::TfToken("Xform"));
    // A new top-level prim, to show that the list is read again although /World stays closed.
    stage.DefinePrim(pxr::SdfPath("/Later"), pxr::TfToken("Scope"));
    panel->OnStageContentsChanged();
    // Setting the stage the panel already has must not count as another stage, or /World would
    // open again.
    panel->SetStage(stage);
    Frame(*panel);
    EXPECT_EQ(RowIds(*panel), (Ids{"/World", "/Proto", "/Proto/ProtoChild", "/Inst", "/Later"}));
    RunOn(*panel, t->toggleExpanded, "/World");
    Frame(*panel);
    // Eleven rows of the fresh stage, plus Inner, /World/Added and /Later.
    EXPECT_EQ(RowIds(*panel).size(), 14u); // the box is still open, /World/Added is listed
    EXPECT_EQ(RoleOf(*panel, "/World/Added", t->typeName), pxr::VtValue(std::string("Xform")));

    // Another stage: all expansion forgotten and back at the top.
    TreeView* tree = panel->GetComponents().Find("Root/Body/PrimTree")->treeView.get();
    // A negative offset scrolls down.
    tree->OnScroll(panel.get(), -10.0);
    // Proves that the tree really moved. With an offset still at 0 the check after SetStage would
    // pass without testing anything.
    ASSERT_GT(tree->GetScrollOffset(), 0.0f);
    // The same text again gives the same prim paths on a different stage, so expansion kept by
    // path alone would wrongly survive here.
    panel->SetStage(OutlineStage(test::kMixedStage));
    // Checked before the next Frame: SetStage itself puts the tree back to the top.
    EXPECT_EQ(tree->GetScrollOffset(), 0.0f);
    Frame(*panel);
    EXPECT_EQ(RowIds(*panel).size(), 11u);
}

// Rows read once are kept while the stage stays as it is; an edit makes the
// next rebuild read again, also the rows of prims opened only afterwards.
TEST(PropertiesPanel, RowsOpenedAfterAnEditShowTheEditedStage)
{
    // Group is opened and closed once before the edit, so that the row of Deep has already been
    // read when the stage changes.
    auto const* t = PropertiesPanelTokens();
    usd::Stage const stage = OutlineStage(test::kMixedStage);
    auto panel = MakeOutline();
    panel->SetStage(stage);
    Frame(*panel);
    RunOn(*panel, t->toggleExpanded, "/World/Group");
    Frame(*panel);
    RunOn(*panel, t->toggleExpanded, "/World/Group");
    Frame(*panel);
    EXPECT_EQ(RowIds(*panel).size(), 11u);

    // Deep is not listed at this moment. Its row must still be read anew when Group opens again,
    // and since an inactive prim has no children, hasChildren must turn false with it.
    stage.GetPrimAtPath(pxr::SdfPath("/World/Group/Deep")).SetActive(false);
    stage.DefinePrim(pxr::SdfPath("/World/Mat/Child"), pxr::TfToken("Shader"));
    panel->OnStageContentsChanged();
    Frame(*panel);
    // Mat stayed listed all the time, so its new child shows after one frame without any toggle.
    EXPECT_EQ(RoleOf(*panel, "/World/Mat", t->hasChildren), pxr::VtValue(true));
    RunOn(*panel, t->toggleExpanded, "/World/Group");
    Frame(*panel);
    // Values left from the first opening would give true for both roles.
    EXPECT_EQ(RoleOf(*panel, "/World/Group/Deep", t->active), pxr::VtValue(false));
    EXPECT_EQ(RoleOf(*panel, "/World/Group/Deep", t->hasChildren), pxr::VtValue(false));
}

// Changes to other properties (a transform drag's) keep what was read; the
// visibility value, a visibility authored anew and prim changes reach the
// rows, also when they come in the same notification as the others.
TEST(PropertiesPanel, OnlyChangesTheRowsShowAreReadAgain)
{
    auto const* t = PropertiesPanelTokens();
    usd::Stage const stage = OutlineStage(test::kMixedStage);
    auto panel = MakeOutline();
    panel->SetStage(stage);
    Frame(*panel);
    Ids const before = RowIds(*panel);
    // The op is made once and shared by the loop and by a case below, which writes a transform and
    // a visibility together.
    usd::geom::XformOp const op =
        usd::geom::Xformable(stage.GetPrimAtPath(pxr::SdfPath("/World/Group"))).MakeMatrixXform();
    // The first pass also reports the attributes that MakeMatrixXform authored; the second is a
    // pure value change, as during a drag.
    for (double x : {1.0, 2.0}) {
        op.Set(pxr::GfMatrix4d(1.0).SetTranslate(pxr::GfVec3d(x, 0.0, 0.0)));
        panel->OnStageContentsChanged();
        Frame(*panel);
    }
    EXPECT_EQ(RowIds(*panel), before);
    EXPECT_EQ(RoleOf(*panel, "/World/Group", t->visible), pxr::VtValue(true));

    // One edit and the single role it must change. The edits are functions so that each is applied
    // at its turn, not while the table is built.
    struct Case {
        char const* what;
        std::function<void()> edit;
        char const* id;
        pxr::TfToken role;
        bool expected;
    } const cases[] = {
        {"a visibility value", [&] {
             // Box starts invisible by its own opinion, so writing inherited turns its visible
             // role from false to true.
             stage.GetAttributeAtPath(pxr::SdfPath("/World/Box.visibility")).Set(usd::geom::Tokens->inherited);
         }, "/World/Box", t->visible, true},
        {"a visibility authored with a transform", [&] {
             // Both writes go out before one OnStageContentsChanged. The transform alone may be
             // ignored, but it must not hide the visibility that comes with it.
             op.Set(pxr::GfMatrix4d(1.0));
             // Group has no authored visibility until here, so this adds a new property and does
             // not just change a value.
             usd::geom::Imageable(stage.GetPrimAtPath(pxr::SdfPath("/World/Group")))
                 .CreateVisibilityAttr(pxr::VtValue(usd::geom::Tokens->invisible));
         }, "/World/Group", t->visible, false},
        {"a new child", [&] { stage.DefinePrim(pxr::SdfPath("/World/Typeless/Child")); }, "/World/Typeless",
         t->hasChildren, true},
        {"an activation", [&] { stage.GetPrimAtPath(pxr::SdfPath("/World/Off")).SetActive(true); }, "/World/Off",
         t->active, true},
    };
    // The cases share one stage and one panel, so each starts from the edits of those before it.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        panel->OnStageContentsChanged();
        Frame(*panel);
        EXPECT_EQ(RoleOf(*panel, c.id, c.role), pxr::VtValue(c.expected));
    }
}

// Runs the entry of the panel's context menu with that label.
void ChooseFromContextMenu(PropertiesPanel& panel, std::string const& label)
{
    // The ASSERT macros below leave only this helper. The calling test goes on and fails at its
    // own row checks.
    std::vector<ContextMenuItem> items;
    // The point must lie below the content top, since the base panel offers no menu over the
    // header or the search row.
    ASSERT_TRUE(panel.BuildContextMenu(10.0f, panel.GetContentTop() + 10.0f, items));
    auto const item = std::find_if(items.begin(), items.end(), [&](ContextMenuItem const& i) { return i.label == label; });
    ASSERT_NE(item, items.end()) << label;
    ASSERT_TRUE(item->enabled) << label;
    // Runs the entry's function directly, so no menu has to be open on screen.
    item->action();
}

TEST(PropertiesPanel, ContextMenuExpandsAndCollapsesEveryPrimOfAReopenedStage)
{
    auto panel = MakeOutline();
    panel->SetStage(OutlineStage(test::kMixedStage));
    Frame(*panel);
    // Opened again, a new stage; the menu is used before a frame shows it.
    panel->SetStage(OutlineStage(test::kMixedStage));
    // The rows still come from the stage before at this point. The expansion must be taken from
    // the new stage, or it would be lost when the next frame lists the rows.
    ChooseFromContextMenu(*panel, "Expand all");
    Frame(*panel);
    // All 14 prims the outline can list. Off and Inst stay without children even now, because the
    // stage gives them none.
    Ids const all{"/World", "/World/Group", "/World/Group/Deep", "/World/Group/Deep/Deeper", "/World/Box",
                  "/World/Box/Inner", "/World/Mat", "/World/Typeless", "/World/Off", "/World/OverOnly", "/World/Timed", "/Proto", "/Proto/ProtoChild", "/Inst"};
    EXPECT_EQ(RowIds(*panel), all);

    ChooseFromContextMenu(*panel, "Collapse all");
    Frame(*panel);
    // Top-level rows are closed too, although a fresh stage shows them open.
    EXPECT_EQ(RowIds(*panel), (Ids{"/World", "/Proto", "/Inst"}));
}

// A panel short enough that the deep rows lie below its fold.
TEST(PropertiesPanel, PrimarySelectionRevealsItsPrimOnce)
{
    // The selection is changed from outside, on the stage, and the panel notices it while drawing.
    auto const* t = PropertiesPanelTokens();
    usd::Stage const stage = OutlineStage(test::kMixedStage);
    auto panel = MakeOutline(480, 110);
    panel->SetStage(stage);
    Frame(*panel);
    TreeView* tree = panel->GetComponents().Find("Root/Body/PrimTree")->treeView.get();
    ASSERT_NE(tree, nullptr);
    RunOn(*panel, t->toggleExpanded, "/World/Box");
    Frame(*panel);
    // Starts at offset 0, so the offset read later comes from the reveal alone.
    tree->ScrollToTop();

    pxr::SdfPath const deeper("/World/Group/Deep/Deeper");
    // Deeper lies under Group and Deep, both closed, so the reveal has to open two ancestors
    // before there is a row to scroll to.
    scene::SetStageSelectedPrimPath(stage, deeper); // as another panel would
    Frame(*panel);
    Ids const ids = RowIds(*panel);
    EXPECT_EQ(Ids(ids.begin(), ids.begin() + 5),
              (Ids{"/World", "/World/Group", "/World/Group/Deep", "/World/Group/Deep/Deeper", "/World/Box"}));
    EXPECT_EQ(RoleOf(*panel, deeper.GetString(), schema::Tokens()->selected), pxr::VtValue(true));
    // Ancestors that were opened for the reveal do not become selected.
    EXPECT_EQ(RoleOf(*panel, "/World/Group", schema::Tokens()->selected), pxr::VtValue(false));
    // Kept for the end of the test, where the second reveal must land on the same offset.
    float const revealed = tree->GetScrollOffset();
    float const rowHeight = tree->GetStyle().rowHeight;
    EXPECT_GT(revealed, 0.0f);
    EXPECT_LE(3 * rowHeight, revealed + tree->GetBodyBounds().height); // row 3 fully in view
    EXPECT_GE(3 * rowHeight, revealed);

    // Collapsing its ancestor and scrolling are left alone while it stays primary.
    RunOn(*panel, t->toggleExpanded, "/World/Group");
    tree->ScrollToTop();
    Frame(*panel);
    // Row 2 was Deep while Group was open. Box there means the reveal did not open Group again.
    EXPECT_EQ(RowIds(*panel)[2], "/World/Box");
    EXPECT_EQ(tree->GetScrollOffset(), 0.0f);

    // Cleared and selected again: revealed again.
    scene::ClearStageSelectedPrimPath(stage);
    // This frame lets the panel see an empty selection. Without it, the frames before and after
    // would see the same primary prim and nothing would look new.
    Frame(*panel);
    scene::SetStageSelectedPrimPath(stage, deeper);
    Frame(*panel);
    EXPECT_EQ(RowIds(*panel)[3], deeper.GetString());
    // The tree started from the top both times with the same rows open, so the offset must be
    // equal.
    EXPECT_EQ(tree->GetScrollOffset(), revealed);
}

// Clicks through the real tree view: a plain click selects only that prim, a
// Ctrl click adds or removes; the expand chevron does not select.
TEST(PropertiesPanel, ClicksSelectAndToggleThroughTheTreeView)
{
    // The positions below rely on the panel sitting at 0,0 and on a scale of 1, which is what a
    // panel without a device uses. Window and panel coordinates are then the same.
    usd::Stage const stage = OutlineStage(test::kMixedStage);
    auto panel = MakeOutline();
    panel->SetStage(stage);
    Frame(*panel);
    TreeView* tree = panel->GetComponents().Find("Root/Body/PrimTree")->treeView.get();
    float const rowHeight = tree->GetStyle().rowHeight;
    float const firstRowTop = tree->GetBodyBounds().y;
    // The cursor position goes first because a mouse button event carries none; the panel uses the
    // last one it was given. The closing Frame brings rows and roles up to date for the next
    // click.
    auto click = [&](std::size_t row, float x, int mods) {
        // Aims at the middle of a row: row 2 is hit 2.5 row heights below the top of the body.
        // This holds while the tree is not scrolled.
        double const y = firstRowTop + rowHeight * (static_cast<float>(row) + 0.5f);
        panel->DispatchCursorPos(x, y);
        panel->DispatchMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, mods);
        panel->DispatchMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, mods);
        Frame(*panel);
    };
    using Paths = std::vector<pxr::SdfPath>;
    // x = 200 lies to the right of the chevron, so the click counts as a click on the row.
    click(2, 200.0f, 0);
    EXPECT_EQ(scene::GetStageSelectedPrimPaths(stage), (Paths{pxr::SdfPath("/World/Box")}));
    click(3, 200.0f, GLFW_MOD_CONTROL);
    // The Ctrl click appends, so Box stays first in the list.
    EXPECT_EQ(scene::GetStageSelectedPrimPaths(stage), (Paths{pxr::SdfPath("/World/Box"), pxr::SdfPath("/World/Mat")}));
    click(2, 200.0f, GLFW_MOD_CONTROL);
    EXPECT_EQ(scene::GetStageSelectedPrimPaths(stage), (Paths{pxr::SdfPath("/World/Mat")}));
    // A plain click drops Mat, which was selected before, and leaves Group alone.
    click(1, 200.0f, 0);
    EXPECT_EQ(scene::GetStageSelectedPrimPaths(stage), (Paths{pxr::SdfPath("/World/Group")}));
    EXPECT_EQ(RoleOf(*panel, "/World/Group", schema::Tokens()->selected), pxr::VtValue(true));

    // The chevron of /World/Group sits at its indentation plus 4..20.
    float const chevronX = tree->GetStyle().indentation * 1.0f + 10.0f;
    // Group has depth 1, so one indentation plus 10 falls inside the chevron's range.
    click(1, chevronX, 0);
    // Deep moved into row 2, so the click did open Group, and the selection checked next is still
    // the one from before.
    EXPECT_EQ(RowIds(*panel)[2], "/World/Group/Deep");
    EXPECT_EQ(scene::GetStageSelectedPrimPaths(stage), (Paths{pxr::SdfPath("/World/Group")}));
}

TEST(PropertiesPanel, SearchFindsHiddenPrimsAndRevealsTheActiveMatchWithoutSelecting)
{
    // Mat is selected up front, to show at the end that moving through matches leaves the
    // selection alone.
    usd::Stage const stage = OutlineStage(test::kMixedStage);
    auto panel = MakeOutline();
    panel->SetStage(stage);
    scene::SetStageSelectedPrimPath(stage, pxr::SdfPath("/World/Mat"));
    Frame(*panel);

    std::vector<functions::SearchCandidate> candidates;
    panel->CollectSearchCandidates(candidates);
    ASSERT_EQ(candidates.size(), 14u); // every prim; no instance proxies, nothing below the inactive prim
    // Candidates come depth first: World, Group, Deep, Deeper. They include prims whose rows are
    // closed.
    EXPECT_EQ(candidates[3].id, "/World/Group/Deep/Deeper");
    EXPECT_EQ(candidates[3].text, "Deeper");

    panel->OpenSearch();
    // Typed one character at a time, as from a keyboard, so the query narrows at each step. The
    // capital P shows that case is ignored.
    for (char c : std::string("deeP"))
        panel->DispatchChar(static_cast<unsigned>(c));
    Frame(*panel);
    EXPECT_TRUE(panel->IsSearchMatch("/World/Group/Deep/Deeper"));
    // Deep comes before Deeper in candidate order, so it is the first active match.
    EXPECT_TRUE(panel->IsActiveSearchMatch("/World/Group/Deep"));
    EXPECT_FALSE(panel->IsSearchMatch("/World/Group"));
    Ids ids = RowIds(*panel);
    EXPECT_EQ(ids[2], "/World/Group/Deep"); // the way to the active match is open
    EXPECT_EQ(RoleOf(*panel, "/World/Group/Deep", schema::Tokens()->activeSearchMatch), pxr::VtValue(true));
    EXPECT_EQ(RoleOf(*panel, "/World/Group/Deep", schema::Tokens()->searchMatch), pxr::VtValue(true));

    // Enter moves the active match on without changing the query. Deeper then needs Deep open as
    // well, which puts it at row 3.
    panel->DispatchKey(GLFW_KEY_ENTER, GLFW_PRESS, 0); // next match
    Frame(*panel);
    EXPECT_TRUE(panel->IsActiveSearchMatch("/World/Group/Deep/Deeper"));
    EXPECT_EQ(RowIds(*panel)[3], "/World/Group/Deep/Deeper");
    EXPECT_EQ(scene::GetStageSelectedPrimPaths(stage), (std::vector<pxr::SdfPath>{pxr::SdfPath("/World/Mat")}));

    // Prims added later are found once the stage reports the change.
    stage.DefinePrim(pxr::SdfPath("/World/Box/Inner/DeepSea"), pxr::TfToken("Xform"));
    // Marks the results stale; the following Frame searches again with the query still open.
    panel->OnStageContentsChanged();
    Frame(*panel);
    // Box is closed, so the new prim has no row. Matches are looked up by id and do not depend on
    // rows.
    EXPECT_TRUE(panel->IsSearchMatch("/World/Box/Inner/DeepSea"));

    // No stage: nothing to search.
    candidates.clear();
    // The vector was cleared first, so finding it empty below means that the call added nothing.
    panel->SetStage(usd::Stage());
    panel->CollectSearchCandidates(candidates);
    EXPECT_TRUE(candidates.empty());
}

TEST(PropertiesPanel, SearchRevealListsRowsOnlyWhenAClosedAncestorOpens)
{
    // Bee is visible from the start because its parent is top level, while Cee is hidden under the
    // closed Bee.
    auto panel = MakeOutline();
    panel->SetStage(OutlineStage("#usda 1.0\n"
                                 "def Xform \"A\" {\n def Xform \"Bee\" {\n def Xform \"Cee\" {}\n }\n}\n"
                                 "def Xform \"Dee\" {}\n"));
    Frame(*panel);
    EXPECT_EQ(RowIds(*panel), (Ids{"/A", "/A/Bee", "/Dee"}));

    panel->OpenSearch();
    // Only Bee contains a b, so it becomes the active match at once.
    panel->DispatchChar(static_cast<unsigned>('b')); // the match's parent is open already
    Frame(*panel);
    EXPECT_TRUE(panel->IsActiveSearchMatch("/A/Bee"));
    // Nothing had to open, so the rows stay as they were.
    EXPECT_EQ(RowIds(*panel), (Ids{"/A", "/A/Bee", "/Dee"}));

    // Opening again must start an empty query: with the b kept, the query would be bc and match no
    // prim.
    panel->OpenSearch();
    panel->DispatchChar(static_cast<unsigned>('c')); // opens the collapsed parent
    Frame(*panel);
    EXPECT_TRUE(panel->IsActiveSearchMatch("/A/Bee/Cee"));
    // Only Bee was opened. Dee moves down by one row and is otherwise untouched.
    EXPECT_EQ(RowIds(*panel), (Ids{"/A", "/A/Bee", "/A/Bee/Cee", "/Dee"}));
}

} // namespace
} // namespace tavik::ui
