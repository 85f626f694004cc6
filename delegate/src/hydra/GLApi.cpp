/*
 * Fills a table of OpenGL function pointers through GLX, reads which sharing extensions the
 * current context lists, and drains the error queue. The table is loaded once per process, whereas
 * the extension query runs again on each call because its answer belongs to the current context.
 */
#include "GLApi.h"

#include <GL/glx.h>

#include <cstring>

namespace pxr {

namespace {

HdTavikGLApi _Load()
{
    HdTavikGLApi api;
// The member name is also the string looked up, so the two cannot drift apart.
#define HDTAVIK_GL_LOAD(type, name) api.name = reinterpret_cast<type>(glXGetProcAddress(reinterpret_cast<GLubyte const*>(#name)));
    HDTAVIK_GL_FUNCTIONS(HDTAVIK_GL_LOAD)
#undef HDTAVIK_GL_LOAD
    return api;
}

} // namespace

HdTavikGLApi const& HdTavikGL()
{
    static HdTavikGLApi const api = _Load();
    return api;
}

HdTavikGLSharingExtensions HdTavikCurrentGLSharingExtensions()
{
    HdTavikGLSharingExtensions found;
    HdTavikGLApi const& gl = HdTavikGL();
    if (!glXGetCurrentContext() || !gl.glGetStringi) {
        return found;
    }
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        char const* name = reinterpret_cast<char const*>(gl.glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (!name) {
            continue;
        }
        // Whole names are compared because "GL_EXT_memory_object" is also the beginning of
        // "GL_EXT_memory_object_fd".
        found.memoryObject |= std::strcmp(name, "GL_EXT_memory_object") == 0;
        found.memoryObjectFd |= std::strcmp(name, "GL_EXT_memory_object_fd") == 0;
        found.semaphore |= std::strcmp(name, "GL_EXT_semaphore") == 0;
        found.semaphoreFd |= std::strcmp(name, "GL_EXT_semaphore_fd") == 0;
    }
    return found;
}

bool HdTavikGLClearErrors()
{
    bool any = false;
    // Bounded: a lost context may report errors forever.
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
        any = true;
    }
    return any;
}

} // namespace pxr
