#pragma once
// The MaterialX shader generator of the target "gentavik": a Slang generator
// that writes only a pixel-stage library (tavikLoadParams,
// tavikSetVertexData, tavikEvaluate) for the engine's material shader files
// to include. Surface shaders and BSDF/EDF/VDF nodes become calls of the
// material prelude's functions. One lives in each MaterialGenerator's
// context; one thread at a time.

#include "TavikGenData.h"

#include <MaterialXGenSlang/SlangShaderGenerator.h>

#include <string>
#include <unordered_map>

namespace vynengine::material {

class TavikShaderGenerator final : public MaterialX::SlangShaderGenerator {
public:
    static const std::string TARGET;  // "gentavik"
    static const std::string VERSION; // "3", written into every text's first line

    explicit TavikShaderGenerator(MaterialX::TypeSystemPtr typeSystem);
    ~TavikShaderGenerator() override = default;

    const std::string& getTarget() const override { return TARGET; }
    const std::string& getVersion() const override { return VERSION; }

    // The caller pushes a TavikGenData under "tavik" first; throws MaterialX
    // ExceptionShaderGenError on any failure.
    MaterialX::ShaderPtr generate(const std::string& name, MaterialX::ElementPtr element,
                                  MaterialX::GenContext& context) const override;

    bool nodeNeedsClosureData(const MaterialX::ShaderNode&) const override { return false; }
    const std::string& getLightDataTypevarString() const override { return LIGHTDATA_TYPEVAR_STRING; }

protected:
    bool requiresLighting(const MaterialX::ShaderGraph&) const override { return false; }
    // Writes the whole text (TavikPixelStage.cpp).
    void emitPixelStage(const MaterialX::ShaderGraph& graph, MaterialX::GenContext& context,
                        MaterialX::ShaderStage& stage) const override;

private:
    void _EmitParameters(MaterialX::GenContext& context, MaterialX::ShaderStage& stage, TavikGenData& data,
                         std::vector<std::string>& loaders) const;
    void _EmitLoadParams(const TavikGenData& data, const std::vector<std::string>& loaders,
                         MaterialX::ShaderStage& stage) const;
    // `readerDefaults`: by primvar name, the default its reader gives when
    // the engine does not provide the primvar.
    void _EmitSetVertexData(MaterialX::ShaderStage& stage,
                            const std::unordered_map<std::string, std::string>& readerDefaults,
                            TavikGenData& data) const;
};

} // namespace vynengine::material
