// The graph panel's input, hooks, properties and drawing, through a panel
// whose model and hook answers the test sets.
#include "testsupport/LogRecorder.h"
#include "ui/graph/GraphPalette.h"
#include "ui/graphs/tests/GraphPanelFixtures.h"
#include "ui/shortcuts/KeyNames.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tavik::ui {
namespace {

using render::graph::GraphEdge;
using render::graph::GraphNode;
using render::graph::GraphNodeExpansion;
using render::graph::GraphPoint;
using render::graph::GraphPort;
using render::graph::GraphPortRef;
using render::graph::GraphPortSide;
using test::Frame;
using test::MoveTo;
using test::Press;
using test::Release;

constexpr int kLeft = 0, kRight = 1, kMiddle = 2;

// A node of 180 x 120 graph units with its top left corner at (x, y). The title is the id with a T
// in front, so a test can tell which of the two the panel used.
GraphNode Node(std::string id, float x, float y, std::vector<GraphPort> ports = {})
{
    GraphNode n;
    // Copied, not moved, because the title on the next line still reads id.
    n.id = id;
    n.title = "T" + id;
    n.position = {x, y};
    n.size = {180, 120};
    n.ports = std::move(ports);
    return n;
}

GraphPort Port(std::string id, GraphPortSide side)
{
    GraphPort p;
    p.id = std::move(id);
    p.name = p.id;
    p.side = side;
    p.authored = true;
    return p;
}

// Shows `source` as its model and records every hook call.
class RecordingGraphPanel : public GraphPanel {
public:
    // The graph to show. The panel sees a change here only at its next rebuild, so a test that
    // edits it later must mark the graph dirty and draw a frame.
    GraphModel source;
    int builds = 0;
    // The permissions start out refused, so a test turns on what it needs. answer is what the
    // hooks that change something return: true for accepted, false for refused.
    bool canMove = false, canEdit = false, canConnect = false, canExpand = false, answer = true;
    // Hook calls in order, as a verb and its ids. Selection changes go to their own list, so a
    // test can compare this one as a whole.
    std::vector<std::string> calls;
    std::vector<std::string> selections;
    GraphPoint committedPosition{};

    pxr::TfToken GetPanelType() const override { return schema::Tokens()->StageGraphPanel; }
    // Hands out a copy, so a node dragged in the panel's model never changes source, and the next
    // rebuild brings back the positions from there.
    void BuildGraphModel(GraphModel& model) override
    {
        ++builds;
        model = source;
    }
    void OnGraphSelectionChanged(std::string const& id) override
    {
        selections.push_back(id);
        GraphPanel::OnGraphSelectionChanged(id);
    }
    bool CanMoveNodes() const override { return canMove; }
    // Takes the position from the model it is given, so the test sees that the panel has already
    // moved the node before asking. The id must be in that model: the result of FindNode is used
    // without a check.
    bool CommitNodeMove(GraphModel& model, std::string const& id) override
    {
        committedPosition = model.FindNode(id)->position;
        calls.push_back("move " + id);
        return answer;
    }
    bool CanEditConnections() const override { return canEdit; }
    // Records with a leading "can ", which lets a test separate these questions from the calls
    // that change a connection.
    bool CanConnectPorts(GraphPortRef const& a, GraphPortRef const& b) const override
    {
        // The hook is const, so recording needs the cast. It is allowed because the panels in
        // these tests are created as non-const objects.
        const_cast<RecordingGraphPanel*>(this)->calls.push_back("can " + a.portId + ">" + b.portId);
        return canConnect;
    }
    bool ConnectPorts(GraphPortRef const& a, GraphPortRef const& b) override
    {
        calls.push_back("connect " + a.portId + ">" + b.portId);
        return answer;
    }
    bool DisconnectPort(GraphPortRef const& a) override
    {
        calls.push_back("disconnect " + a.portId);
        return answer;
    }
    bool CanChangeNodeExpansion() const override { return canExpand; }
    bool SetNodeExpansion(std::string const& id, GraphNodeExpansion e) override
    {
        calls.push_back("expand " + id + " " + std::to_string(int(e)));
        return answer;
    }
};

// Two shader-like nodes: a at graph (0, 0) with an output, b at (400, 0)
// with an input; the panel 800 x 600, zoom 1, pan (40, 40).
std::unique_ptr<RecordingGraphPanel> MakePanel()
{
    auto panel = test::MakeGraphPanel<RecordingGraphPanel>(schema::Tokens()->StageGraphPanel, 800, 600);
    panel->source.nodes = {Node("a", 0, 0, {Port("out", GraphPortSide::Right)}),
                           Node("b", 400, 0, {Port("in", GraphPortSide::Left), Port("in2", GraphPortSide::Left)})};
    Frame(*panel);
    return panel;
}

// Turns graph units into panel pixels with the current pan and zoom. A kept result goes stale as
// soon as either changes.
GraphPoint Local(RecordingGraphPanel const& panel, float gx, float gy)
{
    return panel.GetGraphInteraction().GraphToLocal({gx, gy});
}

void MoveToGraph(RecordingGraphPanel& panel, float gx, float gy)
{
    GraphPoint const p = Local(panel, gx, gy);
    MoveTo(panel, p.x, p.y);
}

pxr::VtValue Property(Panel const& panel, char const* name) { return panel.GetProperty(pxr::TfToken(name)); }

TEST(GraphPanel, CanvasComesFromTheTemplateAndEmptyGraphsSayWhy)
{
    auto panel = MakePanel();
    Bounds const canvas = panel->GetComponentBounds("Root/Canvas/Graph");
    EXPECT_GT(canvas.y, 20.0f) << "below the header";
    EXPECT_EQ(canvas.width, 800.0f);
    Bounds const content = panel->GetGraphInteraction().GetViewport().contentRect;
    EXPECT_EQ(content.y, canvas.y);
    EXPECT_EQ(content.height, canvas.height);
    EXPECT_EQ(Property(*panel, "isEmpty"), pxr::VtValue(false));

    auto empty = test::MakeGraphPanel<RecordingGraphPanel>(schema::Tokens()->StageGraphPanel, 800, 600);
    Frame(*empty);
    EXPECT_EQ(Property(*empty, "isEmpty"), pxr::VtValue(true));
    EXPECT_EQ(Property(*empty, "emptyMessage"), pxr::VtValue(std::string("Empty graph")));
    EXPECT_EQ(Property(*empty, "title"), pxr::VtValue(std::string("Stage graph"))) << "the base still answers";
    bool shown = false;
    for (render::TextCommand const& text : empty->GetTextCommands())
        shown |= text.text == "Empty graph";
    EXPECT_TRUE(shown) << "the label is drawn above the canvas";

    // Without the canvas component the graph has no area: input and framing do nothing.
    RecordingGraphPanel bare;
    bare.SetBounds(0, 0, 800, 600);
    bare.source = panel->source;
    bare.FrameSelectionOrGraph();
    EXPECT_EQ(bare.GetGraphInteraction().GetViewport().zoom, 1.0f);
    EXPECT_EQ(bare.GetGraphInteraction().GetViewport().contentRect.width, 0.0f);
    MoveTo(bare, 100, 100);
    EXPECT_FALSE(Press(bare));
}

// The press selects and enters NodeMove at once; the distance moved decides only whether the node
// follows and the release commits.
TEST(GraphPanel, ClickSelectsAndMovesStartAfterThreePixels)
{
    struct Case {
        float dx, dy;
        bool moves;
    };
    // The limit is a straight-line distance, and 3 itself counts. In the last case neither axis
    // reaches 3, but 2.1 * 2.1 + 2.2 * 2.2 is 9.25, more than 3 * 3, so the node moves; 2.9 along
    // one axis is too short.
    Case const cases[] = {{0, 0, false}, {2.9f, 0, false}, {3, 0, true}, {0, -3, true}, {2.1f, 2.2f, true}};
    for (Case const& c : cases) {
        auto panel = MakePanel();
        panel->canMove = true;
        MoveToGraph(*panel, 90, 10);
        EXPECT_TRUE(Press(*panel));
        EXPECT_EQ(panel->selections, std::vector<std::string>{"a"});
        EXPECT_EQ(panel->GetSelectedNodeId(), "a");
        EXPECT_EQ(panel->GetDragMode(), GraphPanel::DragMode::NodeMove);
        GraphPoint const start = Local(*panel, 90, 10);
        MoveTo(*panel, start.x + c.dx, start.y + c.dy);
        EXPECT_TRUE(Release(*panel));
        EXPECT_EQ(panel->GetDragMode(), GraphPanel::DragMode::None);
        if (!c.moves) {
            EXPECT_TRUE(panel->calls.empty()) << c.dx;
            EXPECT_EQ(panel->GetGraphModel().nodes[0].position.x, 0.0f);
            continue;
        }
        ASSERT_EQ(panel->calls, std::vector<std::string>{"move a"}) << c.dx;
        // At zoom 1 a pixel is a graph unit. The node moves by the whole offset from the press,
        // with the first three pixels included; the tolerance absorbs the rounding of the
        // conversions.
        EXPECT_NEAR(panel->committedPosition.x, c.dx, 1e-4f);
        EXPECT_NEAR(panel->committedPosition.y, c.dy, 1e-4f);
        EXPECT_TRUE(panel->TakeStageEdited()) << "a committed move is a stage edit";
        int const builds = panel->builds;
        Frame(*panel);
        EXPECT_EQ(panel->builds, builds + 1) << "and rebuilds the graph";
    }
}

TEST(GraphPanel, MovesFollowTheZoomAndEscapePutsTheNodeBack)
{
    auto panel = MakePanel();
    panel->canMove = true;
    panel->answer = false;
    MoveToGraph(*panel, 50, 50);
    panel->OnScroll(1); // zoom 1.12 at the cursor
    float const zoom = panel->GetGraphInteraction().GetViewport().zoom;
    ASSERT_FLOAT_EQ(zoom, 1.12f);
    Press(*panel);
    // Taken after the zoom, which keeps the point under the cursor in place, so the press above
    // did hit (50, 50).
    GraphPoint const start = Local(*panel, 50, 50);
    // 56 pixels at zoom 1.12 are 50 graph units.
    MoveTo(*panel, start.x + 56, start.y);
    Frame(*panel); // the frame repeats the move on the fresh-or-not model
    EXPECT_FLOAT_EQ(panel->GetGraphModel().nodes[0].position.x, 50.0f);
    // Key 256 is Escape and action 1 a press. It ends the drag before the release, so no commit is
    // asked for.
    panel->OnKey(256, 1, 0);
    EXPECT_EQ(panel->GetGraphModel().nodes[0].position.x, 0.0f);
    EXPECT_EQ(panel->GetDragMode(), GraphPanel::DragMode::None);
    EXPECT_FALSE(Release(*panel)) << "the release after Escape does nothing";
    EXPECT_TRUE(panel->calls.empty());

    // A refused commit leaves the moved node where it was dropped, until a rebuild.
    MoveToGraph(*panel, 50, 50);
    Press(*panel);
    // start still holds, because pan and zoom have not changed since. 112 / 1.12 gives 100 units.
    MoveTo(*panel, start.x + 112, start.y);
    Release(*panel);
    EXPECT_EQ(panel->calls, std::vector<std::string>{"move a"});
    EXPECT_FALSE(panel->TakeStageEdited());
    EXPECT_FLOAT_EQ(panel->GetGraphModel().nodes[0].position.x, 100.0f);
}

// A release over another port's row or anchor connects, and one over empty canvas disconnects the
// dragged port. On a bare node body, outside the canvas or back on its own port, the link is
// dropped without a change. Rows are 22 units high with the anchor halfway, so in's row 34..56 has
// its anchor at y 45. The point (396, 67) lies 4 units left of b and still finds in2; (450, 100)
// is below both rows.
TEST(GraphPanel, LinkDragsConnectDisconnectOrDoNothingByWhereTheyEnd)
{
    struct Case {
        char const* name;
        GraphPoint drop; // graph units
        std::vector<std::string> calls;
    };
    // a.out's anchor: (180, 45); b.in's row: y 34..56 at x 400..580; b.in2's 56..78.
    Case const cases[] = {
        {"own port", {180, 45}, {}},
        {"another port's row", {500, 45}, {"connect out>in"}},
        {"another port's anchor", {396, 67}, {"connect out>in2"}},
        {"empty canvas", {300, 300}, {"disconnect out"}},
        {"a node body", {450, 100}, {}},
        {"outside the canvas", {300, -80}, {}},
    };
    for (Case const& c : cases) {
        auto panel = MakePanel();
        // canConnect stays false, yet the connect calls are expected: CanConnectPorts only informs
        // the preview, and ConnectPorts decides at the release.
        panel->canEdit = true;
        MoveToGraph(*panel, 183, 45);
        EXPECT_TRUE(Press(*panel));
        EXPECT_EQ(panel->GetDragMode(), GraphPanel::DragMode::LinkDrag);
        EXPECT_TRUE(panel->selections.empty()) << "a link drag leaves the selection alone";
        // Leaves the port first, so the own port case is a real return to the start and not a
        // click without movement.
        MoveToGraph(*panel, 250, 200);
        MoveToGraph(*panel, c.drop.x, c.drop.y);
        Release(*panel);
        // Keeps what changes connections: rfind with position 0 succeeds only for a prefix, so the
        // calls starting with "can " drop out.
        std::vector<std::string> connects;
        std::copy_if(panel->calls.begin(), panel->calls.end(), std::back_inserter(connects),
                     [](std::string const& s) { return s.rfind("can ", 0) != 0; });
        EXPECT_EQ(connects, c.calls) << c.name;
        EXPECT_EQ(panel->TakeStageEdited(), !c.calls.empty()) << c.name;
    }

    // A press on an anchor without CanEditConnections selects the node instead.
    auto readOnly = MakePanel();
    MoveToGraph(*readOnly, 183, 45);
    // With connections read-only this spot is just canvas, and pressing it reports an empty id
    // even though nothing was selected before.
    Press(*readOnly);
    EXPECT_EQ(readOnly->selections, std::vector<std::string>{""}) << "3 units outside a: empty canvas";
}

TEST(GraphPanel, LinkPreviewAsksOncePerPortAndSnapsToIt)
{
    auto panel = MakePanel();
    panel->canEdit = true;
    MoveToGraph(*panel, 180, 45);
    Press(*panel);
    MoveToGraph(*panel, 300, 300);
    Frame(*panel);
    EXPECT_TRUE(panel->calls.empty()) << "no target yet";
    // Counts the drawn rectangles of exactly this red, green and blue; alpha is left out of the
    // comparison. It reads the commands anew at each call, so it describes the latest frame.
    auto previewColorCount = [&](render::Color const& c) {
        return std::count_if(panel->GetRectCommands().begin(), panel->GetRectCommands().end(),
                             [&](render::RectCommand const& r) {
                                 return r.color.r == c.r && r.color.g == c.g && r.color.b == c.b;
                             });
    };
    EXPECT_GT(previewColorCount(render::graph::palette::kPreviewNoTarget), 0);
    // The cursor moves within in's row, so the target port stays the same. One recorded question
    // for three frames shows that the answer is kept while the target lasts.
    for (int i = 0; i < 3; ++i) {
        MoveToGraph(*panel, 500 + float(i), 45);
        Frame(*panel);
    }
    EXPECT_EQ(panel->calls, std::vector<std::string>{"can out>in"});
    EXPECT_GT(previewColorCount(render::graph::palette::kPreviewRefused), 0);
    // The curve ends on the target's anchor, not at the cursor.
    // (The header is drawn after the graph, so look for the curve's last piece.)
    auto const& rects = panel->GetRectCommands();
    auto const refused = render::graph::palette::kPreviewRefused;
    auto const lastPiece = std::find_if(rects.rbegin(), rects.rend(), [&](render::RectCommand const& r) {
        return r.color.r == refused.r && r.color.g == refused.g && r.color.b == refused.b;
    });
    ASSERT_NE(lastPiece, rects.rend());
    render::RectCommand const& last = *lastPiece;
    GraphPoint const anchor = Local(*panel, 400, 45);
    // A piece is a rectangle turned along (ax, ay) from its corner at (x, y), longer than its
    // stretch of curve by half a thickness at both ends. The end point is therefore h + length
    // along the axis and h across it. With height 2, width 12 and axis (1, 0), h is 1, length is
    // 10 and endX is x + 11.
    float const h = last.height / 2, length = last.width - last.height;
    float const endX = last.x + h * last.ax - h * last.ay + length * last.ax;
    EXPECT_NEAR(endX, anchor.x, 0.05f);
    MoveToGraph(*panel, 500, 67);
    // Set after the move to in2 and still in time, so the answer used is the one asked for while
    // drawing. in2 is a new target, so the answer kept for in does not apply.
    panel->canConnect = true;
    Frame(*panel);
    EXPECT_EQ(panel->calls.back(), "can out>in2");
    EXPECT_GT(previewColorCount(render::graph::palette::kPreviewAccepted), 0);
}

TEST(GraphPanel, PanZoomAndHover)
{
    auto panel = MakePanel();
    GraphPoint const pan0 = panel->GetGraphInteraction().GetViewport().pan;
    MoveTo(*panel, 300, 300);
    EXPECT_TRUE(Press(*panel, kMiddle));
    MoveTo(*panel, 320, 290);
    MoveTo(*panel, 900, 700); // the pan follows the cursor outside the canvas too
    EXPECT_TRUE(Release(*panel, kMiddle));
    EXPECT_FALSE(Release(*panel, kMiddle));
    GraphPoint const pan = panel->GetGraphInteraction().GetViewport().pan;
    EXPECT_EQ(pan.x, pan0.x + 600);
    EXPECT_EQ(pan.y, pan0.y + 400);
    MoveTo(*panel, 300, 10); // the header
    EXPECT_FALSE(Press(*panel, kMiddle));

    auto zoom = MakePanel();
    MoveTo(*zoom, 300, 300);
    // Only an offset above 0 zooms in. Its size plays no part: the 5.0 below multiplies by 1.12
    // once and brings 1 / 1.12 back to 1.
    zoom->OnScroll(0.0);
    EXPECT_FLOAT_EQ(zoom->GetGraphInteraction().GetViewport().zoom, 1 / 1.12f) << "an offset of 0 zooms out";
    zoom->OnScroll(5.0);
    EXPECT_FLOAT_EQ(zoom->GetGraphInteraction().GetViewport().zoom, 1.0f) << "one step per event";
    MoveTo(*zoom, 300, 5);
    zoom->OnScroll(1.0);
    EXPECT_FLOAT_EQ(zoom->GetGraphInteraction().GetViewport().zoom, 1.0f) << "not over the canvas";

    MoveToGraph(*zoom, 10, 10);
    EXPECT_EQ(zoom->GetHoveredNodeId(), "a");
    MoveToGraph(*zoom, 300, 10);
    EXPECT_EQ(zoom->GetHoveredNodeId(), "");
    EXPECT_FALSE(Press(*zoom, kRight)) << "right presses are the workspace's, for the menu";
}

TEST(GraphPanel, FFramesByTheLayoutsKeyName)
{
    auto panel = MakePanel();
    // A layout on which key 70 types a and key 81 types f, so a panel that went by key codes would
    // frame on the wrong key.
    SetKeyNameLookup([](int key) { return key == 70 ? "a" : key == 81 ? "f" : nullptr; });
    panel->OnKey(70, 1, 0);
    EXPECT_EQ(panel->GetGraphInteraction().GetViewport().zoom, 1.0f) << "the key that types a";
    panel->OnKey(81, 2, 0); // repeat counts
    Bounds const content = panel->GetGraphInteraction().GetViewport().contentRect;
    // Whole graph: 580 x 120 into the canvas less 64 on each side.
    float const expected = std::min((content.height - 128) / 120, (content.width - 128) / 580);
    // The width alone would allow 672 / 580, about 1.16; the smaller of the two ratios keeps the
    // whole graph visible.
    EXPECT_FLOAT_EQ(panel->GetGraphInteraction().GetViewport().zoom, expected);
    // The lookup is not part of the panel, so it is reset for the tests that follow; from here key
    // 70 is F again. A failing ASSERT above this line would skip the reset.
    SetKeyNameLookup({});

    // With a selection, F frames that node (clamped to 3.5).
    MoveToGraph(*panel, 500, 100);
    Press(*panel);
    Release(*panel);
    panel->OnKey(70, 1, 0);
    EXPECT_EQ(panel->GetGraphInteraction().GetViewport().zoom, 3.5f);
    // The middle of b: 400 + 180 / 2 and 120 / 2. Converted after the framing, so it must come out
    // at the middle of the canvas.
    GraphPoint const centre = Local(*panel, 490, 60);
    EXPECT_NEAR(centre.x, content.x + content.width / 2, 1e-3f);
    panel->OnKey(70, 0, 0); // a release does nothing
}

TEST(GraphPanel, ExpansionToggleContextMenuAndItsCommand)
{
    auto panel = MakePanel();
    panel->canMove = true;
    // Toggle of a: (155, 5) .. (175, 25).
    MoveToGraph(*panel, 160, 10);
    Press(*panel);
    EXPECT_TRUE(panel->calls.empty()) << "no toggles without CanChangeNodeExpansion";
    Release(*panel);

    auto toggles = MakePanel();
    // Moves are allowed too, so a press that went through the toggle to the node would show up as
    // a drag.
    toggles->canMove = true;
    toggles->canExpand = true;
    toggles->answer = false;
    MoveToGraph(*toggles, 160, 10);
    EXPECT_TRUE(Press(*toggles));
    EXPECT_EQ(toggles->calls, std::vector<std::string>{"expand a 1"});
    EXPECT_TRUE(toggles->selections.empty()) << "the toggle neither selects";
    EXPECT_EQ(toggles->GetDragMode(), GraphPanel::DragMode::None) << "nor starts a move";
    Release(*toggles);

    // Context menu: the node under the point, only below the header.
    std::vector<ContextMenuItem> items;
    GraphPoint const onB = Local(*toggles, 450, 60);
    EXPECT_TRUE(toggles->BuildContextMenu(onB.x, onB.y, items));
    EXPECT_EQ(toggles->GetContextNodeId(), "b");
    EXPECT_EQ(Property(*toggles, "hasContextNode"), pxr::VtValue(true));
    EXPECT_EQ(Property(*toggles, "contextNodeExpansion"), pxr::VtValue(pxr::TfToken("open")));
    std::vector<std::string> labels;
    for (ContextMenuItem const& item : items)
        labels.push_back(item.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Find...", "Show all ports", "Show connected ports", "Collapse node"}));
    items.clear();
    EXPECT_FALSE(toggles->BuildContextMenu(onB.x, 5, items)) << "the header";
    // A point in the header leaves the context node alone; the commands below rely on it still
    // being b.
    EXPECT_EQ(toggles->GetContextNodeId(), "b");

    struct Case {
        char const* token;
        int expansion;
    };
    toggles->calls.clear();
    toggles->answer = true;
    // A token that names no expansion, the empty one included, falls back to open.
    for (Case const& c : {Case{"minimized", 1}, Case{"closed", 2}, Case{"open", 0}, Case{"", 0}, Case{"bogus", 0}}) {
        CommandArgs args;
        args.argument = pxr::TfToken(c.token);
        // The command carries no node id; it acts on the node the last context menu was opened
        // over.
        toggles->RunCommand(pxr::TfToken("setNodeExpansion"), args);
        EXPECT_EQ(toggles->calls.back(), "expand b " + std::to_string(c.expansion)) << c.token;
    }
    EXPECT_TRUE(toggles->TakeStageEdited());

    // Over empty canvas the context node is cleared and the command does nothing.
    items.clear();
    GraphPoint const empty = Local(*toggles, 300, 400);
    toggles->BuildContextMenu(empty.x, empty.y, items);
    EXPECT_EQ(toggles->GetContextNodeId(), "");
    EXPECT_EQ(Property(*toggles, "hasContextNode"), pxr::VtValue(false));
    // Without a context node there is no value at all, not an empty token.
    EXPECT_TRUE(Property(*toggles, "contextNodeExpansion").IsEmpty());
    std::size_t const before = toggles->calls.size();
    toggles->RunCommand(pxr::TfToken("setNodeExpansion"), CommandArgs{});
    EXPECT_EQ(toggles->calls.size(), before);

    // A panel that cannot change expansion never has a context node for the menu.
    items.clear();
    GraphPoint const onA = Local(*panel, 50, 60);
    panel->BuildContextMenu(onA.x, onA.y, items);
    EXPECT_EQ(panel->GetContextNodeId(), "a");
    // The node under the point is remembered either way; the property is true only if the panel
    // may change expansion as well.
    EXPECT_EQ(Property(*panel, "hasContextNode"), pxr::VtValue(false));
}

TEST(GraphPanel, StageChangesRebuildAndEndDragsButTheSameStageDoesNot)
{
    auto panel = MakePanel();
    panel->canMove = true;
    int const builds = panel->builds;
    // An empty layer will do, since the model comes from source. The handle is kept to set the
    // very same stage again below.
    usd::Stage const stage = test::GraphStage("#usda 1.0\n");
    panel->SetStage(stage);
    Frame(*panel);
    EXPECT_EQ(panel->builds, builds + 1);
    MoveToGraph(*panel, 50, 50);
    Press(*panel);
    panel->SetStage(stage);
    EXPECT_EQ(panel->GetDragMode(), GraphPanel::DragMode::NodeMove) << "the same stage";
    Frame(*panel);
    EXPECT_EQ(panel->builds, builds + 1);
    // Dropping the stage is a change too: the drag ends, and together with the contents change
    // below it leaves a single rebuild for the next frame.
    panel->SetStage(usd::Stage());
    EXPECT_EQ(panel->GetDragMode(), GraphPanel::DragMode::None);
    panel->OnStageContentsChanged();
    Frame(*panel);
    Frame(*panel);
    EXPECT_EQ(panel->builds, builds + 2) << "one rebuild however many frames";
}

TEST(GraphPanel, DuplicateNodeIdsAreLoggedAndLeftOut)
{
    testing::LogRecorder log;
    auto panel = MakePanel();
    panel->source.nodes.push_back(Node("a", 900, 900));
    panel->MarkGraphDirty();
    Frame(*panel);
    ASSERT_EQ(panel->GetGraphModel().nodes.size(), 2u);
    // The first node of an id wins: a is still at 0, not at 900.
    EXPECT_EQ(panel->GetGraphModel().nodes[0].position.x, 0.0f);
    bool logged = false;
    for (auto const& entry : log.Take())
        logged |= entry.text == "Graph: duplicate node id left out: a";
    EXPECT_TRUE(logged);
}

TEST(GraphPanel, SearchOffersNodeTitlesAndFramesTheMatch)
{
    auto panel = MakePanel();
    std::vector<functions::SearchCandidate> candidates;
    panel->CollectSearchCandidates(candidates);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[1].id, "b");
    EXPECT_EQ(candidates[1].text, "Tb");
    panel->RevealSearchMatch("b");
    EXPECT_EQ(panel->GetGraphInteraction().GetViewport().zoom, 3.5f);
    EXPECT_TRUE(panel->selections.empty()) << "revealing does not select";
    panel->RevealSearchMatch("nope");
    EXPECT_EQ(panel->GetGraphInteraction().GetViewport().zoom, 3.5f);

    // The open search marks the matches in the drawing.
    panel->OpenSearch();
    // Typed in lower case, yet it matches the title Tb, so the search ignores case.
    for (char c : std::string("tb"))
        panel->DispatchChar(static_cast<unsigned>(c));
    Frame(*panel);
    EXPECT_TRUE(panel->IsActiveSearchMatch("b"));
    std::size_t const active = std::count_if(
        panel->GetRectCommands().begin(), panel->GetRectCommands().end(), [](render::RectCommand const& r) {
            return r.color.g == render::graph::palette::kBorderActiveMatch.g &&
                   r.color.r == render::graph::palette::kBorderActiveMatch.r;
        });
    // Four rectangles make up the border of one node, b; the title Ta does not contain tb.
    EXPECT_EQ(active, 4u);
}

} // namespace
} // namespace tavik::ui
