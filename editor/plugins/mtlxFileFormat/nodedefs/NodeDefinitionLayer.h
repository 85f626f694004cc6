#pragma once

#include <MaterialXCore/Document.h>
#include <pxr/sdf/layer.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tavik::usd::mtlx {

// What Sdr's discovery needs of one written definition, so that start-up
// can register it without parsing the layer.
struct NodeDefinitionRecord {
    std::string identifier; // the nodedef name, also the prim's name
    std::string node;       // the MaterialX node name (Sdr's function)
    std::string version;    // MaterialX's version string; may be empty
    bool isDefaultVersion = false;
};

// What one pass over the node definitions wrote and what it had to leave out.
struct NodeDefinitionReport {
    std::vector<NodeDefinitionRecord> written;
    std::vector<std::string> skipped; // "<nodedef>: <reason>"
};

// The records as the definitions index: one line per definition,
// "identifier<TAB>node<TAB>version<TAB>1|0", after a "#" comment line.
std::string FormatDefinitionIndex(const std::vector<NodeDefinitionRecord>& records);

// Writes one `def Shader "<nodedef name>"` per node definition of
// `libraries` into `layer`, in the form OpenUSD's shader-definition parser
// reads: info:id, a source asset naming the library file the definition
// came from (relative to `layerFolder`, where the layer will be saved),
// inputs and outputs in the definition's order (as a property order, since
// the parser otherwise lists them alphabetically) with their Sdf types and
// defaults, and `sdrMetadata` on the prim and on every port carrying what
// MaterialX says about them (type, node, group, version, UI name, folder,
// enum, range, default geometric property, colour space, documentation).
//
// The parser refuses matrix3d ports, so matrix33 ports are written as
// float[] of nine values with "mtlxType" = "matrix33"; the access layer
// reads them back as matrix3d.
NodeDefinitionReport WriteNodeDefinitions(const MaterialX::ConstDocumentPtr& libraries,
                                          const std::filesystem::path& layerFolder, const pxr::SdfLayerHandle& layer);

} // namespace tavik::usd::mtlx
