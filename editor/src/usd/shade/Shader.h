#pragma once

#include "usd/SchemaBase.h"
#include "usd/sdr/ShaderNode.h"
#include "usd/shade/ConnectableAPI.h"
#include "usd/shade/Tokens.h"

#include <pxr/sdf/assetPath.h>

#include <string>
#include <vector>

namespace tavik::usd::shade {

// UsdShadeShader: a shading node, implemented by a registry id
// (info:id), a source asset or inline source code per source type.
class Shader : public Schema<Shader, Typed> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdShade", "Shader", SchemaKind::ConcreteTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(ImplementationSource)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Id)

    shade::ConnectableAPI ConnectableAPI() const;
    TAVIK_USD_SHADE_PORTS

    // Tokens->id, sourceAsset or sourceCode.
    pxr::TfToken GetImplementationSource() const;
    bool SetShaderId(const pxr::TfToken& id) const;
    // False when the implementation source is not "id" or no id is set.
    bool GetShaderId(pxr::TfToken* id) const;
    bool SetSourceAsset(const pxr::SdfAssetPath& sourceAsset,
                        const pxr::TfToken& sourceType = Tokens->universalSourceType) const;
    bool GetSourceAsset(pxr::SdfAssetPath* sourceAsset,
                        const pxr::TfToken& sourceType = Tokens->universalSourceType) const;
    bool SetSourceAssetSubIdentifier(const pxr::TfToken& subIdentifier,
                                     const pxr::TfToken& sourceType = Tokens->universalSourceType) const;
    bool GetSourceAssetSubIdentifier(pxr::TfToken* subIdentifier,
                                     const pxr::TfToken& sourceType = Tokens->universalSourceType) const;
    bool SetSourceCode(const std::string& sourceCode,
                       const pxr::TfToken& sourceType = Tokens->universalSourceType) const;
    bool GetSourceCode(std::string* sourceCode, const pxr::TfToken& sourceType = Tokens->universalSourceType) const;
    std::vector<pxr::TfToken> GetSourceTypes() const;

    // The registry's definition for this shader and source type; null when
    // there is none.
    sdr::ShaderNode GetShaderNodeForSourceType(const pxr::TfToken& sourceType) const;

    std::string GetSdrMetadataByKey(const pxr::TfToken& key) const;
    void SetSdrMetadataByKey(const pxr::TfToken& key, const std::string& value) const;
    bool HasSdrMetadataByKey(const pxr::TfToken& key) const;
};

} // namespace tavik::usd::shade
