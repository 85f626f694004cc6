/*
 * Creates a GLX context and a pbuffer of the requested size on one shared X display connection,
 * and makes that pair current on the calling thread. Create fills a half-built object step by step
 * and hands it over once both the context and the pbuffer exist. It leaves the thread's current
 * context alone, so a test has to call MakeCurrent before its first OpenGL call.
 */
#include "GLXTestContext.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace hdtavik_test {

namespace {

// One connection for the process, as a host has: what the delegate captured
// stays usable after a host context is gone.
Display* _Display()
{
    static Display* const display = XOpenDisplay(nullptr);
    return display;
}

} // namespace

std::unique_ptr<GLXTestContext> GLXTestContext::Create(uint32_t width, uint32_t height)
{
    std::unique_ptr<GLXTestContext> made(new GLXTestContext());
    made->_display = _Display();
    if (!made->_display) {
        return nullptr;
    }
    int const attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
                              GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(made->_display, DefaultScreen(made->_display), attributes, &count);
    if (!configs || count < 1) {
        // GLX can hand back an allocated list with a count of zero, which still has to be freed.
        if (configs) {
            XFree(configs);
        }
        return nullptr;
    }
    made->_context = glXCreateNewContext(made->_display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    int const size[] = {GLX_PBUFFER_WIDTH, static_cast<int>(width), GLX_PBUFFER_HEIGHT, static_cast<int>(height),
                        None};
    if (made->_context) {
        made->_pbuffer = glXCreatePbuffer(made->_display, configs[0], size);
    }
    XFree(configs);
    // If only the pbuffer is lacking, destroying made also destroys the context.
    if (!made->_context || !made->_pbuffer) {
        return nullptr;
    }
    return made;
}

GLXTestContext::~GLXTestContext()
{
    if (glXGetCurrentContext() == _context) {
        glXMakeContextCurrent(_display, None, None, nullptr);
    }
    if (_pbuffer) {
        glXDestroyPbuffer(_display, _pbuffer);
    }
    if (_context) {
        glXDestroyContext(_display, _context);
    }
}

bool GLXTestContext::MakeCurrent() const
{
    return glXMakeContextCurrent(_display, _pbuffer, _pbuffer, _context) == True;
}

void GLXTestContext::ReleaseCurrent()
{
    // Being static, this asks GLX for the thread's display; null means nothing is current and
    // nothing needs releasing.
    if (Display* display = glXGetCurrentDisplay()) {
        glXMakeContextCurrent(display, None, None, nullptr);
    }
}

} // namespace hdtavik_test
