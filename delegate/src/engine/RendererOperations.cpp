// The public operations of Renderer besides Sync and GetStats: frame
// validation, material work, shader polling.

#include "RendererImpl.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace vynengine {

namespace {

bool FinitePositive(float value)
{
    return std::isfinite(value) && value > 0.0f;
}

} // namespace

RecordResult Renderer::Record(VkCommandBuffer commandBuffer, const FrameRequest& request, uint32_t frameIndex)
{
    (void)commandBuffer;
    const std::shared_ptr<FrameSlot> slot = _impl->frameSlots.at(frameIndex);
    const FrameOutput& first = request.outputs[0];
    bool outputsUsable = first.width != 0 && first.height != 0;
    for (const FrameOutput& output : request.outputs) {
        outputsUsable = outputsUsable && output.image != VK_NULL_HANDLE && output.view != VK_NULL_HANDLE &&
                        output.width == first.width && output.height == first.height;
    }
    if (!outputsUsable) {
        throw std::invalid_argument("Engine frame outputs require matching nonzero extents and valid images/views");
    }
    if (request.outputs[1].format != VK_FORMAT_D32_SFLOAT) {
        throw std::invalid_argument("Engine frame depth output requires VK_FORMAT_D32_SFLOAT");
    }
    if (!FinitePositive(request.metersPerUnit)) {
        throw std::invalid_argument("Light distance scale must be finite and positive");
    }
    if (!FinitePositive(request.ssaoDistance)) {
        throw std::invalid_argument("SSAO distance must be finite and positive");
    }
    // TODO(engine): Impl::RecordFrame records the frame up to the G-buffer
    // (ids, depth); lighting, shadows, SSAO, selection, curves, TAA and
    // display are not recorded yet, so no frame is handed out whose colour
    // output was never written.
    throw std::logic_error("Engine: frame recording past the G-buffer is not built yet");
}

bool Renderer::HasPendingMaterialWork() const
{
    const Impl& state = *_impl;
    if (state.materialQueue && state.materialQueue->PendingCount() != 0) {
        return true;
    }
    return state.materialShaderCache && state.materialShaderCache->GetStats().shadersPending != 0;
}

void Renderer::WaitForMaterialWork()
{
    if (_impl->materialQueue) {
        _impl->materialQueue->WaitIdle();
    }
    if (_impl->materialShaderCache) {
        _impl->materialShaderCache->WaitAll();
    }
}

bool Renderer::PollShaderSources()
{
    return _impl->materialShaderCache ? _impl->materialShaderCache->Poll() : false;
}

} // namespace vynengine
