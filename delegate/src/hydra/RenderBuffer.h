#pragma once
// HdTavikRenderBuffer: one AOV image (colour, depth, primId, instanceId or
// another AOV) that the engine renders into, with two frame slots, one per
// engine frame in flight. Frames reach the caller through the CPU: Map reads
// the current slot back into the buffer's own copy, ReadInto into memory the
// caller gives.
//
// Who calls it: the renderer creates and allocates buffers once per frame
// (Allocate keeps the images while size and format stay the same), the
// engine adapter renders into GetCurrentTexture, the host reads. One thread.
//
// Each slot's image takes one of three paths, chosen again whenever size,
// format or OpenGL context change: memory of the host's Vulkan device when
// the engine adapter is attached to one (the host path); with a current
// OpenGL context, an image OpenGL imports (HdTavikSharedImage), rendered into
// directly or filled by a GPU copy from an engine image; otherwise an engine
// image copied through the CPU (the staging path), for OpenGL into an upload
// texture (GetGLTexture). The path description says which and why.

#include <pxr/gf/vec3i.h>
#include <pxr/sdf/path.h>
#include <pxr/tf/token.h>

#include "GLContext.h"
#include "SharedImage.h"
#include "VulkanHost.h"

#include <vulkan/vulkan_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vyncore {
class Texture;
}

namespace pxr {

class HdTavikEngineAdapter;

// The AOV formats the delegate renders (the host's HdFormat names).
enum class HdTavikAovFormat : int32_t {
    Invalid = -1,
    UNorm8Vec4 = 0,
    Float16Vec4 = 1,
    Float32 = 2,
    Float32Vec4 = 3,
    Int32 = 4,
};

// True for the depth AOV, whatever its format.
bool HdTavikAovHasDepthSemantic(TfToken const& aovName);
// The engine image format of an AOV; VK_FORMAT_UNDEFINED for a format the
// delegate refuses.
VkFormat HdTavikAovVkFormat(HdTavikAovFormat format, TfToken const& aovName);
// Bytes per pixel as read back; 0 for Invalid.
size_t HdTavikAovPixelBytes(HdTavikAovFormat format);

// An OpenGL texture holding an AOV; name 0: none.
struct HdTavikGLTexture {
    GLuint name = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
};

class HdTavikRenderBuffer final {
public:
    HdTavikRenderBuffer(HdTavikEngineAdapter& adapter, SdfPath const& id, TfToken const& aovName);
    ~HdTavikRenderBuffer();
    HdTavikRenderBuffer(HdTavikRenderBuffer const&) = delete;
    HdTavikRenderBuffer& operator=(HdTavikRenderBuffer const&) = delete;

    // False (after deallocating) for a size below 1 x 1, a depth other than
    // 1, multisampling or a format outside the table. `glContext`: the
    // OpenGL context that will consume the images (may be empty); the
    // three-argument form keeps the one of the last call.
    bool Allocate(GfVec3i const& dimensions, HdTavikAovFormat format, bool multiSampled,
                  std::shared_ptr<HdTavikGLContext> const& glContext);
    bool Allocate(GfVec3i const& dimensions, HdTavikAovFormat format, bool multiSampled);

    uint32_t GetWidth() const { return static_cast<uint32_t>(std::max(_dimensions[0], 0)); }
    uint32_t GetHeight() const { return static_cast<uint32_t>(std::max(_dimensions[1], 0)); }
    uint32_t GetDepth() const { return static_cast<uint32_t>(std::max(_dimensions[2], 0)); }
    HdTavikAovFormat GetFormat() const { return _format; }
    SdfPath const& GetId() const { return _id; }
    TfToken const& GetAovName() const { return _aovName; }
    size_t GetByteSize() const;

    // The current slot's frame read back: null before the first converged
    // frame. Nested maps share one read-back.
    void* Map();
    void Unmap();
    bool IsMapped() const { return _mapCount.load() != 0; }
    // Copies the current frame into `out`; false (nothing written) when the
    // buffer holds no converged frame or `bytes` differs from GetByteSize().
    bool ReadInto(void* out, size_t bytes);

    bool IsConverged() const { return _converged; }
    void SetConverged(bool converged) { _converged = converged; }
    // Marks CPU copies stale; the renderer calls it after each frame.
    void Invalidate();

    std::shared_ptr<vyncore::Texture> const& GetCurrentTexture() const { return _slots[_currentSlot].texture; }
    std::shared_ptr<HdTavikVulkanHost::Image> const& GetCurrentHostImage() const
    {
        return _slots[_currentSlot].hostImage;
    }
    std::shared_ptr<HdTavikSharedImage> const& GetCurrentSharedImage() const
    {
        return _slots[_currentSlot].sharedImage;
    }
    std::string const& GetPathReason() const { return _slots[_currentSlot].pathDescription; }
    std::shared_ptr<HdTavikGLContext> const& GetGLContext() const { return _glContext; }

    // The converged frame in an OpenGL texture of `glContext`, uploaded
    // through the CPU once per frame; none when the context is not current
    // or there is no converged frame. `uploaded` (may be null): this call
    // uploaded.
    HdTavikGLTexture GetGLTexture(std::shared_ptr<HdTavikGLContext> const& glContext, bool* uploaded);
    // Deletes the OpenGL upload texture; runs with its context current.
    void ClearGLTextures();
    // OpenGL rejected a semaphore of the current slot's shared image: drop
    // the shared images and present through the CPU for this context.
    void RetireFailedPresentation();

private:
    struct _Slot {
        std::shared_ptr<vyncore::Texture> texture;
        std::shared_ptr<HdTavikSharedImage> sharedImage;
        std::shared_ptr<HdTavikVulkanHost::Image> hostImage;
        std::string pathDescription;
    };
    struct _GLUpload {
        std::shared_ptr<HdTavikGLContext> context;
        GLuint texture = 0;
        bool current = false;
    };
    void _Deallocate();
    void _AllocateShared(_Slot& slot, VkFormat format, VkImageUsageFlags usage);
    bool _AllocateStaging(_Slot& slot, VkFormat format, VkImageUsageFlags usage);
    void _DestroyGLUpload();
    bool _ReadBack(); // fills _cpuCopy from the current slot
    void _PrepareReadback();

    HdTavikEngineAdapter& _adapter;
    SdfPath _id;
    TfToken _aovName;
    GfVec3i _dimensions{0, 0, 0};
    HdTavikAovFormat _format = HdTavikAovFormat::Invalid;
    _Slot _slots[2];
    size_t _currentSlot = 0;
    bool _converged = false;
    bool _cpuCopyCurrent = false;
    _GLUpload _glUpload;
    std::shared_ptr<HdTavikGLContext> _glContext;
    bool _stagingForced = false;   // OpenGL rejected a semaphore for _glContext
    bool _hostImageFailed = false; // no later Allocate tries the host again
    std::atomic<int32_t> _mapCount{0};
    std::vector<uint8_t> _cpuCopy;
};

} // namespace pxr
