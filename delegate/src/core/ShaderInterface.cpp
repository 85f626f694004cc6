/*
 * Helpers around reflected shader interfaces: a walk over SPIR-V instructions that decides whether
 * a push-constant block counts as used, a lookup by name, and the text building for error
 * messages.
 */
#include "ShaderInterface.h"

#include <stdexcept>

namespace vyncore {

namespace {

constexpr size_t kSpirvHeaderWords = 5;
constexpr uint32_t kOpVariable = 59;
constexpr uint32_t kStorageClassPushConstant = 9;

} // namespace

void markPushConstantUse(ShaderInterface& interface, const uint32_t* words, size_t wordCount)
{
    if (!interface.pushConstants) {
        return;
    }
    bool used = false;
    // Starts behind the module header; a module with no instructions leaves the block unused.
    for (size_t index = kSpirvHeaderWords; index < wordCount;) {
        // The high half holds the instruction's length in words, the low half its opcode:
        // 0x0004003B is a 4-word OpVariable (59).
        const uint32_t instructionWords = words[index] >> 16;
        const uint32_t opcode = words[index] & 0xFFFFu;
        // A length of 0 would loop forever. Comparing with the words left avoids overflow, and
        // index < wordCount keeps the subtraction from wrapping.
        if (instructionWords == 0 || instructionWords > wordCount - index) {
            throw std::runtime_error("Malformed SPIR-V for " + interface.entryPoint);
        }
        // OpVariable: result type, result id, storage class.
        if (opcode == kOpVariable && instructionWords >= 4 && words[index + 3] == kStorageClassPushConstant) {
            // The walk goes on after a match, so malformed words further on still throw.
            used = true;
        }
        index += instructionWords;
    }
    // Written only after the full walk, so a throw leaves the old flag in place.
    interface.pushConstants->used = used;
}

const ShaderParameter* findParameter(const ShaderInterface& interface, std::string_view name)
{
    for (const ShaderParameter& parameter : interface.parameters) {
        if (parameter.name == name) {
            // Points into the interface's own vector, so it dangles once that vector reallocates
            // or is destroyed.
            return &parameter;
        }
    }
    return nullptr;
}

std::string describeParameter(const ShaderParameter& parameter)
{
    return "'" + parameter.name + "' (set " + std::to_string(parameter.set) + ", binding " +
           std::to_string(parameter.binding) + ")";
}

void throwPipelineInterfaceError(const std::string& headline, const std::string& pipelineName,
                                 const std::vector<std::string>& lines)
{
    std::string text = headline + " for pipeline '" + pipelineName + "':";
    for (const std::string& line : lines) {
        text += "\n  ";
        text += line;
    }
    throw std::invalid_argument(text);
}

} // namespace vyncore
