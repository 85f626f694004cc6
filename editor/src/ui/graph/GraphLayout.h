#pragma once

#include "ui/graph/GraphModel.h"

namespace tavik::render::graph {

// Automatic placement, run by the graph panels on every rebuild of their
// model: the stage graph lays its hierarchy out as a tree, the material graph
// first filters rows (ApplyNodeExpansion) and then lays the network out in
// layers. Both size every node from its expansion and port count and leave
// `positioned` nodes where the document put them. Only position, size,
// ports and hiddenPortCount change; edges are read, never changed. No state;
// the walks use explicit stacks, so a chain as deep as the hierarchy costs no
// call stack.
class GraphLayout {
public:
    // Columns by distance from the sources (300 apart), slots 150 apart,
    // then unpositioned nodes are pushed down until nothing overlaps.
    static void ApplyLayeredLayout(GraphModel& model);
    // Pre-order rows 112 apart, one 260-unit column per level.
    static void ApplyTreeLayout(GraphModel& model);
};

// Removes port rows by expansion (Closed: all; Minimized: those in no edge)
// and records how many in hiddenPortCount; Open nodes keep theirs.
void ApplyNodeExpansion(GraphModel& model);

} // namespace tavik::render::graph
