/*
 * Derives a pipeline layout from the reflected interfaces of the shader stages, or checks those
 * interfaces against a layout that already exists. Building merges the parameters into maps
 * ordered by set and binding number, used ones first and unused ones in an optional second pass,
 * then turns the maps into set records and the push constant blocks into one range. Both paths
 * collect their messages and throw once at the end, so a single failure lists the problems found.
 * The binding lookup used by the check also serves descriptor writes.
 */
#include "PipelineLayoutBuilder.h"

#include <algorithm>
#include <map>

namespace vyncore {

namespace {

// firstDeclaration points into the caller's interfaces, which must outlive the build; later
// declarations of the same binding are compared with it.
struct BindingEntry {
    VkDescriptorSetLayoutBinding binding;
    const ShaderParameter* firstDeclaration;
};

using SetMap = std::map<uint32_t, std::map<uint32_t, BindingEntry>>;

// Call merge for every parameter, then finish, then sets: finish throws if any merge failed, so
// sets is read only from a consistent result.
class LayoutBuild {
public:
    explicit LayoutBuild(const LayoutOptions& options)
        : _options(options), _consumed(options.arrayCapacities.size(), false)
    {
    }

    void merge(const ShaderInterface& interface, const ShaderParameter& parameter, bool unusedPass)
    {
        // Also bounds the work in sets(), which makes a record for every number up to the highest.
        if (parameter.set > kMaxDescriptorSetNumber) {
            _errors.push_back(describeParameter(parameter) + " uses a set number above " +
                              std::to_string(kMaxDescriptorSetNumber));
            return;
        }
        if (parameter.binding > kMaxDescriptorBindingNumber) {
            _errors.push_back(describeParameter(parameter) + " uses a binding number above " +
                              std::to_string(kMaxDescriptorBindingNumber));
            return;
        }
        auto& bindings = _sets[parameter.set];
        auto existing = bindings.find(parameter.binding);
        // An unused declaration gives way silently to a used one or to another name at the same
        // binding, and adds no stage flag. One that matches an unused declaration of the same name
        // goes on to the comparison below.
        if (unusedPass && existing != bindings.end() &&
            (existing->second.firstDeclaration->used || existing->second.firstDeclaration->name != parameter.name)) {
            return;
        }

        uint32_t count = parameter.count;
        // A count of 0 marks an unbounded array, sized by the options. A capacity of 0 is treated
        // like none at all.
        if (count == 0) {
            count = _capacityOf(parameter.name);
            if (count == 0) {
                _errors.push_back("unbounded array " + describeParameter(parameter) + " needs a capacity");
                return;
            }
        }

        if (existing != bindings.end()) {
            BindingEntry& entry = existing->second;
            if (entry.firstDeclaration->name == parameter.name &&
                int32_t(entry.binding.descriptorType) == parameter.descriptorType &&
                entry.binding.descriptorCount == count) {
                // Stages that agree share one binding: the same buffer declared by vertex and
                // fragment ends up with both stage bits.
                entry.binding.stageFlags |= interface.stage;
            } else {
                _errors.push_back(interface.entryPoint + " declares " + describeParameter(parameter) +
                                  " differently from " + describeParameter(*entry.firstDeclaration));
            }
            return;
        }
        const VkDescriptorSetLayoutBinding binding{parameter.binding, VkDescriptorType(parameter.descriptorType),
                                                   count, VkShaderStageFlags(interface.stage), nullptr};
        bindings.emplace(parameter.binding, BindingEntry{binding, &parameter});
    }

    // Reports capacities nothing consumed, then throws if anything went wrong.
    void finish(const std::string& pipelineName)
    {
        // Only meaningful after the last merge. A capacity for an unused array is reported too
        // when the unused pass did not run.
        for (size_t i = 0; i < _consumed.size(); ++i) {
            if (!_consumed[i]) {
                _errors.push_back("capacity given for '" + _options.arrayCapacities[i].name +
                                  "', which is no unbounded array of these stages");
            }
        }
        if (!_errors.empty()) {
            throwPipelineInterfaceError("Cannot build layout", pipelineName, _errors);
        }
    }

    std::vector<DescriptorSetLayoutDesc> sets() const
    {
        std::vector<DescriptorSetLayoutDesc> records;
        if (_sets.empty()) {
            return records;
        }
        // Numbers without parameters get empty records, so sets 0 and 2 give three records and
        // each index equals its set number.
        records.resize(size_t(_sets.rbegin()->first) + 1);
        for (uint32_t i = 0; i < records.size(); ++i) {
            records[i].set = i;
        }
        for (const auto& [set, bindings] : _sets) {
            for (const auto& [number, entry] : bindings) {
                records[set].bindings.push_back(entry.binding);
            }
        }
        return records;
    }

private:
    // Capacity of the last entry with this name; every such entry is consumed.
    uint32_t _capacityOf(const std::string& name)
    {
        uint32_t capacity = 0;
        for (size_t i = 0; i < _options.arrayCapacities.size(); ++i) {
            if (_options.arrayCapacities[i].name == name) {
                // Marking every match keeps finish from reporting duplicates: 16 followed by 64
                // for one name yields 64 with both consumed.
                _consumed[i] = true;
                capacity = _options.arrayCapacities[i].capacity;
            }
        }
        return capacity;
    }

    const LayoutOptions& _options;
    std::vector<bool> _consumed;
    SetMap _sets;
    std::vector<std::string> _errors;
};

bool rangeHolds(const VkPushConstantRange& range, uint32_t offset, uint32_t size)
{
    // The sums are 64-bit so that they cannot wrap. A range at 16 of size 64 ends at 80: a field
    // at 76 of size 4 fits, one at 80 does not.
    return range.offset <= offset && uint64_t(offset) + size <= uint64_t(range.offset) + range.size;
}

bool blockCovered(const PushConstantBlock& block, uint32_t stage, const std::vector<VkPushConstantRange>& ranges)
{
    auto visible = [stage](const VkPushConstantRange& range) { return (range.stageFlags & stage) != 0; };
    // Without field information the whole block must lie in one range starting at 0. With fields,
    // each may be held by a different range, and gaps between them need no cover.
    if (block.fields.empty()) {
        return std::any_of(ranges.begin(), ranges.end(), [&](const VkPushConstantRange& range) {
            return visible(range) && range.offset == 0 && range.size >= block.size;
        });
    }
    return std::all_of(block.fields.begin(), block.fields.end(), [&](const PushConstantField& field) {
        return std::any_of(ranges.begin(), ranges.end(), [&](const VkPushConstantRange& range) {
            return visible(range) && rangeHolds(range, field.offset, field.size);
        });
    });
}

} // namespace

// The result points into `sets` and is valid only while that vector is unchanged. It is null when
// either the set or the binding is absent.
const VkDescriptorSetLayoutBinding* findLayoutBinding(const std::vector<DescriptorSetLayoutDesc>& sets, uint32_t set,
                                                      uint32_t binding)
{
    auto record = std::find_if(sets.begin(), sets.end(), [set](const auto& r) { return r.set == set; });
    if (record == sets.end()) {
        return nullptr;
    }
    auto found = std::find_if(record->bindings.begin(), record->bindings.end(),
                              [binding](const auto& b) { return b.binding == binding; });
    return found == record->bindings.end() ? nullptr : &*found;
}

PipelineLayoutDesc buildLayoutFromInterfaces(const ShaderInterface* const* interfaces, size_t count,
                                             const LayoutOptions& options, const std::string& pipelineName)
{
    LayoutBuild build(options);
    // Used parameters of all stages go first, so they claim their bindings whatever the order of
    // the stages.
    const int passes = options.includeUnused ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const bool unusedPass = pass == 1;
        for (size_t i = 0; i < count; ++i) {
            for (const ShaderParameter& parameter : interfaces[i]->parameters) {
                // The first pass takes the used parameters, the second the unused ones.
                if (parameter.used != unusedPass) {
                    build.merge(*interfaces[i], parameter, unusedPass);
                }
            }
        }
    }
    build.finish(pipelineName);

    PipelineLayoutDesc layout;
    layout.sets = build.sets();
    VkShaderStageFlags stages = 0;
    uint32_t size = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto& block = interfaces[i]->pushConstants;
        if (block && block->used) {
            stages |= interfaces[i]->stage;
            // One range from 0 serves all stages: blocks of 64 bytes in the vertex and 80 in the
            // fragment stage give both stage bits and size 80.
            size = std::max(size, block->size);
        }
    }
    if (stages != 0) {
        layout.pushConstantRanges.push_back({stages, 0, size});
    }
    return layout;
}

void checkInterfaceAgainstLayout(const ShaderInterface* const* interfaces, size_t count,
                                 const PipelineLayoutDesc& layout, const std::string& pipelineName)
{
    std::vector<std::string> errors;
    for (size_t i = 0; i < count; ++i) {
        const ShaderInterface& interface = *interfaces[i];
        const std::string prefix = interface.entryPoint + ": ";
        for (const ShaderParameter& parameter : interface.parameters) {
            // A parameter the stage does not use may be absent from the layout or differ from it.
            if (!parameter.used) {
                continue;
            }
            const std::string label = describeParameter(parameter);
            const VkDescriptorSetLayoutBinding* binding =
                findLayoutBinding(layout.sets, parameter.set, parameter.binding);
            if (!binding) {
                errors.push_back(prefix + label + " is missing from the layout");
                continue;
            }
            if (int32_t(binding->descriptorType) != parameter.descriptorType) {
                errors.push_back(prefix + label + " is descriptor type " + std::to_string(parameter.descriptorType) +
                                 ", the layout has " + std::to_string(int32_t(binding->descriptorType)));
            }
            // The layout may offer more elements than the shader declares. An unbounded array,
            // count 0, needs at least one.
            if (binding->descriptorCount < std::max(parameter.count, 1u)) {
                errors.push_back(prefix + label + " has " + std::to_string(parameter.count) + " elements, the layout " +
                                 std::to_string(binding->descriptorCount));
            }
            if ((binding->stageFlags & interface.stage) == 0) {
                errors.push_back(prefix + label + " is not visible to this stage in the layout");
            }
        }
        const auto& block = interface.pushConstants;
        if (block && block->used && !blockCovered(*block, interface.stage, layout.pushConstantRanges)) {
            errors.push_back(prefix + "push constant block '" + block->name + "' (" + std::to_string(block->size) +
                             " bytes) is not covered by a push constant range for this stage");
        }
    }
    if (!errors.empty()) {
        throwPipelineInterfaceError("Shader interface does not match layout", pipelineName, errors);
    }
}

} // namespace vyncore
