#pragma once
// Builds a pipeline's layout from the shader interfaces of its stages, or
// checks the interfaces against a layout the pipeline was given. Called by
// pipeline creation (Pipeline.h) during its layout setup; stateless, any
// thread. Both gather every problem of every stage and throw one
// std::invalid_argument naming the pipeline.

#include "PipelineLayoutDesc.h"
#include "ShaderInterface.h"

#include <cstddef>
#include <string>

namespace vyncore {

// Highest set number a layout may use. Set numbers index the records of a
// built layout, so a damaged interface with a huge set number would otherwise
// ask for billions of records; real devices bind at most 32 sets.
inline constexpr uint32_t kMaxDescriptorSetNumber = 31;
// Highest binding number a built layout may use. Drivers size a set layout by
// its highest binding number (lavapipe takes gigabytes for 10^8 and crashes
// on 0xFFFFFFFF), and the serialized interfaces carry no checksum.
inline constexpr uint32_t kMaxDescriptorBindingNumber = 4095;

// Merges the interfaces (one per stage, in stage order) into one layout:
// used parameters first, then, with `includeUnused`, unused ones that clash
// with nothing. Identical declarations share a binding with the union of
// their stages; unbounded arrays take their count from
// `options.arrayCapacities`. At most one push-constant range {union of stages
// with a used block, 0, largest used block}. Throws "Cannot build layout for
// pipeline '<name>':" with one line per problem.
PipelineLayoutDesc buildLayoutFromInterfaces(const ShaderInterface* const* interfaces, size_t count,
                                             const LayoutOptions& options, const std::string& pipelineName);

// Checks every used parameter and used push-constant block against `layout`.
// Throws "Shader interface does not match layout for pipeline '<name>':" with
// one line per problem. Extra layout bindings and larger counts are fine.
void checkInterfaceAgainstLayout(const ShaderInterface* const* interfaces, size_t count,
                                 const PipelineLayoutDesc& layout, const std::string& pipelineName);

} // namespace vyncore
