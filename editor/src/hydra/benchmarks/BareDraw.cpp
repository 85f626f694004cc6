// The bare draw of the textured set benchmark (BareDraw.h).

#include "hydra/benchmarks/BareDraw.h"

#include "render/DeviceProvider.h"
#include "render/ShaderFile.h"

#include <volk.h>
#include <vk_mem_alloc.h>

#include <pxr/gf/matrix4f.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace tavik::hydra::bench {

namespace {

// `CoveredPixels` and the size of the read-back buffer rely on this layout: four bytes per pixel
// with alpha in the fourth. A change of format has to be carried through to both.
constexpr VkFormat kColorFormat = VK_FORMAT_R8G8B8A8_UNORM;
// Shared by the depth target and the pipeline, whose attachment formats have to agree when
// drawing.
constexpr VkFormat kDepthFormat = VK_FORMAT_D32_SFLOAT;

// Turns every result other than `VK_SUCCESS` into an exception that carries the step's name and
// the numeric code. That includes the positive status codes, such as a timeout.
void Check(VkResult result, const char* what)
{
    if (result != VK_SUCCESS)
        throw std::runtime_error(std::string("bare draw: ") + what + " failed (" + std::to_string(result) + ")");
}

} // namespace

// Holds the Vulkan state and the helpers that create objects and record commands. The device,
// allocator and queue are borrowed from `provider`; the other handles are made here and destroyed
// in `~BareDraw`. That destructor body runs before `_vk` is released, so the provider still exists
// while the handles are being destroyed.
struct BareDraw::Objects {
    std::unique_ptr<render::DeviceProvider> provider;
    VkDevice device = VK_NULL_HANDLE;
    VmaAllocator allocator = nullptr;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t width = 0, height = 0, vertexCount = 0;
    VkBuffer vertices = VK_NULL_HANDLE, readback = VK_NULL_HANDLE;
    VmaAllocation vertexMemory = nullptr, readbackMemory = nullptr;
    VkImage color = VK_NULL_HANDLE, depth = VK_NULL_HANDLE;
    VmaAllocation colorMemory = nullptr, depthMemory = nullptr;
    VkImageView colorView = VK_NULL_HANDLE, depthView = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;

    // Makes a buffer the CPU can map for both reading and writing. The memory is not requested as
    // coherent, so a caller has to flush after writing and invalidate before reading. The caller
    // owns the buffer together with the allocation returned through `memory`.
    VkBuffer HostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VmaAllocation* memory)
    {
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = size;
        info.usage = usage;
        VmaAllocationCreateInfo allocation{};
        allocation.usage = VMA_MEMORY_USAGE_AUTO;
        allocation.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
        VkBuffer buffer = VK_NULL_HANDLE;
        Check(vmaCreateBuffer(allocator, &info, &allocation, &buffer, memory, nullptr), "buffer");
        return buffer;
    }

    // Makes a single-sample 2D image of the frame's size and a view of its one mip level and
    // layer. `width` and `height` have to be set before. The image starts in the undefined layout,
    // so it needs a `Barrier` before its first use.
    VkImage Target(VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect, VmaAllocation* memory,
                   VkImageView* view)
    {
        VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = format;
        info.extent = {width, height, 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.usage = usage;
        VmaAllocationCreateInfo allocation{};
        allocation.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
        VkImage image = VK_NULL_HANDLE;
        Check(vmaCreateImage(allocator, &info, &allocation, &image, memory, nullptr), "target image");
        VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        viewInfo.image = image;
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = format;
        viewInfo.subresourceRange = {aspect, 0, 1, 0, 1};
        Check(vkCreateImageView(device, &viewInfo, nullptr, view), "target view");
        return image;
    }

    // Builds the one graphics pipeline and its layout. It reads `device`, `width` and `height`, so
    // the constructor calls it after those are set.
    void Pipeline()
    {
        const std::vector<uint32_t> code = render::ReadSpirvFile(TAVIK_BARE_DRAW_SHADER);
        VkShaderModuleCreateInfo moduleInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        // Vulkan wants the size in bytes while the vector counts 32-bit words: 100 words give 400
        // bytes.
        moduleInfo.codeSize = code.size() * 4;
        moduleInfo.pCode = code.data();
        VkShaderModule module = VK_NULL_HANDLE;
        Check(vkCreateShaderModule(device, &moduleInfo, nullptr, &module), "shader module");
        // 64 bytes is one 4x4 float matrix, 16 * 4. `Frame` pushes the same range to the same
        // stage, so the two have to change together.
        VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, 64};
        VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        layoutInfo.pushConstantRangeCount = 1;
        layoutInfo.pPushConstantRanges = &push;
        Check(vkCreatePipelineLayout(device, &layoutInfo, nullptr, &layout), "pipeline layout");

        VkPipelineShaderStageCreateInfo stages[2]{};
        // Both stages come from the same module and differ by their entry points, whose names have
        // to match those in the shader file.
        for (VkPipelineShaderStageCreateInfo& stage : stages) {
            stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
            stage.module = module;
        }
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].pName = "vertexMain";
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].pName = "fragmentMain";
        // The stride is three packed floats, 3 * 4 = 12 bytes, which matches the `GfVec3f` array
        // the constructor copies in.
        const VkVertexInputBindingDescription binding{0, 12, VK_VERTEX_INPUT_RATE_VERTEX};
        const VkVertexInputAttributeDescription attribute{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0};
        VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
        vertexInput.vertexBindingDescriptionCount = 1;
        vertexInput.pVertexBindingDescriptions = &binding;
        vertexInput.vertexAttributeDescriptionCount = 1;
        vertexInput.pVertexAttributeDescriptions = &attribute;
        VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        // Viewport and scissor are baked into the pipeline, as no dynamic state is declared.
        // `Frame` therefore sets neither, and another size would need a new pipeline as well as
        // new targets.
        const VkViewport viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
        const VkRect2D scissor{{0, 0}, {width, height}};
        VkPipelineViewportStateCreateInfo viewportState{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
        viewportState.viewportCount = 1;
        viewportState.pViewports = &viewport;
        viewportState.scissorCount = 1;
        viewportState.pScissors = &scissor;
        VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        // The y flip of the vertex shader keeps OpenGL's counter-clockwise
        // front faces counter-clockwise here.
        raster.cullMode = VK_CULL_MODE_BACK_BIT;
        raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
        raster.lineWidth = 1.0f;
        VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        VkPipelineDepthStencilStateCreateInfo depthState{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
        depthState.depthTestEnable = VK_TRUE;
        depthState.depthWriteEnable = VK_TRUE;
        // Together with the clear to 1.0 in `Frame`, nearer fragments win and a fragment at
        // exactly 1.0 is rejected.
        depthState.depthCompareOp = VK_COMPARE_OP_LESS;
        VkPipelineColorBlendAttachmentState blend{};
        // Blending stays disabled, so the alpha the shader writes reaches the target as it is. The
        // alpha channel has to stay in this mask, because `CoveredPixels` counts by it.
        blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                               VK_COLOR_COMPONENT_A_BIT;
        VkPipelineColorBlendStateCreateInfo blendState{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
        blendState.attachmentCount = 1;
        blendState.pAttachments = &blend;
        // The pipeline is made for dynamic rendering: this structure names the attachment formats
        // in place of a render pass object, and they have to match the views `Frame` attaches.
        VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
        rendering.colorAttachmentCount = 1;
        rendering.pColorAttachmentFormats = &kColorFormat;
        rendering.depthAttachmentFormat = kDepthFormat;
        VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
        info.pNext = &rendering;
        info.stageCount = 2;
        info.pStages = stages;
        info.pVertexInputState = &vertexInput;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewportState;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pDepthStencilState = &depthState;
        info.pColorBlendState = &blendState;
        info.layout = layout;
        const VkResult made = vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
        // The module is not needed once pipeline creation has returned. It is destroyed before the
        // result is checked, so a failure that throws does not leave it behind.
        vkDestroyShaderModule(device, module, nullptr);
        Check(made, "pipeline");
    }

    // Records a layout change for one image, so it has to be called between `Begin` and `Submit`.
    // The source side waits for all earlier commands and their writes, which is broad but spares
    // the callers from naming the previous use; they give just the stages and accesses that
    // follow.
    void Barrier(VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to,
                 VkPipelineStageFlags2 stages, VkAccessFlags2 access)
    {
        VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
        barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
        barrier.dstStageMask = stages;
        barrier.dstAccessMask = access;
        barrier.oldLayout = from;
        barrier.newLayout = to;
        barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image;
        barrier.subresourceRange = {aspect, 0, 1, 0, 1};
        VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dependency.imageMemoryBarrierCount = 1;
        dependency.pImageMemoryBarriers = &barrier;
        vkCmdPipelineBarrier2(commands, &dependency);
    }

    // Ends the recording, submits it and blocks until the GPU has finished. On return the command
    // buffer can be reset and the read-back memory holds its final contents, so one fence and one
    // command buffer are enough. The fence is reset here because the next submit needs it
    // unsignalled.
    void Submit()
    {
        Check(vkEndCommandBuffer(commands), "command recording");
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        Check(vkQueueSubmit(queue, 1, &submit, fence), "submit");
        Check(vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX), "wait");
        Check(vkResetFences(device, 1, &fence), "fence reset");
    }

    // Starts a new recording in the one command buffer. The pool is reset as a whole because it
    // was created without the flag that lets buffers be reset individually. That is allowed once
    // the GPU is done with the buffer, which the wait in `Submit` ensures.
    void Begin()
    {
        Check(vkResetCommandPool(device, pool, 0), "command pool reset");
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        Check(vkBeginCommandBuffer(commands, &begin), "command recording");
    }
};

// Sets up everything a frame needs, so that `Frame` has just to record and submit. The order
// matters: device and allocator come first, the size before the targets and the pipeline, and the
// pool before its command buffer.
BareDraw::BareDraw(const std::vector<pxr::GfVec3f>& triangles, uint32_t width, uint32_t height)
    : _vk(std::make_unique<Objects>())
{
    Objects& o = *_vk;
    o.provider = render::CreateStandaloneDeviceProvider();
    const render::ProvidedDevice* provided = o.provider->GetDevice();
    if (!provided)
        throw std::runtime_error("bare draw: no Vulkan device");
    o.device = provided->device;
    o.allocator = provided->allocator;
    o.queue = provided->graphicsQueue;
    o.width = width;
    o.height = height;
    // Counts corners, not triangles: two triangles are six entries and are drawn as six vertices.
    o.vertexCount = uint32_t(triangles.size());

    // Vulkan does not allow a buffer of size zero, so an empty set still gets room for one corner.
    // The vertex count stays 0 and the draw then covers nothing. Six corners take 6 * 12 = 72
    // bytes.
    const VkDeviceSize bytes = std::max<VkDeviceSize>(12, triangles.size() * 12);
    o.vertices = o.HostBuffer(bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, &o.vertexMemory);
    void* mapped = nullptr;
    Check(vmaMapMemory(o.allocator, o.vertexMemory, &mapped), "vertex upload");
    std::memcpy(mapped, triangles.data(), triangles.size() * 12);
    vmaUnmapMemory(o.allocator, o.vertexMemory);
    // Needed when the memory is not host coherent, as the GPU might otherwise not see the copied
    // vertices. On coherent memory it has no effect.
    Check(vmaFlushAllocation(o.allocator, o.vertexMemory, 0, VK_WHOLE_SIZE), "vertex upload");
    // The width is widened to 64 bits before multiplying, so large sizes do not wrap. A 640 x 480
    // target takes 640 * 480 * 4 = 1228800 bytes.
    o.readback = o.HostBuffer(VkDeviceSize{width} * height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &o.readbackMemory);
    // The transfer source usage is there for the copy in `CoveredPixels`; the depth target goes
    // without it because it is not read back.
    o.color = o.Target(kColorFormat, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                       VK_IMAGE_ASPECT_COLOR_BIT, &o.colorMemory, &o.colorView);
    o.depth = o.Target(kDepthFormat, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT,
                       &o.depthMemory, &o.depthView);
    o.Pipeline();

    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // The pool has to belong to the family of the queue that `Submit` uses.
    poolInfo.queueFamilyIndex = provided->graphicsFamily;
    Check(vkCreateCommandPool(o.device, &poolInfo, nullptr, &o.pool), "command pool");
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = o.pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    Check(vkAllocateCommandBuffers(o.device, &allocate, &o.commands), "command buffer");
    // Created unsignalled, as the first `vkQueueSubmit` requires.
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    Check(vkCreateFence(o.device, &fenceInfo, nullptr, &o.fence), "fence");
}

// Destroys what the constructor made, in dependency order: the GPU is idle first, and the image
// views go before their images. The device and the allocator are left to the provider.
BareDraw::~BareDraw()
{
    Objects& o = *_vk;
    if (o.device) {
        vkDeviceWaitIdle(o.device);
        vkDestroyFence(o.device, o.fence, nullptr);
        // Frees the command buffer along with the pool.
        vkDestroyCommandPool(o.device, o.pool, nullptr);
        vkDestroyPipeline(o.device, o.pipeline, nullptr);
        vkDestroyPipelineLayout(o.device, o.layout, nullptr);
        vkDestroyImageView(o.device, o.colorView, nullptr);
        vkDestroyImageView(o.device, o.depthView, nullptr);
    }
    if (o.allocator) {
        // Each of these calls releases the image or buffer and its memory together, so no separate
        // free follows.
        vmaDestroyImage(o.allocator, o.color, o.colorMemory);
        vmaDestroyImage(o.allocator, o.depth, o.depthMemory);
        vmaDestroyBuffer(o.allocator, o.vertices, o.vertexMemory);
        vmaDestroyBuffer(o.allocator, o.readback, o.readbackMemory);
    }
}

// Draws the triangles once into the cleared targets and returns after the GPU has finished, so a
// time measured around the call includes recording, submission and waiting.
void BareDraw::Frame(const pxr::GfMatrix4d& viewProjection)
{
    Objects& o = *_vk;
    o.Begin();
    // Starting from the undefined layout discards the old contents, which is fine because the
    // target is cleared. It also makes the barrier valid whatever layout the image was left in, be
    // it new, drawn to, or copied from by `CoveredPixels`.
    o.Barrier(o.color, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
              VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    // Depth is cleared and tested in the early stage and may be written in the late one, so both
    // stages and both kinds of access have to wait for the layout change.
    o.Barrier(o.depth, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
              VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
              VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = o.colorView;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // The clear colour is left zero-initialised, so untouched pixels have alpha 0. `CoveredPixels`
    // relies on that to tell them from drawn ones.
    color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = o.depthView;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    // Nothing reads the depth after the frame, so its contents may be dropped.
    depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    depth.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {o.width, o.height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    rendering.pDepthAttachment = &depth;
    vkCmdBeginRendering(o.commands, &rendering);
    vkCmdBindPipeline(o.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, o.pipeline);
    // The matrix is narrowed from double to float, which gives the 16 * 4 = 64 bytes of the push
    // constant range. It is pushed in `GfMatrix4f`'s own row order without a transpose, so the
    // shader has to read it that way.
    const pxr::GfMatrix4f matrix(viewProjection);
    vkCmdPushConstants(o.commands, o.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, 64, matrix.data());
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(o.commands, 0, 1, &o.vertices, &offset);
    vkCmdDraw(o.commands, o.vertexCount, 1, 0, 0);
    vkCmdEndRendering(o.commands);
    o.Submit();
}

// Copies the colour target to the read-back buffer and counts pixels whose alpha is not zero. It
// has to follow a `Frame` directly: the first barrier expects the attachment layout that `Frame`
// leaves, while this method leaves the image in the transfer layout.
uint64_t BareDraw::CoveredPixels()
{
    Objects& o = *_vk;
    o.Begin();
    o.Barrier(o.color, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
              VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
    // The zero row length and image height mean tightly packed rows, so pixel (x, y) lands at byte
    // (y * width + x) * 4.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {o.width, o.height, 1};
    vkCmdCopyImageToBuffer(o.commands, o.color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, o.readback, 1, &region);
    // Waiting on the fence alone does not make the copied bytes visible to the CPU; this barrier
    // does so for host reads.
    VkMemoryBarrier2 toHost{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    toHost.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    toHost.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    toHost.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
    toHost.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &toHost;
    vkCmdPipelineBarrier2(o.commands, &dependency);
    o.Submit();
    // The next frame starts from an undefined layout again.
    void* mapped = nullptr;
    Check(vmaMapMemory(o.allocator, o.readbackMemory, &mapped), "read-back");
    // Drops stale CPU cache lines when the memory is not coherent, so it has to come before the
    // first read of `mapped`.
    Check(vmaInvalidateAllocation(o.allocator, o.readbackMemory, 0, VK_WHOLE_SIZE), "read-back");
    const auto* pixels = static_cast<const uint8_t*>(mapped);
    uint64_t covered = 0;
    // Looks at the alpha byte of each pixel; for i = 1 that is byte 1 * 4 + 3 = 7. A pixel drawn
    // over several times still counts once, and the count depends on the fragment shader writing a
    // non-zero alpha.
    for (size_t i = 0; i < size_t(o.width) * o.height; ++i)
        covered += pixels[i * 4 + 3] != 0 ? 1 : 0;
    vmaUnmapMemory(o.allocator, o.readbackMemory);
    return covered;
}

} // namespace tavik::hydra::bench
