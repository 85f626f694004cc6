// The table's OpenGL block: a host that draws with OpenGL attaches, presents
// into its framebuffer and reads the route and texture of each AOV.

#include "RendererHandle.h"

#include "EntryGuard.h"
#include "GLContext.h"
#include "GLHost.h"
#include "RenderBuffer.h"

namespace pxr {

namespace {

// Returns the condition, so a false result short-circuits the && in the callers and the lambda
// that dereferences the pointers is not run.
bool _Check(bool condition, char const* what)
{
    if (!condition) {
        TF_CODING_ERROR("HdTavik %s: missing argument", what);
    }
    return condition;
}

// The attached host's context must be current for the OpenGL calls.
bool _OpenGLReady(HdTavikRendererHandle* renderer, char const* what)
{
    // Attachment is tested before the context, so a host that never called AttachOpenGL is told
    // about that coding error and not about a missing context.
    if (!renderer->renderer->IsOpenGLHost()) {
        TF_CODING_ERROR("HdTavik %s: the host did not attach OpenGL", what);
        return false;
    }
    if (!HdTavikGLContext::HasCurrent()) {
        TF_RUNTIME_ERROR("HdTavik %s: no OpenGL context is current", what);
        return false;
    }
    return true;
}

} // namespace

bool HdTavikEntryAttachOpenGL(HdTavikRendererHandle* renderer)
{
    return _Check(renderer, "AttachOpenGL") && HdTavikGuarded("AttachOpenGL", false, [&] {
               // Tests the context directly instead of through _OpenGLReady, which would refuse
               // every first call because the renderer is not an OpenGL host yet.
               if (!HdTavikGLContext::HasCurrent()) {
                   TF_RUNTIME_ERROR("HdTavik AttachOpenGL: no OpenGL context is current");
                   return false;
               }
               renderer->renderer->AttachOpenGLHost();
               return true;
           });
}

bool HdTavikEntryPresentOpenGL(HdTavikRendererHandle* renderer, HdTavikGLPresentInput const* input)
{
    return _Check(renderer && input, "PresentOpenGL") && HdTavikGuarded("PresentOpenGL", false, [&] {
               if (!_OpenGLReady(renderer, "PresentOpenGL")) {
                   return false;
               }
               HdTavikPresentTask task;
               task.params.dstFramebuffer = VtValue(input->framebuffer);
               task.params.dstRegion = input->region;
               // A region without a positive width or height means the whole colour AOV. The
               // offset is dropped as well: (10, 10, 0, 0) with a 1280 x 720 buffer becomes (0, 0,
               // 1280, 720). With no colour buffer the region is all zeros.
               if (input->region[2] <= 0 || input->region[3] <= 0) {
                   HdTavikRenderBuffer const* color = renderer->renderer->GetAovBuffer(TfToken("color"));
                   task.params.dstRegion = color ? GfVec4i(0, 0, static_cast<int>(color->GetWidth()),
                                                           static_cast<int>(color->GetHeight()))
                                                 : GfVec4i(0, 0, 0, 0);
               }
               task.withDepth = input->depth;
               return HdTavikExecuteTasks(renderer, {HdTavikTask(std::move(task))});
           });
}

bool HdTavikEntryGetOpenGLTexture(HdTavikRendererHandle* renderer, TfToken const* aov, HdTavikGLTextureInfo* info)
{
    return _Check(renderer && aov && info, "GetOpenGLTexture") && HdTavikGuarded("GetOpenGLTexture", false, [&] {
               if (!_OpenGLReady(renderer, "GetOpenGLTexture")) {
                   return false;
               }
               HdTavikRenderBuffer* buffer = renderer->renderer->GetAovBuffer(*aov);
               // Only a converged buffer is handed out, so a host does not pick up a texture of a
               // frame still being refined.
               if (!buffer || !buffer->IsConverged()) {
                   TF_RUNTIME_ERROR("HdTavik GetOpenGLTexture: no finished frame of AOV '%s'", aov->GetText());
                   return false;
               }
               *info = HdTavikGLTextureInfo{};
               // Size, format and path reason are set before a route is chosen, so they are also
               // present when the staging route below fails.
               info->width = buffer->GetWidth();
               info->height = buffer->GetHeight();
               info->format = HdTavikAovVkFormat(buffer->GetFormat(), *aov);
               info->reason = buffer->GetPathReason();
               std::shared_ptr<HdTavikSharedImage> const& shared = buffer->GetCurrentSharedImage();
               // The shared image is preferred. The route is "direct" when it is the very texture
               // the buffer currently holds, and "gpu-copy" when it is a separate one.
               if (shared && shared->CanPresent()) {
                   info->texture = shared->GLTexture();
                   info->route = shared->Texture() == buffer->GetCurrentTexture() ? "direct" : "gpu-copy";
                   return true;
               }
               // _OpenGLReady only proved that some context is current. Texture names belong to a
               // context or its share group, so the staging route insists on the one held by the
               // renderer's OpenGL host.
               std::shared_ptr<HdTavikGLContext> const& context = renderer->renderer->GetGLHost().GetContext();
               if (!context || !context->IsCurrent()) {
                   TF_RUNTIME_ERROR("HdTavik GetOpenGLTexture: the current OpenGL context is not the one the "
                                    "last frame was made for");
                   return false;
               }
               info->route = "staging";
               info->texture = buffer->GetGLTexture(context, nullptr).name;
               // Zero is never a texture name in OpenGL, so it is reported as failure, with the
               // route already set to "staging".
               return info->texture != 0;
           });
}

} // namespace pxr
