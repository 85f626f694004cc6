#pragma once
// Node implementation of the "gentavik" surface, BSDF, EDF and VDF nodes: one
// call of the material prelude function named by the implementation's
// "function" attribute. Internal to the generator.

#include <MaterialXGenShader/ShaderNodeImpl.h>

#include <string>

namespace vynengine::material {

class TavikSurfaceNode final : public MaterialX::ShaderNodeImpl {
public:
    static MaterialX::ShaderNodeImplPtr create();

    // Throws ExceptionShaderGenError when the implementation names no function.
    void initialize(const MaterialX::InterfaceElement& element, MaterialX::GenContext& context) override;
    // Pixel stage only: upstream closures first, then "<F>_inputs <out>_inputs",
    // one assignment per input and "<out> = <F>(<out>_inputs)".
    void emitFunctionCall(const MaterialX::ShaderNode& node, MaterialX::GenContext& context,
                          MaterialX::ShaderStage& stage) const override;
    bool isEditable(const MaterialX::ShaderInput&) const override { return true; }
    bool isEditable(const MaterialX::ShaderGraphInputSocket&) const override { return true; }

private:
    std::string _function;
};

} // namespace vynengine::material
