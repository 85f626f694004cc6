/*
 * Pins down how a view maps between canvas pixels and graph units, and how pointer positions
 * become node and port hits. Each test builds its own views, gives them a content rectangle, moves
 * them by panning, framing or zooming at a cursor, and reads the result from the viewport or a hit
 * test. Hit tests take local pixels, so the content rectangle, pan and zoom set beforehand decide
 * which graph point is tested. The expected numbers rest on a starting pan of 40 on both axes and
 * a zoom held within 0.2 to 3.5.
 */
#include "ui/graph/GraphInteraction.h"
#include "ui/graph/tests/GraphTestSupport.h"

#include <gtest/gtest.h>

namespace tavik::render::graph {
namespace {

using test::MakeNode;
using test::MakePort;

TEST(GraphInteraction, TransformRoundTripsThroughTheCanvasCorner)
{
    GraphInteraction view;
    EXPECT_EQ(view.GetViewport().pan.x, 40.0f);
    EXPECT_EQ(view.GetViewport().zoom, 1.0f);
    view.SetContentRect({100, 50, 800, 600});
    view.Pan(10, -20);
    // Local position is canvas corner plus pan plus graph position times zoom. The move turns the
    // pan of (40, 40) into (50, 20), so graph (5, 5) lands on local (155, 75).
    GraphPoint const local = view.GraphToLocal({5, 5});
    EXPECT_EQ(local.x, 100 + 50 + 5.0f);
    EXPECT_EQ(local.y, 50 + 20 + 5.0f);
    GraphPoint const back = view.LocalToGraph(local);
    EXPECT_FLOAT_EQ(back.x, 5.0f);
    EXPECT_FLOAT_EQ(back.y, 5.0f);
}

TEST(GraphInteraction, ZoomAtKeepsThePointUnderTheCursorAndStopsAtTheLimits)
{
    struct Case {
        float frameSide; // a square framed first sets the start zoom (0: none)
        float startZoom;
        float factor;
        float expectedZoom;
        bool changes;
    };
    // 3.4 x 1.12 = 3.808 is cut to 3.5 and 0.21 x 0.5 = 0.105 is raised to 0.2. Both count as
    // changes because the zoom still moved; starting on a limit, or using factor 1, must change
    // nothing.
    Case const cases[] = {
        {0, 1.0f, 1.12f, 1.12f, true},          {300 / 3.4f, 3.4f, 1.12f, 3.5f, true},
        {1, 3.5f, 1.12f, 3.5f, false},           {1e6f, 0.2f, 1 / 1.12f, 0.2f, false},
        {300 / 0.21f, 0.21f, 0.5f, 0.2f, true}, {0, 1.0f, 1.0f, 1.0f, false},
    };
    for (Case const& c : cases) {
        GraphInteraction view;
        view.SetContentRect({20, 30, 400, 300});
        // A square fills the 300-pixel height: zoom 300 / side, clamped.
        if (c.frameSide > 0)
            view.FrameRect({0, 0, c.frameSide, c.frameSide}, 0);
        // Fatal, since the rest of the case means nothing from a wrong start. Side 1 asks for zoom
        // 300 and gets 3.5; side 1e6 asks for 0.0003 and gets 0.2.
        ASSERT_FLOAT_EQ(view.GetViewport().zoom, c.startZoom);
        // Moves the view off its default or framed position, so the anchoring is checked with an
        // uneven pan.
        view.Pan(13, 7);
        GraphViewport const before = view.GetViewport();
        GraphPoint const cursor{170, 95};
        // Must be read before the zoom. In the first case the pan is (53, 47) and the cursor is
        // (150, 65) from the canvas corner, so it covers graph (97, 18); zoom 1.12 keeps it there
        // only with a pan of (41.36, 44.84).
        GraphPoint const under = view.LocalToGraph(cursor);
        view.ZoomAt(c.factor, cursor);
        GraphViewport const after = view.GetViewport();
        EXPECT_NEAR(after.zoom, c.expectedZoom, 1e-5f) << c.startZoom << " x " << c.factor;
        if (!c.changes) {
            // Compared exactly: if a zoom without effect recomputed the pan, rounding could make
            // the view creep while the user keeps scrolling at a limit.
            EXPECT_EQ(after.zoom, before.zoom);
            EXPECT_EQ(after.pan.x, before.pan.x);
            EXPECT_EQ(after.pan.y, before.pan.y);
            continue;
        }
        GraphPoint const still = view.GraphToLocal(under);
        EXPECT_NEAR(still.x, cursor.x, 1e-3f);
        EXPECT_NEAR(still.y, cursor.y, 1e-3f);
    }
}

TEST(GraphInteraction, FramingFitsAndCentresOrIgnoresDegenerateRequests)
{
    GraphInteraction view;
    view.SetContentRect({0, 0, 800, 600});
    view.FrameRect({10, 20, 100, 50}, 64);
    EXPECT_EQ(view.GetViewport().zoom, 3.5f) << "min(472 / 50, 672 / 100) = 6.72, clamped";
    // The rectangle's centre (60, 45) must land on the canvas centre (400, 300), which gives a pan
    // of (190, 142.5) at the clamped zoom.
    EXPECT_FLOAT_EQ(view.GetViewport().pan.x, 400 - 60 * 3.5f);
    EXPECT_FLOAT_EQ(view.GetViewport().pan.y, 300 - 45 * 3.5f);

    // Here the width decides: 672 / 1000 = 0.672 is smaller than 472 / 100 = 4.72.
    view.FrameRect({0, 0, 1000, 100}, 64);
    EXPECT_FLOAT_EQ(view.GetViewport().zoom, 0.672f);

    GraphInteraction narrow;
    narrow.SetContentRect({0, 0, 100, 600});
    // Two 64-pixel margins are wider than the 100-pixel canvas. With 1 pixel left, 1 / 6 = 0.167
    // is raised to the lower limit.
    narrow.FrameRect({0, 0, 6, 6}, 64);
    EXPECT_FLOAT_EQ(narrow.GetViewport().zoom, 0.2f) << "available width 1 pixel";

    struct Degenerate {
        Bounds canvas;
        Bounds rect;
    };
    // A rectangle or canvas without a positive width and height has no usable fit, so the request
    // must leave the starting pan and zoom as they were.
    Degenerate const ignored[] = {
        {{0, 0, 800, 600}, {0, 0, 0, 10}}, {{0, 0, 800, 600}, {0, 0, 10, -1}},
        {{0, 0, 0, 600}, {0, 0, 10, 10}},  {{0, 0, 800, 0}, {0, 0, 10, 10}},
    };
    for (Degenerate const& d : ignored) {
        GraphInteraction v;
        v.SetContentRect(d.canvas);
        v.FrameRect(d.rect, 64);
        EXPECT_EQ(v.GetViewport().zoom, 1.0f);
        EXPECT_EQ(v.GetViewport().pan.x, 40.0f);
    }
    GraphInteraction empty;
    empty.SetContentRect({0, 0, 800, 600});
    empty.FrameModel(GraphModel{}, 64);
    EXPECT_EQ(empty.GetViewport().zoom, 1.0f);

    GraphModel model;
    // The nodes span x 0 to 1000 together, so framing the model acts like framing that 1000 x 50
    // rectangle: zoom 0.672, with graph x 500 at the canvas centre.
    model.nodes = {MakeNode("a", 0, 0, 100, 50), MakeNode("b", 900, 0, 100, 50)};
    empty.FrameModel(model, 64);
    EXPECT_FLOAT_EQ(empty.GetViewport().zoom, 0.672f);
    EXPECT_FLOAT_EQ(empty.GetViewport().pan.x, 400 - 500 * 0.672f);
}

TEST(GraphInteraction, NodeHitsFollowOrderThenModelOrderInsideTheCanvasOnly)
{
    GraphInteraction view;
    view.SetContentRect({10, 10, 300, 200});
    view.Pan(-40, -40); // graph origin on the canvas corner
    GraphModel model;
    // The last number is the order, which outranks list position. With the pan at zero, local is
    // graph plus 10, so local (70, 70) is graph (60, 60), inside "low", "mid" and "same" at once.
    model.nodes = {MakeNode("low", 0, 0, 100, 100, 2), MakeNode("mid", 50, 50, 100, 100, 1),
                   MakeNode("same", 50, 50, 100, 100, 1), MakeNode("far", 400, 0, 100, 100)};
    struct Case {
        GraphPoint local;
        char const* hit; // null: nothing
    };
    Case const cases[] = {
        {{70, 70}, "low"},    // order 2 beats both order-1 nodes
        {{130, 130}, "same"}, // equal orders: the later one
        {{10, 10}, "low"},    // canvas corner and node corner, edges included
        {{9, 10}, nullptr},   // one pixel outside the canvas
        {{310, 210}, nullptr},
        {{300, 10}, nullptr}, // inside the canvas, no node
        {{160, 160}, "same"}, // on the far edge of both order-1 nodes
    };
    for (Case const& c : cases) {
        std::optional<std::string> const hit = view.HitTestNode(model, c.local);
        if (!c.hit)
            EXPECT_FALSE(hit) << c.local.x << "," << c.local.y;
        else
            EXPECT_EQ(hit.value_or("<none>"), c.hit) << c.local.x << "," << c.local.y;
    }
    // The canvas clips even where a node would be.
    model.nodes.push_back(MakeNode("outside", -100, -100, 50, 50, 9));
    // Local (-60, -60) is graph (-70, -70), well inside the new node and with the highest order,
    // so only the canvas test can reject it.
    EXPECT_FALSE(view.HitTestNode(model, {-60, -60}));
}

TEST(GraphInteraction, PortHitsUseAnchorZonesOrWholeRowsForDrops)
{
    GraphInteraction view;
    view.SetContentRect({0, 0, 800, 600});
    view.Pan(-40, -40);
    // One input, one output and one port with an anchor on both edges, so each row answers
    // differently to the same x position.
    GraphNode shader = MakeNode("s", 100, 100, 200, 200);
    shader.ports = {MakePort("in:a", GraphPortSide::Left), MakePort("out:b", GraphPortSide::Right),
                    MakePort("io", GraphPortSide::Left, true)};
    // A first row needs 30 + 4 + 22 = 56 units of height, and this node has 40.
    GraphNode overflow = MakeNode("o", 500, 100, 200, 40); // rows do not fit
    overflow.ports = {MakePort("in:x", GraphPortSide::Left)};
    GraphModel model;
    model.nodes = {shader, overflow};
    // Row 0 spans y 134..156, row 1 156..178, row 2 178..200.
    struct Case {
        GraphPoint local;
        bool dropTarget;
        char const* port; // null: nothing
    };
    // An ordinary hit needs the pointer within 9 pixels of an anchor the port really has. A drop
    // target accepts the whole row, which is why (200, 140) misses in one mode and finds "in:a" in
    // the other.
    Case const cases[] = {
        {{95, 140}, false, "in:a"},  // 5 pixels left of the node, on the input row
        {{91, 134}, false, "in:a"},  // reach 9 pixels, row top included
        {{90, 140}, false, nullptr}, // 10 pixels out
        {{200, 140}, false, nullptr}, {{200, 140}, true, "in:a"},
        {{305, 160}, false, "out:b"}, {{100, 160}, false, nullptr}, // an output has no left anchor
        {{98, 190}, false, "io"},    {{303, 190}, false, "io"},      // both edges of a boundary port
        {{500, 150}, false, nullptr}, {{550, 150}, true, nullptr},  // overflowing rows cannot be hit
    };
    for (Case const& c : cases) {
        std::optional<GraphPortRef> const hit = view.HitTestPort(model, c.local, c.dropTarget);
        if (!c.port) {
            EXPECT_FALSE(hit) << c.local.x << "," << c.local.y;
            continue;
        }
        ASSERT_TRUE(hit) << c.local.x << "," << c.local.y;
        EXPECT_EQ(hit->nodeId, "s");
        EXPECT_EQ(hit->portId, c.port);
    }
    EXPECT_FALSE(view.HitTestNode(model, {95, 140})) << "the anchor zone reaches past the node";

    // At zoom 0.2 the reach is 45 graph units.
    GraphInteraction far;
    far.SetContentRect({0, 0, 800, 600});
    far.FrameRect({0, 0, 4000, 3000}, 0);
    ASSERT_FLOAT_EQ(far.GetViewport().zoom, 0.2f);
    // The reach is fixed in pixels, so it grows in graph units as the view zooms out: 44 units are
    // 8.8 pixels and hit, 46 are 9.2 and miss. Both points lie inside the canvas, so the reach
    // alone separates them.
    GraphPoint const anchor = far.GraphToLocal({100 - 44, 140});
    GraphPoint const beyond = far.GraphToLocal({100 - 46, 140});
    EXPECT_TRUE(far.HitTestPort(model, anchor, false));
    EXPECT_FALSE(far.HitTestPort(model, beyond, false));
}

TEST(GraphInteraction, LowerOrderedNodesCannotStealAPortHit)
{
    GraphInteraction view;
    view.SetContentRect({0, 0, 800, 600});
    view.Pan(-40, -40);
    GraphNode top = MakeNode("top", 0, 0, 200, 100, 3);
    top.ports = {MakePort("p", GraphPortSide::Left)};
    // Same place and same port as "top", but listed later with a lower order, so a search that
    // looked only at list position would pick it.
    GraphNode below = top;
    below.id = "below";
    below.order = 1;
    GraphNode equal = top;
    equal.id = "equal";
    GraphModel model;
    model.nodes = {top, below};
    EXPECT_EQ(view.HitTestPort(model, {0, 40}, false)->nodeId, "top");
    // Shares order 3 with "top", so now list position decides, as it does for node hits.
    model.nodes.push_back(equal);
    EXPECT_EQ(view.HitTestPort(model, {0, 40}, false)->nodeId, "equal") << "the later of equal orders";
}

} // namespace
} // namespace tavik::render::graph
