// The host-device block of the table: AOV images shared on the host's own
// Vulkan device.

#include "EntryGuard.h"
#include "RendererHandle.h"

#include "EngineAdapter.h"
#include "RenderBuffer.h"

#include <Texture.h>

namespace pxr {

namespace {

// Why the AOV cannot be handed over as an image; empty when it can.
std::string _Refusal(HdTavikRendererHandle const* renderer, TfToken const& aov, HdTavikRenderBuffer const* buffer)
{
    HdTavikEngineAdapter const* adapter = renderer->renderer->GetEngineAdapter();
    // Tested first because the sharing questions below are asked of the adapter.
    if (!adapter) {
        return "no frame has been rendered";
    }
    if (!adapter->SharesHostDevice()) {
        return adapter->HostDeviceSharing();
    }
    if (!buffer || !buffer->GetCurrentTexture() || !buffer->IsConverged()) {
        return "no finished frame has AOV " + aov.GetString();
    }
    VkFormat const format = HdTavikAovVkFormat(buffer->GetFormat(), aov);
    // Colour correction with a processor runs on the CPU, on memory that was read back, so the GPU
    // image would show uncorrected colour. Other colour formats are not refused here.
    if (aov == "color" && format == VK_FORMAT_R8G8B8A8_UNORM && renderer->colorCorrector.HasProcessor()) {
        return "the colour is corrected on the CPU";
    }
    return std::string();
}

} // namespace

bool HdTavikEntryGetAovImage(HdTavikRendererHandle* renderer, TfToken const* aov, HdTavikAovImageInfo* info)
{
    // Checked outside the guard, so a null info is never written to.
    if (!renderer || !aov || !info) {
        TF_CODING_ERROR("HdTavik GetAovImage: missing argument");
        return false;
    }
    return HdTavikGuarded("GetAovImage", false, [&] {
        *info = HdTavikAovImageInfo{};
        HdTavikRenderBuffer const* buffer = renderer->renderer->GetAovBuffer(*aov);
        // An empty reason also proves that the buffer and its current texture exist, which the
        // dereference below relies on. On refusal the caller gets false, the reason and otherwise
        // default fields.
        info->reason = _Refusal(renderer, *aov, buffer);
        if (!info->reason.empty()) {
            return false;
        }
        vyncore::Texture const& texture = *buffer->GetCurrentTexture();
        // Decided by the AOV's name, not by the texture's format.
        bool const depth = HdTavikAovHasDepthSemantic(*aov);
        info->image = texture.image();
        info->view = texture.defaultView();
        info->format = texture.format();
        info->aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
        info->width = texture.extents().width;
        info->height = texture.extents().height;
        // The layout as recorded at this call; a host has to start its own barrier from it.
        info->layout = texture.layout();
        return true;
    });
}

} // namespace pxr
