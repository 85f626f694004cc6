/*
 * Runs a scene-input material record through HdTavikConvertMaterial and hands back a plain result.
 * The record's nodes, connections and terminals are first rebuilt field by field as the
 * converter's own network type; the converted constants and the shared source then go into
 * HdTavikConvertedMaterial. Nothing is kept between calls.
 */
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
            // Creates the entry even for an empty connection list, so the input name survives the
            // copy.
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

HdTavikConvertedMaterial HdTavikConvertMaterialInput(SdfPath const& path, HdTavikMaterialInput const& material)
{
    HdTavikMaterialData data;
    // A null network, unlike an empty one, tells the conversion that the record had none.
    if (material.hasNetwork) {
        HdTavikMaterialNetwork const network = ToNetwork(material);
        data = HdTavikConvertMaterial(path, &network);
    } else {
        data = HdTavikConvertMaterial(path, nullptr);
    }
    // The session's version stamp has no counterpart here and is not copied.
    HdTavikConvertedMaterial out;
    out.baseColor = data.baseColor;
    out.emissive = data.emissive;
    out.roughness = data.roughness;
    out.metallic = data.metallic;
    out.opacity = data.opacity;
    out.opacityThreshold = data.opacityThreshold;
    out.source = std::move(data.source);
    out.hasSurface = data.hasSurface;
    return out;
}

} // namespace pxr
