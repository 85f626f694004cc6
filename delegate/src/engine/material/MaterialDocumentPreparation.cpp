/*
 * Rebuilds the network behind a surface shader as a document without node graphs.
 * PrepareMaterialDocument finds the root and calls CopyNode, which names a node, adds its copy and
 * hands its inputs to CopyInput. CopyInput follows the connection with ResolveInput, then either
 * calls CopyNode for the upstream node or writes the value it found, so the two recurse until they
 * reach values. They share a MaterialDocumentCopy: its name map turns a node used twice into one
 * copy, and its definition hint has to be set right before the CopyInput it is meant for.
 */
#include "MaterialDocumentPreparation.h"

#include "MaterialGenerator.h"

#include <MaterialXCore/Node.h>

#include <algorithm>
#include <unordered_map>

namespace mx = MaterialX;

namespace vynengine::material {

namespace {

// Deeper than this is taken for a cycle.
constexpr int kMaxDepth = 512;

// Folds colours onto vectors of the same size, so that "color3" and "vector3" compare equal in
// _SameShape while "color3" and "color4" do not.
std::string _VectorType(const std::string& type)
{
    if (type == "color3") {
        return "vector3";
    }
    if (type == "color4") {
        return "vector4";
    }
    return type;
}

bool _SameShape(const std::string& a, const std::string& b)
{
    return _VectorType(a) == _VectorType(b);
}

[[noreturn]] void _Fail(const std::string& what)
{
    throw MakeMaterialXError(what);
}

// The colour space that applies to `element`: its own, else the nearest
// ancestor's.
std::string _ActiveColorSpace(const mx::ConstElementPtr& element)
{
    for (mx::ConstElementPtr e = element; e; e = e->getParent()) {
        if (e->hasColorSpace()) {
            return e->getColorSpace();
        }
    }
    return {};
}

// The value text of an input, empty when there is no input or no value.
std::string _ValueOf(const mx::InputPtr& input)
{
    return input && input->hasValueString() ? input->getValueString() : std::string();
}

// A definition for a node without an exact one: same category and output
// type, and every declared input of a compatible type. A later candidate
// replaces an earlier one only when it is the default version.
mx::NodeDefPtr _FindCompatibleNodeDef(const mx::NodePtr& node)
{
    mx::NodeDefPtr found;
    for (const mx::NodeDefPtr& candidate : node->getDocument()->getMatchingNodeDefs(node->getCategory())) {
        if (candidate->getType() != node->getType()) {
            continue;
        }
        bool compatible = true;
        for (const mx::InputPtr& input : node->getInputs()) {
            // An input the candidate does not declare is no obstacle here; CopyNode later leaves
            // such an input out of the copy.
            mx::InputPtr declared = candidate->getActiveInput(input->getName());
            if (declared && !_SameShape(declared->getType(), input->getType())) {
                compatible = false;
                break;
            }
        }
        if (!compatible) {
            continue;
        }
        bool isDefault = false;
        // Text that does not read as a bool throws, and the candidate then counts as not the
        // default version.
        try {
            isDefault = mx::fromValueString<bool>(candidate->getAttribute("isdefaultversion"));
        } catch (const mx::Exception&) {
            isDefault = false;
        }
        // With candidates A, B and C of which only B is the default, A is taken first, B replaces
        // it and C is passed over. With no default among them, the first compatible one stays.
        if (!found || isDefault) {
            found = candidate;
        }
    }
    return found;
}

// Numbers a copy by the count of names given so far: with three entries in the map the next copy
// is "n3". The name is recorded before the node's inputs are copied, so upstream nodes get higher
// numbers, and a later visit to the same node finds its name. The hint is cleared because it
// describes the target that is being connected, not the node named here.
std::string _NewName(MaterialDocumentCopy& copy, const mx::ConstElementPtr& source)
{
    std::string name = "n" + std::to_string(copy.names.size());
    copy.names.emplace(source, name);
    copy.nodeDefHint = nullptr;
    return name;
}

// A primvar reader whose definition wraps a geometric-property lookup: the
// inner geompropvalue node, else null.
mx::NodePtr _PrimvarLookup(const mx::NodeDefPtr& nodeDef)
{
    if (!nodeDef) {
        return nullptr;
    }
    mx::InterfaceElementPtr implementation = nodeDef->getImplementation();
    mx::NodeGraphPtr graph = implementation ? implementation->asA<mx::NodeGraph>() : nullptr;
    // With exactly one output there is no doubt which inner node gives the result.
    if (!graph || graph->getOutputs().size() != 1) {
        return nullptr;
    }
    mx::NodePtr inner = graph->getNode(graph->getOutputs()[0]->getNodeName());
    if (!inner || (inner->getCategory() != "geompropvalue" && inner->getCategory() != "geompropvalueuniform")) {
        return nullptr;
    }
    mx::InputPtr geomprop = inner->getInput("geomprop");
    // The lookup has to take its primvar name from the interface, because _CopyPrimvarReader uses
    // that interface name to find the value on the outer node.
    return geomprop && geomprop->hasInterfaceName() ? inner : nullptr;
}

// Replaces the reader by a copy of its inner lookup node, with the outer node's type. If the inner
// "geomprop" has the interface name "varname" and the outer node sets varname to "st", the copy
// gets geomprop "st" directly. The definition's graph is not copied.
std::string _CopyPrimvarReader(MaterialDocumentCopy& copy, const mx::NodePtr& node, const mx::NodeDefPtr& nodeDef,
                               const mx::NodePtr& inner, const std::string& name, int depth)
{
    mx::NodePtr target = copy.document->addNode(inner->getCategory(), name, node->getType());
    const std::string& interfaceName = inner->getInput("geomprop")->getInterfaceName();
    std::string primvar;
    if (mx::InputPtr input = node->getInput(interfaceName)) {
        ResolvedInput r = ResolveInput(input, 0);
        // The name is written into the copy as plain text, so it must be known now and cannot come
        // from another node's output.
        if (r.node) {
            _Fail(node->getNamePath() + ": the primvar name must be a value");
        }
        primvar = r.port ? r.port->getValueString() : std::string();
    } else {
        // The node does not set the name, so the value declared by its definition applies.
        primvar = _ValueOf(nodeDef->getInput(interfaceName));
    }
    target->setInputValue("geomprop", primvar, "string");
    mx::InputPtr innerDefault = inner->getInput("default");
    if (innerDefault && innerDefault->hasInterfaceName()) {
        // Only a default set on the node itself is carried over, and under the name "default",
        // whatever the interface calls it.
        if (mx::InputPtr input = node->getInput(innerDefault->getInterfaceName())) {
            CopyInput(copy, target, input, "default", depth);
        }
    }
    return name;
}

std::string _CopyLamaSurface(MaterialDocumentCopy& copy, const mx::NodePtr& node, const std::string& name, int depth)
{
    // Checked before any node is added, because MakeLamaSurfaceNode uses this definition without
    // testing it for null.
    if (!copy.document->getChildOfType<mx::NodeDef>("ND_surface")) {
        _Fail("the library has no ND_surface for " + node->getNamePath());
    }
    mx::InputPtr front = node->getInput("materialFront");
    mx::InputPtr back = node->getInput("materialBack");
    bool twoSided = false;
    if (back) {
        ResolvedInput b = ResolveInput(back, 0);
        ResolvedInput f = front ? ResolveInput(front, 0) : ResolvedInput{};
        // Two sides are made only when the back is connected to a node and differs from the front
        // in node or output. A back wired to the same output as the front gives a single surface,
        // and so does a back that is not connected. A connected back without a front counts as
        // different.
        twoSided = b.node && (b.node != f.node || b.output != f.output);
    }
    if (twoSided) {
        // The joining node takes the name already recorded for the source node, since that is what
        // downstream inputs refer to. The halves get suffixes, so "n0" comes with "n0_front" and
        // "n0_back", and these do not advance the numbering.
        mx::NodePtr sides = copy.document->addNode("tavik_sides", name, "surfaceshader");
        MakeLamaSurfaceNode(copy, node, name + "_front", front, depth);
        sides->setConnectedNode("front", copy.document->getNode(name + "_front"));
        MakeLamaSurfaceNode(copy, node, name + "_back", back, depth);
        sides->setConnectedNode("back", copy.document->getNode(name + "_back"));
    } else {
        MakeLamaSurfaceNode(copy, node, name, front, depth);
    }
    return name;
}

} // namespace

// An unknown name comes back as a reference to the argument itself, so the result must not be used
// after the argument is gone. Known names refer to the static table.
const std::string& MapColorSpaceName(const std::string& name)
{
    static const std::unordered_map<std::string, std::string> table = {
        {"lin_rec709_scene", "lin_rec709"},   {"srgb_rec709_scene", "srgb_texture"},
        {"g22_rec709_scene", "g22_rec709"},   {"g18_rec709_scene", "g18_rec709"},
        {"lin_ap1_scene", "acescg"},          {"g22_ap1_scene", "g22_ap1"},
        {"lin_adobergb_scene", "lin_adobergb"}, {"g22_adobergb_scene", "adobergb"},
        {"lin_p3d65_scene", "lin_displayp3"}, {"srgb_p3d65_scene", "srgb_displayp3"}};
    auto it = table.find(name);
    return it != table.end() ? it->second : name;
}

ResolvedInput ResolveOutput(const mx::OutputPtr& output, int depth)
{
    // The count runs through ResolveInput and ResolveOutput together, starting at 0 in the outside
    // calls. Step 512 still passes and step 513 throws, which ends a loop of graph outputs or
    // interface names.
    if (depth >= kMaxDepth + 1) {
        _Fail("connection cycle at " + output->getNamePath());
    }
    if (output->hasNodeName()) {
        mx::NodePtr node = output->getConnectedNode();
        if (!node) {
            _Fail("unresolved node '" + output->getNodeName() + "' at " + output->getNamePath());
        }
        return {node, output->getOutputString(), nullptr};
    }
    if (output->hasNodeGraphString()) {
        mx::OutputPtr next = output->getConnectedOutput();
        // An output that leads back to itself would otherwise recurse until the depth limit.
        if (!next || next == output) {
            _Fail("unresolved node graph output at " + output->getNamePath());
        }
        return ResolveOutput(next, depth + 1);
    }
    // No connection at all: the output itself holds the value.
    return {nullptr, {}, output};
}

// Follows interface names and graph outputs until a node or a value holder is reached. The result
// has either `node` set, with the output name used on it, or `port` set. A reference that leads
// nowhere throws, so callers can rely on a set `node`.
ResolvedInput ResolveInput(const mx::InputPtr& input, int depth)
{
    if (depth >= kMaxDepth + 1) {
        _Fail("connection cycle at " + input->getNamePath());
    }
    if (input->hasInterfaceName()) {
        mx::InputPtr interface = input->getInterfaceInput();
        if (!interface) {
            _Fail("unresolved interface name at " + input->getNamePath());
        }
        return ResolveInput(interface, depth + 1);
    }
    // An output name without a node name refers to a graph output. Together with a node name it
    // selects one of that node's outputs, and is returned in `output` below.
    if (input->hasNodeGraphString() || (input->hasOutputString() && !input->hasNodeName())) {
        mx::OutputPtr output = input->getConnectedOutput();
        if (!output) {
            _Fail("unresolved node graph output at " + input->getNamePath());
        }
        return ResolveOutput(output, depth + 1);
    }
    if (!input->hasNodeName()) {
        return {nullptr, {}, input};
    }
    mx::NodePtr node = input->getConnectedNode();
    if (!node) {
        _Fail("unresolved node '" + input->getNodeName() + "' at " + input->getNamePath());
    }
    return {node, input->getOutputString(), nullptr};
}

// Writes `input` to `target` under `name`, which may differ from the input's own name, as when
// "materialFront" becomes "bsdf".
void CopyInput(MaterialDocumentCopy& copy, const mx::NodePtr& target, const mx::InputPtr& input,
               const std::string& name, int depth)
{
    // Starts again at 0: this limit covers the hops of a single connection, while `depth` counts
    // the nodes passed on the way from the root.
    ResolvedInput r = ResolveInput(input, 0);
    std::string type = input->getType();
    // Taken out before CopyNode runs below, so that the hint cannot reach the inputs of an
    // upstream node.
    mx::NodeDefPtr hint = std::move(copy.nodeDefHint);
    copy.nodeDefHint = nullptr;
    if (hint) {
        mx::InputPtr declared = hint->getActiveInput(name);
        // The declared type wins only between colour and vector of one size: a "color3" input
        // declared as "vector3" is written as "vector3". A "float" for a declared "color3" keeps
        // its own type.
        if (declared && _SameShape(type, declared->getType())) {
            type = declared->getType();
        }
    }
    if (r.node) {
        const std::string upstream = CopyNode(copy, r.node, depth + 1);
        mx::InputPtr added = target->addInput(name, type);
        added->setNodeName(upstream);
        if (!r.output.empty()) {
            added->setOutputString(r.output);
        }
        return;
    }
    // Neither a connection nor a value was found, so the target gets no such input.
    if (!r.port || !r.port->hasValueString()) {
        return;
    }
    mx::InputPtr added = target->addInput(name, type);
    // File names are resolved here because a file prefix set on an enclosing element of the source
    // is not copied.
    added->setValueString(type == "filename" ? r.port->getResolvedValueString() : r.port->getValueString());
    // The space is looked up from the element that holds the value, which can be a graph's input
    // far from `input`. The test uses the final type, so a colour retyped to a vector above gets
    // no colour space.
    if (type == "color3" || type == "color4" || type == "filename") {
        const std::string colorSpace = _ActiveColorSpace(r.port);
        if (!colorSpace.empty()) {
            added->setColorSpace(MapColorSpaceName(colorSpace));
        }
    }
    for (const char* attribute : {"unit", "unittype"}) {
        if (r.port->hasAttribute(attribute)) {
            added->setAttribute(attribute, r.port->getAttribute(attribute));
        }
    }
}

// Needs ND_surface in the document, which _CopyLamaSurface checks first. For a two-sided surface
// this runs once per side, and "presence" becomes the opacity of both; if it is connected, the
// name map lets both sides share one upstream copy.
void MakeLamaSurfaceNode(MaterialDocumentCopy& copy, const mx::NodePtr& lamaNode, const std::string& newName,
                         const mx::InputPtr& bsdfInput, int depth)
{
    mx::NodeDefPtr surfaceDef = copy.document->getChildOfType<mx::NodeDef>("ND_surface");
    mx::NodePtr surface = copy.document->addNode("surface", newName, "surfaceshader");
    surface->setNodeDefString(surfaceDef->getName());
    if (bsdfInput) {
        copy.nodeDefHint = surfaceDef;
        CopyInput(copy, surface, bsdfInput, "bsdf", depth);
    }
    if (mx::InputPtr presence = lamaNode->getInput("presence")) {
        // Set again because the CopyInput call above has used up the hint.
        copy.nodeDefHint = surfaceDef;
        CopyInput(copy, surface, presence, "opacity", depth);
    }
}

// Returns the name of the node's copy in the new document and makes that copy on the first visit.
// Special nodes branch off early; the others keep their category and type.
std::string CopyNode(MaterialDocumentCopy& copy, const mx::NodePtr& node, int depth)
{
    // CopyInput passes depth + 1 for each node upstream, so a chain may reach depth 512 and fails
    // at 513.
    if (depth > kMaxDepth) {
        _Fail("connection cycle at " + node->getNamePath());
    }
    if (auto it = copy.names.find(node); it != copy.names.end()) {
        return it->second;
    }
    const std::string name = _NewName(copy, node);
    // Handled before the definition lookup, since this node is replaced rather than copied.
    if (node->getCategory() == "LamaSurface") {
        return _CopyLamaSurface(copy, node, name, depth);
    }
    mx::NodeDefPtr nodeDef = node->getNodeDef();
    if (mx::NodePtr inner = _PrimvarLookup(nodeDef)) {
        return _CopyPrimvarReader(copy, node, nodeDef, inner, name, depth);
    }

    mx::NodePtr target = copy.document->addNode(node->getCategory(), name, node->getType());
    for (const char* attribute : {"nodedef", "version"}) {
        if (node->hasAttribute(attribute)) {
            target->setAttribute(attribute, node->getAttribute(attribute));
        }
    }
    // Covers nodes whose input types match no definition exactly, such as a "color3" input where
    // "vector3" is declared. CopyInput then adjusts the type through the hint.
    if (!nodeDef) {
        nodeDef = _FindCompatibleNodeDef(node);
    }
    // Replaces a "nodedef" attribute copied above with the definition actually found.
    if (nodeDef) {
        target->setNodeDefString(nodeDef->getName());
    }
    std::vector<mx::InputPtr> inputs = node->getInputs();
    // Each connected input may use up the next numbers, so the order decides the names. After
    // sorting, inputs written as "b", "a" are visited as "a", "b", and the order in the source
    // file has no influence.
    std::sort(inputs.begin(), inputs.end(),
              [](const mx::InputPtr& a, const mx::InputPtr& b) { return a->getName() < b->getName(); });
    const bool lama = node->getCategory().rfind("Lama", 0) == 0;
    for (const mx::InputPtr& input : inputs) {
        // Inputs the definition lacks are dropped, with a note only for categories that begin with
        // "Lama". Without a definition there is nothing to check against and the inputs all go
        // through.
        if (nodeDef && !nodeDef->getActiveInput(input->getName())) {
            if (lama && copy.messages) {
                copy.messages->push_back(node->getNamePath() + ": unsupported input " + input->getName());
            }
            continue;
        }
        copy.nodeDefHint = nodeDef;
        CopyInput(copy, target, input, input->getName(), depth);
    }
    return name;
}

mx::DocumentPtr PrepareMaterialDocument(const mx::ElementPtr& element, const mx::DocumentPtr& libraryDocument,
                                        std::vector<std::string>* messages)
{
    mx::NodePtr node = element ? element->asA<mx::Node>() : nullptr;
    if (!node) {
        _Fail("expected a material or surface shader node");
    }
    mx::NodePtr root = node;
    // A "LamaSurface" is accepted as the root as it is, without the type checks that other nodes
    // have to pass.
    if (node->getCategory() != "LamaSurface") {
        if (node->getType() == "material") {
            mx::InputPtr surface = node->getInput("surfaceshader");
            ResolvedInput r = surface ? ResolveInput(surface, 0) : ResolvedInput{};
            if (!r.node) {
                _Fail(node->getName() + " has no surface shader");
            }
            root = r.node;
        }
        if (root->getType() != "surfaceshader") {
            _Fail(root->getName() + " is not a surface shader");
        }
    }

    MaterialDocumentCopy copy;
    copy.document = mx::createDocument();
    // Has to come before the copying: the code here adds only nodes to the new document, so
    // definitions such as ND_surface must come from the library.
    copy.document->setDataLibrary(libraryDocument);
    copy.messages = messages;

    mx::NodePtr back;
    if (node->getCategory() == "surfacematerial") {
        if (mx::InputPtr backInput = node->getInput("backsurfaceshader")) {
            back = ResolveInput(backInput, 0).node;
        }
    }
    // A back that resolves to the same node as the front needs no second side.
    if (back && back != root) {
        // Reserves "n0" for the joining node by entering the material node in the map, so the
        // front starts at "n1". If the front's network takes "n1" to "n3", the back shader becomes
        // "n4", unless the front has already copied it.
        copy.names.emplace(node, "n0");
        mx::NodePtr sides = copy.document->addNode("tavik_sides", "n0", "surfaceshader");
        sides->setConnectedNode("front", copy.document->getNode(CopyNode(copy, root, 0)));
        sides->setConnectedNode("back", copy.document->getNode(CopyNode(copy, back, 0)));
    } else {
        CopyNode(copy, root, 0);
    }
    return copy.document;
}

} // namespace vynengine::material
