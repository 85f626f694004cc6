/*
 * Turns a graph model and the frame's selection, hover and search state into rectangles and text,
 * appended back to front. Draw first resolves the edges to end points and, in the same pass, fills
 * two colour maps keyed by port and anchor strings. _DrawNode looks its rows up in those maps, so
 * the edge pass has to run before any node is drawn. Plain edges go under the nodes and
 * highlighted ones over them. Positions pass through the interaction's GraphToLocal, while sizes
 * are multiplied by the zoom.
 */
#include "ui/graph/GraphRenderer.h"

#include "ui/graph/GraphPalette.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace tavik::render::graph {

namespace {

constexpr float kDetailZoom = 0.38f; // below it nodes show no text, toggle or rows
constexpr float kGridStep = 48.0f;   // graph units
// With a step of 48 units the grid vanishes below zoom 8 / 48, about 0.167. The limit also keeps a
// zero step out of the loops in _DrawGrid, which would not advance.
constexpr float kMinGridPixels = 8.0f;

bool Overlap(float x0, float y0, float x1, float y1, Bounds const& r)
{
    // The comparisons include equality, so a box that only touches the rectangle counts: a node
    // whose corner is at (1000, 800) on a 1000 x 800 canvas is still drawn.
    return x0 <= r.x + r.width && x1 >= r.x && y0 <= r.y + r.height && y1 >= r.y;
}

Color Lighten(Color c)
{
    // Moves a channel 35 % of the way to white, so 0.2 becomes 0.2 + 0.8 * 0.35 = 0.48 and nothing
    // within 0..1 leaves that range. Alpha is kept.
    auto up = [](float v) { return v + (1.0f - v) * 0.35f; };
    return Color{up(c.r), up(c.g), up(c.b), c.a};
}

bool IsRight(GraphPortSide side) { return side == GraphPortSide::Right; }

// The key of the anchor an edge end uses: the source's right-hand one unless
// its port is a plain left port, the target's left-hand one unless its port
// is a plain right port.
std::string SourceAnchorKey(GraphNode const& n, GraphEdge const& e)
{
    // Has to choose the side as _ComputeEdgeEnds does. If the two differed, the curve would end on
    // one side of the row while the anchor on the other side took its colour.
    std::optional<std::size_t> const i = n.FindPortIndex(e.fromPort);
    bool const right = !i || n.ports[*i].bothSides || IsRight(n.ports[*i].side);
    return MakeAnchorKey(e.fromNode, e.fromPort, right);
}

std::string TargetAnchorKey(GraphNode const& n, GraphEdge const& e)
{
    std::optional<std::size_t> const i = n.FindPortIndex(e.toPort);
    bool const right = i && !n.ports[*i].bothSides && IsRight(n.ports[*i].side);
    return MakeAnchorKey(e.toNode, e.toPort, right);
}

} // namespace

void GraphRenderer::Draw(GraphDrawList const& list, GraphModel const& model, GraphInteraction const& interaction,
                         GraphRenderState const& state) const
{
    GraphViewport const& view = interaction.GetViewport();
    Bounds const& content = view.contentRect;
    float const z = view.zoom;
    list.Rect(content.x, content.y, content.width, content.height, palette::kBackground);
    _DrawGrid(list, interaction);

    // The edge width follows the zoom down to about 0.68 (1.5 / 2.2) and stays at 1.5 pixels below
    // that, so edges remain visible when zoomed out.
    float const width = std::max(1.5f, 2.2f * z);
    // An entry means that both nodes exist; the test against the canvas comes later, in _DrawEdge.
    // The edge pointers hold because the model is not changed during the call.
    struct Visible {
        GraphEdge const* edge;
        EdgeEnds ends;
        bool highlighted;
    };
    std::vector<Visible> visible;
    visible.reserve(model.edges.size());
    std::vector<GraphEdgeNodes> ownIndex;
    std::vector<GraphEdgeNodes> const* edgeNodes = state.edgeNodes;
    // Only the length is compared, so an index left from another model with as many edges is taken
    // as it is. Keeping it current is the caller's duty.
    if (!edgeNodes || edgeNodes->size() != model.edges.size()) {
        ownIndex = IndexEdgeNodes(model);
        edgeNodes = &ownIndex;
    }
    // Turns -1 and indexes past the last node into null, so that such an edge is skipped instead
    // of reading outside the vector.
    auto nodeAt = [&](std::int32_t i) {
        return i < 0 || static_cast<std::size_t>(i) >= model.nodes.size() ? nullptr
                                                                           : &model.nodes[static_cast<std::size_t>(i)];
    };
    // emplace leaves an existing entry alone, so where several edges share an anchor or port the
    // first in model order decides the colour.
    ColorMap anchorColors, portColors;
    for (std::size_t k = 0; k < model.edges.size(); ++k) {
        GraphEdge const& e = model.edges[k];
        GraphNode const* from = nodeAt((*edgeNodes)[k].from);
        GraphNode const* to = nodeAt((*edgeNodes)[k].to);
        std::optional<EdgeEnds> const ends = _ComputeEdgeEnds(from, to, interaction, e);
        if (!ends)
            continue;
        // from and to are not null here, since _ComputeEdgeEnds gives no ends without both nodes.
        // An end without a port id colours no anchor.
        if (!e.fromPort.empty())
            anchorColors.emplace(SourceAnchorKey(*from, e), e.color);
        if (!e.toPort.empty())
            anchorColors.emplace(TargetAnchorKey(*to, e), e.color);
        // An empty id in the state means nothing is selected or hovered; without the empty tests
        // it would match an edge whose node id is empty.
        bool const highlighted =
            (!state.selectedNodeId.empty() && (state.selectedNodeId == e.fromNode || state.selectedNodeId == e.toNode)) ||
            (!state.hoveredNodeId.empty() && (state.hoveredNodeId == e.fromNode || state.hoveredNodeId == e.toNode));
        if (highlighted) {
            portColors.emplace(MakePortKey(e.fromNode, e.fromPort), e.color);
            portColors.emplace(MakePortKey(e.toNode, e.toPort), e.color);
        }
        visible.push_back({&e, *ends, highlighted});
    }
    for (Visible const& v : visible)
        if (!v.highlighted)
            _DrawEdge(list, interaction, *v.edge, v.ends, width, v.edge->color);

    // Sorting references leaves the const model in its order and copies no nodes. The sort must be
    // stable, because nodes of equal order are stacked in model order.
    std::vector<std::reference_wrapper<GraphNode const>> nodes(model.nodes.begin(), model.nodes.end());
    auto const byOrder = [](GraphNode const& a, GraphNode const& b) { return a.order < b.order; };
    if (!std::is_sorted(nodes.begin(), nodes.end(), byOrder))
        std::stable_sort(nodes.begin(), nodes.end(), byOrder);
    for (GraphNode const& n : nodes)
        _DrawNode(list, interaction, n, state, anchorColors, portColors);

    for (Visible const& v : visible) {
        if (!v.highlighted)
            continue;
        Color const color = Lighten(v.edge->color);
        _DrawEdge(list, interaction, *v.edge, v.ends, 1.7f * width, color);
        float const s = 3.2f * width;
        list.Rect(v.ends.from.x - s / 2.0f, v.ends.from.y - s / 2.0f, s, s, color);
        list.Rect(v.ends.to.x - s / 2.0f, v.ends.to.y - s / 2.0f, s, s, color);
    }
    if (state.linkPreview)
        _DrawLinkPreview(list, interaction, *state.linkPreview);
}

void GraphRenderer::_DrawGrid(GraphDrawList const& list, GraphInteraction const& interaction) const
{
    GraphViewport const& view = interaction.GetViewport();
    Bounds const& c = view.contentRect;
    float const step = kGridStep * view.zoom;
    if (step < kMinGridPixels)
        return;
    // The offset is a line's distance from the graph origin in pixels. It is rounded to a line
    // number because repeated addition of step gathers float error. The mask also works left of
    // and above the origin: -4 & 3 is 0, -2 & 3 is 2.
    auto colorOf = [&](float offset) {
        long const k = std::lround(offset / step);
        return (k & 3) == 0 ? palette::kGridLineFourth : palette::kGridLine;
    };
    // fmod drops the whole steps from the pan: pan 100 with step 48 starts at 4. That line's
    // offset is 4 - 100 = -96, so it is line -2 and gets the plain colour.
    for (float x = c.x + std::fmod(view.pan.x, step); x < c.x + c.width; x += step)
        list.Rect(x, c.y, 1.0f, c.height, colorOf(x - c.x - view.pan.x));
    for (float y = c.y + std::fmod(view.pan.y, step); y < c.y + c.height; y += step)
        list.Rect(c.x, y, c.width, 1.0f, colorOf(y - c.y - view.pan.y));
}

std::optional<GraphRenderer::EdgeEnds> GraphRenderer::_ComputeEdgeEnds(GraphNode const* from, GraphNode const* to,
                                                                       GraphInteraction const& interaction,
                                                                       GraphEdge const& edge) const
{
    if (!from || !to)
        return std::nullopt;
    EdgeEnds ends;
    std::optional<std::size_t> const fromIndex =
        edge.fromPort.empty() ? std::nullopt : from->FindPortIndex(edge.fromPort);
    // A port on both sides sends from the right and receives on the left. A tangent of 1 points
    // right and -1 points left, always away from the node.
    if (fromIndex) {
        GraphPort const& p = from->ports[*fromIndex];
        bool const right = p.bothSides || IsRight(p.side);
        ends.from = GetPortAnchor(*from, *fromIndex, right ? GraphPortSide::Right : GraphPortSide::Left);
        ends.fromTangent = right ? 1.0f : -1.0f;
    } else {
        // Also reached when the edge names a port the node does not have, such as a row removed by
        // ApplyNodeExpansion. A 180 x 120 node at (0, 0) then gives (180, 60).
        ends.from = {from->position.x + from->size.x, from->position.y + from->size.y / 2.0f};
        ends.fromTangent = 1.0f;
    }
    std::optional<std::size_t> const toIndex = edge.toPort.empty() ? std::nullopt : to->FindPortIndex(edge.toPort);
    if (toIndex) {
        GraphPort const& p = to->ports[*toIndex];
        bool const left = p.bothSides || !IsRight(p.side);
        ends.to = GetPortAnchor(*to, *toIndex, left ? GraphPortSide::Left : GraphPortSide::Right);
        ends.toTangent = left ? -1.0f : 1.0f;
    } else {
        ends.to = {to->position.x, to->position.y + to->size.y / 2.0f};
        ends.toTangent = -1.0f;
    }
    // Everything above is in graph units; callers receive local pixels and must not convert again.
    ends.from = interaction.GraphToLocal(ends.from);
    ends.to = interaction.GraphToLocal(ends.to);
    return ends;
}

void GraphRenderer::_DrawEdge(GraphDrawList const& list, GraphInteraction const& interaction, GraphEdge const& edge,
                              EdgeEnds const& ends, float width, Color const& color) const
{
    GraphViewport const& view = interaction.GetViewport();
    float const z = view.zoom;
    GraphPoint const a = ends.from, b = ends.to;
    // A curve can swing out sideways past its ends, so the box is widened by their horizontal
    // distance, or by 160 units if that is more. The tangents are horizontal, so vertically the
    // line width is enough.
    float const f = std::max(std::abs(b.x - a.x), 160.0f * z);
    if (!Overlap(std::min(a.x, b.x) - f, std::min(a.y, b.y) - width, std::max(a.x, b.x) + f,
                 std::max(a.y, b.y) + width, view.contentRect))
        return;
    // One port id is enough for a curve. The test reads the ids on the edge, not whether a row was
    // found, so an edge keeps its shape when its row is hidden.
    if (!edge.fromPort.empty() || !edge.toPort.empty()) {
        AppendEdgeCurve(list, a, b, color, ends.fromTangent, ends.toTangent, z, width);
        return;
    }
    // The elbow turns halfway between the ends: from (180, 60) to (400, 260) it runs along x =
    // 290.
    float const m = (a.x + b.x) / 2.0f;
    AppendAxisSegment(list, color, a.x, a.y, m, a.y, width);
    AppendAxisSegment(list, color, m, a.y, m, b.y, width);
    AppendAxisSegment(list, color, m, b.y, b.x, b.y, width);
}

void GraphRenderer::_DrawNode(GraphDrawList const& list, GraphInteraction const& interaction, GraphNode const& node,
                              GraphRenderState const& state, ColorMap const& anchorColors,
                              ColorMap const& portColors) const
{
    GraphViewport const& view = interaction.GetViewport();
    float const z = view.zoom;
    GraphPoint const corner = interaction.GraphToLocal(node.position);
    float const X = corner.x, Y = corner.y, W = node.size.x * z, H = node.size.y * z;
    if (!Overlap(X, Y, X + W, Y + H, view.contentRect))
        return;

    float const thick = std::max(4.0f * z, 2.0f), thin = std::max(2.0f * z, 1.0f);
    bool const selected = !state.selectedNodeId.empty() && state.selectedNodeId == node.id;
    Color border = palette::kBorder;
    float b = thin;
    // The first condition that holds wins: active match, other match, selection, hover. Selecting
    // a match changes its colour but not its thickness, so both facts stay visible.
    if (!state.activeSearchMatchId.empty() && state.activeSearchMatchId == node.id) {
        border = palette::kBorderActiveMatch;
        b = thick;
    } else if (state.searchMatchIds && state.searchMatchIds->count(node.id)) {
        border = selected ? palette::kBorderSelected : palette::kBorderSearchMatch;
        b = thick;
    } else if (selected) {
        border = palette::kBorderSelected;
    } else if (!state.hoveredNodeId.empty() && state.hoveredNodeId == node.id) {
        border = palette::kBorderHovered;
    }

    list.Rect(X, Y, W, H, node.color);
    // The minimum keeps the header inside a node less than 30 units high.
    list.Rect(X, Y, W, std::min(kHeaderHeight * z, H), palette::kHeader);
    list.Rect(X, Y, W, b, border);
    list.Rect(X, Y + H - b, W, b, border);
    list.Rect(X, Y, b, H, border);
    list.Rect(X + W - b, Y, b, H, border);
    // At exactly 0.38 the detail is still drawn.
    if (z < kDetailZoom)
        return;

    float const titleSize = std::max(9.0f, 14.0f * z);
    float const smallSize = std::max(8.0f, 12.0f * z);
    float const p = 10.0f * z;
    // The right end of the free header space. The toggle and then the hidden count move it left,
    // and the title is fitted into what remains, so this order matters.
    float right = X + W - p;
    if (state.showExpansionToggles) {
        Bounds const toggle = GetExpansionToggleRect(node);
        GraphPoint const t = interaction.GraphToLocal({toggle.x, toggle.y});
        float const s = kToggleSize * z;
        list.Rect(t.x, t.y, s, s, palette::kToggle);
        char const* glyph = node.expansion == GraphNodeExpansion::Open        ? "-"
                            : node.expansion == GraphNodeExpansion::Minimized ? "="
                                                                              : "+";
        list.Text(glyph, t.x + 0.32f * s, t.y + 0.12f * s, titleSize, palette::kTitle);
        right = t.x - 4.0f * z;
    }
    if (node.hiddenPortCount != 0) {
        std::string count = "(" + std::to_string(node.hiddenPortCount) + ")";
        // The width is an estimate from the character count, not a measurement. It has to be taken
        // before count is moved into the list.
        float const x = right - static_cast<float>(count.size()) * smallSize * kGlyphWidth;
        list.Text(std::move(count), x, Y + 7.0f * z, smallSize, palette::kSubtitle);
        right = x - 4.0f * z;
    }
    list.Text(FitTextToWidth(node.title, std::max(8.0f, right - X - p), titleSize), X + p, Y + 5.0f * z, titleSize,
              palette::kTitle);

    if (node.ports.empty()) {
        // The subtitle starts 34 units down, so the node must be more than 48 units high; exactly
        // 48 shows none.
        if (!node.subtitle.empty() && H > 48.0f * z)
            list.Text(FitTextToWidth(node.subtitle, std::max(8.0f, W - 2.0f * p), smallSize), X + p, Y + 34.0f * z,
                      smallSize, palette::kSubtitle);
        return;
    }

    float const R = kRowHeight * z;
    float const r = std::max(4.0f, 7.0f * z);
    float const labelSize = std::max(7.0f, 11.0f * z);
    float const valueSize = std::max(7.0f, 10.0f * z);
    // Rows have to lie where GetPortRowRect and GetPortAnchor put them, or hit tests and edge ends
    // would miss them. At zoom 1 the first row of a node at y 0 spans 34 to 56, with its anchor at
    // 45.
    float top = Y + std::min(kHeaderHeight * z, H) + kRowGap * z;
    for (GraphPort const& port : node.ports) {
        // Rows that do not fit whole are left out: a node 72 units high has room for one, since
        // the second would end at 78.
        if (top + R > Y + H)
            break;
        list.Rect(X + b, top, W - 2.0f * b, R, port.authored ? palette::kRowAuthored : palette::kRowUnauthored);
        std::string const portKey = MakePortKey(node.id, port.id);
        if (auto const tint = portColors.find(portKey); tint != portColors.end()) {
            // A copy, so the stored colour keeps its alpha; the tint is translucent to let the
            // row's own shade show through.
            Color c = tint->second;
            c.a = 0.3f;
            list.Rect(X + b, top, W - 2.0f * b, R, c);
        }
        float const cy = top + R / 2.0f;
        bool const rightColors = port.side != GraphPortSide::Left;
        Color const free = port.authored ? (rightColors ? palette::kAnchorAuthoredRight : palette::kAnchorAuthoredLeft)
                                         : (rightColors ? palette::kAnchorUnauthoredRight
                                                        : palette::kAnchorUnauthoredLeft);
        auto anchor = [&](float x, bool rightAnchor) {
            // The suffixes must spell the same key as MakeAnchorKey. A mismatch would go unnoticed
            // except that used anchors are drawn as free ones.
            auto const mapped = anchorColors.find(portKey + (rightAnchor ? "\nR" : "\nL"));
            if (mapped != anchorColors.end()) {
                float const halo = 1.9f * r, dot = 1.3f * r;
                list.Rect(x - halo / 2.0f, cy - halo / 2.0f, halo, halo, palette::kAnchorHalo);
                list.Rect(x - dot / 2.0f, cy - dot / 2.0f, dot, dot, mapped->second);
            } else {
                list.Rect(x - r / 2.0f, cy - r / 2.0f, r, r, free);
            }
        };
        if (port.bothSides) {
            anchor(X, false);
            anchor(X + W, true);
        } else if (IsRight(port.side)) {
            anchor(X + W, true);
        } else {
            anchor(X, false);
        }
        std::string const label = port.kind.empty() ? port.name : port.kind + " " + port.name;
        // Label and value share the row without overlap at ordinary widths: in a 180-pixel node
        // the label ends by 104.4 and the value starts at 111.6.
        list.Text(FitTextToWidth(label, std::max(20.0f, 0.58f * W - p), labelSize), X + p, top + 5.0f * z, labelSize,
                  port.authored ? palette::kLabelAuthored : palette::kLabelUnauthored);
        std::string const& value = port.valueText.empty() ? port.typeName : port.valueText;
        if (!value.empty())
            list.Text(FitTextToWidth(value, std::max(20.0f, 0.34f * W - p), valueSize), X + 0.62f * W,
                      top + 5.5f * z, valueSize, port.authored ? palette::kValueAuthored : palette::kValueUnauthored);
        top += R;
    }
}

void GraphRenderer::_DrawLinkPreview(GraphDrawList const& list, GraphInteraction const& interaction,
                                     GraphLinkPreview const& preview) const
{
    float const z = interaction.GetViewport().zoom;
    // The accepted flag counts only when there is a target. The preview's points are already local
    // pixels and are therefore not converted.
    Color const color = !preview.hasTarget ? palette::kPreviewNoTarget
                        : preview.accepted ? palette::kPreviewAccepted
                                           : palette::kPreviewRefused;
    AppendEdgeCurve(list, preview.from, preview.to, color, 1.0f, -1.0f, z, std::max(1.5f, 2.0f * z));
}

} // namespace tavik::render::graph
