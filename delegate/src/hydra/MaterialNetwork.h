#pragma once
// The four steps that turn one material network into a MaterialX document,
// run by the material conversion (MaterialConversion.h) in this order:
// PrepareNetwork always; MatchDefinitions and BuildDocument only when the
// delegate's MaterialX library is loaded; MarkSrgbTextures after building.
// The first two edit the network interface only, never the scene. Problems
// are OpenUSD warnings; MaterialX errors of BuildDocument propagate. Any
// thread: separate networks may be converted at the same time.

#include "MaterialNetworkInterface.h"

#include <MaterialXCore/Document.h>

#include <set>
#include <string>

namespace vynengine::material {
struct MaterialLibrary;
}

HDTAVIK_NAMESPACE_OPEN_SCOPE

// Drops empty parameters, points asset parameters at their resolved files,
// rewrites UsdUVTexture wrap modes and colour spaces and maps
// UsdPreviewSurface-family node types to MaterialX nodedef names. Returns the
// names of the texture nodes to read as sRGB.
std::set<TfToken> HdTavikPrepareNetwork(HdTavikMaterialNetworkInterface& network, const TfToken& surfaceNode);

// Aligns the network with the library's nodedefs: removes undeclared
// parameters and connections (warning for "Lama" nodes) and inserts
// conversion nodes between outputs and inputs of different types.
void HdTavikMatchDefinitions(HdTavikMaterialNetworkInterface& network,
                             const MaterialX::ConstDocumentPtr& libraryDocument);

// A new document holding the upstream graph of `terminalNode`, a terminal
// node and a material node named after the material prim (or the terminal
// itself when it already is a material). The library document is its data
// library. Throws MaterialX errors (for example two nodes of one name).
MaterialX::DocumentPtr HdTavikBuildDocument(const HdTavikMaterialNetworkInterface& network,
                                            const TfToken& terminalNode,
                                            const vynengine::material::MaterialLibrary& library);

// Sets "srgb_texture" on the "file" input of the document nodes made for
// `srgbTextureNodes`.
void HdTavikMarkSrgbTextures(const MaterialX::DocumentPtr& document, const std::set<TfToken>& srgbTextureNodes);

// The text of a token or string value; empty for anything else.
std::string HdTavikTokenOrStringValue(const VtValue& value);

HDTAVIK_NAMESPACE_CLOSE_SCOPE
