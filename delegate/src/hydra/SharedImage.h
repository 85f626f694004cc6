#pragma once
// HdTavikSharedImage: an image of the engine's device whose memory and two
// binary semaphores OpenGL imports by file descriptor, so the host samples
// the engine's output without copies. OpenGL sees it as a texture name (what
// Hydra would get as the raw resource of a texture); the engine as the
// texture of a vynengine::ExportedImage.
//
// Ownership moves in one cycle per presented frame: owned by Vulkan ->
// ReleasedToGL (after the Vulkan submission that signals "ready") -> WaitGL
// -> acquired by OpenGL -> ReleaseGL (OpenGL signals "done") -> released by
// OpenGL -> Reacquired (after a Vulkan submission waits on "done") -> owned
// by Vulkan. A wait or signal that OpenGL rejects ends in failed, and the
// image is never used again. Both sides keep the general layout.
//
// Nothing here throws or logs: Create reports in `reason` (the tiling used on
// success), WaitGL and ReleaseGL by their result and the failed state.
// Who calls it: render buffers create, the OpenGL presentation drives the
// cycle; one thread, with the image's OpenGL context current, except the
// destructor, which makes that context (or its private one) current itself.

#include "GLContext.h"

#include <GL/gl.h>
#include <vulkan/vulkan_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vyncore {
class Context;
class Texture;
struct VolkInstanceTable;
} // namespace vyncore

namespace vynengine {
class ExportedImage;
class ExportedSemaphore;
} // namespace vynengine

namespace pxr {

enum class HdTavikSharedImageState : uint32_t {
    OwnedByVulkan = 0,
    ReleasedToGL = 1,
    AcquiredByGL = 2,
    ReleasedByGL = 3,
    Failed = 4,
};

// What the image is made for (Hydra's texture descriptor, as far as used).
struct HdTavikSharedImageDesc {
    std::string debugName;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The OpenGL internal format of a VkFormat that can be shared; 0 otherwise.
GLenum HdTavikSharedGLInternalFormat(VkFormat format);

// The GPU identity OpenGL reports (GL_EXT_memory_object).
struct HdTavikGLDeviceIdentity {
    std::array<uint8_t, 16> driverUUID{};
    std::vector<std::array<uint8_t, 16>> deviceUUIDs;
};
// False without a current context or without GL_EXT_memory_object.
bool HdTavikReadGLDeviceIdentity(HdTavikGLDeviceIdentity* identity);
// Same driver, and the device among OpenGL's devices.
bool HdTavikGLIdentityMatches(HdTavikGLDeviceIdentity const& gl, VkPhysicalDeviceIDProperties const& vulkan);

// OpenGL's half of the semaphore hand-over; true when OpenGL accepted the
// call. The default makes the calls on the current context, refusing when
// it lacks the semaphore extensions.
struct HdTavikGLSemaphoreCalls {
    std::function<bool(GLuint semaphore, GLuint texture)> wait;
    std::function<bool(GLuint semaphore, GLuint texture)> signal;
    static HdTavikGLSemaphoreCalls Current();
};

class HdTavikSharedImage final {
public:
    // Empty with the reason on failure; `gpuCopy` marks the copy-target
    // attempt, which TAVIK_FORCE_GPU_COPY does not refuse.
    static std::shared_ptr<HdTavikSharedImage> Create(std::shared_ptr<vyncore::Context> const& context,
                                                      std::shared_ptr<HdTavikGLContext> const& glContext,
                                                      VkFormat format, uint32_t usage,
                                                      HdTavikSharedImageDesc const& desc, bool gpuCopy,
                                                      std::string& reason);
    static std::shared_ptr<HdTavikSharedImage> Import(std::shared_ptr<vyncore::Context> const& context,
                                                      std::shared_ptr<HdTavikGLContext> const& glContext,
                                                      HdTavikSharedImageDesc const& desc,
                                                      VkPhysicalDeviceImageFormatInfo2 const& formatInfo,
                                                      GLenum internalFormat, GLenum glTiling, std::string& reason);
    // The device is the GPU and driver of the current OpenGL context, and
    // that context can share images (all four extensions).
    static bool MatchesCurrentGL(VkPhysicalDevice device, vyncore::VolkInstanceTable const& instance);

    // An image with no Vulkan or OpenGL objects behind it, for driving the
    // ownership cycle against given OpenGL calls.
    HdTavikSharedImage(std::shared_ptr<HdTavikGLContext> glContext, HdTavikGLSemaphoreCalls calls);
    ~HdTavikSharedImage();
    HdTavikSharedImage(HdTavikSharedImage const&) = delete;
    HdTavikSharedImage& operator=(HdTavikSharedImage const&) = delete;

    // Owned by Vulkan and the image's OpenGL context is current.
    bool CanPresent() const;
    void ReleasedToGL();
    bool WaitGL();
    bool ReleaseGL();
    void Reacquired();
    HdTavikSharedImageState State() const { return _state; }

    std::shared_ptr<vyncore::Texture> const& Texture() const { return _texture; }
    VkImage Image() const;
    VkFormat Format() const;
    VkSemaphore ReadySemaphore() const;
    VkSemaphore DoneSemaphore() const;
    std::shared_ptr<HdTavikGLContext> const& GLContext() const { return _glContext; }
    // What Hydra would read from the texture object.
    uint64_t GetByteSizeOfResource() const { return _byteSize; }
    uint64_t GetRawResource() const { return _glTexture; }
    GLuint GLTexture() const { return _glTexture; }

private:
    HdTavikSharedImage();

    std::unique_ptr<vynengine::ExportedImage> _exported;
    std::shared_ptr<vyncore::Texture> _texture;
    std::unique_ptr<vynengine::ExportedSemaphore> _readySemaphore;
    std::unique_ptr<vynengine::ExportedSemaphore> _doneSemaphore;
    uint64_t _byteSize = 0;
    GLuint _glTexture = 0;
    GLuint _glMemoryObject = 0;
    GLuint _glReadySemaphore = 0;
    GLuint _glDoneSemaphore = 0;
    std::shared_ptr<HdTavikGLContext> _glContext;
    HdTavikSharedImageState _state = HdTavikSharedImageState::OwnedByVulkan;
    HdTavikGLSemaphoreCalls _calls;
};

} // namespace pxr
