#pragma once
// An OpenGL 4.5 context on a pbuffer of the test's X display ($DISPLAY,
// Xvfb in CI), standing in for a host that draws with OpenGL. Each one is a
// separate context sharing nothing with the others; all use one display
// connection, kept open for the process.

#include <cstdint>
#include <memory>

// Xlib's and GLX's types without their headers' macros.
struct _XDisplay;
struct __GLXcontextRec;

namespace hdtavik_test {

class GLXTestContext final {
public:
    // Null when there is no display or no pbuffer-capable config.
    static std::unique_ptr<GLXTestContext> Create(uint32_t width = 64, uint32_t height = 64);
    ~GLXTestContext();
    GLXTestContext(GLXTestContext const&) = delete;
    GLXTestContext& operator=(GLXTestContext const&) = delete;

    bool MakeCurrent() const;
    // Leaves no context current on this thread.
    static void ReleaseCurrent();

    _XDisplay* display() const { return _display; }
    __GLXcontextRec* context() const { return _context; }
    unsigned long pbuffer() const { return _pbuffer; }

private:
    GLXTestContext() = default;

    _XDisplay* _display = nullptr;
    __GLXcontextRec* _context = nullptr;
    unsigned long _pbuffer = 0;
};

} // namespace hdtavik_test
