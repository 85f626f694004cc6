#pragma once

#include <MaterialXCore/Document.h>
#include <pxr/sdf/layer.h>

namespace tavik::usd::mtlx {

// Writes the UsdShade form of a read document into `layer` (an empty
// anonymous layer the file format owns; it is copied into the real layer
// only when this returns):
//   /MaterialX                 Scope, the default prim
//     Materials/<material>     Material per surfacematerial node, with the
//                              shader's unconnected inputs as its interface
//                              and outputs:mtlx:{surface,displacement,volume}
//       <nodedef name>         Shader (info:id = nodedef name)
//       <node graph>           NodeGraph the shader reads, with its nodes
//       <node>                 other top-level nodes the shader reads
//     Shaders/<node>           every top-level node of the document
//     NodeGraphs/<node graph>  every node graph of the document
// Throws std::runtime_error for content that has no translation (a node
// without a node definition, a connection to a missing node or graph).
void BuildLayer(const MaterialX::ConstDocumentPtr& document, const pxr::SdfLayerHandle& layer);

} // namespace tavik::usd::mtlx
