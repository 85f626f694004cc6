#pragma once
// OpenGL textures filled through the CPU: the staging route of an AOV to an
// OpenGL consumer. Called with the consumer's context current.

#include <GL/gl.h>
#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <string>

namespace pxr {

// Internal format, pixel format and type of an AOV's VkFormat in OpenGL;
// all 0 for a format OpenGL cannot hold.
struct HdTavikGLPixelFormat {
    GLenum internalFormat = 0;
    GLenum format = 0;
    GLenum type = 0;
};
HdTavikGLPixelFormat HdTavikGLPixelFormatOf(VkFormat format);

// A texture of one level with nearest filtering and the label; 0 on failure.
GLuint HdTavikCreateGLUploadTexture(VkFormat format, uint32_t width, uint32_t height, std::string const& label);
// Writes tightly packed rows into level 0, whatever the caller's unpack
// state, which is restored.
void HdTavikUploadGLTexture(GLuint texture, VkFormat format, uint32_t width, uint32_t height, void const* pixels);

} // namespace pxr
