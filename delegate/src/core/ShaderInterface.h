#pragma once
// What a compiled entry point expects from its pipeline: descriptor bindings
// and a push-constant block. Filled by shader reflection (ShaderReflection.h)
// and the Slang front end (SlangCompiler.h); read by the layout code
// (PipelineLayoutBuilder.h), shader modules and pipelines. Plain values, no
// shared state: any thread may use distinct values at the same time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyncore {

// One descriptor binding of an entry point.
struct ShaderParameter {
    std::string name;             // descriptor writes find the parameter by this name
    uint32_t set = 0;
    uint32_t binding = 0;
    int32_t descriptorType = 0x7FFFFFFF; // a VkDescriptorType; VK_DESCRIPTOR_TYPE_MAX_ENUM means "not set"
    uint32_t count = 1;           // array size; 0 is an unbounded array
    bool used = false;            // the compiled code really accesses this set and binding

    bool operator==(const ShaderParameter&) const = default;
};

struct PushConstantField {
    std::string name;
    uint32_t offset = 0; // bytes from the start of the block
    uint32_t size = 0;   // bytes; the field ends at offset + size

    bool operator==(const PushConstantField&) const = default;
};

struct PushConstantBlock {
    std::string name;
    uint32_t size = 0;                     // bytes
    std::vector<PushConstantField> fields; // top-level fields in declaration order
    // Whether the SPIR-V declares a PushConstant variable (markPushConstantUse).
    // Only a used block adds a push-constant range to a reflected layout.
    bool used = false;

    bool operator==(const PushConstantBlock&) const = default;
};

struct ShaderInterface {
    std::string entryPoint;
    uint32_t stage = 0x7FFFFFFF; // one VkShaderStageFlagBits value; MAX_ENUM until reflected
    std::vector<ShaderParameter> parameters; // in reflection order
    std::optional<PushConstantBlock> pushConstants;

    bool operator==(const ShaderInterface&) const = default;
};

// One compiled Slang entry point: its SPIR-V module and reflected interface.
struct CompiledEntryPoint {
    std::vector<uint32_t> spirv;
    ShaderInterface interface;
};

// Sets `interface.pushConstants->used` to whether the SPIR-V declares an
// OpVariable in the PushConstant storage class. Does nothing (and reads no
// words) when the interface has no block. Throws std::runtime_error
// "Malformed SPIR-V for <entry point>" for an instruction of word count 0 or
// one that runs past the end.
void markPushConstantUse(ShaderInterface& interface, const uint32_t* words, size_t wordCount);

// First parameter whose name equals `name` exactly, or null.
const ShaderParameter* findParameter(const ShaderInterface& interface, std::string_view name);

// "'name' (set S, binding B)", for messages.
std::string describeParameter(const ShaderParameter& parameter);

// Throws std::invalid_argument: headline + " for pipeline '" + pipelineName +
// "':" and "\n  " + line for every line.
[[noreturn]] void throwPipelineInterfaceError(const std::string& headline, const std::string& pipelineName,
                                              const std::vector<std::string>& lines);

} // namespace vyncore
