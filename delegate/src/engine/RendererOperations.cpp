// The public operations of Renderer besides Sync and GetStats: frame
// validation, material work, shader polling.

#include "RendererImpl.h"

#include <stdexcept>

namespace vynengine {

// Refuses a bad request before any command is recorded: the slot index and the outputs are checked
// here, then RecordFrame does the work. The at() call serves as a range check, so an index without
// a frame slot throws std::out_of_range.
RecordResult Renderer::Record(VkCommandBuffer commandBuffer, const FrameRequest& request, uint32_t frameIndex)
{
    (void)_impl->frameSlots.at(frameIndex);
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
    return _impl->RecordFrame(commandBuffer, request, frameIndex);
}

// True while material generations are queued or material shaders are pending. The queue and the
// cache may both be absent, and a missing one counts as having nothing to do.
bool Renderer::HasPendingMaterialWork() const
{
    const Impl& state = *_impl;
    if (state.materialQueue && state.materialQueue->PendingCount() != 0) {
        return true;
    }
    return state.materialShaderCache && state.materialShaderCache->GetStats().shadersPending != 0;
}

bool Renderer::HasPendingAccumulation() const
{
    const TaaAccumulation& taa = _impl->taa;
    // Invalid history gives false whatever the sample count says, so a caller that redraws while
    // this is true does not start from a frame without history.
    return taa.historyValid && taa.samples < kTaaConvergedSamples;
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
    // Without a shader cache there is nothing to reload, which is reported as false.
    return _impl->materialShaderCache ? _impl->materialShaderCache->Poll() : false;
}

} // namespace vynengine
