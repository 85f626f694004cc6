/*
 * Converts between panel-local pixels and graph units, and finds the node or port under a pointer.
 * Everything works from one stored viewport: panning, zooming and framing rewrite its pan and
 * zoom, and the hit tests read it to bring the point into graph units before comparing it with
 * node geometry. The canvas rectangle must therefore be current before a conversion, a framing or
 * a hit test.
 */
#include "ui/graph/GraphInteraction.h"

#include <algorithm>

namespace tavik::render::graph {

namespace {

// Anchor reach on screen, in pixels.
constexpr float kAnchorReach = 9.0f;

// All four edges count as inside, so a point on the border shared by two touching rectangles is in
// both.
bool Contains(float x, float y, float w, float h, GraphPoint p)
{
    return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h;
}

} // namespace

GraphPoint GraphInteraction::LocalToGraph(GraphPoint local) const
{
    GraphViewport const& v = _viewport;
    return {(local.x - v.contentRect.x - v.pan.x) / v.zoom, (local.y - v.contentRect.y - v.pan.y) / v.zoom};
}

GraphPoint GraphInteraction::GraphToLocal(GraphPoint graph) const
{
    GraphViewport const& v = _viewport;
    return {v.contentRect.x + v.pan.x + graph.x * v.zoom, v.contentRect.y + v.pan.y + graph.y * v.zoom};
}

void GraphInteraction::Pan(float dx, float dy)
{
    _viewport.pan.x += dx;
    _viewport.pan.y += dy;
}

void GraphInteraction::ZoomAt(float factor, GraphPoint local)
{
    GraphViewport& v = _viewport;
    float const zoom = std::min(kMaxZoom, std::max(kMinZoom, v.zoom * factor));
    // At a zoom limit the pan stays untouched too, so further wheel steps cannot make the view
    // drift.
    if (zoom == v.zoom)
        return;
    GraphPoint const a{local.x - v.contentRect.x, local.y - v.contentRect.y};
    GraphPoint const g{(a.x - v.pan.x) / v.zoom, (a.y - v.pan.y) / v.zoom};
    v.zoom = zoom;
    // Solves the transform for pan with g fixed. With pan 40, zoom 1 and a.x 140, g.x is 100;
    // doubling the zoom gives pan 140 - 200 = -60, and 100 * 2 - 60 is 140 again.
    v.pan = {a.x - g.x * zoom, a.y - g.y * zoom};
}

void GraphInteraction::FrameRect(Bounds const& rect, float margin)
{
    GraphViewport& v = _viewport;
    if (rect.width <= 0.0f || rect.height <= 0.0f || v.contentRect.width <= 0.0f || v.contentRect.height <= 0.0f)
        return;
    // The floor of 1 keeps the ratios below positive when the margins use up the whole canvas.
    float const aw = std::max(v.contentRect.width - 2.0f * margin, 1.0f);
    float const ah = std::max(v.contentRect.height - 2.0f * margin, 1.0f);
    // The tighter axis decides: 700 by 500 available for a 1400 by 500 rectangle gives min(1, 0.5)
    // = 0.5. When kMinZoom takes over, the rectangle is still centred but reaches past the
    // margins.
    v.zoom = std::min(kMaxZoom, std::max(kMinZoom, std::min(ah / rect.height, aw / rect.width)));
    float const cx = rect.x + rect.width / 2.0f;
    float const cy = rect.y + rect.height / 2.0f;
    v.pan = {v.contentRect.width / 2.0f - cx * v.zoom, v.contentRect.height / 2.0f - cy * v.zoom};
}

void GraphInteraction::FrameModel(GraphModel const& model, float margin)
{
    if (std::optional<Bounds> const bounds = model.GetBounds())
        FrameRect(*bounds, margin);
}

bool GraphInteraction::_InContent(GraphPoint local) const
{
    Bounds const& r = _viewport.contentRect;
    return Contains(r.x, r.y, r.width, r.height, local);
}

std::optional<std::string> GraphInteraction::HitTestNode(GraphModel const& model, GraphPoint local) const
{
    if (!_InContent(local))
        return std::nullopt;
    GraphPoint const g = LocalToGraph(local);
    GraphNode const* hit = nullptr;
    for (GraphNode const& n : model.nodes)
        if (Contains(n.position.x, n.position.y, n.size.x, n.size.y, g) && (!hit || n.order >= hit->order))
            hit = &n;
    if (!hit)
        return std::nullopt;
    return hit->id;
}

std::optional<GraphPortRef> GraphInteraction::HitTestPort(GraphModel const& model, GraphPoint local,
                                                          bool dropTarget) const
{
    if (!_InContent(local))
        return std::nullopt;
    GraphPoint const g = LocalToGraph(local);
    // Dividing by the zoom keeps the reach constant on screen: at zoom 0.5 it is 18 graph units.
    float const reach = kAnchorReach / _viewport.zoom;
    auto inAnchorZone = [&](GraphNode const& n, std::size_t row, GraphPortSide side, Bounds const& rect) {
        GraphPoint const anchor = GetPortAnchor(n, row, side);
        return g.x >= anchor.x - reach && g.x <= anchor.x + reach && g.y >= rect.y && g.y <= rect.y + kRowHeight;
    };
    GraphNode const* hitNode = nullptr;
    std::size_t hitRow = 0;
    for (GraphNode const& n : model.nodes) {
        // Nodes of equal order are still tested, so the later one wins. A node whose ports are all
        // missed does not block ports of nodes beneath it.
        if (n.ports.empty() || (hitNode && n.order < hitNode->order))
            continue;
        // Ends at the first row without a rectangle, which is past the last port or below the
        // node's bottom edge, so rows that do not fit cannot be hit.
        for (std::size_t row = 0;; ++row) {
            std::optional<Bounds> const rect = GetPortRowRect(n, row);
            if (!rect)
                break;
            GraphPort const& port = n.ports[row];
            bool hit = port.bothSides ? inAnchorZone(n, row, GraphPortSide::Left, *rect) ||
                                            inAnchorZone(n, row, GraphPortSide::Right, *rect)
                                      : inAnchorZone(n, row, port.side, *rect);
            if (!hit && dropTarget)
                hit = rect->Contains(g.x, g.y);
            if (hit) {
                hitNode = &n;
                hitRow = row;
                break;
            }
        }
    }
    if (!hitNode)
        return std::nullopt;
    return GraphPortRef{hitNode->id, hitNode->ports[hitRow].id};
}

} // namespace tavik::render::graph
