#pragma once
// vynengine::CullingPass: GPU frustum culling of one surface batch's draw
// records into per-bin indirect draws with counts. Built once with the
// engine's pipelines; frame recording calls Record once per batch on the
// rendering thread when the request enables culling, after it wrote the
// frame's planes ("viewData") and the batch's input records. Record keeps
// no state.

#include <volk.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vyncore {
class Buffer;
class Context;
class Pipeline;
} // namespace vyncore

namespace vynengine {

class CullingPass final {
public:
    // Sets of the shader's parameters, fixed because batches allocate their
    // five sets from this pipeline in this order.
    static constexpr const char* kParameters[5] = {"meshBboxDatas", "inputIndirectDraws", "outputIndirectDraws",
                                                   "outputDrawCount", "viewData"};

    // Loads "culling.slang" of shaderDirectory. Throws std::logic_error
    // "culling.slang moved <name> out of set <n>" when a parameter sits in
    // another set; shader and pipeline errors pass through.
    CullingPass(const std::shared_ptr<vyncore::Context>& context, const std::string& shaderDirectory);
    CullingPass(const CullingPass&) = delete;
    CullingPass& operator=(const CullingPass&) = delete;

    // Resets the per-bin counts and bin starts of `outputDrawCount`, culls
    // `drawCount` records and leaves barriers for the indirect draws.
    // binStarts: binCount + 1 entries, the last one drawCount. Throws
    // std::invalid_argument "Culling needs at least one bin" for fewer than two.
    void Record(VkCommandBuffer commandBuffer, const VkDescriptorSet (&sets)[5], const vyncore::Buffer& outputDrawCount,
                uint32_t drawCount, std::span<const uint32_t> binStarts) const;

    std::shared_ptr<vyncore::Pipeline> pipeline;
    vyncore::Context* context = nullptr;
};

} // namespace vynengine
