/*
 * The constructor makes the compute pipeline, the table image and a descriptor set that points at
 * the image, and Record dispatches with that set as it stands. The set is written once, so the
 * image must live as long as the set is used.
 */
#include "BrdfLut.h"

#include "Context.h"
#include "Pipeline.h"
#include "Sampler.h"
#include "ShaderModule.h"
#include "Texture.h"

namespace vynengine {

BrdfLut::BrdfLut(const std::shared_ptr<vyncore::Context>& context_, const std::string& shaderDirectory) : context(context_.get())
{
    auto module = context->loadShaderModule(shaderDirectory + "/brdf_lut.slang", VK_SHADER_STAGE_COMPUTE_BIT, "main");
    vyncore::ComputePipelineDesc desc;
    desc.compute = module;
    pipeline = vyncore::Pipeline::createCompute(context, desc, "BRDF LUT");
    lut = context->createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_R16G16B16A16_SFLOAT, 0,
                                 VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                     VK_IMAGE_USAGE_STORAGE_BIT,
                                 VkExtent3D{kSize, kSize, 1}, 1, 1, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false,
                                 VK_SAMPLE_COUNT_1_BIT, "");
    sampler = context->createSampler(VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                     VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f,
                                     "BRDF LUT");
    set = pipeline->allocateDescriptorSet(pipeline->parameter("lut").set);
    // A storage image is accessed in GENERAL, so Record moves the table to that layout before the
    // dispatch. The null handle is the sampler: the compute shader writes the table and does not
    // sample it here.
    pipeline->writeImage(set, "lut", *lut, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);
}

void BrdfLut::Record(VkCommandBuffer commandBuffer)
{
    lut->transitionLayout(commandBuffer, VK_IMAGE_LAYOUT_GENERAL);
    pipeline->bind(commandBuffer);
    pipeline->bindDescriptorSets(commandBuffer, &set, 1, 0);
    // 128 / 8 gives 16 x 16 groups, which cover the table when the shader's group is 8 x 8. The
    // division truncates, so kSize has to stay a multiple of 8.
    context->vk().vkCmdDispatch(commandBuffer, kSize / 8, kSize / 8, 1);
    lut->transitionLayout(commandBuffer, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

} // namespace vynengine
