/*
 * Captures the current GLX context, recognises it later and runs OpenGL work on it or on a private
 * context that shares its objects. Capture builds the state in order: handle, private context,
 * then the labelled marker buffer. IsCurrent relies on that marker, and WithCurrent asks IsCurrent
 * before it switches contexts. The destructor goes through WithCurrent too, so the private context
 * must outlive the marker.
 */
#include "GLContext.h"

#include "GLApi.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstring>

namespace pxr {

namespace {

std::atomic<uint64_t> _captureCounter{0};

// Room for the longest label the counter can produce, and one byte more so
// that a longer foreign label cannot pass as ours.
constexpr GLsizei _labelBytes = 48;

} // namespace

bool HdTavikGLContext::HasCurrent()
{
    if (!glXGetCurrentContext()) {
        return false;
    }
    return glGetString(GL_VERSION) != nullptr;
}

std::shared_ptr<HdTavikGLContext> HdTavikGLContext::Capture()
{
    auto state = std::make_unique<State>();
    state->capturedContext = GarchGLXContextState();
    if (!state->capturedContext.IsValid()) {
        return {};
    }
    Display* const display = state->capturedContext.display;
    int screen = 0;
    if (glXQueryContext(display, state->capturedContext.context, GLX_SCREEN, &screen) != Success) {
        return {};
    }
    int const attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
    int count = 0;
    if (GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &count)) {
        if (count > 0) {
            // Passing the captured context as share partner makes its buffers and textures visible
            // here. Failure is not fatal: the handles stay null and WithCurrent then works only
            // while the captured context is current.
            state->privateContext =
                glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, state->capturedContext.context, True);
            if (state->privateContext) {
                int const size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
                state->privatePbuffer = glXCreatePbuffer(display, configs[0], size);
            }
        }
        XFree(configs);
    }
    state->label = "TAVIK viewport " + std::to_string(_captureCounter.fetch_add(1));
    HdTavikGLApi const& gl = HdTavikGL();
    if (gl.glCreateBuffers && gl.glObjectLabel) {
        gl.glCreateBuffers(1, &state->markerBuffer);
        gl.glObjectLabel(GL_BUFFER, state->markerBuffer, static_cast<GLsizei>(state->label.size()),
                         state->label.c_str());
    }
    return std::make_shared<HdTavikGLContext>(std::move(state));
}

HdTavikGLContext::HdTavikGLContext(std::unique_ptr<State> state) : _state(std::move(state)) {}

HdTavikGLContext::~HdTavikGLContext()
{
    // The marker goes first, since deleting it may need the private context destroyed below. If
    // neither context can be made current, the deletion is not run.
    if (_state->markerBuffer != 0) {
        GLuint const marker = _state->markerBuffer;
        WithCurrent([marker] { HdTavikGL().glDeleteBuffers(1, &marker); });
    }
    Display* const display = _state->capturedContext.display;
    if (_state->privatePbuffer) {
        glXDestroyPbuffer(display, _state->privatePbuffer);
    }
    if (_state->privateContext) {
        glXDestroyContext(display, _state->privateContext);
    }
}

bool HdTavikGLContext::IsCurrent() const
{
    if (glXGetCurrentContext() != _state->capturedContext.context || _state->markerBuffer == 0) {
        return false;
    }
    HdTavikGLApi const& gl = HdTavikGL();
    // The buffer test precedes the label query, which would raise an OpenGL error for a name that
    // is not a buffer.
    if (!gl.glIsBuffer || !gl.glGetObjectLabel || gl.glIsBuffer(_state->markerBuffer) != GL_TRUE) {
        return false;
    }
    char label[_labelBytes] = {};
    GLsizei length = 0;
    gl.glGetObjectLabel(GL_BUFFER, _state->markerBuffer, _labelBytes, &length, label);
    // The length is checked as well as the bytes, so a longer label that merely starts with ours
    // is refused.
    return static_cast<size_t>(length) == _state->label.size() &&
           std::memcmp(label, _state->label.data(), _state->label.size()) == 0;
}

bool HdTavikGLContext::WithCurrent(std::function<void()> const& work) const
{
    if (IsCurrent()) {
        work();
        return true;
    }
    if (!HasPrivateContext()) {
        return false;
    }
    // Taken before the switch, as it records what has to be restored afterwards.
    GarchGLXContextState const previous;
    Display* const display = _state->capturedContext.display;
    if (glXMakeContextCurrent(display, _state->privatePbuffer, _state->privatePbuffer, _state->privateContext) !=
        True) {
        return false;
    }
    work();
    if (previous.IsValid()) {
        previous.MakeCurrent();
    } else {
        // Nothing was current before, so the private context is released rather than left bound to
        // the thread.
        glXMakeContextCurrent(display, None, None, nullptr);
    }
    return true;
}

} // namespace pxr
