#pragma once
// Plain descriptions of the three kinds of pipeline, filled by the render
// engine and the passes and handed to Pipeline::createGraphics,
// createCompute and createRayTracing (Pipeline.h).
//
// Layout: leave `sets` and `pushConstantRanges` empty (and `layoutFrom`
// unset) to build the layout from the stages' reflected interfaces, steered
// by `layoutOptions`; or give explicit sets / ranges, or `layoutFrom` to
// share another pipeline's layout, and the interfaces are checked against it.
// Shader stages are held by std::weak_ptr and locked only during creation.

#include "PipelineLayoutDesc.h"

#include <volk.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vyncore {

class Pipeline;
class ShaderModule;

struct GraphicsPipelineDesc {
    std::vector<DescriptorSetLayoutDesc> sets;
    std::weak_ptr<ShaderModule> vertex;
    std::weak_ptr<ShaderModule> fragment;
    std::vector<VkPushConstantRange> pushConstantRanges;
    // The engine passes viewport and scissor (beginRendering sets them).
    std::vector<VkDynamicState> dynamicStates;
    // Dynamic rendering attachment formats; one default blend attachment is
    // made per colour format unless `blendAttachments` is given.
    std::vector<VkFormat> colorFormats;
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    VkFormat stencilFormat = VK_FORMAT_UNDEFINED;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // Line and point modes need the device's fillModeNonSolid.
    VkPolygonMode polygonMode = VK_POLYGON_MODE_FILL;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    VkCullModeFlags cullMode = VK_CULL_MODE_NONE;
    VkFrontFace frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    // Static viewport; the static scissor covers |width| x |height| from (0, 0).
    VkViewport viewport{};
    bool blendEnable = false;
    bool depthTest = false;
    bool depthWrite = false;
    VkCompareOp depthCompareOp = VK_COMPARE_OP_ALWAYS;
    bool stencilTest = false;
    VkStencilOpState stencil{}; // front and back
    // Passed unchanged; the caller sets its sType and any attribute arrays.
    VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    // Specialization constants in ascending offset order; the last entry ends
    // the data block.
    std::vector<VkSpecializationMapEntry> vertexSpecialization;
    std::vector<VkSpecializationMapEntry> fragmentSpecialization;
    const void* vertexSpecializationData = nullptr;
    const void* fragmentSpecializationData = nullptr;
    std::vector<VkPipelineColorBlendAttachmentState> blendAttachments;
    std::shared_ptr<Pipeline> layoutFrom;
    LayoutOptions layoutOptions;
};

// A compute pipeline cannot share a layout and takes no specialization.
struct ComputePipelineDesc {
    std::vector<DescriptorSetLayoutDesc> sets;
    std::weak_ptr<ShaderModule> compute;
    std::vector<VkPushConstantRange> pushConstantRanges;
    LayoutOptions layoutOptions;
};

// One triangle hit group; either shader may be empty (or expired), which
// makes it VK_SHADER_UNUSED_KHR.
struct HitGroupDesc {
    std::weak_ptr<ShaderModule> closestHit;
    std::weak_ptr<ShaderModule> anyHit;
};

// Groups are made in the order ray generation, misses, hit groups, which the
// shader binding table relies on.
struct RayTracingPipelineDesc {
    std::vector<DescriptorSetLayoutDesc> sets;
    std::weak_ptr<ShaderModule> rayGeneration;
    std::vector<std::weak_ptr<ShaderModule>> miss;
    std::vector<HitGroupDesc> hitGroups;
    std::vector<VkPushConstantRange> pushConstantRanges;
    uint32_t maxRecursionDepth = 1;
    std::shared_ptr<Pipeline> layoutFrom;
    LayoutOptions layoutOptions;
};

} // namespace vyncore
