/*
 * Checks text fitting, the draw list's primitives and whole rendered frames by inspecting the
 * recorded rectangle and text commands. Render draws a model through a 1000 x 800 view into a
 * Frame, whose vectors the draw list fills. The tests then pick out parts by exact colour, size or
 * text, which relies on the palette and the test colours being distinct. Positions in the vectors
 * stand for the stacking order, as later commands are drawn on top.
 */
#include "ui/graph/GraphPalette.h"
#include "ui/graph/GraphRenderer.h"
#include "ui/graph/tests/GraphTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tavik::render::graph {
namespace {

using test::MakeEdge;
using test::MakeNode;
using test::MakePort;

// Exact comparison suits colours that are passed on unchanged from the palette or the model.
// Computed ones, such as lightened edges, need a tolerance.
bool Same(Color const& a, Color const& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

struct Frame {
    std::vector<RectCommand> rects;
    std::vector<TextCommand> texts;
    // The list points at this frame's vectors, so the Frame must stay in place and outlive it.
    GraphDrawList List(float scale = 1.0f) { return GraphDrawList{&rects, &texts, scale}; }

    std::size_t CountColor(Color const& c) const
    {
        return std::count_if(rects.begin(), rects.end(), [&](RectCommand const& r) { return Same(r.color, c); });
    }
    // Compares the whole drawn string, so a title shortened to fit is not found. The pointer is
    // good only until texts grows or the frame goes away.
    TextCommand const* FindText(std::string const& text) const
    {
        auto const it = std::find_if(texts.begin(), texts.end(), [&](TextCommand const& t) { return t.text == text; });
        return it == texts.end() ? nullptr : &*it;
    }
};

// A 1000 x 800 canvas at the panel's corner, graph origin on it, zoom z.
GraphInteraction View(float zoom)
{
    GraphInteraction view;
    view.SetContentRect({0, 0, 1000, 800});
    // Cancels the pan a new view starts with, so graph units equal pixels at zoom 1 and expected
    // positions can be written down directly.
    view.Pan(-40, -40);
    // Zooming about the corner leaves the graph origin there.
    if (zoom != 1.0f)
        view.ZoomAt(zoom, {0, 0});
    return view;
}

// The default state has no selection, hover, search or edge index, so Draw has to index the edges
// itself.
Frame Render(GraphModel const& model, GraphInteraction const& view, GraphRenderState const& state = {})
{
    Frame frame;
    GraphRenderer().Draw(frame.List(), model, view, state);
    return frame;
}

TEST(GraphText, FitsByTheGlyphEstimateWithoutSplittingCharacters)
{
    struct Case {
        char const* text;
        float glyphs; // maximum width in glyph widths of a 10-pixel font (5.2 pixels)
        char const* expected;
    };
    // Each byte counts as one glyph. Eight letters in 5 glyphs keep two and gain three dots, while
    // 2.5 glyphs leave no room for dots and the text is just cut to "ab". Even 0.2 glyphs keep one
    // letter, but a four-byte character cut to a single byte steps back to nothing.
    Case const cases[] = {
        {"abc", 3.0f, "abc"},           {"abc", 2.5f, "ab"},     {"abcdefgh", 5.0f, "ab..."},
        {"abcdefgh", 0.2f, "a"},        {"", 0.0f, ""},          {"abcdefgh", 8.0f, "abcdefgh"},
        // "é" is two bytes: a cut inside it steps back to the character's start.
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 3.0f, "\xC3\xA9"}, {"a\xC3\xA9zzzz", 5.0f, "a..."},
        {"ab\xE2\x82\xACxyz", 6.0f, "ab..."}, {"\xF0\x9F\x98\x80", 1.0f, ""},
    };
    // The extra 0.001 keeps float rounding from pushing an exact multiple of 5.2 just below a
    // whole number of glyphs.
    for (Case const& c : cases)
        EXPECT_EQ(FitTextToWidth(c.text, c.glyphs * 5.2f + 0.001f, 10.0f), c.expected) << c.text << " " << c.glyphs;
    EXPECT_EQ(FitTextToWidth("abcdef", 1.0f, 0.0f), "abcdef") << "no font size, no cut";
}

TEST(GraphDrawList, PrimitivesScaleGeometryButNotAxes)
{
    Frame frame;
    // The scale of 2 applies to positions, sizes and the font size. The axis (ax, ay) is a unit
    // direction and must come through unscaled.
    GraphDrawList const list = frame.List(2.0f);
    list.Rect(1, 2, 3, 4, palette::kToggle);
    list.Line({10, 10}, {10, 10}, 2, palette::kToggle); // zero length: nothing
    list.Line({10, 10}, {10, 20}, 2, palette::kToggle); // straight down
    list.Text("t", 5, 6, 7, palette::kTitle);
    ASSERT_EQ(frame.rects.size(), 2u);
    RectCommand const& r = frame.rects[0];
    EXPECT_EQ(r.x, 2.0f);
    EXPECT_EQ(r.height, 8.0f);
    EXPECT_EQ(r.ax, 1.0f);
    EXPECT_EQ(r.ay, 0.0f);
    RectCommand const& line = frame.rects[1];
    EXPECT_FLOAT_EQ(line.ax, 0.0f);
    EXPECT_FLOAT_EQ(line.ay, 1.0f);
    // Corner (10 + 1, 10 - 1): the width side runs down, the height side to -x.
    EXPECT_FLOAT_EQ(line.x, 22.0f);
    EXPECT_FLOAT_EQ(line.y, 18.0f);
    // The line is extended by half its width at both ends, so neighbouring pieces overlap at a
    // joint: (10 + 2) * 2 = 24.
    EXPECT_FLOAT_EQ(line.width, 24.0f);
    EXPECT_FLOAT_EQ(line.height, 4.0f);
    ASSERT_EQ(frame.texts.size(), 1u);
    EXPECT_EQ(frame.texts[0].size, 14.0f);
    EXPECT_EQ(frame.texts[0].font, Font::Ui);

    Frame axis;
    // The larger extent picks the direction and the smaller is ignored: 30 by 20 gives a
    // horizontal bar centred on the first point's y, so it starts at 10 - 4 / 2 = 8. The ends may
    // come in either order.
    AppendAxisSegment(axis.List(), palette::kToggle, 50, 10, 20, 30, 4); // wider than tall
    AppendAxisSegment(axis.List(), palette::kToggle, 5, 40, 6, 10, 4);
    AppendAxisSegment(axis.List(), palette::kToggle, 5, 5, 5, 5, 4);  // a point: one square
    ASSERT_EQ(axis.rects.size(), 3u);
    EXPECT_EQ(axis.rects[0].x, 20.0f);
    EXPECT_EQ(axis.rects[0].y, 8.0f);
    EXPECT_EQ(axis.rects[0].width, 30.0f);
    EXPECT_EQ(axis.rects[1].x, 3.0f);
    EXPECT_EQ(axis.rects[1].y, 10.0f);
    EXPECT_EQ(axis.rects[1].height, 30.0f);
    EXPECT_EQ(axis.rects[2].width, 4.0f);
}

TEST(GraphDrawList, CurvesAreFlattenedIntoSixToSixtyFourSegmentsThatJoin)
{
    struct Case {
        GraphPoint from, to;
        float zoom;
        std::size_t segments;
    };
    Case const cases[] = {
        {{0, 0}, {1, 0}, 1.0f, 15},     // tangent 40: control polygon 40 + 79 + 40 = 159
        {{0, 0}, {2000, 0}, 1.0f, 64},  // polygon 2000: capped
        {{0, 0}, {0.1f, 0}, 0.0f, 6},   // polygon 0.1: raised to the minimum
        {{5, 5}, {5, 5}, 0.0f, 0},      // every step has zero length
    };
    for (Case const& c : cases) {
        Frame frame;
        AppendEdgeCurve(frame.List(), c.from, c.to, palette::kToggle, 1, -1, c.zoom, 2);
        // A segment is one rectangle, and a step of zero length appends none, so the rectangle
        // count is the segment count.
        EXPECT_EQ(frame.rects.size(), c.segments) << c.to.x;
    }

    // Each segment starts where the previous one ended, and the curve runs
    // from the first point to the last.
    Frame frame;
    AppendEdgeCurve(frame.List(), {0, 0}, {300, 200}, palette::kToggle, 1, -1, 1, 2);
    // Recovers the start of the centre line from the rectangle's corner: half a line width along
    // the axis undoes the extension, and half a width across it reaches the middle.
    auto start = [](RectCommand const& q) {
        float const h = q.height / 2;
        return GraphPoint{q.x + h * q.ax - h * q.ay, q.y + h * q.ay + h * q.ax};
    };
    auto end = [&](RectCommand const& q) {
        GraphPoint const s = start(q);
        // The rectangle is longer than its segment by half a line width at each end, one full
        // height in total.
        float const length = q.width - q.height;
        return GraphPoint{s.x + length * q.ax, s.y + length * q.ay};
    };
    // Has to hold before front() and back() are used, which are undefined on an empty vector;
    // ASSERT leaves the test at once.
    ASSERT_GE(frame.rects.size(), 6u);
    EXPECT_NEAR(start(frame.rects.front()).x, 0.0f, 1e-3f);
    EXPECT_NEAR(end(frame.rects.back()).x, 300.0f, 1e-2f);
    EXPECT_NEAR(end(frame.rects.back()).y, 200.0f, 1e-2f);
    for (std::size_t i = 0; i + 1 < frame.rects.size(); ++i) {
        EXPECT_NEAR(end(frame.rects[i]).x, start(frame.rects[i + 1]).x, 1e-2f) << i;
        EXPECT_NEAR(end(frame.rects[i]).y, start(frame.rects[i + 1]).y, 1e-2f) << i;
    }
}

TEST(GraphDrawing, GridSpacingAndTheBrighterFourthLine)
{
    GraphModel empty;
    // Zoom 0.2 makes the step 48 * 0.2 = 9.6 pixels, just above the 8 pixels under which no grid
    // is drawn.
    Frame frame = Render(empty, View(0.2f));
    std::vector<float> xs;
    // A rectangle one pixel wide and as high as the canvas is a vertical grid line.
    for (RectCommand const& r : frame.rects)
        if (r.width == 1.0f && r.height == 800.0f)
            xs.push_back(r.x);
    ASSERT_GE(xs.size(), 9u);
    EXPECT_NEAR(xs[1] - xs[0], 9.6f, 1e-3f);
    std::size_t bright = 0;
    for (RectCommand const& r : frame.rects)
        if (r.width == 1.0f && r.height == 800.0f && Same(r.color, palette::kGridLineFourth)) {
            EXPECT_EQ(std::lround(r.x / 9.6f) % 4, 0) << r.x << ": on a multiple of 192 units";
            ++bright;
        }
    // The first line lies on the origin and is bright, then each fourth one, so the count is
    // rounded up: 5 lines would hold 2, numbers 0 and 4.
    EXPECT_EQ(bright, (xs.size() + 3) / 4);
    EXPECT_TRUE(Same(frame.rects[0].color, palette::kBackground));
    EXPECT_EQ(frame.rects[0].width, 1000.0f);
}

TEST(GraphDrawing, NodeDetailStartsAtZoomPoint38AndSubtitlesNeedRoom)
{
    struct Case {
        float zoom;
        float height;
        bool title;
        bool subtitle;
    };
    // Node height and the 48-unit limit are both scaled by the zoom, so only the height in graph
    // units decides about the subtitle. 60 is enough and exactly 48 is not, while at zoom 0.3 no
    // text appears whatever the height.
    Case const cases[] = {
        {0.3f, 72, false, false}, {0.38f, 72, true, true}, {1.0f, 60, true, true}, {1.0f, 48, true, false},
    };
    for (Case const& c : cases) {
        GraphModel model;
        GraphNode n = MakeNode("n", 10, 10, 180, c.height);
        n.title = "Cube";
        n.subtitle = "Mesh";
        model.nodes = {n};
        Frame frame = Render(model, View(c.zoom));
        EXPECT_EQ(frame.FindText("Cube") != nullptr, c.title) << c.zoom << " " << c.height;
        TextCommand const* sub = frame.FindText("Mesh");
        EXPECT_EQ(sub != nullptr, c.subtitle) << c.zoom << " " << c.height;
        // Checked only at zoom 1, where the 34 units below the node's top at y 10 are also 34
        // pixels.
        if (sub && c.zoom == 1.0f)
            EXPECT_FLOAT_EQ(sub->y, 10 + 34.0f);
        EXPECT_EQ(frame.CountColor(palette::kHeader), 1u) << "body, header and border at every zoom";
    }
}

TEST(GraphDrawing, EdgesWithMissingNodesAreSkippedAndPortlessEdgesAreElbows)
{
    GraphModel model;
    GraphNode a = MakeNode("a", 0, 0, 180, 120);
    a.ports = {MakePort("out", GraphPortSide::Right)};
    GraphNode b = MakeNode("b", 400, 200, 180, 120);
    b.ports = {MakePort("in", GraphPortSide::Left)};
    model.nodes = {a, b};
    Color const elbow{0.9f, 0.1f, 0.1f, 1}, curve{0.1f, 0.9f, 0.1f, 1}, first{0.1f, 0.1f, 0.9f, 1},
        later{0.3f, 0.3f, 0.3f, 1}, lost{0.2f, 0.7f, 0.7f, 1};
    // The order matters. The first edge names no port and colours no anchor, the second claims
    // "out", the third finds "out" taken and claims "in", and the fourth is too late for both.
    model.edges = {MakeEdge("a", "b", "", "", elbow), MakeEdge("a", "b", "out", "", curve),
                   MakeEdge("a", "b", "out", "in", first), MakeEdge("a", "b", "out", "in", later),
                   MakeEdge("a", "gone", "out", "in", lost)};
    Frame frame = Render(model, View(1.0f));
    EXPECT_EQ(frame.CountColor(elbow), 3u) << "three axis pieces";
    EXPECT_GE(frame.CountColor(curve), 6u) << "a curve when one port id is set";
    EXPECT_EQ(frame.CountColor(lost), 0u) << "an edge to a missing node draws nothing";
    // The input anchor takes the earlier edge's colour: halo then a 1.3 r square.
    float const r = 7.0f;
    // Matching the side as well as the colour tells an anchor's dot from the pieces of the curve,
    // which share its colour but are only 2.2 pixels high.
    auto square = [&](Color const& c, float side) {
        return std::count_if(frame.rects.begin(), frame.rects.end(), [&](RectCommand const& q) {
            return Same(q.color, c) && std::abs(q.width - side) < 1e-4f && std::abs(q.height - side) < 1e-4f;
        });
    };
    EXPECT_EQ(square(first, 1.3f * r), 1) << "the in anchor";
    EXPECT_EQ(square(curve, 1.3f * r), 1) << "the out anchor, first edge with a source port";
    EXPECT_EQ(square(later, 1.3f * r), 0);
    EXPECT_EQ(square(palette::kAnchorHalo, 1.9f * r), 2);
}

TEST(GraphDrawing, SelectionLightensEdgesAboveNodesAndTintsTheirRows)
{
    GraphModel model;
    GraphNode a = MakeNode("a", 0, 0, 180, 120);
    a.ports = {MakePort("out", GraphPortSide::Right)};
    GraphNode b = MakeNode("b", 400, 200, 180, 120);
    b.ports = {MakePort("in", GraphPortSide::Left)};
    // Takes part in no edge and is the last node drawn, so it shows that highlighted edges also
    // come after nodes they do not join.
    GraphNode c = MakeNode("c", 800, 0, 180, 120);
    model.nodes = {a, b, c};
    Color const edge{0.2f, 0.4f, 0.6f, 1};
    model.edges = {MakeEdge("a", "b", "out", "in", edge)};
    Frame plain = Render(model, View(1.0f));
    GraphRenderState state;
    state.selectedNodeId = "b";
    Frame selected = Render(model, View(1.0f), state);
    // The same sum as in Lighten, 35 % of the way to white for each channel.
    Color const light{0.2f + 0.8f * 0.35f, 0.4f + 0.6f * 0.35f, 0.6f + 0.4f * 0.35f, 1};
    // Leaves out alpha, so that a row tint matches its edge's colour and its alpha of 0.3 can be
    // tested separately.
    auto near = [](Color const& x, Color const& y) {
        return std::abs(x.r - y.r) < 1e-5f && std::abs(x.g - y.g) < 1e-5f && std::abs(x.b - y.b) < 1e-5f;
    };
    // The vector's size stands for "not found yet" in firstLight, which the ASSERT_LT after the
    // loop rules out. Each drawn node has one header rectangle, so the last header seen belongs to
    // the topmost node.
    std::size_t firstLight = selected.rects.size(), lastNodeBody = 0, tints = 0;
    for (std::size_t i = 0; i < selected.rects.size(); ++i) {
        RectCommand const& q = selected.rects[i];
        if (near(q.color, light) && firstLight == selected.rects.size())
            firstLight = i;
        if (Same(q.color, palette::kHeader))
            lastNodeBody = i;
        if (near(q.color, edge) && q.color.a == 0.3f)
            ++tints;
    }
    ASSERT_LT(firstLight, selected.rects.size());
    EXPECT_GT(firstLight, lastNodeBody) << "highlighted edges are drawn after every node";
    EXPECT_EQ(tints, 2u) << "the rows at both ends";
    EXPECT_EQ(plain.CountColor(light), 0u);
    float const w = 2.2f;
    // A width of 3.2 * 2.2 = 7.04 picks out the end squares, and an ax of exactly 1 keeps tilted
    // pieces of the curve out of the count.
    auto ends = std::count_if(selected.rects.begin(), selected.rects.end(), [&](RectCommand const& q) {
        return near(q.color, light) && std::abs(q.width - 3.2f * w) < 1e-4f && q.ax == 1.0f;
    });
    EXPECT_EQ(ends, 2) << "squares on both ends";
    // Selection border on b, thin; hover alone highlights too.
    EXPECT_EQ(selected.CountColor(palette::kBorderSelected), 4u);
    GraphRenderState hover;
    hover.hoveredNodeId = "a";
    EXPECT_EQ(Render(model, View(1.0f), hover).CountColor(palette::kBorderHovered), 4u);
}

TEST(GraphDrawing, BorderPriorityPutsTheActiveMatchFirst)
{
    struct Case {
        bool selected, match, active, hovered;
        Color border;
        float thickness;
    };
    // In the second case selection decides the colour but the match keeps the border at 4 pixels.
    // In the fourth, without a match, the selected border is 2 pixels and hover has no say.
    Case const cases[] = {
        {true, true, true, true, palette::kBorderActiveMatch, 4},
        {true, true, false, false, palette::kBorderSelected, 4},
        {false, true, false, true, palette::kBorderSearchMatch, 4},
        {true, false, false, true, palette::kBorderSelected, 2},
        {false, false, false, true, palette::kBorderHovered, 2},
        {false, false, false, false, palette::kBorder, 2},
    };
    for (Case const& c : cases) {
        GraphModel model;
        model.nodes = {MakeNode("n", 0, 0, 180, 72)};
        // Holds views, not strings; the literal "n" lives as long as the program, so the view
        // inserted below stays valid.
        std::unordered_set<std::string_view> matches;
        if (c.match)
            matches.insert("n");
        GraphRenderState state;
        state.selectedNodeId = c.selected ? "n" : "";
        state.hoveredNodeId = c.hovered ? "n" : "";
        state.activeSearchMatchId = c.active ? "n" : "";
        // Passed even when empty, so the cases without a match also show that an empty set marks
        // nothing.
        state.searchMatchIds = &matches;
        Frame frame = Render(model, View(1.0f), state);
        // The top side is the first of the four border pieces to be drawn, and its height is the
        // border's thickness.
        auto const top = std::find_if(frame.rects.begin(), frame.rects.end(),
                                      [&](RectCommand const& q) { return Same(q.color, c.border); });
        ASSERT_NE(top, frame.rects.end());
        EXPECT_EQ(top->height, c.thickness);
        EXPECT_EQ(frame.CountColor(c.border), 4u);
    }
}

TEST(GraphDrawing, StackingOrderThenModelOrderAndHiddenCounts)
{
    GraphModel model;
    // Comes first in the model but has the higher order, so it has to be drawn last. The other two
    // share order 0 and must keep their model order.
    GraphNode high = MakeNode("high", 0, 0, 180, 72, 1);
    high.color = {0.9f, 0, 0, 1};
    GraphNode first = MakeNode("first", 0, 0, 180, 72);
    first.color = {0, 0.9f, 0, 1};
    GraphNode second = MakeNode("second", 0, 0, 180, 72);
    second.color = {0, 0, 0.9f, 1};
    second.hiddenPortCount = 12;
    model.nodes = {high, first, second};
    Frame frame = Render(model, View(1.0f));
    // The index of the first rectangle in that colour, which here is the node's body, since
    // nothing else uses it.
    auto at = [&](Color const& c) {
        return std::find_if(frame.rects.begin(), frame.rects.end(), [&](RectCommand const& q) { return Same(q.color, c); }) -
               frame.rects.begin();
    };
    EXPECT_LT(at(first.color), at(second.color));
    EXPECT_LT(at(second.color), at(high.color));
    EXPECT_EQ(model.nodes[0].id, "high") << "the model is not reordered";

    TextCommand const* count = frame.FindText("(12)");
    ASSERT_NE(count, nullptr);
    // Node width less the 10-pixel margin and the estimated text width, 4 * 12 * 0.52 = 24.96,
    // which puts the text at 145.04.
    EXPECT_FLOAT_EQ(count->x, 180 - 10 - 4 * 12 * 0.52f);
    EXPECT_FLOAT_EQ(count->y, 7.0f);

    GraphRenderState toggles;
    toggles.showExpansionToggles = true;
    Frame withToggle = Render(model, View(1.0f), toggles);
    TextCommand const* moved = withToggle.FindText("(12)");
    ASSERT_NE(moved, nullptr);
    // The toggle box starts at 180 - 5 - 20 = 155 and the count ends 4 pixels before it.
    EXPECT_FLOAT_EQ(moved->x, 155 - 4 - 4 * 12 * 0.52f) << "left of the toggle";
    EXPECT_NE(withToggle.FindText("-"), nullptr);
    EXPECT_EQ(withToggle.CountColor(palette::kToggle), 3u);
}

TEST(GraphDrawing, NodesAndEdgesOutsideTheCanvasAreCulled)
{
    GraphModel model;
    // The node "edge" touches the canvas only with its corner at (1000, 800).
    model.nodes = {MakeNode("in", 0, 0, 180, 72), MakeNode("out", 5000, 5000, 180, 72),
                   MakeNode("out2", 5000, 6000, 180, 72), MakeNode("edge", 1000, 800, 10, 10)};
    Color const far{0.7f, 0.1f, 0.7f, 1};
    // Both ends lie far outside: the edge's box is widened by 180 pixels and still begins at x =
    // 4820.
    model.edges = {MakeEdge("out", "out2", "", "", far)};
    Frame frame = Render(model, View(1.0f));
    EXPECT_EQ(frame.CountColor(palette::kHeader), 2u) << "the touching node counts as visible";
    EXPECT_EQ(frame.CountColor(far), 0u);
}

TEST(GraphDrawing, LinkPreviewColoursFollowTargetAndAnswer)
{
    struct Case {
        bool hasTarget, accepted;
        Color color;
    };
    // The first case sets accepted without a target, which must not turn the preview to the
    // accepted colour.
    Case const cases[] = {{false, true, palette::kPreviewNoTarget},
                          {true, true, palette::kPreviewAccepted},
                          {true, false, palette::kPreviewRefused}};
    for (Case const& c : cases) {
        GraphRenderState state;
        state.linkPreview = GraphLinkPreview{{10, 10}, {300, 200}, c.hasTarget, c.accepted};
        Frame frame = Render(GraphModel{}, View(1.0f), state);
        // Six is the least number of segments a curve with distinct points is cut into.
        EXPECT_GE(frame.CountColor(c.color), 6u);
        EXPECT_TRUE(Same(frame.rects.back().color, c.color)) << "drawn last";
        // At zoom 1 the preview is max(1.5, 2.0 * 1) = 2 pixels wide, and a segment's height is
        // the line width.
        EXPECT_FLOAT_EQ(frame.rects.back().height, 2.0f);
    }
}

} // namespace
} // namespace tavik::render::graph
