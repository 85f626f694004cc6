// Bounding boxes over the scene colour, after the curves.

#include "EnginePipelines.h"
#include "FrameContext.h"
#include "FramePasses.h"
#include "FrameTargets.h"

#include "Buffer.h"
#include "Context.h"
#include "DynamicRendering.h"
#include "Pipeline.h"
#include "Texture.h"

#include <cstring>

namespace vynengine {

// Returns 24 points in world space, two for each of the box's 12 edges, to be drawn as a line
// list.
std::vector<glm::vec3> BoxEdgeVertices(const FrameBox& box)
{
    // Corner i takes max on the axes whose bit is set.
    glm::vec3 corners[8];
    // Example: corner 5 is binary 101, so it takes max x, min y and max z.
    for (int i = 0; i < 8; ++i) {
        const glm::vec3 local((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                              (i & 4) ? box.max.z : box.min.z);
        // The w component is dropped without a divide, so the transform has to be affine.
        corners[i] = glm::vec3(box.transform * glm::vec4(local, 1.0f));
    }
    std::vector<glm::vec3> vertices;
    vertices.reserve(24);
    for (int i = 0; i < 8; ++i) {
        for (int axis = 1; axis < 8; axis <<= 1) {
            // An edge joins two corners that differ in one bit and is added from the corner where
            // that bit is clear, so none comes twice. Corner 1 gives the edges 1-3 and 1-5; corner
            // 7 gives none.
            if ((i & axis) == 0) {
                vertices.push_back(corners[i]);
                vertices.push_back(corners[i | axis]);
            }
        }
    }
    return vertices;
}

// Puts the edges of all boxes into one buffer and one draw: 3 boxes make 72 vertices. It records a
// barrier and opens its own rendering scope, so it must be called outside one.
void RecordBoundingBoxes(const FrameContext& frame)
{
    const FrameRequest& request = *frame.request;
    if (request.boxes.empty()) {
        return;
    }
    std::vector<glm::vec3> vertices;
    vertices.reserve(request.boxes.size() * 24);
    for (const FrameBox& box : request.boxes) {
        const std::vector<glm::vec3> edges = BoxEdgeVertices(box);
        vertices.insert(vertices.end(), edges.begin(), edges.end());
    }
    const size_t bytes = vertices.size() * sizeof(glm::vec3);
    std::shared_ptr<vyncore::Buffer> buffer =
        frame.context->createHostBuffer(bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, "");
    buffer->write(vertices.data(), bytes);
    buffer->flush(0);
    // The GPU reads the vertices after this function has returned, so the frame has to hold the
    // buffer.
    frame.keepAlive->push_back(buffer);

    TargetSet& t = *frame.targets;
    const auto& vk = frame.context->vk();
    TransitionTexture(*frame.context, frame.commandBuffer, *t.depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    // Loading the colour and testing against the depth must see what earlier passes wrote to both
    // attachments.
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                            VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT;
    vk.vkCmdPipelineBarrier(frame.commandBuffer,
                            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT,
                            0, 1, &barrier, 0, nullptr, 0, nullptr);
    const VkImageView color = t.sceneColor->defaultView();
    vyncore::beginRendering(vk, frame.commandBuffer, {frame.width, frame.height}, &color, 1, t.depth->defaultView(),
                            nullptr, 0, VK_ATTACHMENT_LOAD_OP_LOAD, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED);
    const vyncore::Pipeline& boxes = *frame.pipelines->boxesPipeline;
    boxes.bind(frame.commandBuffer);
    BoxPush push{};
    // The matrix without jitter, so the lines don't shift with the camera's subpixel offset from
    // frame to frame.
    std::memcpy(push.viewProjection, &frame.worldViewProjection[0][0], sizeof(push.viewProjection));
    std::memcpy(push.color, &request.boxColor[0], sizeof(push.color));
    // The frame size in pixels goes along with the dash size; anything not set here stays zero
    // from the initialiser.
    push.dash[0] = static_cast<float>(frame.width);
    push.dash[1] = static_cast<float>(frame.height);
    push.dash[2] = request.boxDashSize;
    boxes.bindVertexBuffer(frame.commandBuffer, buffer->buffer());
    boxes.pushConstants(frame.commandBuffer, boxes.pushConstantStages(), sizeof(push), &push);
    vk.vkCmdDraw(frame.commandBuffer, static_cast<uint32_t>(vertices.size()), 1, 0, 0);
    vk.vkCmdEndRendering(frame.commandBuffer);
}

} // namespace vynengine
