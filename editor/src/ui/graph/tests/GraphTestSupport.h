/*
 * Builders for small graph models in tests. Titles and port names repeat their ids, so a test can
 * look up and check elements by one string.
 */
#pragma once

#include "ui/graph/GraphModel.h"

#include <string>
#include <vector>

namespace tavik::render::graph::test {

inline GraphNode MakeNode(std::string id, float x, float y, float w, float h, int order = 0)
{
    GraphNode n;
    n.id = std::move(id);
    n.title = n.id;
    n.position = {x, y};
    n.size = {w, h};
    n.order = order;
    return n;
}

inline GraphPort MakePort(std::string id, GraphPortSide side, bool bothSides = false)
{
    GraphPort p;
    p.id = std::move(id);
    p.name = p.id;
    p.side = side;
    p.authored = true;
    p.bothSides = bothSides;
    return p;
}

// The id is joined before the names are moved from: "a" and "b" give "a->b". Ports are not part of
// it, so two edges between the same nodes share an id.
inline GraphEdge MakeEdge(std::string from, std::string to, std::string fromPort = {}, std::string toPort = {},
                          Color color = {0.5f, 0.5f, 0.5f, 1.0f})
{
    GraphEdge e;
    e.id = from + "->" + to;
    e.fromNode = std::move(from);
    e.fromPort = std::move(fromPort);
    e.toNode = std::move(to);
    e.toPort = std::move(toPort);
    e.color = color;
    return e;
}

} // namespace tavik::render::graph::test
