#pragma once
// HdTavikGLInterop: draws an AOV's colour (and depth) texture into the
// application's OpenGL framebuffer, standing in for OpenUSD's
// HgiInterop::TransferToApp (Hgi is not installable here). Premultiplied
// colour is blended over what the framebuffer holds; with a depth texture the
// depth is written and tested (less or equal). The caller saves and restores
// the bindings it cares about; this restores the fixed-function state it
// changes (viewport, blend, depth).
//
// Who calls it: the OpenGL presentation, with the application's context
// current. Throws std::runtime_error when its program cannot be built or the
// destination is not OpenGL.

#include "RenderBuffer.h"

#include <pxr/gf/vec4f.h>
#include <pxr/gf/vec4i.h>
#include <pxr/tf/token.h>
#include <pxr/vt/value.h>

#include <GL/gl.h>

namespace pxr {

class HdTavikGLInterop final {
public:
    HdTavikGLInterop() = default;
    ~HdTavikGLInterop();
    HdTavikGLInterop(HdTavikGLInterop const&) = delete;
    HdTavikGLInterop& operator=(HdTavikGLInterop const&) = delete;

    // `dstFramebuffer`: an unsigned or int framebuffer name, bound for the
    // draw; empty: the bound draw framebuffer. `dstRegion`: x, y, width,
    // height. `compositeArgument` is OpenUSD's and passed through unused.
    void TransferToApp(HdTavikGLTexture const& color, HdTavikGLTexture const& depth, TfToken const& dstApi,
                       VtValue const& dstFramebuffer, GfVec4i const& dstRegion, GfVec4f const& compositeArgument);

    // Forgets the programs without deleting them: their context is gone.
    void Forget() { _colorProgram = _depthProgram = 0; }

private:
    GLuint _Program(bool withDepth);

    GLuint _colorProgram = 0;
    GLuint _depthProgram = 0;
};

} // namespace pxr
