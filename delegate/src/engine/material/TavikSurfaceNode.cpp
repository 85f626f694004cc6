/*
 * Turns one surface, BSDF, EDF or VDF node into a call of a prelude function. initialize takes the
 * function's name from the implementation element, and emitFunctionCall later uses it for both the
 * input struct's type and the call.
 */
#include "TavikSurfaceNode.h"

#include <MaterialXGenShader/Exception.h>
#include <MaterialXGenShader/GenContext.h>
#include <MaterialXGenShader/ShaderGenerator.h>
#include <MaterialXGenShader/ShaderNode.h>
#include <MaterialXGenShader/ShaderStage.h>

namespace mx = MaterialX;

namespace vynengine::material {

mx::ShaderNodeImplPtr TavikSurfaceNode::create()
{
    return std::make_shared<TavikSurfaceNode>();
}

void TavikSurfaceNode::initialize(const mx::InterfaceElement& element, mx::GenContext& context)
{
    mx::ShaderNodeImpl::initialize(element, context);
    _function = element.getAttribute("function");
    if (_function.empty()) {
        throw mx::ExceptionShaderGenError("Implementation '" + element.getName() + "' names no function");
    }
}

void TavikSurfaceNode::emitFunctionCall(const mx::ShaderNode& node, mx::GenContext& context,
                                        mx::ShaderStage& stage) const
{
    // The block runs for the pixel stage alone; other stages get no text.
    DEFINE_SHADER_STAGE(stage, mx::Stage::PIXEL)
    {
        const mx::ShaderGenerator& generator = context.getShaderGenerator();
        // Upstream closure results must be declared before the assignments below name them.
        generator.emitDependentFunctionCalls(node, context, stage, mx::ShaderNode::Classification::CLOSURE);

        const mx::ShaderOutput* output = node.getOutput();
        // Built from the output variable, so each call has its own struct: "a_out" gives
        // "a_out_inputs".
        const std::string inputs = output->getVariable() + "_inputs";
        generator.emitLine(_function + "_inputs " + inputs, stage);
        // The prelude struct needs a field for each input, with the same name.
        for (const mx::ShaderInput* input : node.getInputs()) {
            generator.emitLine(inputs + "." + input->getName() + " = " + generator.getUpstreamResult(input, context),
                               stage);
        }
        generator.emitLineBegin(stage);
        // Writes the output's type and name without a default value, since the call follows as its
        // initialiser.
        generator.emitOutput(output, true, false, context, stage);
        generator.emitString(" = " + _function + "(" + inputs + ")", stage);
        generator.emitLineEnd(stage);
    }
}

} // namespace vynengine::material
