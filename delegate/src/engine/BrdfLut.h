#pragma once
// vynengine::BrdfLut: the 128 x 128 split-sum table of the GGX lobe that the
// lighting shaders sample as "brdfLut". Made with the engine's passes; frame
// recording calls Record in the first frame only (the renderer's
// brdfLutReady flag), on the rendering thread. Owns the table image, its
// sampler and its one descriptor set.

#include <volk.h>

#include <memory>
#include <string>

namespace vyncore {
class Context;
class Pipeline;
class Sampler;
class Texture;
} // namespace vyncore

namespace vynengine {

class BrdfLut final {
public:
    static constexpr uint32_t kSize = 128;

    // Loads "brdf_lut.slang" and creates the table; Vulkan core errors pass
    // through (a shader without "lut" included).
    BrdfLut(const std::shared_ptr<vyncore::Context>& context, const std::string& shaderDirectory);
    BrdfLut(const BrdfLut&) = delete;
    BrdfLut& operator=(const BrdfLut&) = delete;

    // Fills the whole table and leaves it in SHADER_READ_ONLY_OPTIMAL.
    void Record(VkCommandBuffer commandBuffer);

    vyncore::Context* context = nullptr;
    std::shared_ptr<vyncore::Pipeline> pipeline;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::shared_ptr<vyncore::Texture> lut;
    std::shared_ptr<vyncore::Sampler> sampler;
};

} // namespace vynengine
