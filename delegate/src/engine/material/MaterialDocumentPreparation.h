#pragma once
// Copies the shader network of a material into a fresh, flat MaterialX
// document for generation: node graphs, interface names and graph outputs
// become direct connections; values keep their (normalised) colour space and
// units; file names are resolved; "LamaSurface" becomes "surface" nodes;
// primvar readers become "geompropvalue"; a distinct back-side shader gives a
// "tavik_sides" root. Copies are named "n0", "n1", ... in depth-first order,
// the root surface is always "n0", and the result is deterministic.
// Called by MaterialGenerator::Generate on the generating thread.

#include <MaterialXCore/Document.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vynengine::material {

// Throws std::runtime_error "MaterialX material: ..." (and passes MaterialX's
// own exceptions through). `messages` (may be null) receives notes.
MaterialX::DocumentPtr PrepareMaterialDocument(const MaterialX::ElementPtr& element,
                                               const MaterialX::DocumentPtr& libraryDocument,
                                               std::vector<std::string>* messages);

// A colour-space name as the library knows it; unknown names pass unchanged.
const std::string& MapColorSpaceName(const std::string& name);

// --- The steps, each usable on its own ------------------------------------

struct MaterialDocumentCopy {
    MaterialX::DocumentPtr document;
    std::vector<std::string>* messages = nullptr;
    std::map<MaterialX::ConstElementPtr, std::string> names; // source node -> copy name
    MaterialX::NodeDefPtr nodeDefHint; // used and cleared by the next CopyInput
};

struct ResolvedInput {
    MaterialX::NodePtr node; // upstream node, or null
    std::string output;      // "output" of the connecting element
    MaterialX::PortElementPtr port; // value carrier when node is null
};

ResolvedInput ResolveInput(const MaterialX::InputPtr& input, int depth);
ResolvedInput ResolveOutput(const MaterialX::OutputPtr& output, int depth);
std::string CopyNode(MaterialDocumentCopy& copy, const MaterialX::NodePtr& node, int depth);
void CopyInput(MaterialDocumentCopy& copy, const MaterialX::NodePtr& target, const MaterialX::InputPtr& input,
               const std::string& name, int depth);
void MakeLamaSurfaceNode(MaterialDocumentCopy& copy, const MaterialX::NodePtr& lamaNode, const std::string& newName,
                         const MaterialX::InputPtr& bsdfInput, int depth);

} // namespace vynengine::material
