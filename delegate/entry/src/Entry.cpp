// The exported table (Entry.h): each function checks its arguments, runs
// under the catch-everything guard and forwards to the renderer and the
// scene input of one handle.

#include "hdTavik/Entry.h"

#include "EntryGuard.h"
#include "Plugin.h"
#include "RenderBuffer.h"
#include "RenderSettings.h"
#include "Renderer.h"
#include "RendererHandle.h"
#include "ResourcePaths.h"
#include "SceneInput.h"
#include "Session.h"

#include <pxr/tf/errorMark.h>

#include <cstring>
#include <memory>

namespace pxr {

namespace {

// The four frame outputs, rendered into buffers of the entry's own paths.
TfToken const& AovName(size_t index)
{
    // Function-local statics are built on the first call and reused after that. The order is a
    // contract with Render, which walks 0 to 3 and treats index 0 as the colour output; the index
    // itself is not range checked.
    static TfToken const names[] = {TfToken("color"), TfToken("depth"), TfToken("primId"), TfToken("instanceId")};
    return names[index];
}

// Hands the condition back so callers can chain it with &&: when it is false, the guarded lambda
// that follows never runs and no missing pointer is dereferenced.
bool Check(bool condition, char const* what)
{
    if (!condition) {
        TF_CODING_ERROR("HdTavik %s: missing argument", what);
    }
    return condition;
}

// The host's device when the handles the renderer cannot work without are
// all given; null otherwise.
HdTavikRendererCreateInfo const* HostDevice(HdTavikRendererCreateInfo const& info)
{
    // All three or nothing: a device and queue without getInstanceProcAddr give null, just as no
    // handles at all do. The result points at the caller's own struct, not at a copy.
    return info.device && info.queue && info.getInstanceProcAddr ? &info : nullptr;
}

bool IsSupported(HdTavikRendererCreateInfo const* info, std::string* reason)
{
    // A null info is passed on as "GPU not enabled" instead of being reported as a missing
    // argument.
    return HdTavikGuarded("support check", false,
                          [&] { return HdTavikPlugin::IsSupported(info && info->gpuEnabled, reason); });
}

bool GetDescription(VtDictionary* description)
{
    return Check(description, "GetDescription") && HdTavikGuarded("description", false, [&] {
               *description = HdTavikPlugin::GetDescription();
               return true;
           });
}

HdTavikRendererHandle* CreateRenderer(HdTavikRendererCreateInfo const* info)
{
    return HdTavikGuarded("renderer creation", static_cast<HdTavikRendererHandle*>(nullptr),
                          [&]() -> HdTavikRendererHandle* {
        std::string reason;
        // The same test that the table's IsSupported runs, repeated here so that a host which
        // skipped it gets the reason as a runtime error and a null handle.
        if (!HdTavikPlugin::IsSupported(info && info->gpuEnabled, &reason)) {
            TF_RUNTIME_ERROR("%s", reason.c_str());
            return nullptr;
        }
        // Held by unique_ptr until the final release, so an exception from the renderer, the scene
        // input or one of the settings frees what was built so far before the guard returns null.
        auto handle = std::make_unique<HdTavikRendererHandle>();
        handle->renderer = std::make_unique<HdTavikRenderer>(HdTavikResourceDirectory(), HostDevice(*info));
        // The renderer has to exist first, because the scene input is built on its session and is
        // given only a raw pointer to it.
        handle->sceneInput = std::make_unique<HdTavikSceneInput>(handle->renderer->GetSession().get());
        HdTavikSceneInput* sceneInput = handle->sceneInput.get();
        // The callback captures a raw pointer to the scene input that this same handle owns.
        // Replacing the scene input without setting a new callback would leave the renderer
        // calling into freed memory.
        handle->renderer->SetSceneUpdate([sceneInput] { sceneInput->Update(); });
        for (auto const& [key, value] : info->settings) {
            handle->renderer->SetRenderSetting(TfToken(key), value);
        }
        // From here the caller owns the handle and gives it back through DestroyRenderer.
        return handle.release();
    });
}

void DestroyRenderer(HdTavikRendererHandle* renderer)
{
    // Deleting null does nothing, so no argument check is needed. The guard's result is dropped
    // because the function returns nothing, and the handle must not be used in any table call
    // afterwards.
    HdTavikGuarded("renderer destruction", false, [&] {
        delete renderer;
        return true;
    });
}

bool SetPrim(HdTavikRendererHandle* renderer, SdfPath const* path, HdTavikPrimInput const* record,
             HdTavikLocatorSet const* dirty)
{
    return Check(renderer && path && record, "SetPrim") && HdTavikGuarded("SetPrim", false, [&] {
               // Both tests are needed: "World/Mesh" is a prim path but relative, while
               // "/World/Mesh.points" is absolute but names a property. Either one is refused
               // before the scene input sees it.
               if (!path->IsAbsolutePath() || !path->IsPrimPath()) {
                   TF_CODING_ERROR("HdTavik SetPrim: '%s' is not an absolute prim path", path->GetText());
                   return false;
               }
               renderer->sceneInput->SetPrim(*path, *record, dirty);
               return true;
           });
}

bool SetSkinning(HdTavikRendererHandle* renderer, SdfPath const* meshPath, HdTavikSkinningInput const* skinning,
                 HdTavikLocatorSet const* dirty)
{
    return Check(renderer && meshPath, "SetSkinning") && HdTavikGuarded("SetSkinning", false, [&] {
               std::shared_ptr<const HdTavikSkinningInput> copy;
               // Null skinning is a valid call and reaches the scene input as an empty pointer.
               // Otherwise the record is copied into shared ownership, so the scene input never
               // holds the address of the caller's struct.
               if (skinning) {
                   copy = std::make_shared<const HdTavikSkinningInput>(*skinning);
               }
               renderer->sceneInput->SetSkinning(*meshPath, std::move(copy), dirty);
               return true;
           });
}

bool RemovePrim(HdTavikRendererHandle* renderer, SdfPath const* path)
{
    return Check(renderer && path, "RemovePrim") && HdTavikGuarded("RemovePrim", false, [&] {
               renderer->sceneInput->RemovePrim(*path);
               return true;
           });
}

bool SetActiveRenderSettings(HdTavikRendererHandle* renderer, SdfPath const* path)
{
    return Check(renderer && path, "SetActiveRenderSettings") &&
           HdTavikGuarded("SetActiveRenderSettings", false, [&] {
               renderer->sceneInput->SetActiveRenderSettings(*path);
               return true;
           });
}

bool SetRenderSetting(HdTavikRendererHandle* renderer, TfToken const* key, VtValue const* value)
{
    return Check(renderer && key && value, "SetRenderSetting") && HdTavikGuarded("SetRenderSetting", false, [&] {
               renderer->renderer->SetRenderSetting(*key, *value);
               return true;
           });
}

bool GetRenderSetting(HdTavikRendererHandle* renderer, TfToken const* key, VtValue* value)
{
    return Check(renderer && key && value, "GetRenderSetting") && HdTavikGuarded("GetRenderSetting", false, [&] {
               *value = renderer->renderer->GetRenderSetting(*key);
               return true;
           });
}

bool GetSettingDescriptors(HdTavikRendererHandle* renderer, std::vector<HdTavikSettingDescriptor>* out)
{
    return Check(renderer && out, "GetSettingDescriptors") && HdTavikGuarded("GetSettingDescriptors", false, [&] {
               // Cleared first, so a vector the host reuses between calls does not collect the
               // same descriptors twice.
               out->clear();
               for (HdTavikRenderSettingDescriptor const& d : renderer->renderer->GetRenderSettingDescriptors()) {
                   out->push_back(HdTavikSettingDescriptor{d.name, d.key, d.defaultValue});
               }
               return true;
           });
}

bool SetAovSize(HdTavikRendererHandle* renderer, uint32_t width, uint32_t height)
{
    if (!Check(renderer, "SetAovSize")) {
        return false;
    }
    // Both sides must lie in 1 to 16384 inclusive: 16384 x 1 passes, 16385 x 1 and 0 x 1080 fail
    // and leave the previous size in place. The upper bound also keeps the casts to int in Render
    // within range.
    if (width == 0 || height == 0 || width > 16384 || height > 16384) {
        TF_CODING_ERROR("HdTavik SetAovSize: %u x %u is not a frame size", width, height);
        return false;
    }
    // Only stored here; the next Render reads them. Two integer assignments cannot throw, so this
    // runs without the guard.
    renderer->width = width;
    renderer->height = height;
    return true;
}

bool SetCamera(HdTavikRendererHandle* renderer, SdfPath const* camera)
{
    return Check(renderer && camera, "SetCamera") && HdTavikGuarded("SetCamera", false, [&] {
               // Takes effect with the next Render, which copies the path into its task.
               renderer->camera = *camera;
               return true;
           });
}

bool Render(HdTavikRendererHandle* renderer, HdTavikRenderRequest const* request)
{
    // Only the handle is required, as a null request is handled below. The task is assembled
    // afresh on each call from the state the setters left in the handle.
    return Check(renderer, "Render") && HdTavikGuarded("Render", false, [&] {
               HdTavikRenderTask task;
               GfVec3i const size(static_cast<int>(renderer->width), static_cast<int>(renderer->height), 1);
               for (size_t i = 0; i < 4; ++i) {
                   HdTavikAovBinding binding;
                   binding.aovName = AovName(i);
                   // Gives one fixed path per output, such as /tavikEntryAov/depth, so successive
                   // frames bind the same buffer paths.
                   binding.renderBufferPath = SdfPath("/tavikEntryAov").AppendChild(AovName(i));
                   binding.dimensions = size;
                   // Index 0 is "color". The other outputs, and colour too before SetFrameParams
                   // was called, keep the binding's default clear value.
                   if (i == 0 && renderer->frame) {
                       binding.clearValue = VtValue(renderer->frame->clearColor);
                   }
                   task.aovBindings.push_back(std::move(binding));
               }
               // Without frame parameters the cull style comes from a default-constructed
               // HdTavikFrameParams; Pick falls back the same way, so both cull alike.
               task.cullStyle = renderer->frame.value_or(HdTavikFrameParams{}).cullStyle;
               task.draw = renderer->draw;
               task.camera = renderer->camera;
               // With no request, the collection and render tags stay as the task's constructor
               // left them.
               if (request) {
                   task.collection = request->collection;
                   task.renderTags = request->renderTags;
               }
               task.domeLightCameraVisibility = renderer->domeLightCameraVisibility;
               task.viewport = GfVec4d(0.0, 0.0, size[0], size[1]);
               // Has to run before the task is moved into the list below, since it writes the
               // framing and selection colour into it.
               HdTavikEntryApplyFraming(renderer, &task);
               std::vector<HdTavikTask> tasks{HdTavikTask(std::move(task))};
               // Appended after the render task, so anything it adds comes later in the list than
               // the task that draws the colour.
               HdTavikEntryAppendColorCorrection(renderer, &tasks);
               return HdTavikExecuteTasks(renderer, tasks);
           });
}

bool ReadAov(HdTavikRendererHandle* renderer, TfToken const* aov, void* memory, size_t bytes, HdTavikAovInfo* info)
{
    return Check(renderer && aov && info, "ReadAov") && HdTavikGuarded("ReadAov", false, [&] {
               HdTavikRenderBuffer* buffer = renderer->renderer->GetAovBuffer(*aov);
               if (!buffer) {
                   TF_RUNTIME_ERROR("HdTavik ReadAov: no frame has rendered AOV '%s'", aov->GetText());
                   return false;
               }
               // Filled before memory is looked at, so the caller learns the size and format from
               // a size query and also when its block turns out too small.
               info->width = buffer->GetWidth();
               info->height = buffer->GetHeight();
               info->format = HdTavikAovVkFormat(buffer->GetFormat(), *aov);
               // Bytes in one row without padding: 1920 pixels of 4 bytes give 7680.
               info->rowBytes = info->width * HdTavikAovPixelBytes(buffer->GetFormat());
               size_t const needed = buffer->GetByteSize();
               if (!memory) {
                   return true; // a size query
               }
               // A larger block is accepted, but only the needed bytes are requested from the
               // buffer.
               if (bytes < needed) {
                   TF_CODING_ERROR("HdTavik ReadAov: '%s' needs %zu bytes, the caller gave %zu", aov->GetText(),
                                   needed, bytes);
                   return false;
               }
               if (!buffer->ReadInto(memory, needed)) {
                   TF_RUNTIME_ERROR("HdTavik ReadAov: AOV '%s' holds no finished frame", aov->GetText());
                   return false;
               }
               // Works on the caller's memory after the read, so the render buffer is not what
               // gets corrected and a size query never reaches this step.
               HdTavikEntryCorrectColorAov(renderer, *aov, info->format, memory, *info);
               return true;
           });
}

bool Pick(HdTavikRendererHandle* renderer, HdTavikPickRequest const* request, std::vector<HdTavikPickHit>* hits)
{
    return Check(renderer && request && hits, "Pick") && HdTavikGuarded("Pick", false, [&] {
               HdTavikPickTask task;
               task.request = *request;
               // Cull style and clip planes come from the same handle state that Render uses, so a
               // pick is set up with the settings of the drawn frame.
               task.cullStyle = renderer->frame.value_or(HdTavikFrameParams{}).cullStyle;
               task.clipPlanes = renderer->draw.clipPlanes;
               // The task carries the caller's vector by address, so it must stay alive while the
               // tasks execute.
               task.outHits = hits;
               return HdTavikExecuteTasks(renderer, {HdTavikTask(std::move(task))});
           });
}

bool GetStatistics(HdTavikRendererHandle* renderer, VtDictionary* stats)
{
    return Check(renderer && stats, "GetStatistics") && HdTavikGuarded("GetStatistics", false, [&] {
               *stats = renderer->renderer->GetRenderStats();
               return true;
           });
}

bool IsConverged(HdTavikRendererHandle* renderer)
{
    // False has several meanings here: tasks still refining, a null handle, or an exception
    // stopped by the guard.
    return Check(renderer, "IsConverged") &&
           HdTavikGuarded("IsConverged", false, [&] { return renderer->renderer->AreTasksConverged(); });
}

bool SetFrameParams(HdTavikRendererHandle* renderer, HdTavikFrameParams const* params)
{
    return Check(renderer && params, "SetFrameParams") && HdTavikGuarded("SetFrameParams", false, [&] {
               renderer->frame = *params;
               return true;
           });
}

bool SetDrawParams(HdTavikRendererHandle* renderer, HdTavikDrawParams const* params)
{
    return Check(renderer && params, "SetDrawParams") && HdTavikGuarded("SetDrawParams", false, [&] {
               // Stored for Render and Pick. The hull switch that follows is set on every call, so
               // going from mode 3 to mode 1 turns it off again.
               renderer->draw = *params;
               // The flat hulls are the meshes as authored, never refined.
               renderer->sceneInput->SetUnrefinedHulls(params->drawMode == 3 || params->drawMode == 6);
               return true;
           });
}

bool GetDefaultAovFormat(HdTavikRendererHandle* renderer, TfToken const* aov, VkFormat* format)
{
    return Check(renderer && aov && format, "GetDefaultAovFormat") && HdTavikGuarded("GetDefaultAovFormat", false, [&] {
               // An AOV without a default format is still a successful call: the host gets
               // VK_FORMAT_UNDEFINED and true. The renderer is checked for null but does not
               // influence the answer.
               HdTavikAovFormat const aovFormat = HdTavikGetDefaultAovDescriptor(*aov).format;
               *format = aovFormat == HdTavikAovFormat::Invalid ? VK_FORMAT_UNDEFINED
                                                                : HdTavikAovVkFormat(aovFormat, *aov);
               return true;
           });
}

bool SetDomeLightCameraVisibility(HdTavikRendererHandle* renderer, bool visible)
{
    if (!Check(renderer, "SetDomeLightCameraVisibility")) {
        return false;
    }
    renderer->domeLightCameraVisibility = visible;
    return true;
}

// The initialisers are positional and must follow the member order of HdTavikEntryTable.
// RemovePrim, SetCamera and SetActiveRenderSettings share one signature, so swapping them would
// compile and silently call the wrong function.
HdTavikEntryTable const table = {
    HDTAVIK_ENTRY_VERSION,
    sizeof(HdTavikEntryTable),
    IsSupported,
    GetDescription,
    CreateRenderer,
    DestroyRenderer,
    SetPrim,
    SetSkinning,
    RemovePrim,
    SetActiveRenderSettings,
    SetRenderSetting,
    GetRenderSetting,
    GetSettingDescriptors,
    SetAovSize,
    SetCamera,
    Render,
    ReadAov,
    Pick,
    GetStatistics,
    IsConverged,
    HdTavikEntryAttachOpenGL,
    HdTavikEntryPresentOpenGL,
    HdTavikEntryGetOpenGLTexture,
    SetFrameParams,
    HdTavikEntrySetRefineLevel,
    HdTavikEntrySetColorCorrection,
    HdTavikEntrySetFraming,
    HdTavikEntrySetSelectionColor,
    HdTavikEntryGetAovImage,
    SetDrawParams,
    GetDefaultAovFormat,
    SetDomeLightCameraVisibility,
};

} // namespace

} // namespace pxr

using namespace pxr;

// C linkage keeps the symbol name unmangled and default visibility exports it, so a host can look
// it up by name. The functions above have internal linkage and are reached through the returned
// table.
extern "C" __attribute__((visibility("default"))) HdTavikEntryTable const* HdTavikGetEntryTable(uint32_t hostVersion)
{
    return HdTavikGuarded("entry", static_cast<HdTavikEntryTable const*>(nullptr), [&]() -> HdTavikEntryTable const* {
        // The versions must match exactly, in both directions, because the host reads the table by
        // its own idea of the layout.
        if (hostVersion != HDTAVIK_ENTRY_VERSION) {
            TF_RUNTIME_ERROR("HdTavik entry: the host speaks version %u, the plug-in %u", hostVersion,
                             HDTAVIK_ENTRY_VERSION);
            return nullptr;
        }
        // The table has static storage: the host must not free it, and it stays valid only while
        // the library is loaded.
        return &table;
    });
}
