#pragma once
// The delegate's OpenGL entry points beyond OpenGL 1.1, loaded once through
// GLX's glXGetProcAddress. GLX hands out an address for any name, supported
// or not, so whether the four image-sharing extensions may be called is read
// from the current context's extension list (HdTavikGLSharingExtensions),
// never from a non-null pointer.
//
// Who calls it: the OpenGL context, shared images, upload textures and the
// presentation, all with an OpenGL context current on the calling thread.

#include <GL/gl.h>
#include <GL/glext.h>

#define HDTAVIK_GL_FUNCTIONS(X)                                                                                       \
    X(PFNGLGETSTRINGIPROC, glGetStringi)                                                                             \
    X(PFNGLCREATEBUFFERSPROC, glCreateBuffers)                                                                       \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                                       \
    X(PFNGLISBUFFERPROC, glIsBuffer)                                                                                 \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                                             \
    X(PFNGLOBJECTLABELPROC, glObjectLabel)                                                                           \
    X(PFNGLGETOBJECTLABELPROC, glGetObjectLabel)                                                                     \
    X(PFNGLGETINTERNALFORMATIVPROC, glGetInternalformativ)                                                           \
    X(PFNGLCREATETEXTURESPROC, glCreateTextures)                                                                     \
    X(PFNGLTEXTUREPARAMETERIPROC, glTextureParameteri)                                                               \
    X(PFNGLTEXTURESTORAGE2DPROC, glTextureStorage2D)                                                                 \
    X(PFNGLTEXTURESUBIMAGE2DPROC, glTextureSubImage2D)                                                               \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                                       \
    X(PFNGLBINDSAMPLERPROC, glBindSampler)                                                                           \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                             \
    X(PFNGLCREATEVERTEXARRAYSPROC, glCreateVertexArrays)                                                             \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                                             \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                                   \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                                   \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                                               \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                                         \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                         \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                                       \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                           \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                         \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                                       \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                         \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                           \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                         \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                                       \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                             \
    X(PFNGLPROGRAMUNIFORM1IPROC, glProgramUniform1i)                                                                 \
    X(PFNGLBINDTEXTUREUNITPROC, glBindTextureUnit)                                                                   \
    X(PFNGLGETUNSIGNEDBYTEVEXTPROC, glGetUnsignedBytevEXT)                                                           \
    X(PFNGLGETUNSIGNEDBYTEI_VEXTPROC, glGetUnsignedBytei_vEXT)                                                       \
    X(PFNGLCREATEMEMORYOBJECTSEXTPROC, glCreateMemoryObjectsEXT)                                                     \
    X(PFNGLDELETEMEMORYOBJECTSEXTPROC, glDeleteMemoryObjectsEXT)                                                     \
    X(PFNGLMEMORYOBJECTPARAMETERIVEXTPROC, glMemoryObjectParameterivEXT)                                             \
    X(PFNGLIMPORTMEMORYFDEXTPROC, glImportMemoryFdEXT)                                                               \
    X(PFNGLTEXTURESTORAGEMEM2DEXTPROC, glTextureStorageMem2DEXT)                                                     \
    X(PFNGLGENSEMAPHORESEXTPROC, glGenSemaphoresEXT)                                                                 \
    X(PFNGLDELETESEMAPHORESEXTPROC, glDeleteSemaphoresEXT)                                                           \
    X(PFNGLIMPORTSEMAPHOREFDEXTPROC, glImportSemaphoreFdEXT)                                                         \
    X(PFNGLWAITSEMAPHOREEXTPROC, glWaitSemaphoreEXT)                                                                 \
    X(PFNGLSIGNALSEMAPHOREEXTPROC, glSignalSemaphoreEXT)

namespace pxr {

struct HdTavikGLApi {
#define HDTAVIK_GL_DECLARE(type, name) type name = nullptr;
    HDTAVIK_GL_FUNCTIONS(HDTAVIK_GL_DECLARE)
#undef HDTAVIK_GL_DECLARE
};

// The loaded entry points (loaded on first use; null members when GLX has
// none, which on a conforming libGL does not happen).
HdTavikGLApi const& HdTavikGL();

// The four extensions image sharing needs, as the current context lists them.
struct HdTavikGLSharingExtensions {
    bool memoryObject = false;
    bool memoryObjectFd = false;
    bool semaphore = false;
    bool semaphoreFd = false;
    bool All() const { return memoryObject && memoryObjectFd && semaphore && semaphoreFd; }
};
// All false without a current context.
HdTavikGLSharingExtensions HdTavikCurrentGLSharingExtensions();

// Empties OpenGL's error queue; returns whether it held an error.
bool HdTavikGLClearErrors();

} // namespace pxr
