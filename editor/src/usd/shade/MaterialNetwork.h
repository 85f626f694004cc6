#pragma once

#include "usd/Stage.h"
#include "usd/shade/Types.h"

#include <pxr/sdf/path.h>
#include <pxr/sdf/valueTypeName.h>
#include <pxr/tf/token.h>
#include <pxr/vt/value.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace tavik::usd::shade {

// One input or output of a connectable, read for display: authored on the
// prim, or only declared by the prim's shader definition.
struct NetworkPort {
    pxr::TfToken name; // base name, without "inputs:" / "outputs:"
    pxr::SdfValueTypeName typeName;
    // Authored: the value at the default time (empty when there is none or
    // it cannot be read). Declared: the definition's default as its Sdf type.
    pxr::VtValue value;
    // Declared inputs: whether the definition lets them be connected.
    bool connectable = true;
    // Authored ports: their valid connection sources, in OpenUSD's order.
    std::vector<ConnectionSourceInfo> sources;
};

// What a material graph needs to know of one prim of a network.
struct NetworkConnectable {
    enum class Kind { Material, NodeGraph, Shader, Other };

    pxr::SdfPath path;
    std::string name;
    Kind kind = Kind::Other;
    pxr::TfToken shaderId; // info:id of a shader, at the default time
    bool isContainer = false;
    bool isInstanceProxy = false;
    // UsdUINodeGraphNodeAPI applied, and its expansion state when authored.
    bool hasNodeGraphHints = false;
    pxr::TfToken expansionState;

    std::vector<NetworkPort> inputs;  // authored, in OpenUSD's order
    std::vector<NetworkPort> outputs; // authored
    // The prim's shader definition (a shader's registry id, else its source
    // types in order) and every port it declares, in its order.
    bool hasDefinition = false;
    std::vector<NetworkPort> declaredInputs;
    std::vector<NetworkPort> declaredOutputs;
};

// The network of the material bound to a prim, read in one trip: the
// material, every shader and node graph below it (instance proxies
// included), and every connectable its connections reach elsewhere in the
// stage, transitively.
struct MaterialNetwork {
    bool primFound = false;    // the prim asked about exists
    pxr::SdfPath materialPath; // empty when no material is bound
    // The material first, then the shaders and node graphs below it (the
    // first `subtreeCount`), then the connectables reached from them.
    std::vector<NetworkConnectable> connectables;
    std::size_t subtreeCount = 0;
    std::unordered_map<pxr::SdfPath, std::size_t, pxr::SdfPath::Hash> index; // path -> position

    const NetworkConnectable* Find(const pxr::SdfPath& path) const;
};

// The network bound to the prim at `primPath` (all-purpose binding, legacy
// bindings included). A missing prim or no bound material give an empty
// network; the prim itself is not tested for being a material.
MaterialNetwork ReadBoundMaterialNetwork(const Stage& stage, const pxr::SdfPath& primPath);

// Whether a walk upstream from the prim at `start`, through the authored
// inputs' connections of prims that are not containers, reaches the prim at
// `target` (a connection into `start` from there would close a cycle).
bool UpstreamReaches(const Stage& stage, const pxr::SdfPath& start, const pxr::SdfPath& target);

// The shader definition's declared ports of the prim at `path`, as above
// (empty lists and false when it has none): for resolving one port
// without reading a whole network.
bool ReadDeclaredPorts(const Stage& stage, const pxr::SdfPath& path, std::vector<NetworkPort>* inputs,
                       std::vector<NetworkPort>* outputs);

} // namespace tavik::usd::shade
