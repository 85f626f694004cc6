#pragma once

#include "usd/SchemaBase.h"
#include "usd/shade/Ports.h"

namespace tavik::usd::shade {

// UsdShadeConnectableAPI: the inputs and outputs of any connectable prim
// (shaders, node graphs, materials, lights), a non-applied API. The
// connection calls of OpenUSD's static form forward to the Input/Output
// handles' own.
class ConnectableAPI : public Schema<ConnectableAPI, APISchemaBase> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdShade", "ConnectableAPI", SchemaKind::NonAppliedAPI};

    // Node graphs and materials contain their network; shaders do not.
    bool IsContainer() const;
    bool RequiresEncapsulation() const;

    TAVIK_USD_SHADE_PORTS

    static bool CanConnect(const ShadingAttribute& input, const ShadingAttribute& source)
    {
        return input.CanConnect(source);
    }
    static bool ConnectToSource(const ShadingAttribute& shadingAttr, const ConnectionSourceInfo& source,
                                ConnectionModification mod = ConnectionModification::Replace)
    {
        return shadingAttr.ConnectToSource(source, mod);
    }
    static bool ConnectToSource(const ShadingAttribute& shadingAttr, const ShadingAttribute& source)
    {
        return shadingAttr.ConnectToSource(source);
    }
    static bool DisconnectSource(const ShadingAttribute& shadingAttr, const ShadingAttribute& source)
    {
        return shadingAttr.DisconnectSource(source);
    }
    static bool ClearSources(const ShadingAttribute& shadingAttr) { return shadingAttr.ClearSources(); }
    static std::vector<ConnectionSourceInfo> GetConnectedSources(const ShadingAttribute& shadingAttr,
                                                                 pxr::SdfPathVector* invalidSourcePaths = nullptr)
    {
        return shadingAttr.GetConnectedSources(invalidSourcePaths);
    }
    static bool GetConnectedSource(const ShadingAttribute& shadingAttr, ConnectionSourceInfo* source)
    {
        return shadingAttr.GetConnectedSource(source);
    }
    static bool HasConnectedSource(const ShadingAttribute& shadingAttr) { return shadingAttr.HasConnectedSource(); }
};

} // namespace tavik::usd::shade
