#pragma once

#include "usd/SchemaBase.h"
#include "usd/shade/ConnectableAPI.h"
#include "usd/shade/Shader.h"
#include "usd/shade/Tokens.h"

#include <vector>

namespace tavik::usd::shade {

// UsdShadeNodeGraph: a container of shaders whose inputs are the graph's
// interface and whose outputs expose outputs inside it.
class NodeGraph : public Schema<NodeGraph, Typed> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdShade", "NodeGraph", SchemaKind::ConcreteTyped};

    shade::ConnectableAPI ConnectableAPI() const;
    TAVIK_USD_SHADE_PORTS
    std::vector<Input> GetInterfaceInputs() const;

    // The shader that finally drives `outputName`, following connections
    // through nested graphs; invalid when nothing does.
    Shader ComputeOutputSource(const pxr::TfToken& outputName, pxr::TfToken* sourceName = nullptr,
                               AttributeType* sourceType = nullptr) const;
};

// UsdShadeMaterial: a node graph with terminal outputs (surface,
// displacement, volume) per render context; the empty context is the
// universal one every renderer reads.
class Material : public Schema<Material, NodeGraph> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdShade", "Material", SchemaKind::ConcreteTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(Surface)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Displacement)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Volume)

    Output CreateSurfaceOutput(const pxr::TfToken& renderContext = Tokens->universalRenderContext) const;
    Output GetSurfaceOutput(const pxr::TfToken& renderContext = Tokens->universalRenderContext) const;
    std::vector<Output> GetSurfaceOutputs() const;
    Output CreateDisplacementOutput(const pxr::TfToken& renderContext = Tokens->universalRenderContext) const;
    Output GetDisplacementOutput(const pxr::TfToken& renderContext = Tokens->universalRenderContext) const;
    std::vector<Output> GetDisplacementOutputs() const;
    Output CreateVolumeOutput(const pxr::TfToken& renderContext = Tokens->universalRenderContext) const;
    Output GetVolumeOutput(const pxr::TfToken& renderContext = Tokens->universalRenderContext) const;
    std::vector<Output> GetVolumeOutputs() const;

    // The shader driving the terminal for the first of `renderContexts` that
    // has an output of its own, else for the universal context; one trip.
    Shader ComputeSurfaceSource(const std::vector<pxr::TfToken>& renderContexts = {Tokens->universalRenderContext},
                                pxr::TfToken* sourceName = nullptr, AttributeType* sourceType = nullptr) const;
    Shader ComputeDisplacementSource(
        const std::vector<pxr::TfToken>& renderContexts = {Tokens->universalRenderContext},
        pxr::TfToken* sourceName = nullptr, AttributeType* sourceType = nullptr) const;
    Shader ComputeVolumeSource(const std::vector<pxr::TfToken>& renderContexts = {Tokens->universalRenderContext},
                               pxr::TfToken* sourceName = nullptr, AttributeType* sourceType = nullptr) const;

    // Material inheritance (a specialize arc to the base material).
    Material GetBaseMaterial() const;
    pxr::SdfPath GetBaseMaterialPath() const;
    void SetBaseMaterial(const Material& baseMaterial) const;
    void SetBaseMaterialPath(const pxr::SdfPath& baseMaterialPath) const;
    void ClearBaseMaterial() const;
    bool HasBaseMaterial() const;

private:
    Shader _ComputeSource(const char* output, const std::vector<pxr::TfToken>& renderContexts, pxr::TfToken* sourceName,
                          AttributeType* sourceType) const;
};

} // namespace tavik::usd::shade
