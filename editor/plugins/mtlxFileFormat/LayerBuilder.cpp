/*
 * Turns a MaterialX document into a tree of USD specs in one pass: the fixed scopes first, then
 * node graphs, top-level shader nodes and finally materials. Nodes are written depth first: each
 * writer declares a prim, follows its inputs to what they read, writes that if needed and then
 * connects to it. A Scope value tells the writers where upstream prims live, so the same node can
 * appear once under Shaders and again under a material. The set of written paths is shared by the
 * writers and stops repeats and endless recursion. An error is thrown at once and leaves the layer
 * partly filled, so the caller must discard it.
 */
#include "LayerBuilder.h"

#include "ValueTypes.h"

#include <MaterialXCore/Definition.h>
#include <MaterialXCore/Interface.h>
#include <MaterialXCore/Node.h>
#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/changeBlock.h>
#include <pxr/sdf/primSpec.h>
#include <pxr/tf/stringUtils.h>

#include <map>
#include <set>
#include <stdexcept>

namespace mx = MaterialX;
using namespace pxr;

namespace tavik::usd::mtlx {
namespace {

const TfToken kScope("Scope");
const TfToken kMaterial("Material");
const TfToken kShader("Shader");
const TfToken kNodeGraph("NodeGraph");
const TfToken kInfoId("info:id");
// The three scope paths below must stay direct children of this one, because Build defines it
// first and a prim can only be created under an existing parent.
const SdfPath kRoot("/MaterialX");
const SdfPath kMaterials("/MaterialX/Materials");
const SdfPath kShaders("/MaterialX/Shaders");
const SdfPath kNodeGraphs("/MaterialX/NodeGraphs");

// Material terminals by the material node's input names; other inputs
// (backsurfaceshader) have no UsdShade terminal.
const std::map<std::string, std::string> kTerminals = {
    {"surfaceshader", "surface"}, {"displacementshader", "displacement"}, {"volumeshader", "volume"}};

// MaterialX names may hold characters that a prim name may not, such as a colon, and these become
// underscores: "a:b" gives "a_b". A path built from a MaterialX name must go through here, or a
// connection would point at a prim that was never written.
std::string _PrimName(const std::string& name)
{
    return TfMakeValidIdentifier(name);
}

TfToken _InputName(const std::string& name)
{
    return TfToken("inputs:" + name);
}

TfToken _OutputName(const std::string& name)
{
    return TfToken("outputs:" + name);
}

// Failing here gives a message with the node's path, category and type, and lets callers use the
// result without a null check.
mx::NodeDefPtr _NodeDef(const mx::NodePtr& node)
{
    mx::NodeDefPtr nodeDef = node->getNodeDef();
    if (!nodeDef) {
        throw std::runtime_error("no node definition for node \"" + node->getNamePath() + "\" (category \"" +
                                 node->getCategory() + "\", type \"" + node->getType() + "\")");
    }
    return nodeDef;
}

// The output a port names on a node, or the node's first one.
std::string _NodeOutput(const mx::NodePtr& node, const mx::PortElementPtr& port)
{
    // An explicit output name wins and is not checked against the definition. Without one, the
    // first active output is used, and "out" stands in when the definition lists none.
    if (!port->getOutputString().empty()) {
        return port->getOutputString();
    }
    const std::vector<mx::OutputPtr> outputs = _NodeDef(node)->getActiveOutputs();
    return outputs.empty() ? std::string("out") : outputs.front()->getName();
}

// Same choice as for a node, but a graph has no definition to consult, so its own outputs are used
// and an empty list is an error rather than a default name.
std::string _GraphOutput(const mx::NodeGraphPtr& graph, const mx::PortElementPtr& port)
{
    if (!port->getOutputString().empty()) {
        return port->getOutputString();
    }
    const std::vector<mx::OutputPtr> outputs = graph->getOutputs();
    if (outputs.empty()) {
        throw std::runtime_error("node graph \"" + graph->getName() + "\" has no outputs for \"" + port->getNamePath() +
                                 "\"");
    }
    return outputs.front()->getName();
}

// Where a node is written and what its inputs connect to.
struct Scope {
    // Passed down the recursion by const reference; a writer that needs other settings for its
    // upstream nodes changes a copy.
    SdfPath siblings;           // prim holding the upstream nodes it reads by name
    SdfPath nodeGraphs;         // prim holding the node graphs it reads
    SdfPath interface;          // prim whose inputs are the interface (empty: none)
    bool promoteValues = false; // unconnected values go on `interface`, connected to
    bool emitGraphs = false;    // node graphs it reads are written under `nodeGraphs`
};

// One instance serves one Build call: the written paths belong to a single layer and are never
// cleared.
class Builder {
public:
    Builder(const mx::ConstDocumentPtr& document, const SdfLayerHandle& layer) : _document(document), _layer(layer) {}

    void Build()
    {
        // Holds back Sdf's change notices until Build ends, so that listeners see one change
        // instead of one for each spec.
        SdfChangeBlock block;
        _Define(kRoot, kScope);
        _layer->SetDefaultPrim(kRoot.GetNameToken());
        _Define(kMaterials, kScope);
        _Define(kShaders, kScope);
        _Define(kNodeGraphs, kScope);

        for (const mx::NodeGraphPtr& graph : _document->getNodeGraphs()) {
            if (!_IsOwn(graph)) {
                continue;
            }
            _WriteNodeGraph(graph, kNodeGraphs.AppendChild(TfToken(_PrimName(graph->getName()))));
        }
        // Top-level nodes have no interface prim, so their values stay on the shaders themselves.
        // Graphs need no emitting, since the loop above has already written the document's own.
        const Scope shaders{kShaders, kNodeGraphs, SdfPath(), false, false};
        for (const mx::NodePtr& node : _document->getNodes()) {
            // Material nodes are left to the last loop, which gives them a Material prim instead
            // of a Shader.
            if (_IsOwn(node) && node->getType() != mx::MATERIAL_TYPE_STRING) {
                _WriteNode(node, kShaders.AppendChild(TfToken(_PrimName(node->getName()))), shaders);
            }
        }
        // TODO(mtlx): looks, material assignments, collections, variants, geometry info, units and
        // backsurfaceshader are not translated.
        for (const mx::NodePtr& material : _document->getMaterialNodes()) {
            if (_IsOwn(material)) {
                _WriteMaterial(material);
            }
        }
    }

private:
    // The document's lists include its data library's elements; only the
    // document's own become prims.
    bool _IsOwn(const mx::ElementPtr& element) const { return element->getParent() == _document; }

    // The parent prim must exist already, except for a root prim, which is created on the layer
    // itself. For "/MaterialX/Shaders/a" the parent looked up is "/MaterialX/Shaders". Sdf returns
    // a null handle when it cannot create the spec, and this turns it into an exception.
    SdfPrimSpecHandle _Define(const SdfPath& path, const TfToken& type)
    {
        SdfPrimSpecHandle spec = path.GetParentPath().IsAbsoluteRootPath()
                                     ? SdfPrimSpec::New(_layer, path.GetName(), SdfSpecifierDef, type.GetString())
                                     : SdfPrimSpec::New(_layer->GetPrimAtPath(path.GetParentPath()), path.GetName(),
                                                        SdfSpecifierDef, type.GetString());
        if (!spec) {
            throw std::runtime_error("cannot create the prim " + path.GetString());
        }
        return spec;
    }

    // The attribute `name` of the prim at `prim`, created once with `type`.
    SdfAttributeSpecHandle _Attribute(const SdfPath& prim, const TfToken& name, const SdfValueTypeName& type,
                                      SdfVariability variability = SdfVariabilityVarying)
    {
        const SdfPath path = prim.AppendProperty(name);
        // An existing attribute is returned as it is, without comparing its type or variability
        // with those asked for.
        if (SdfAttributeSpecHandle existing = _layer->GetAttributeAtPath(path)) {
            return existing;
        }
        SdfAttributeSpecHandle spec =
            SdfAttributeSpec::New(_layer->GetPrimAtPath(prim), name.GetString(), type, variability, false);
        if (!spec) {
            throw std::runtime_error("cannot create the attribute " + path.GetString());
        }
        return spec;
    }

    // Writes to the explicit list, so the connection replaces those of weaker layers rather than
    // adding to them. The source is only a path and need not exist yet.
    void _Connect(const SdfAttributeSpecHandle& attribute, const SdfPath& source)
    {
        attribute->GetConnectionPathList().GetExplicitItems().push_back(source);
    }

    void _SetValue(const SdfAttributeSpecHandle& attribute, const mx::ValueElement& element, const VtValue& value)
    {
        // An empty value leaves the attribute declared without a default, which is how an input
        // with no value or with a type that has no USD value form is written.
        if (!value.IsEmpty()) {
            attribute->SetDefaultValue(value);
        }
        // The active colour space includes one inherited from an enclosing element, so a space set
        // on the whole document reaches its colour inputs. The type test keeps it off floats and
        // vectors, which would inherit it just the same.
        const std::string& colorSpace = element.getActiveColorSpace();
        if (IsColorManaged(element.getType()) && !colorSpace.empty()) {
            attribute->SetColorSpace(TfToken(colorSpace));
        }
    }

    // Outputs are declared with their types but get no value; connections elsewhere point at these
    // attributes by name.
    void _WriteOutputs(const SdfPath& prim, const std::vector<mx::OutputPtr>& outputs)
    {
        for (const mx::OutputPtr& output : outputs) {
            _Attribute(prim, _OutputName(output->getName()), ToSdfType(output->getType()));
        }
    }

    // Looks only at the document's top level, whichever element the port sits in.
    mx::NodeGraphPtr _FindGraph(const mx::PortElementPtr& port) const
    {
        mx::NodeGraphPtr graph = _document->getNodeGraph(port->getNodeGraphString());
        if (!graph) {
            throw std::runtime_error("\"" + port->getNamePath() + "\" reads the missing node graph \"" +
                                     port->getNodeGraphString() + "\"");
        }
        return graph;
    }

    // The connection source of a port that reads a node graph's output.
    SdfPath _GraphSource(const mx::PortElementPtr& port, const Scope& scope)
    {
        mx::NodeGraphPtr graph = _FindGraph(port);
        const SdfPath graphPath = scope.nodeGraphs.AppendChild(TfToken(_PrimName(graph->getName())));
        // Under a material the graph is copied beside the shader, so that the material holds what
        // it reads. Elsewhere only the path is needed.
        if (scope.emitGraphs) {
            _WriteNodeGraph(graph, graphPath);
        }
        return graphPath.AppendProperty(_OutputName(_GraphOutput(graph, port)));
    }

    // Writes `node` as a Shader at `path` (once) and, first, what it reads.
    void _WriteNode(const mx::NodePtr& node, const SdfPath& path, const Scope& scope)
    {
        // The path is recorded before the inputs are followed, so nodes that read each other in a
        // loop end here instead of recursing forever. Returning early is harmless to callers,
        // because they work out the connection path themselves.
        if (!_written.insert(path).second) {
            return;
        }
        const mx::NodeDefPtr nodeDef = _NodeDef(node);
        _Define(path, kShader);
        // The definition's name is the shader identifier, and the node definition layer writes its
        // prims under that same name. This is what ties a written shader to its definition.
        _Attribute(path, kInfoId, SdfValueTypeNames->Token, SdfVariabilityUniform)
            ->SetDefaultValue(VtValue(TfToken(nodeDef->getName())));
        _WriteOutputs(path, nodeDef->getActiveOutputs());

        // Only inputs present on the node are written. Those left at the definition's default get
        // no attribute.
        for (const mx::InputPtr& input : node->getInputs()) {
            const SdfValueTypeName type = ToSdfType(input->getType());
            const TfToken name = _InputName(input->getName());
            SdfAttributeSpecHandle attribute = _Attribute(path, name, type);
            // The order of these tests decides which source wins when an input carries more than
            // one: node graph, then interface input, then node, then plain value. An interface
            // name is passed over when the scope has no interface prim.
            if (!input->getNodeGraphString().empty()) {
                _Connect(attribute, _GraphSource(input, scope));
            } else if (!input->getInterfaceName().empty() && !scope.interface.IsEmpty()) {
                _Connect(attribute, scope.interface.AppendProperty(_InputName(input->getInterfaceName())));
            } else if (!input->getNodeName().empty()) {
                mx::NodePtr upstream = input->getConnectedNode();
                if (!upstream) {
                    throw std::runtime_error("\"" + input->getNamePath() + "\" reads the missing node \"" +
                                             input->getNodeName() + "\"");
                }
                // The upstream prim goes into the same parent as the other nodes of this scope,
                // whatever the path of the node that reads it.
                const SdfPath upstreamPath = scope.siblings.AppendChild(TfToken(_PrimName(upstream->getName())));
                // Nodes the material's shader reads are written beside it, as plain graph nodes.
                Scope upstreamScope = scope;
                // Only the shader wired to a terminal offers its values on the material. Otherwise
                // two image nodes, each with a "file" input, would compete for one material input.
                upstreamScope.promoteValues = false;
                _WriteNode(upstream, upstreamPath, upstreamScope);
                _Connect(attribute, upstreamPath.AppendProperty(_OutputName(_NodeOutput(upstream, input))));
            } else if (!scope.promoteValues || !_PromoteToInterface(*input, type, attribute, scope.interface)) {
                _SetValue(attribute, *input, ToSdfValue(*input));
            }
        }
    }

    // Puts the value on the material's input of the same name and connects
    // to it; false when that input already holds another type or value.
    bool _PromoteToInterface(const mx::Input& input, const SdfValueTypeName& type,
                             const SdfAttributeSpecHandle& attribute, const SdfPath& interface)
    {
        const TfToken name = _InputName(input.getName());
        const VtValue value = ToSdfValue(input);
        const SdfPath path = interface.AppendProperty(name);
        // The first shader to use a name settles its type and value. If a surface shader has put
        // "scale" at 1 on the material and a displacement shader then brings "scale" at 0.5, this
        // returns false and 0.5 stays on the second shader. With 1 in both, they share the
        // material's input.
        if (SdfAttributeSpecHandle existing = _layer->GetAttributeAtPath(path)) {
            if (existing->GetTypeName() != type || existing->GetDefaultValue() != value) {
                return false;
            }
        } else {
            _SetValue(_Attribute(interface, name, type), input, value);
        }
        _Connect(attribute, path);
        return true;
    }

    // The same graph may be written at several paths, one under NodeGraphs and one for each
    // material that reads it. Repeats are judged by path, not by graph.
    void _WriteNodeGraph(const mx::NodeGraphPtr& graph, const SdfPath& path)
    {
        if (!_written.insert(path).second) {
            return;
        }
        _Define(path, kNodeGraph);
        for (const mx::InputPtr& input : graph->getInputs()) {
            // TODO(mtlx): interface inputs of a graph fed from outside it are written as values only.
            _SetValue(_Attribute(path, _InputName(input->getName()), ToSdfType(input->getType())), *input,
                      ToSdfValue(*input));
        }
        // Inside a graph the prim plays two parts: it is the parent of its nodes and the interface
        // they read. Its values are not promoted, because the graph's interface is already fixed
        // by its own inputs.
        const Scope inside{path, kNodeGraphs, path, false, false};
        for (const mx::OutputPtr& output : graph->getOutputs()) {
            SdfAttributeSpecHandle attribute =
                _Attribute(path, _OutputName(output->getName()), ToSdfType(output->getType()));
            // An output without a source keeps its declaration and gets no connection. Unlike a
            // node's input, its value is not written.
            if (!output->getNodeGraphString().empty()) {
                _Connect(attribute, _GraphSource(output, inside));
            } else if (!output->getInterfaceName().empty()) {
                _Connect(attribute, path.AppendProperty(_InputName(output->getInterfaceName())));
            } else if (!output->getNodeName().empty()) {
                // Nodes are looked up within this graph only, so an output naming a node outside
                // it is reported as missing.
                mx::NodePtr node = graph->getNode(output->getNodeName());
                if (!node) {
                    throw std::runtime_error("\"" + output->getNamePath() + "\" reads the missing node \"" +
                                             output->getNodeName() + "\"");
                }
                const SdfPath nodePath = path.AppendChild(TfToken(_PrimName(node->getName())));
                _WriteNode(node, nodePath, inside);
                _Connect(attribute, nodePath.AppendProperty(_OutputName(_NodeOutput(node, output))));
            }
        }
        // Nodes no output reads still belong to the graph.
        for (const mx::NodePtr& node : graph->getNodes()) {
            // A node already reached through an output returns at once, so the loop adds just the
            // remaining ones.
            _WriteNode(node, path.AppendChild(TfToken(_PrimName(node->getName()))), inside);
        }
    }

    void _WriteMaterial(const mx::NodePtr& material)
    {
        // Called only for its check: a material node without a definition fails the document like
        // any other node, although the definition itself is not used here.
        _NodeDef(material);
        const SdfPath path = kMaterials.AppendChild(TfToken(_PrimName(material->getName())));
        if (!_written.insert(path).second) {
            return;
        }
        _Define(path, kMaterial);
        // The material is at once the parent of the shaders, the parent of the graphs they read
        // and the interface for their values, so the finished prim refers to nothing outside
        // itself for these.
        const Scope scope{path, path, path, true, true};
        for (const mx::InputPtr& input : material->getInputs()) {
            const auto terminal = kTerminals.find(input->getName());
            if (terminal == kTerminals.end()) {
                continue;
            }
            SdfPath source;
            if (!input->getNodeGraphString().empty()) {
                source = _GraphSource(input, scope);
            } else if (mx::NodePtr shader = input->getConnectedNode()) {
                // The shader prim is named after its definition, not its node. A standard surface
                // node called "SR_gold" becomes "ND_standard_surface_surfaceshader" below the
                // material, so the path stays the same across materials that use the same kind of
                // shader.
                const SdfPath shaderPath = path.AppendChild(TfToken(_PrimName(_NodeDef(shader)->getName())));
                _WriteNode(shader, shaderPath, scope);
                source = shaderPath.AppendProperty(_OutputName(_NodeOutput(shader, input)));
            } else if (!input->getNodeName().empty()) {
                throw std::runtime_error("\"" + input->getNamePath() + "\" reads the missing node \"" +
                                         input->getNodeName() + "\"");
            } else {
                // A terminal input with no connection produces no output on the material.
                continue;
            }
            _Connect(_Attribute(path, TfToken("outputs:mtlx:" + terminal->second), SdfValueTypeNames->Token), source);
        }
    }

    mx::ConstDocumentPtr _document;
    SdfLayerHandle _layer;
    // Paths of the nodes, graphs and materials written so far; the fixed scopes are not recorded.
    std::set<SdfPath> _written;
};

} // namespace

void BuildLayer(const mx::ConstDocumentPtr& document, const SdfLayerHandle& layer)
{
    Builder(document, layer).Build();
}

} // namespace tavik::usd::mtlx
