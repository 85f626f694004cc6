/*
 * The graph walk runs in an embedded Python module that hands back nested tuples, and the C++ side
 * unpacks those by position into NetworkConnectable and NetworkPort values. The public readers
 * first reject an unusable stage, then call one Python function by name inside detail::Call.
 * Inside a bound network, connections are followed over a list that grows while it is being read,
 * and a set of seen paths keeps a cycle from looping. Slot order in the Python tuples and the
 * indexes used here form one contract, so both must change together.
 */
#include "usd/shade/MaterialNetwork.h"

#include "usd/SchemaConversions.h"
#include "usd/sdr/PropertyHelpers.h"
#include "usd/shade/SourceRecords.h"

namespace tavik::usd::shade {

namespace bp = detail::bp;

namespace {

// The whole network crosses in one call: a 50-node network is thousands
// of attribute reads, each a trip of its own otherwise.
constexpr char kNetworkHelperSource[] = R"PY(
from pxr import Usd, UsdShade, UsdUI, Sdr

def _definition(prim):
    if not prim.IsA(UsdShade.Shader):
        return None
    shader = UsdShade.Shader(prim)
    if shader.GetImplementationSource() == UsdShade.Tokens.id:
        shader_id = shader.GetShaderId()
        if not shader_id:
            return None
        return Sdr.Registry().GetShaderNodeByIdentifier(shader_id, []) or None
    for source_type in shader.GetSourceTypes():
        node = shader.GetShaderNodeForSourceType(source_type)
        if node:
            return node
    return None

def _ports(ports, source_record):
    records = []
    for port in ports:
        try:
            value = port.GetAttr().Get()
        except Exception:
            value = None
        sources = UsdShade.ConnectableAPI.GetConnectedSources(port)[0]
        records.append((port.GetBaseName(), port.GetTypeName(), value, [source_record(s) for s in sources]))
    return records

def _kind(prim):
    for kind, schema in enumerate((UsdShade.Material, UsdShade.NodeGraph, UsdShade.Shader)):
        if prim.IsA(schema):
            return kind
    return 3

def _connectable(prim, definition_ports, source_record):
    connectable = UsdShade.ConnectableAPI(prim)
    kind = _kind(prim)
    shader_id = (UsdShade.Shader(prim).GetIdAttr().Get() or "") if kind == 2 else ""
    hints = prim.HasAPI(UsdUI.NodeGraphNodeAPI)
    expansion = (UsdUI.NodeGraphNodeAPI(prim).GetExpansionStateAttr().Get() or "") if hints else ""
    node = _definition(prim)
    declared = definition_ports(node) if node else ([], [])
    return (prim.GetPath(), prim.GetName(), kind, shader_id, connectable.IsContainer(), prim.IsInstanceProxy(),
            hints, expansion, _ports(connectable.GetInputs(True), source_record),
            _ports(connectable.GetOutputs(True), source_record), node is not None, declared[0], declared[1])

def _add(records, seen, prim, definition_ports, source_record):
    seen.add(prim.GetPath())
    records.append(_connectable(prim, definition_ports, source_record))

def _bound_network(stage, path, definition_ports, source_record):
    prim = stage.GetPrimAtPath(path)
    if not prim:
        return None
    material = UsdShade.MaterialBindingAPI(prim).ComputeBoundMaterial(UsdShade.Tokens.allPurpose, True)[0]
    if not material:
        return (None, [])
    root = material.GetPrim()
    records, seen = [], set()
    _add(records, seen, root, definition_ports, source_record)
    for child in Usd.PrimRange(root, Usd.TraverseInstanceProxies(Usd.PrimDefaultPredicate)):
        if child != root and (child.IsA(UsdShade.Shader) or child.IsA(UsdShade.NodeGraph)):
            _add(records, seen, child, definition_ports, source_record)
    subtree = len(records)
    # Connectables the network reads from outside the material.
    position = 0
    while position < len(records):
        for port in records[position][8] + records[position][9]:
            for source in port[3]:
                if source[0] not in seen:
                    source_prim = stage.GetPrimAtPath(source[0])
                    if source_prim:
                        _add(records, seen, source_prim, definition_ports, source_record)
                    else:
                        seen.add(source[0])
        position += 1
    return (root.GetPath(), records, subtree)

# Whether walking upstream from `start` through the inputs of connectables
# that are not containers reaches `target` (containers are not walked).
def _upstream_reaches(stage, start, target):
    stack, visited = [start], {start}
    while stack:
        prim = stage.GetPrimAtPath(stack.pop())
        if not prim:
            continue
        for port in UsdShade.ConnectableAPI(prim).GetInputs(True):
            for source in UsdShade.ConnectableAPI.GetConnectedSources(port)[0]:
                path = source.source.GetPath()
                if path == target:
                    return True
                if path not in visited and not source.source.IsContainer():
                    visited.add(path)
                    stack.append(path)
    return False

def _declared_ports(stage, path, definition_ports):
    prim = stage.GetPrimAtPath(path)
    node = _definition(prim) if prim else None
    return definition_ports(node) if node else None
)PY";

// The name is that of a function defined in the Python text above, such as "_bound_network".
// Renaming one there must be matched at its call here, since nothing ties them together at compile
// time.
const bp::object& NetworkHelper(const char* name)
{
    return detail::HelperFrom(kNetworkHelperSource, "<tavik-usd-network>", name);
}

// None turns into an empty VtValue before any conversion is tried. For other values the Sdf type
// steers the conversion, so callers have to extract the port's type first.
pxr::VtValue ValueOf(const bp::object& value, const pxr::SdfValueTypeName& type, const char* what)
{
    return value.is_none() ? pxr::VtValue() : detail::ExtractValue(value, type, what);
}

// (name, type, value, sources) of an authored port.
std::vector<NetworkPort> AuthoredPorts(const bp::object& records)
{
    // Sized once up front, so port i comes from record i and the reference taken in the loop stays
    // valid.
    std::vector<NetworkPort> ports(bp::len(records));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const bp::object record = records[i];
        NetworkPort& port = ports[i];
        port.name = detail::Extract<pxr::TfToken>(record[0], "MaterialNetwork");
        port.typeName = detail::Extract<pxr::SdfValueTypeName>(record[1], "MaterialNetwork");
        // Depends on typeName having been filled from slot 1 just above.
        port.value = ValueOf(record[2], port.typeName, "MaterialNetwork");
        const bp::object sources = record[3];
        // The Python side kept only element 0 of GetConnectedSources, the valid sources, so paths
        // that resolve to nothing never arrive here.
        for (Py_ssize_t s = 0, count = bp::len(sources); s < count; ++s) {
            port.sources.push_back(detail::ConnectionSourceFromRecord(sources[s]));
        }
    }
    return ports;
}

// (name, type, default, connectable) of a declared port.
std::vector<NetworkPort> DeclaredPorts(const bp::object& records)
{
    // The first three slots match those of an authored port, but the fourth is a flag instead of a
    // source list. Declared ports therefore keep `sources` empty, while authored ones keep
    // `connectable` at its default of true.
    std::vector<NetworkPort> ports(bp::len(records));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const bp::object record = records[i];
        NetworkPort& port = ports[i];
        port.name = detail::Extract<pxr::TfToken>(record[0], "MaterialNetwork");
        port.typeName = detail::Extract<pxr::SdfValueTypeName>(record[1], "MaterialNetwork");
        port.value = ValueOf(record[2], port.typeName, "MaterialNetwork");
        port.connectable = bool(record[3]);
    }
    return ports;
}

// Slots 0 to 12 follow the tuple built by _connectable. Inserting a field in the middle shifts
// every later index here, and also slots 8 and 9, which _bound_network reads to find sources
// outside the material.
NetworkConnectable ConnectableOf(const bp::object& record)
{
    NetworkConnectable c;
    c.path = detail::Extract<pxr::SdfPath>(record[0], "MaterialNetwork");
    c.name = detail::Extract<std::string>(record[1], "MaterialNetwork");
    // The number is a position in _kind's tuple: 0 Material, 1 NodeGraph, 2 Shader, and 3 for the
    // rest, the same order as the enum. Material has to be tested before NodeGraph because it
    // derives from it; otherwise a material would come back as 1.
    c.kind = NetworkConnectable::Kind(detail::Extract<int>(record[2], "MaterialNetwork"));
    c.shaderId = detail::Extract<pxr::TfToken>(record[3], "MaterialNetwork");
    c.isContainer = bool(record[4]);
    c.isInstanceProxy = bool(record[5]);
    c.hasNodeGraphHints = bool(record[6]);
    c.expansionState = detail::Extract<pxr::TfToken>(record[7], "MaterialNetwork");
    c.inputs = AuthoredPorts(record[8]);
    c.outputs = AuthoredPorts(record[9]);
    // Kept apart from the lists because a definition may declare no ports: true with two empty
    // lists is not the same as having no definition.
    c.hasDefinition = bool(record[10]);
    c.declaredInputs = DeclaredPorts(record[11]);
    c.declaredOutputs = DeclaredPorts(record[12]);
    return c;
}

} // namespace

// The pointer refers into `connectables`, so it lasts only as long as that vector is neither
// changed nor destroyed. The index stores positions rather than pointers, which keeps it correct
// when the whole network is copied or moved.
const NetworkConnectable* MaterialNetwork::Find(const pxr::SdfPath& path) const
{
    const auto found = index.find(path);
    return found == index.end() ? nullptr : &connectables[found->second];
}

// Callers can tell the outcomes apart: primFound false means a rejected argument or no such prim,
// while primFound true with an empty materialPath means the prim exists but nothing is bound to
// it.
MaterialNetwork ReadBoundMaterialNetwork(const Stage& stage, const pxr::SdfPath& primPath)
{
    MaterialNetwork network;
    // A property path such as /Mat/Tex.inputs:file is turned away here, before any Python call.
    if (!stage || primPath.IsEmpty() || !primPath.IsPrimPath()) {
        return network;
    }
    detail::Call("MaterialNetwork", [&] {
        // The two shared helpers travel as callable arguments, so the embedded module can use them
        // without importing them.
        const bp::object result = NetworkHelper("_bound_network")(
            detail::Unwrap(stage.GetPythonObject()), primPath, detail::SdrHelper("_definition_ports"),
            detail::SchemaHelper("_source_record"));
        // None stands for a missing prim, and primFound keeps its default of false.
        if (result.is_none()) {
            return;
        }
        network.primFound = true;
        // Without a material the tuple is (None, []) and has no third slot, so this test must come
        // before result[2] is read.
        if (bp::object(result[0]).is_none()) {
            return;
        }
        network.materialPath = detail::Extract<pxr::SdfPath>(result[0], "MaterialNetwork");
        const bp::object records = result[1];
        // For a material with two shaders below it, one of them reading a shader elsewhere in the
        // stage, there are four records and this is 3: positions 0 to 2 are the material's own,
        // position 3 is the outside source.
        network.subtreeCount = detail::Extract<std::size_t>(result[2], "MaterialNetwork");
        const Py_ssize_t count = bp::len(records);
        network.connectables.reserve(static_cast<std::size_t>(count));
        for (Py_ssize_t i = 0; i < count; ++i) {
            network.connectables.push_back(ConnectableOf(records[i]));
            // The push comes first, so size() - 1 is the new record's position, 0 for the
            // material. Python adds each path once, so no entry is dropped as a duplicate.
            network.index.emplace(network.connectables.back().path, network.connectables.size() - 1);
        }
    });
    return network;
}

// If A reads B and B reads C, starting at A with target C queues B, then finds C among B's sources
// and returns true. A source is compared with the target before the container test, so a container
// can be matched although it is never walked through. `start` itself is not compared up front:
// equal paths give true only when a connection leads back. Paths without a prim are skipped.
bool UpstreamReaches(const Stage& stage, const pxr::SdfPath& start, const pxr::SdfPath& target)
{
    if (!stage) {
        return false;
    }
    return detail::Call("MaterialNetwork.UpstreamReaches", [&] {
        return bool(NetworkHelper("_upstream_reaches")(detail::Unwrap(stage.GetPythonObject()), start, target));
    });
}

// Either list pointer may be null when the caller needs only one side. The lists are replaced only
// when a definition is found; on false they keep what they held.
bool ReadDeclaredPorts(const Stage& stage, const pxr::SdfPath& path, std::vector<NetworkPort>* inputs,
                       std::vector<NetworkPort>* outputs)
{
    if (!stage || path.IsEmpty() || !path.IsPrimPath()) {
        return false;
    }
    return detail::Call("MaterialNetwork.ReadDeclaredPorts", [&] {
        const bp::object result = NetworkHelper("_declared_ports")(detail::Unwrap(stage.GetPythonObject()), path,
                                                                   detail::SdrHelper("_definition_ports"));
        // Covers both a missing prim and a prim without a definition; the result does not tell
        // them apart.
        if (result.is_none()) {
            return false;
        }
        if (inputs) {
            *inputs = DeclaredPorts(result[0]);
        }
        if (outputs) {
            *outputs = DeclaredPorts(result[1]);
        }
        return true;
    });
}

} // namespace tavik::usd::shade
