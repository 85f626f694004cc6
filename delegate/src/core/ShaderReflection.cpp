/*
 * Reads Slang's layout of a linked program and fills a ShaderInterface with its entry point,
 * stage, descriptors and push-constant block. reflectEntryPoint settles the stage first, then
 * hands each parameter to a ParameterWalk, which sorts it by category and appends either a record
 * to the interface or a line to its error list. Arrays are peeled down to their innermost type
 * before descriptorTypeOf picks the Vulkan type. The error list is looked at only after the last
 * parameter, so one exception can report several problems.
 */
#include "ShaderReflection.h"

#include "SlangRef.h"

#include <vulkan/vulkan_core.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vyncore {

namespace {

// Vulkan stage bit of Slang stages 1 (vertex) to 14 (amplification).
constexpr VkShaderStageFlagBits kStageBits[] = {
    VK_SHADER_STAGE_VERTEX_BIT,                  // 1 vertex
    VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT,    // 2 hull
    VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, // 3 domain
    VK_SHADER_STAGE_GEOMETRY_BIT,                // 4 geometry
    VK_SHADER_STAGE_FRAGMENT_BIT,                // 5 fragment
    VK_SHADER_STAGE_COMPUTE_BIT,                 // 6 compute
    VK_SHADER_STAGE_RAYGEN_BIT_KHR,              // 7 ray generation
    VK_SHADER_STAGE_INTERSECTION_BIT_KHR,        // 8 intersection
    VK_SHADER_STAGE_ANY_HIT_BIT_KHR,             // 9 any hit
    VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR,         // 10 closest hit
    VK_SHADER_STAGE_MISS_BIT_KHR,                // 11 miss
    VK_SHADER_STAGE_CALLABLE_BIT_KHR,            // 12 callable
    VK_SHADER_STAGE_MESH_BIT_EXT,                // 13 mesh
    VK_SHADER_STAGE_TASK_BIT_EXT,                // 14 amplification
};
// The table is indexed by stage minus one, so its length must equal the last stage value. The
// range check in reflectEntryPoint relies on this to stay inside the array.
static_assert(std::size(kStageBits) == SLANG_STAGE_AMPLIFICATION);

// Building a std::string from a null pointer is undefined behaviour, so a missing name is replaced
// by the fallback.
std::string nameOr(const char* name, const char* fallback = "")
{
    return name ? std::string(name) : std::string(fallback);
}

// Gives an empty string both when the layout has no variable and when the variable has no name.
std::string variableName(SlangReflectionVariableLayout* layout)
{
    SlangReflectionVariable* variable = spReflectionVariableLayout_GetVariable(layout);
    return variable ? nameOr(spReflectionVariable_GetName(variable)) : std::string();
}

// The Vulkan descriptor type of the innermost (non-array) type, if any.
std::optional<VkDescriptorType> descriptorTypeOf(SlangReflectionTypeLayout* typeLayout)
{
    // Samplers, constant buffers and shader storage buffers are settled by their kind alone. A
    // resource leaves the switch and is told apart by shape and access below; any other kind has
    // no descriptor.
    switch (spReflectionTypeLayout_getKind(typeLayout)) {
    case SLANG_TYPE_KIND_SAMPLER_STATE:
        return VK_DESCRIPTOR_TYPE_SAMPLER;
    case SLANG_TYPE_KIND_CONSTANT_BUFFER:
        return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case SLANG_TYPE_KIND_SHADER_STORAGE_BUFFER:
        return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case SLANG_TYPE_KIND_RESOURCE:
        break;
    default:
        return std::nullopt;
    }

    SlangReflectionType* type = spReflectionTypeLayout_GetType(typeLayout);
    const unsigned shape = unsigned(spReflectionType_GetResourceShape(type));
    // True for plain read access only. Any other access selects the storage variant of a texture
    // or texel buffer.
    const bool readOnly = spReflectionType_GetResourceAccess(type) == SLANG_RESOURCE_ACCESS_READ;
    const unsigned baseShape = shape & SLANG_RESOURCE_BASE_SHAPE_MASK;
    if (shape & 0x8u) {
        // Base shapes 8 and above: acceleration structures and kinds with no descriptor.
        if (baseShape == SLANG_ACCELERATION_STRUCTURE) {
            return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
        }
        return std::nullopt;
    }
    switch (baseShape) {
    case SLANG_TEXTURE_1D:
    case SLANG_TEXTURE_2D:
    case SLANG_TEXTURE_3D:
    case SLANG_TEXTURE_CUBE:
        // The combined flag lies outside the base shape, so it is tested on the unmasked value,
        // and before access is considered: a texture with its own sampler is a combined image
        // sampler whatever its access.
        if (shape & SLANG_TEXTURE_COMBINED_FLAG) {
            return VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        }
        return readOnly ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case SLANG_TEXTURE_BUFFER:
        return readOnly ? VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    case SLANG_STRUCTURED_BUFFER:
    case SLANG_BYTE_ADDRESS_BUFFER:
        // Access makes no difference here: read-only and writable buffers of these shapes both
        // become storage buffers.
        return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    default:
        return std::nullopt;
    }
}

PushConstantBlock reflectPushConstantBlock(const std::string& name, SlangReflectionTypeLayout* typeLayout)
{
    PushConstantBlock block;
    block.name = name;
    block.used = true; // until the front end rescans the SPIR-V
    // The layout passed in is that of the buffer wrapper; the size and the fields belong to the
    // element type inside it.
    SlangReflectionTypeLayout* element = spReflectionTypeLayout_GetElementTypeLayout(typeLayout);
    if (!element) {
        // With no element type, only the name and the used flag have been set.
        return block;
    }
    // Sizes and offsets are asked for in the uniform category, which counts bytes. A block holding
    // a float4x4 and then a float4 has fields at offsets 0 and 64 with sizes 64 and 16, and a
    // block size of 80.
    block.size = uint32_t(spReflectionTypeLayout_GetSize(element, SLANG_PARAMETER_CATEGORY_UNIFORM));
    const uint32_t fieldCount = spReflectionTypeLayout_GetFieldCount(element);
    block.fields.reserve(fieldCount);
    for (uint32_t i = 0; i < fieldCount; ++i) {
        SlangReflectionVariableLayout* field = spReflectionTypeLayout_GetFieldByIndex(element, i);
        PushConstantField& out = block.fields.emplace_back();
        out.name = variableName(field);
        out.offset = uint32_t(spReflectionVariableLayout_GetOffset(field, SLANG_PARAMETER_CATEGORY_UNIFORM));
        SlangReflectionTypeLayout* fieldType = spReflectionVariableLayout_GetTypeLayout(field);
        out.size = fieldType ? uint32_t(spReflectionTypeLayout_GetSize(fieldType, SLANG_PARAMETER_CATEGORY_UNIFORM))
                             : 0;
    }
    return block;
}

// Walks the global parameters of one entry point's program layout.
class ParameterWalk {
public:
    // Keeps a reference to the interface and a plain pointer to the metadata, so both must outlive
    // the walk. The metadata may be null.
    ParameterWalk(ShaderInterface& interface, slang::IMetadata* metadata) : _interface(interface), _metadata(metadata) {}

    void visit(SlangReflectionVariableLayout* parameter)
    {
        const std::string name = variableName(parameter);
        SlangReflectionTypeLayout* typeLayout = spReflectionVariableLayout_GetTypeLayout(parameter);
        // A parameter without a type layout is given the "none" category and is skipped like one
        // that takes up no resource.
        const int category = typeLayout ? int(spReflectionTypeLayout_GetParameterCategory(typeLayout))
                                        : int(SLANG_PARAMETER_CATEGORY_NONE);
        switch (category) {
        case SLANG_PARAMETER_CATEGORY_NONE:
        case SLANG_PARAMETER_CATEGORY_SPECIALIZATION_CONSTANT:
            return;
        case SLANG_PARAMETER_CATEGORY_PUSH_CONSTANT_BUFFER:
            _visitPushConstants(name, typeLayout);
            return;
        case SLANG_PARAMETER_CATEGORY_DESCRIPTOR_TABLE_SLOT:
            _visitDescriptor(name, parameter, typeLayout);
            return;
        default:
            // Also catches parameters whose resources do not fall under a single category. The
            // problem is recorded and the walk goes on, so later parameters are still checked.
            _errors.push_back("parameter '" + name + "' has unsupported category " + std::to_string(category) +
                              " (only descriptors, push constants and specialization constants)");
        }
    }

    const std::vector<std::string>& errors() const { return _errors; }

private:
    void _visitPushConstants(const std::string& name, SlangReflectionTypeLayout* typeLayout)
    {
        // The interface has room for one block, so the first one stays and each further one
        // becomes an error.
        if (_interface.pushConstants) {
            _errors.push_back("second push constant block '" + name + "'");
            return;
        }
        _interface.pushConstants = reflectPushConstantBlock(name, typeLayout);
    }

    void _visitDescriptor(const std::string& name, SlangReflectionVariableLayout* parameter,
                          SlangReflectionTypeLayout* typeLayout)
    {
        // Nested arrays multiply; one unbounded dimension makes the whole
        // array unbounded (count 0).
        constexpr uint64_t kMaxCount = std::numeric_limits<uint32_t>::max();
        // Starting at 1 gives a parameter that is not an array a descriptor count of 1.
        uint64_t product = 1;
        bool unbounded = false;
        // Peels one array dimension per turn, outermost first. When the loop ends, typeLayout is
        // the innermost type, which the descriptor lookup and its error text below depend on.
        while (spReflectionTypeLayout_getKind(typeLayout) == SLANG_TYPE_KIND_ARRAY) {
            const size_t elements =
                spReflectionType_GetSpecializedElementCount(spReflectionTypeLayout_GetType(typeLayout), nullptr);
            if (elements == SLANG_UNBOUNDED_SIZE) {
                unbounded = true;
            } else {
                // The product is capped at 4294967296, one past the largest count, so "too many"
                // stays recognisable. Since neither factor exceeds that cap and elements is below
                // it, the 64-bit multiplication cannot overflow. [4][3] gives 12, while
                // [65536][65536] reaches the cap and is refused below.
                product = elements > kMaxCount ? kMaxCount + 1 : std::min(product * elements, kMaxCount + 1);
            }
            typeLayout = spReflectionTypeLayout_GetElementTypeLayout(typeLayout);
        }
        // A product wrapped to 32 bits could read as unbounded or as a small
        // array: refuse it instead.
        if (!unbounded && product > kMaxCount) {
            _errors.push_back("parameter '" + name + "' has more array elements than a descriptor count can hold");
            return;
        }
        const uint32_t count = unbounded ? 0 : uint32_t(product);

        const std::optional<VkDescriptorType> type = descriptorTypeOf(typeLayout);
        if (!type) {
            SlangReflectionType* innermost = spReflectionTypeLayout_GetType(typeLayout);
            _errors.push_back("parameter '" + name + "' has a type with no descriptor mapping (" +
                              nameOr(innermost ? spReflectionType_GetName(innermost) : nullptr, "?") + ")");
            return;
        }

        // The record is appended only after the count and type checks have passed, so a refused
        // parameter leaves nothing behind in the interface.
        ShaderParameter& out = _interface.parameters.emplace_back();
        out.name = name;
        // Slang's register space becomes the Vulkan set, and the offset within it becomes the
        // binding.
        out.set = uint32_t(spReflectionVariableLayout_GetSpace(parameter, SLANG_PARAMETER_CATEGORY_DESCRIPTOR_TABLE_SLOT));
        out.binding =
            uint32_t(spReflectionVariableLayout_GetOffset(parameter, SLANG_PARAMETER_CATEGORY_DESCRIPTOR_TABLE_SLOT));
        out.descriptorType = int32_t(*type);
        out.count = count;
        out.used = true;
        if (_metadata) {
            bool used = false;
            const SlangResult result = _metadata->isParameterLocationUsed(SLANG_PARAMETER_CATEGORY_DESCRIPTOR_TABLE_SLOT,
                                                                          out.set, out.binding, used);
            // A failed query counts as used, so a descriptor is marked unused only when the
            // metadata says so. The query takes the set and binding stored above, which is why
            // they are filled in first.
            out.used = SLANG_FAILED(result) || used;
        }
    }

    ShaderInterface& _interface;
    slang::IMetadata* _metadata;
    std::vector<std::string> _errors;
};

} // namespace

ShaderInterface reflectEntryPoint(slang::IComponentType& program)
{
    // Index 0 is the only target that createSlangSession sets up. The layout is null when Slang
    // cannot produce one, which the next check turns into an exception.
    auto* layout = reinterpret_cast<SlangReflection*>(program.getLayout(0, nullptr));
    if (!layout || spReflection_getEntryPointCount(layout) == 0) {
        throw std::runtime_error("Slang program has no entry point layout");
    }

    ShaderInterface interface;
    SlangReflectionEntryPoint* entryPoint = spReflection_getEntryPointByIndex(layout, 0);
    interface.entryPoint = nameOr(spReflectionEntryPoint_getName(entryPoint));
    const unsigned slangStage = unsigned(spReflectionEntryPoint_getStage(entryPoint));
    // Slang numbers its stages from 1, with 0 meaning none, hence the minus one in the lookup:
    // compute is stage 6 and reads kStageBits[5].
    if (slangStage < SLANG_STAGE_VERTEX || slangStage > SLANG_STAGE_AMPLIFICATION) {
        throw std::runtime_error("Unsupported Slang stage " + std::to_string(slangStage));
    }
    interface.stage = uint32_t(kStageBits[slangStage - 1]);

    // Without metadata every descriptor counts as used.
    SlangRef<slang::IMetadata> metadata;
    SlangRef<slang::IBlob> diagnostics;
    // A failure here is not an error: the diagnostics are dropped and the walk receives a null
    // pointer.
    if (SLANG_FAILED(program.getEntryPointMetadata(0, 0, metadata.writeRef(), diagnostics.writeRef()))) {
        metadata.reset();
    }

    // The walk writes straight into the local interface. If it gathers errors, the exception below
    // discards that half-filled interface and the caller receives nothing.
    ParameterWalk walk(interface, metadata.get());
    const unsigned parameterCount = spReflection_GetParameterCount(layout);
    for (unsigned i = 0; i < parameterCount; ++i) {
        walk.visit(spReflection_GetParameterByIndex(layout, i));
    }
    if (!walk.errors().empty()) {
        std::string text = "Cannot reflect entry point '" + interface.entryPoint + "':";
        for (const std::string& line : walk.errors()) {
            text += "\n  ";
            text += line;
        }
        throw std::runtime_error(text);
    }
    return interface;
}

} // namespace vyncore
