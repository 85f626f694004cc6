/*
 * Blends a colour texture, optionally with its depth, over the application's framebuffer by
 * drawing one triangle. TransferToApp gets its program from _Program, which builds the colour-only
 * or the colour-and-depth variant on first use and caches it. It then binds the target, saves the
 * fixed-function state, draws, and lets _SavedState put that state back. The framebuffer, program
 * and texture bindings stay changed, so the caller has to restore them.
 */
#include "GLInterop.h"

#include "GLApi.h"

#include <stdexcept>
#include <string>

namespace pxr {

namespace {

// Needs no vertex buffer: ids 0, 1 and 2 give the corners (0,0), (2,0) and (0,2), hence the
// positions (-1,-1), (3,-1) and (-1,3). The part inside the viewport has uv running from 0 to 1,
// with v = 0 at the bottom edge.
char const* const _vertexSource = R"(#version 450
out vec2 uv;
void main()
{
    // One triangle over the whole viewport.
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    uv = corner;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

char const* const _colorSource = R"(#version 450
in vec2 uv;
layout(binding = 0) uniform sampler2D colorIn;
out vec4 colorOut;
void main()
{
    colorOut = texture(colorIn, uv);
}
)";

// Writes gl_FragDepth so that the depth test and the depth write use the sampled depth instead of
// the triangle's constant one.
char const* const _depthSource = R"(#version 450
in vec2 uv;
layout(binding = 0) uniform sampler2D colorIn;
layout(binding = 1) uniform sampler2D depthIn;
out vec4 colorOut;
void main()
{
    colorOut = texture(colorIn, uv);
    gl_FragDepth = texture(depthIn, uv).r;
}
)";

// Returns 0 when compilation fails, after deleting the shader, so the caller only has to delete
// names that are not 0.
GLuint _Compile(GLenum stage, char const* source)
{
    HdTavikGLApi const& gl = HdTavikGL();
    GLuint const shader = gl.glCreateShader(stage);
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    GLint ok = GL_FALSE;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The fixed-function state the composite changes.
struct _SavedState {
    GLint viewport[4] = {};
    GLboolean blend = GL_FALSE;
    // RGB and alpha factors are kept apart because an application may have set them separately,
    // and a single pair could not restore that.
    GLint blendSrcRgb = GL_ONE, blendDstRgb = GL_ZERO, blendSrcAlpha = GL_ONE, blendDstAlpha = GL_ZERO;
    GLboolean depthTest = GL_FALSE;
    GLint depthFunc = GL_LESS;
    GLboolean depthMask = GL_TRUE;

    _SavedState()
    {
        glGetIntegerv(GL_VIEWPORT, viewport);
        blend = glIsEnabled(GL_BLEND);
        glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRgb);
        glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha);
        depthTest = glIsEnabled(GL_DEPTH_TEST);
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    }
    ~_SavedState()
    {
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        HdTavikGL().glBlendFuncSeparate(blendSrcRgb, blendDstRgb, blendSrcAlpha, blendDstAlpha);
        depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        glDepthFunc(depthFunc);
        glDepthMask(depthMask);
    }
};

} // namespace

// Needs the context that owns the programs to be current, unless Forget has zeroed the names, in
// which case nothing is deleted.
HdTavikGLInterop::~HdTavikGLInterop()
{
    HdTavikGLApi const& gl = HdTavikGL();
    if (_colorProgram) {
        gl.glDeleteProgram(_colorProgram);
    }
    if (_depthProgram) {
        gl.glDeleteProgram(_depthProgram);
    }
}

GLuint HdTavikGLInterop::_Program(bool withDepth)
{
    // A reference to the cache slot, so a successful build is stored by assigning it. After a
    // failure the slot holds 0 and the next call tries again.
    GLuint& program = withDepth ? _depthProgram : _colorProgram;
    if (program) {
        return program;
    }
    HdTavikGLApi const& gl = HdTavikGL();
    GLuint const vertex = _Compile(GL_VERTEX_SHADER, _vertexSource);
    GLuint const fragment = _Compile(GL_FRAGMENT_SHADER, withDepth ? _depthSource : _colorSource);
    if (vertex && fragment) {
        program = gl.glCreateProgram();
        gl.glAttachShader(program, vertex);
        gl.glAttachShader(program, fragment);
        gl.glLinkProgram(program);
        GLint ok = GL_FALSE;
        gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            gl.glDeleteProgram(program);
            program = 0;
        }
    }
    // A shader attached to a program is only marked for deletion and lives as long as the program,
    // so both can be dropped here whether or not the link succeeded.
    if (vertex) {
        gl.glDeleteShader(vertex);
    }
    if (fragment) {
        gl.glDeleteShader(fragment);
    }
    return program;
}

// The API check and the program build come before the first state change, so a throw leaves the
// application's state as it was. A colour texture named 0 draws nothing.
void HdTavikGLInterop::TransferToApp(HdTavikGLTexture const& color, HdTavikGLTexture const& depth,
                                     TfToken const& dstApi, VtValue const& dstFramebuffer, GfVec4i const& dstRegion,
                                     GfVec4f const& /*compositeArgument*/)
{
    if (dstApi != TfToken("OpenGL")) {
        throw std::runtime_error("unsupported destination API " + dstApi.GetString());
    }
    if (color.name == 0) {
        return;
    }
    bool const withDepth = depth.name != 0;
    GLuint const program = _Program(withDepth);
    if (program == 0) {
        throw std::runtime_error("the OpenGL composite program could not be built");
    }
    HdTavikGLApi const& gl = HdTavikGL();
    if (dstFramebuffer.IsHolding<uint32_t>()) {
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dstFramebuffer.UncheckedGet<uint32_t>());
    } else if (dstFramebuffer.IsHolding<int>()) {
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(dstFramebuffer.UncheckedGet<int>()));
    }
    // Taken before the first fixed-function change below; its destructor restores the values after
    // the draw.
    _SavedState const saved;
    glViewport(dstRegion[0], dstRegion[1], dstRegion[2], dstRegion[3]);
    glEnable(GL_BLEND);
    // Colour is premultiplied, so the source factor is one: a source of 0.25 with alpha 0.5 over
    // 0.8 gives 0.25 + 0.8 * 0.5 = 0.65.
    gl.glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // OpenGL writes depth only while the depth test is enabled, so the test must be on for the
    // AOV's depth to be stored. Turning it off in the other case leaves the framebuffer's depth
    // untouched.
    if (withDepth) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    gl.glUseProgram(program);
    // Units 0 and 1 match the layout(binding) values in the fragment shaders, so no uniform has to
    // be set.
    gl.glBindTextureUnit(0, color.name);
    if (withDepth) {
        gl.glBindTextureUnit(1, depth.name);
    }
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

} // namespace pxr
