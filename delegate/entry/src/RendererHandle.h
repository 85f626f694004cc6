#pragma once
// The renderer object behind the table's opaque handle, shared by the
// table's source files.

#include "hdTavik/Entry.h"

#include "ColorCorrection.h"
#include "Renderer.h"
#include "SceneInput.h"

#include <pxr/tf/errorMark.h>

#include <memory>
#include <optional>
#include <vector>

namespace pxr {

// One renderer with its scene input. The scene input goes first: its prims
// remove their records from the renderer's session.
struct HdTavikRendererHandle {
    std::unique_ptr<HdTavikRenderer> renderer;
    std::unique_ptr<HdTavikSceneInput> sceneInput;
    uint32_t width = 256;
    uint32_t height = 256;
    SdfPath camera;
    // Until the host sets them, the colour AOV keeps its default clear value.
    std::optional<HdTavikFrameParams> frame;
    HdTavikDrawParams draw;
    HdTavikColorCorrector colorCorrector;
    std::optional<HdTavikFraming> framing;   // none: the unframed camera fills the AOV
    GfVec4f selectionColor{1.0f, 1.0f, 0.0f, 1.0f};
    bool domeLightCameraVisibility = true;

    ~HdTavikRendererHandle()
    {
        sceneInput.reset();
        renderer.reset();
    }
};

// Runs one list of tasks; false when it posted an error.
inline bool HdTavikExecuteTasks(HdTavikRendererHandle* renderer, std::vector<HdTavikTask> const& tasks)
{
    TfErrorMark mark;
    renderer->renderer->Execute(tasks);
    return mark.IsClean();
}

// The OpenGL block of the table (EntryGL.cpp).
bool HdTavikEntryAttachOpenGL(HdTavikRendererHandle* renderer);
bool HdTavikEntryPresentOpenGL(HdTavikRendererHandle* renderer, HdTavikGLPresentInput const* input);
bool HdTavikEntryGetOpenGLTexture(HdTavikRendererHandle* renderer, TfToken const* aov, HdTavikGLTextureInfo* info);

// The refinement and colour-correction block (EntryViewParams.cpp).
bool HdTavikEntrySetRefineLevel(HdTavikRendererHandle* renderer, int32_t level);
bool HdTavikEntrySetColorCorrection(HdTavikRendererHandle* renderer, HdTavikColorCorrection const* correction);
// The frame's colour-correction task (none while no mode was set).
void HdTavikEntryAppendColorCorrection(HdTavikRendererHandle* renderer, std::vector<HdTavikTask>* tasks);
// Corrects a read-back colour AOV in place when OpenColorIO applies.
void HdTavikEntryCorrectColorAov(HdTavikRendererHandle const* renderer, TfToken const& aov, VkFormat format,
                                 void* memory, HdTavikAovInfo const& info);

// The framing and highlight block (EntryFraming.cpp).
bool HdTavikEntrySetFraming(HdTavikRendererHandle* renderer, HdTavikFraming const* framing);
bool HdTavikEntrySetSelectionColor(HdTavikRendererHandle* renderer, GfVec4f const* color);
// The render task's framing and selection colour.
void HdTavikEntryApplyFraming(HdTavikRendererHandle const* renderer, HdTavikRenderTask* task);
// The host-device block (EntryDeviceImages.cpp).
bool HdTavikEntryGetAovImage(HdTavikRendererHandle* renderer, TfToken const* aov, HdTavikAovImageInfo* info);

} // namespace pxr
