#pragma once
// HdTavikGLContext: the host's OpenGL (GLX) context as the delegate captured
// it, with an identity test that survives handle reuse and a way to run
// OpenGL work on it when it is not current.
//
// Identity: at capture a marker buffer is made in the context and labelled
// "TAVIK viewport <n>" (n from a process-wide counter). The context counts as
// current only while GLX's current context has the captured handle and that
// context still holds the marker with exactly this label; a destroyed and
// recreated context that got the same handle value holds no such buffer.
//
// Private context: a context sharing objects with the captured one, on a
// 1 x 1 pbuffer, so that the delegate's OpenGL objects can be deleted when
// the host's context is not current (destructors). May be missing.
//
// Who calls it: the OpenGL presentation captures; render buffers and shared
// images keep it. One thread.

#include "GLXContextState.h"

#include <GL/gl.h>

#include <functional>
#include <memory>
#include <string>

namespace pxr {

class HdTavikGLContext final {
public:
    struct State {
        GLuint markerBuffer = 0;
        std::string label;
        GarchGLXContextState capturedContext{nullptr, 0, 0, nullptr};
        HdTavikGLXContext privateContext = nullptr;
        HdTavikGLXDrawable privatePbuffer = 0;
    };

    // Empty when no GLX context is current or its screen cannot be queried.
    static std::shared_ptr<HdTavikGLContext> Capture();
    // A GLX context is current and answers GL_VERSION.
    static bool HasCurrent();

    explicit HdTavikGLContext(std::unique_ptr<State> state);
    ~HdTavikGLContext();
    HdTavikGLContext(HdTavikGLContext const&) = delete;
    HdTavikGLContext& operator=(HdTavikGLContext const&) = delete;

    bool IsCurrent() const;
    // Runs `work` with this context or its private one current and restores
    // what was current; false (nothing run) when neither can be made current.
    bool WithCurrent(std::function<void()> const& work) const;

    std::string const& Label() const { return _state->label; }
    GLuint MarkerBuffer() const { return _state->markerBuffer; }
    bool HasPrivateContext() const { return _state->privateContext && _state->privatePbuffer; }

private:
    std::unique_ptr<State> _state;
};

} // namespace pxr
