/*
 * Creates OpenGL textures for AOV formats and fills them from CPU memory. Creation and upload both
 * translate the VkFormat through HdTavikGLPixelFormatOf, so the storage and the pixel transfer
 * agree as long as the caller passes the same format and size to both. Both use direct state
 * access, which leaves the host's texture bindings alone.
 */
#include "GLUpload.h"

#include "GLApi.h"

namespace pxr {

HdTavikGLPixelFormat HdTavikGLPixelFormatOf(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
        return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case VK_FORMAT_R16G16B16A16_SFLOAT:
        return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case VK_FORMAT_R32G32B32A32_SFLOAT:
        return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case VK_FORMAT_R32_SFLOAT:
        return {GL_R32F, GL_RED, GL_FLOAT};
    case VK_FORMAT_D32_SFLOAT:
        return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
    // Integer textures accept only the integer pixel formats, hence GL_RED_INTEGER where the float
    // format uses GL_RED.
    case VK_FORMAT_R32_SINT:
        return {GL_R32I, GL_RED_INTEGER, GL_INT};
    default:
        return {};
    }
}

GLuint HdTavikCreateGLUploadTexture(VkFormat format, uint32_t width, uint32_t height, std::string const& label)
{
    HdTavikGLPixelFormat const pixel = HdTavikGLPixelFormatOf(format);
    HdTavikGLApi const& gl = HdTavikGL();
    if (pixel.internalFormat == 0 || !gl.glCreateTextures) {
        return 0;
    }
    // Errors left over from earlier calls are cleared so that the single glGetError below reports
    // only on the calls made here.
    HdTavikGLClearErrors();
    GLuint texture = 0;
    gl.glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    gl.glTextureStorage2D(texture, 1, pixel.internalFormat, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
    // Integer textures such as GL_R32I are incomplete with linear filtering, so nearest suits
    // every format in the table.
    gl.glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glObjectLabel(GL_TEXTURE, texture, static_cast<GLsizei>(label.size()), label.c_str());
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

void HdTavikUploadGLTexture(GLuint texture, VkFormat format, uint32_t width, uint32_t height, void const* pixels)
{
    HdTavikGLPixelFormat const pixel = HdTavikGLPixelFormatOf(format);
    HdTavikGLApi const& gl = HdTavikGL();
    GLint unpackBuffer = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
    // With a buffer bound here OpenGL would read the pixels pointer as an offset into that buffer.
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    struct Unpack {
        GLenum name;
        GLint value;
        GLint saved;
    };
    // Each row holds the parameter, the value for tightly packed rows and a slot for the host's
    // value. Alignment matters for narrow images: 3 texels of R32F take 12 bytes, but a host
    // alignment of 8 would step 16 bytes per row. A row length of 0 means the upload width is
    // used.
    Unpack unpack[] = {
        {GL_UNPACK_ALIGNMENT, 1, 0},    {GL_UNPACK_ROW_LENGTH, 0, 0},  {GL_UNPACK_IMAGE_HEIGHT, 0, 0},
        {GL_UNPACK_SKIP_PIXELS, 0, 0},  {GL_UNPACK_SKIP_ROWS, 0, 0},   {GL_UNPACK_SKIP_IMAGES, 0, 0},
        {GL_UNPACK_SWAP_BYTES, 0, 0},
    };
    for (Unpack& parameter : unpack) {
        glGetIntegerv(parameter.name, &parameter.saved);
        glPixelStorei(parameter.name, parameter.value);
    }
    gl.glTextureSubImage2D(texture, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), pixel.format,
                           pixel.type, pixels);
    for (Unpack const& parameter : unpack) {
        glPixelStorei(parameter.name, parameter.saved);
    }
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
}

} // namespace pxr
