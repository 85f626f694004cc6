#pragma once

#include "ui/graph/GraphModel.h"
#include "usd/Stage.h"

#include <pxr/sdf/path.h>
#include <pxr/tf/token.h>

#include <optional>
#include <string>
#include <unordered_map>

// The material graph of a prim: the UsdShade network of its bound material as
// a node graph, one node per shader, a pair of boundary nodes ("#inputs",
// "#outputs") per material or node graph, one edge per connection.
namespace tavik::ui::materialgraph {

inline constexpr char kNoSelectedObject[] = "No selected object";
inline constexpr char kNoMaterialBound[] = "No material bound";

// Positions of "#inputs" boundary nodes by node id; no prim stores them.
using InputsNodePositions = std::unordered_map<std::string, render::graph::GraphPoint>;

std::string InputPortId(const pxr::TfToken& name);  // "in:" + name
std::string OutputPortId(const pxr::TfToken& name); // "out:" + name
// The text before the first '#' as a path; empty for "" and "#...".
pxr::SdfPath NodeIdToPrimPath(const std::string& nodeId);

// Fills the cleared `model` from the network bound to the prim at
// `selected`, lays it out and colours its edges; returns the reason when the
// model stays empty ("No selected object", "No material bound").
std::optional<std::string> BuildMaterialGraph(const usd::Stage& stage, const pxr::SdfPath& selected,
                                              const InputsNodePositions& inputsPositions,
                                              render::graph::GraphModel& model);

// The twelve edge colours; all edges that leave one port share one.
render::Color EdgePaletteColor(std::size_t index);

} // namespace tavik::ui::materialgraph
