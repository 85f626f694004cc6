#include "MaterialInputConversion.h"

#include "MaterialConversion.h"

namespace pxr {

namespace {

HdTavikMaterialConnection ToConnection(HdTavikNetworkConnection const& connection)
{
    return HdTavikMaterialConnection{connection.upstreamNode, connection.upstreamOutputName};
}

HdTavikMaterialNetwork ToNetwork(HdTavikMaterialInput const& material)
{
    HdTavikMaterialNetwork network;
    for (auto const& [path, node] : material.nodes) {
        HdTavikMaterialNode& out = network.nodes[path];
        out.nodeTypeId = node.nodeTypeId;
        out.parameters = node.parameters;
        for (auto const& [input, connections] : node.inputConnections) {
            std::vector<HdTavikMaterialConnection>& list = out.inputConnections[input];
            for (HdTavikNetworkConnection const& connection : connections) {
                list.push_back(ToConnection(connection));
            }
        }
    }
    for (auto const& [name, connection] : material.terminals) {
        network.terminals[name] = ToConnection(connection);
    }
    network.config = material.config;
    return network;
}

} // namespace

HdTavikMaterialData HdTavikConvertMaterialInput(SdfPath const& path, HdTavikMaterialInput const& material)
{
    if (!material.hasNetwork) {
        return HdTavikConvertMaterial(path, nullptr);
    }
    HdTavikMaterialNetwork const network = ToNetwork(material);
    return HdTavikConvertMaterial(path, &network);
}

} // namespace pxr
