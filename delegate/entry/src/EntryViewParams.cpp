// The table's refinement and colour-correction block: the refine level of
// subdivision meshes, and the colour AOV's encoding with OpenColorIO applied
// on its read-back (ColorCorrection.h says why there).

#include "RendererHandle.h"

#include "EntryGuard.h"
#include "RenderBuffer.h"

#include <pxr/tf/diagnostic.h>

namespace pxr {

// The level goes to the scene input unchanged; false means a null handle or an exception that the
// guard turned into an error.
bool HdTavikEntrySetRefineLevel(HdTavikRendererHandle* renderer, int32_t level)
{
    if (!renderer) {
        TF_CODING_ERROR("HdTavik SetRefineLevel: missing argument");
        return false;
    }
    return HdTavikGuarded("SetRefineLevel", false, [&] {
        renderer->sceneInput->SetRefineLevel(level);
        return true;
    });
}

bool HdTavikEntrySetColorCorrection(HdTavikRendererHandle* renderer, HdTavikColorCorrection const* correction)
{
    if (!renderer || !correction) {
        TF_CODING_ERROR("HdTavik SetColorCorrection: missing argument");
        return false;
    }
    return HdTavikGuarded("SetColorCorrection", false, [&] {
        HdTavikColorCorrector& corrector = renderer->colorCorrector;
        // The problem text is read only after Configure returns true, so a false result posts no
        // warning here.
        if (corrector.Configure(*correction) && !corrector.GetProblem().empty()) {
            TF_WARN("HdTavik OpenColorIO color correction unavailable: %s", corrector.GetProblem().c_str());
        }
        // Still true when OpenColorIO is unavailable, which only warns; false is left for a null
        // argument or an exception.
        return true;
    });
}

void HdTavikEntryAppendColorCorrection(HdTavikRendererHandle* renderer, std::vector<HdTavikTask>* tasks)
{
    TfToken const mode = renderer->colorCorrector.GetFrameMode();
    if (!mode.IsEmpty()) {
        // Added at the end, so the moment of the call sets its place among the frame's tasks.
        tasks->push_back(HdTavikTask(HdTavikColorCorrectionTask{mode}));
    }
}

void HdTavikEntryCorrectColorAov(HdTavikRendererHandle const* renderer, TfToken const& aov, VkFormat format,
                                 void* memory, HdTavikAovInfo const& info)
{
    // Apply works on the memory as bytes, so a color AOV in another format, such as float, stays
    // as it was read.
    if (aov == "color" && format == VK_FORMAT_R8G8B8A8_UNORM) {
        renderer->colorCorrector.Apply(static_cast<uint8_t*>(memory), info.width, info.height, info.rowBytes);
    }
}

} // namespace pxr
