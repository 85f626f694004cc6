/*
 * Allocates the images of one AOV and brings finished frames to the CPU or to OpenGL. Allocate
 * selects the slot of the adapter's frame index and fills it if it has no usable texture; the
 * other calls then work on that slot until the next Allocate. Map, ReadInto and GetGLTexture
 * deliver a frame only while _converged is set. They reuse _cpuCopy and _glUpload as caches, so
 * Invalidate has to follow each rendered frame, or they hand out the previous one.
 */
#include "RenderBuffer.h"

#include "EngineAdapter.h"
#include "GLUpload.h"

#include <vynengine/DeviceContext.h>

#include <pxr/tf/diagnostic.h>

#include <cstring>
#include <span>

namespace pxr {

bool HdTavikAovHasDepthSemantic(TfToken const& aovName)
{
    return aovName == TfToken("depth");
}

VkFormat HdTavikAovVkFormat(HdTavikAovFormat format, TfToken const& aovName)
{
    switch (format) {
    case HdTavikAovFormat::UNorm8Vec4:
        return VK_FORMAT_R8G8B8A8_UNORM;
    case HdTavikAovFormat::Float16Vec4:
        return VK_FORMAT_R16G16B16A16_SFLOAT;
    case HdTavikAovFormat::Float32:
        // The one format where the AOV name matters: a depth attachment needs a depth format, and
        // R32_SFLOAT is a colour format. Both take 4 bytes, so HdTavikAovPixelBytes can do without
        // the name.
        return HdTavikAovHasDepthSemantic(aovName) ? VK_FORMAT_D32_SFLOAT : VK_FORMAT_R32_SFLOAT;
    case HdTavikAovFormat::Float32Vec4:
        return VK_FORMAT_R32G32B32A32_SFLOAT;
    case HdTavikAovFormat::Int32:
        return VK_FORMAT_R32_SINT;
    case HdTavikAovFormat::Invalid:
        break;
    }
    return VK_FORMAT_UNDEFINED;
}

size_t HdTavikAovPixelBytes(HdTavikAovFormat format)
{
    switch (format) {
    case HdTavikAovFormat::UNorm8Vec4:
    case HdTavikAovFormat::Float32:
    case HdTavikAovFormat::Int32:
        return 4;
    case HdTavikAovFormat::Float16Vec4:
        return 8;
    case HdTavikAovFormat::Float32Vec4:
        return 16;
    case HdTavikAovFormat::Invalid:
        break;
    }
    return 0;
}

HdTavikRenderBuffer::HdTavikRenderBuffer(HdTavikEngineAdapter& adapter, SdfPath const& id, TfToken const& aovName)
    : _adapter(adapter), _id(id), _aovName(aovName)
{
}

HdTavikRenderBuffer::~HdTavikRenderBuffer()
{
    // The images would go with the members, but the OpenGL texture is a bare number that has to be
    // deleted explicitly.
    _Deallocate();
}

size_t HdTavikRenderBuffer::GetByteSize() const
{
    // The cast comes first so that the whole product is formed in size_t. A 1920 x 1080
    // Float16Vec4 image gives 1920 * 1080 * 8 = 16588800 bytes; after _Deallocate the result is 0.
    return static_cast<size_t>(GetWidth()) * GetHeight() * HdTavikAovPixelBytes(_format);
}

namespace {

char const* const _stagingForcedText = "shared semaphore rejected; using staging for this OpenGL context";

} // namespace

bool HdTavikRenderBuffer::Allocate(GfVec3i const& dimensions, HdTavikAovFormat format, bool multiSampled)
{
    // The argument refers to the member itself, so the context comparison finds no change. This
    // works because _Deallocate leaves _glContext alone.
    return Allocate(dimensions, format, multiSampled, _glContext);
}

bool HdTavikRenderBuffer::Allocate(GfVec3i const& dimensions, HdTavikAovFormat format, bool multiSampled,
                                   std::shared_ptr<HdTavikGLContext> const& glContext)
{
    VkFormat const vkFormat = HdTavikAovVkFormat(format, _aovName);
    if (dimensions[0] < 1 || dimensions[1] < 1 || dimensions[2] != 1 || multiSampled ||
        vkFormat == VK_FORMAT_UNDEFINED) {
        // A refusal also resets the recorded size and format, so the next valid request counts as
        // a change and starts from empty slots.
        _Deallocate();
        return false;
    }
    if (glContext != _glContext || dimensions != _dimensions || format != _format) {
        // Must come before the new values are stored, since it zeroes the size and format.
        _Deallocate();
        // A rejected semaphore is a property of the context, so a new size or format keeps staging
        // forced and only another context gets a fresh try at sharing.
        if (glContext != _glContext) {
            _stagingForced = false;
        }
        _glContext = glContext;
        _dimensions = dimensions;
        _format = format;
    }
    // Only this frame's slot is filled; after a resize the other one waits for its own turn. The
    // index must stay below 2, the number of slots.
    _currentSlot = _adapter.FrameIndex();
    _Slot& slot = _slots[_currentSlot];
    // A shared image that has failed makes the slot unusable even though its texture still exists,
    // so the slot is rebuilt.
    bool const failedShared = slot.sharedImage && slot.sharedImage->State() == HdTavikSharedImageState::Failed;
    if (slot.texture && !failedShared) {
        return true;
    }
    slot = _Slot{};
    bool const depth = HdTavikAovHasDepthSemantic(_aovName);
    // Vulkan lets an image be a copy source only if it was created with TRANSFER_SRC, and depth
    // and colour images need different attachment bits.
    VkImageUsageFlags const usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                    (depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                           : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    // These branches may leave the slot with just a reason and no texture; the _AllocateStaging
    // call further down then supplies the image.
    if (_glContext) {
        if (_stagingForced) {
            slot.pathDescription = _stagingForcedText;
        } else if (format == HdTavikAovFormat::Int32) {
            slot.pathDescription = "integer AOV";
        } else {
            _AllocateShared(slot, vkFormat, usage);
        }
    } else {
        // The host's device is tried only when no OpenGL context is to consume the image.
        if (HdTavikVulkanHost* host = _adapter.VulkanHost(); host && !_hostImageFailed) {
            HdTavikSharedImageRequest request;
            request.format = vkFormat;
            request.usage = usage;
            request.width = static_cast<uint32_t>(dimensions[0]);
            request.height = static_cast<uint32_t>(dimensions[1]);
            request.depth = depth;
            std::string error;
            if (std::shared_ptr<HdTavikVulkanHost::Image> image =
                    HdTavikVulkanHost::Image::Create(*host, request, error)) {
                slot.hostImage = std::move(image);
                slot.texture = slot.hostImage->Texture();
                slot.pathDescription = "HgiVulkan host texture";
                ++_adapter.sharedImageImports;
                return true;
            }
            TF_WARN("TAVIK copies AOV %s through the CPU: %s", _aovName.GetText(), error.c_str());
            // _Deallocate does not clear this flag, so the buffer stays on the CPU path and the
            // warning appears once, not on every frame.
            _hostImageFailed = true;
        }
        slot.pathDescription = _stagingForced                      ? _stagingForcedText
                               : format == HdTavikAovFormat::Int32 ? "integer AOV"
                                                                   : "no current OpenGL context";
    }
    // Returns at once when the shared path has already set a texture, so that image is not
    // replaced.
    if (!_AllocateStaging(slot, vkFormat, usage)) {
        _Deallocate();
        return false;
    }
    if (slot.sharedImage) {
        ++_adapter.sharedImageImports;
    }
    return true;
}

void HdTavikRenderBuffer::_AllocateShared(_Slot& slot, VkFormat format, VkImageUsageFlags usage)
{
    HdTavikSharedImageDesc desc;
    desc.debugName = "TAVIK shared " + _aovName.GetString();
    desc.width = GetWidth();
    desc.height = GetHeight();
    std::shared_ptr<vyncore::Context> const& context = _adapter.GetContext();
    // First try: the engine renders straight into the shared image, so slot.texture and the shared
    // image's texture are the same object. RetireFailedPresentation uses that equality to tell
    // this case from the GPU copy.
    slot.sharedImage =
        HdTavikSharedImage::Create(context, _glContext, format, usage, desc, false, slot.pathDescription);
    if (slot.sharedImage) {
        slot.texture = slot.sharedImage->Texture();
        return;
    }
    // An engine image, copied on the GPU into an image OpenGL shares.
    if (!_AllocateStaging(slot, format, usage)) {
        return;
    }
    std::string copyText;
    slot.sharedImage = HdTavikSharedImage::Create(context, _glContext, format,
                                                  VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, desc,
                                                  true, copyText);
    // The reason the direct try failed stays in front, and the text of the second try is added
    // only if it differs, so one cause is not told twice.
    if (copyText != slot.pathDescription) {
        slot.pathDescription += "; GPU copy: " + copyText;
    }
}

bool HdTavikRenderBuffer::_AllocateStaging(_Slot& slot, VkFormat format, VkImageUsageFlags usage)
{
    if (slot.texture) {
        return true;
    }
    slot.texture = vynengine::CreateOutputImage(*_adapter.GetContext(), format, usage, GetWidth(), GetHeight());
    return slot.texture != nullptr;
}

// An OpenGL name is valid only in its own context or share group, and another may be current now,
// so the deletion runs through the context that was stored with the texture. ClearGLTextures
// leaves that step to its caller.
void HdTavikRenderBuffer::_DestroyGLUpload()
{
    if (_glUpload.texture != 0 && _glUpload.context) {
        GLuint const texture = _glUpload.texture;
        _glUpload.context->WithCurrent([texture] { glDeleteTextures(1, &texture); });
    }
    _glUpload = _GLUpload{};
}

void HdTavikRenderBuffer::ClearGLTextures()
{
    if (_glUpload.texture != 0) {
        glDeleteTextures(1, &_glUpload.texture);
    }
    _glUpload = _GLUpload{};
}

HdTavikGLTexture HdTavikRenderBuffer::GetGLTexture(std::shared_ptr<HdTavikGLContext> const& glContext, bool* uploaded)
{
    if (uploaded) {
        *uploaded = false;
    }
    std::shared_ptr<vyncore::Texture> const& texture = GetCurrentTexture();
    if (!texture || !_converged || !glContext || !glContext->IsCurrent()) {
        return {};
    }
    VkFormat const format = HdTavikAovVkFormat(_format, _aovName);
    HdTavikGLTexture result{0, GetWidth(), GetHeight(), format};
    if (_glUpload.texture != 0 && _glUpload.context != glContext) {
        _DestroyGLUpload();
    }
    // A second call for the same frame ends here without another read-back.
    if (_glUpload.texture != 0 && _glUpload.current) {
        result.name = _glUpload.texture;
        return result;
    }
    // The texture outlives a frame and just gets new pixels. Its size and format still fit,
    // because a change of either passes through _Deallocate, which deletes it.
    if (_glUpload.texture == 0) {
        _glUpload.texture =
            HdTavikCreateGLUploadTexture(format, GetWidth(), GetHeight(), "TAVIK " + _aovName.GetString());
        if (_glUpload.texture == 0) {
            return {};
        }
        _glUpload.context = glContext;
    }
    std::vector<uint8_t> pixels(GetByteSize(), 0);
    _PrepareReadback();
    _adapter.Readback(*texture, std::span<uint8_t>(pixels));
    HdTavikUploadGLTexture(_glUpload.texture, format, GetWidth(), GetHeight(), pixels.data());
    _glUpload.current = true;
    if (uploaded) {
        *uploaded = true;
    }
    result.name = _glUpload.texture;
    return result;
}

void HdTavikRenderBuffer::RetireFailedPresentation()
{
    _Slot const& current = _slots[_currentSlot];
    if (!current.sharedImage || current.sharedImage->State() != HdTavikSharedImageState::Failed) {
        return;
    }
    // When the engine rendered straight into the shared image, the frame is lost with it. After a
    // GPU copy the engine's own image still holds the frame, so the buffer stays converged.
    if (current.sharedImage->Texture() == current.texture) {
        _converged = false;
    }
    _stagingForced = true;
    for (_Slot& slot : _slots) {
        // Compared before the shared image is reset. Slots that lose their texture get a staging
        // image at their next Allocate; the others keep the engine image they have.
        if (slot.sharedImage && slot.sharedImage->Texture() == slot.texture) {
            slot.texture.reset();
        }
        slot.sharedImage.reset();
        slot.pathDescription = _stagingForcedText;
    }
}

// Drops both slots and the caches but keeps the context and the two failure flags, which must
// outlast a resize. Pointers obtained from Map are dead afterwards, and a late Unmap finds the
// count at 0 and does nothing.
void HdTavikRenderBuffer::_Deallocate()
{
    _DestroyGLUpload();
    for (_Slot& slot : _slots) {
        slot = _Slot{};
    }
    _converged = false;
    _cpuCopyCurrent = false;
    _dimensions = GfVec3i(0, 0, 0);
    _format = HdTavikAovFormat::Invalid;
    _mapCount = 0;
    _cpuCopy.clear();
}

bool HdTavikRenderBuffer::_ReadBack()
{
    std::shared_ptr<vyncore::Texture> const& texture = GetCurrentTexture();
    if (!texture || !_converged) {
        return false;
    }
    if (!_cpuCopyCurrent) {
        _PrepareReadback();
        _cpuCopy.assign(GetByteSize(), 0);
        _adapter.Readback(*texture, std::span<uint8_t>(_cpuCopy));
        _cpuCopyCurrent = true;
    }
    return true;
}

void* HdTavikRenderBuffer::Map()
{
    // While a map is open the copy is not refreshed, even after Invalidate, so memory an earlier
    // caller still holds is neither rewritten nor moved.
    if (_mapCount.load() == 0 && !_ReadBack()) {
        return nullptr;
    }
    _mapCount.fetch_add(1);
    return _cpuCopy.data();
}

void HdTavikRenderBuffer::Unmap()
{
    int32_t count = _mapCount.load();
    // The count never drops below 0, so a surplus Unmap has no effect: 2, 1, 0, 0. A failed
    // exchange reloads count, and the loop tests it again.
    while (count != 0 && !_mapCount.compare_exchange_weak(count, count - 1)) {
    }
}

bool HdTavikRenderBuffer::ReadInto(void* out, size_t bytes)
{
    std::shared_ptr<vyncore::Texture> const& texture = GetCurrentTexture();
    if (!out || !texture || !_converged || bytes != GetByteSize()) {
        return false;
    }
    // A current copy saves a second read-back of the same frame.
    if (_cpuCopyCurrent) {
        std::memcpy(out, _cpuCopy.data(), bytes);
    } else {
        // Straight into the caller's memory: no copy of our own.
        _PrepareReadback();
        _adapter.Readback(*texture, std::span<uint8_t>(static_cast<uint8_t*>(out), bytes));
    }
    return true;
}

void HdTavikRenderBuffer::_PrepareReadback()
{
    // The host may have moved a shared image on: wait for it and read from
    // the layout it left the image in.
    std::shared_ptr<HdTavikVulkanHost::Image> const& image = GetCurrentHostImage();
    if (image && _adapter.VulkanHost()) {
        _adapter.VulkanHost()->WaitForHost(*image);
    }
}

void HdTavikRenderBuffer::Invalidate()
{
    _cpuCopyCurrent = false;
    // Only the contents are stale; the texture object stays for the next upload.
    _glUpload.current = false;
}

} // namespace pxr
