#pragma once

#include "ui/graph/GraphModel.h"

#include <optional>
#include <string>

namespace tavik::render::graph {

// The view of one graph canvas. local = canvas corner + pan + graph * zoom.
struct GraphViewport {
    Bounds contentRect;            // canvas, panel-local pixels
    GraphPoint pan{40.0f, 40.0f};  // pixels from the canvas corner to the graph origin
    float zoom = 1.0f;             // pixels per graph unit, kept within kMinZoom..kMaxZoom
};

inline constexpr float kMinZoom = 0.2f;
inline constexpr float kMaxZoom = 3.5f;

// View transform and hit tests of a graph canvas. Owned by its graph panel
// next to the model; it holds no model, survives every rebuild of it, and
// changes only through the calls below. The panel sets the canvas rectangle
// before each use, since the panel may have been resized. Main thread.
class GraphInteraction {
public:
    void SetContentRect(Bounds const& rect) { _viewport.contentRect = rect; }
    GraphViewport const& GetViewport() const { return _viewport; }

    GraphPoint LocalToGraph(GraphPoint local) const;
    GraphPoint GraphToLocal(GraphPoint graph) const;

    void Pan(float dx, float dy); // unlimited
    // Zooms by `factor` keeping the graph point under `local` in place;
    // nothing changes when the clamped zoom equals the current one.
    void ZoomAt(float factor, GraphPoint local);
    // Fits a graph rectangle into the canvas with `margin` pixels around it
    // and centres it; ignored for an empty rectangle or canvas.
    void FrameRect(Bounds const& rect, float margin);
    void FrameModel(GraphModel const& model, float margin); // nothing without nodes

    // The node under a local point (highest order, then the later in model
    // order); none outside the canvas.
    std::optional<std::string> HitTestNode(GraphModel const& model, GraphPoint local) const;
    // The port under a local point: anchor zones reach 9 pixels beyond the
    // node's edge over the row's height; with `dropTarget` the whole row
    // counts as well. None outside the canvas.
    std::optional<GraphPortRef> HitTestPort(GraphModel const& model, GraphPoint local, bool dropTarget) const;

private:
    bool _InContent(GraphPoint local) const;

    GraphViewport _viewport;
};

} // namespace tavik::render::graph
