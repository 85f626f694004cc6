/*
 * Lets OpenGL sample an image that Vulkan allocated by handing file descriptors for its memory and
 * two semaphores from one API to the other. Creation runs a chain of checks on environment,
 * context, GPU identity, format and semaphores, then attempts an import for each usable tiling and
 * keeps the first that succeeds. A half-built import is simply dropped, and the destructor frees
 * whatever names it already holds. From then on a state field guards the hand-over: OpenGL's wait
 * and signal run only in the state that precedes them, while the caller reports the two
 * Vulkan-side steps.
 */
#include "SharedImage.h"

#include "GLApi.h"

#include <vynengine/ExternalMemory.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace pxr {

namespace {

// Only presence counts, so a variable set to "0" or to nothing still switches its behaviour on.
bool _IsSet(char const* name)
{
    return std::getenv(name) != nullptr;
}

// Wait and signal share one shape: (semaphore, buffers, textures, layouts).
template <class Call>
bool _GLCallAccepted(Call call, GLuint semaphore, GLuint texture, GLenum layout)
{
    HdTavikGLSharingExtensions const extensions = HdTavikCurrentGLSharingExtensions();
    // A null entry point or a context without the semaphore extensions counts as a rejection, so
    // callers handle both like an OpenGL error.
    if (!call || !extensions.semaphore) {
        return false;
    }
    // OpenGL errors stay queued until read. Without this, an error left by the host's earlier
    // calls would be taken for a rejection of this one.
    HdTavikGLClearErrors();
    call(semaphore, 0, nullptr, 1, &texture, &layout);
    return glGetError() == GL_NO_ERROR;
}

// An empty Vulkan identity counts as a mismatch, so sharing is refused when the GPU cannot be
// identified.
bool _IdentityMatchesCurrentGL(std::optional<VkPhysicalDeviceIDProperties> const& vulkan)
{
    HdTavikGLDeviceIdentity identity;
    return vulkan && HdTavikReadGLDeviceIdentity(&identity) && HdTavikGLIdentityMatches(identity, *vulkan);
}

} // namespace

GLenum HdTavikSharedGLInternalFormat(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
        return GL_RGBA8;
    case VK_FORMAT_R16G16B16A16_SFLOAT:
        return GL_RGBA16F;
    case VK_FORMAT_R32G32B32A32_SFLOAT:
        return GL_RGBA32F;
    case VK_FORMAT_D32_SFLOAT:
        return GL_DEPTH_COMPONENT32F;
    default:
        // Zero is no valid internal format, which lets Create test the result directly and refuse
        // the format.
        return 0;
    }
}

// On false the output is left untouched; on true it has been reset first, so a reused struct keeps
// no old device entries.
bool HdTavikReadGLDeviceIdentity(HdTavikGLDeviceIdentity* identity)
{
    HdTavikGLApi const& gl = HdTavikGL();
    if (!HdTavikGLContext::HasCurrent() || !HdTavikCurrentGLSharingExtensions().memoryObject ||
        !gl.glGetUnsignedBytevEXT || !gl.glGetUnsignedBytei_vEXT) {
        return false;
    }
    *identity = HdTavikGLDeviceIdentity{};
    gl.glGetUnsignedBytevEXT(GL_DRIVER_UUID_EXT, identity->driverUUID.data());
    // Starts at zero so that a rejected query yields an empty device list, which then matches no
    // Vulkan device.
    GLint devices = 0;
    glGetIntegerv(GL_NUM_DEVICE_UUIDS_EXT, &devices);
    for (GLint i = 0; i < devices; ++i) {
        std::array<uint8_t, 16> uuid{};
        gl.glGetUnsignedBytei_vEXT(GL_DEVICE_UUID_EXT, static_cast<GLuint>(i), uuid.data());
        identity->deviceUUIDs.push_back(uuid);
    }
    return true;
}

// Opaque descriptors can only be exchanged between the same driver and the same device, so both
// UUIDs have to agree. OpenGL may list several devices and one match is enough; an empty list
// never matches.
bool HdTavikGLIdentityMatches(HdTavikGLDeviceIdentity const& gl, VkPhysicalDeviceIDProperties const& vulkan)
{
    if (std::memcmp(gl.driverUUID.data(), vulkan.driverUUID, VK_UUID_SIZE) != 0) {
        return false;
    }
    for (std::array<uint8_t, 16> const& device : gl.deviceUUIDs) {
        if (std::memcmp(device.data(), vulkan.deviceUUID, VK_UUID_SIZE) == 0) {
            return true;
        }
    }
    return false;
}

HdTavikGLSemaphoreCalls HdTavikGLSemaphoreCalls::Current()
{
    HdTavikGLSemaphoreCalls calls;
    // The entry point is looked up when the lambda runs, not when it is built, so the call and the
    // extension check both refer to the moment of use.
    calls.wait = [](GLuint semaphore, GLuint texture) {
        return _GLCallAccepted(HdTavikGL().glWaitSemaphoreEXT, semaphore, texture, GL_LAYOUT_GENERAL_EXT);
    };
    calls.signal = [](GLuint semaphore, GLuint texture) {
        return _GLCallAccepted(HdTavikGL().glSignalSemaphoreEXT, semaphore, texture, GL_LAYOUT_GENERAL_EXT);
    };
    return calls;
}

// Needs just a physical device and the instance functions, so the question can be asked without a
// vyncore::Context; Create repeats the identity test with its own context.
bool HdTavikSharedImage::MatchesCurrentGL(VkPhysicalDevice device, vyncore::VolkInstanceTable const& instance)
{
    if (!HdTavikGLContext::HasCurrent() || !HdTavikCurrentGLSharingExtensions().All()) {
        return false;
    }
    return _IdentityMatchesCurrentGL(vynengine::PhysicalDeviceIdentity(device, instance));
}

std::shared_ptr<HdTavikSharedImage> HdTavikSharedImage::Create(std::shared_ptr<vyncore::Context> const& context,
                                                               std::shared_ptr<HdTavikGLContext> const& glContext,
                                                               VkFormat format, uint32_t usage,
                                                               HdTavikSharedImageDesc const& desc, bool gpuCopy,
                                                               std::string& reason)
{
    if (_IsSet("TAVIK_FORCE_STAGING")) {
        reason = "staging forced";
        return {};
    }
    if (!gpuCopy && _IsSet("TAVIK_FORCE_GPU_COPY")) {
        reason = "GPU copy forced";
        return {};
    }
    if (!glContext || !glContext->IsCurrent()) {
        reason = "no current OpenGL context";
        return {};
    }
    // Has to pass before the identity and tiling queries below, which use entry points from these
    // extensions.
    if (glGetString(GL_VERSION) == nullptr || !HdTavikCurrentGLSharingExtensions().All()) {
        reason = "OpenGL external memory or semaphore extensions unavailable";
        return {};
    }
    if (!_IdentityMatchesCurrentGL(vynengine::PhysicalDeviceIdentity(*context))) {
        reason = "Vulkan and OpenGL GPU or driver UUIDs differ";
        return {};
    }
    if (!vynengine::HasExternalFdFunctions(*context)) {
        reason = "Vulkan external file descriptor extensions unavailable";
        return {};
    }
    GLenum const internalFormat = HdTavikSharedGLInternalFormat(format);
    if (internalFormat == 0) {
        reason = "format unavailable for external sharing";
        return {};
    }
    VkExternalSemaphoreProperties const semaphores = vynengine::ExternalSemaphoreSupport(*context);
    // Both bits are required: the semaphore must be exportable at all, and exportable as the
    // opaque descriptor that Import hands to OpenGL.
    if (!(semaphores.externalSemaphoreFeatures & VK_EXTERNAL_SEMAPHORE_FEATURE_EXPORTABLE_BIT) ||
        !(semaphores.compatibleHandleTypes & VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT)) {
        reason = "Vulkan cannot export opaque binary semaphores";
        return {};
    }
    HdTavikGLApi const& gl = HdTavikGL();
    GLint tilingCount = 0;
    gl.glGetInternalformativ(GL_TEXTURE_2D, internalFormat, GL_NUM_TILING_TYPES_EXT, 1, &tilingCount);
    // Also catches a query that wrote nothing, since the count starts at zero. Past this point the
    // vector has at least one element and exactly the size passed to the second query.
    if (tilingCount < 1) {
        reason = "OpenGL reports no external tiling for the format";
        return {};
    }
    std::vector<GLint> tilings(static_cast<size_t>(tilingCount), 0);
    gl.glGetInternalformativ(GL_TEXTURE_2D, internalFormat, GL_TILING_TYPES_EXT, tilingCount, tilings.data());
    // Set ahead of the loop because both candidates may be skipped without writing a reason. If
    // Import fails for optimal tiling and linear is then skipped, Import's more specific reason
    // survives.
    reason = "no exportable tiling for the Vulkan image format and usage";

    struct Candidate {
        GLenum glTiling;
        VkImageTiling tiling;
    };
    // Each pair names the same tiling in both APIs, because they must agree on how texels lie in
    // the shared memory. Optimal is tried first, linear is the fallback.
    for (Candidate const& candidate : {Candidate{GL_OPTIMAL_TILING_EXT, VK_IMAGE_TILING_OPTIMAL},
                                       Candidate{GL_LINEAR_TILING_EXT, VK_IMAGE_TILING_LINEAR}}) {
        if (std::find(tilings.begin(), tilings.end(), static_cast<GLint>(candidate.glTiling)) == tilings.end()) {
            continue;
        }
        std::optional<VkPhysicalDeviceImageFormatInfo2> const formatInfo =
            vynengine::ExportableImageFormat(*context, format, candidate.tiling, usage, desc.width, desc.height);
        if (!formatInfo) {
            continue;
        }
        // A failed import does not end the search; the next tiling still gets its turn.
        if (std::shared_ptr<HdTavikSharedImage> image =
                Import(context, glContext, desc, *formatInfo, internalFormat, candidate.glTiling, reason)) {
            return image;
        }
    }
    return {};
}

std::shared_ptr<HdTavikSharedImage> HdTavikSharedImage::Import(std::shared_ptr<vyncore::Context> const& context,
                                                               std::shared_ptr<HdTavikGLContext> const& glContext,
                                                               HdTavikSharedImageDesc const& desc,
                                                               VkPhysicalDeviceImageFormatInfo2 const& formatInfo,
                                                               GLenum internalFormat, GLenum glTiling,
                                                               std::string& reason)
{
    // Held by a shared_ptr from the start, with the context stored next, so every early return
    // below runs the destructor and releases what was made so far. The constructor is private,
    // which rules out make_shared.
    std::shared_ptr<HdTavikSharedImage> image(new HdTavikSharedImage());
    image->_glContext = glContext;
    image->_calls = HdTavikGLSemaphoreCalls::Current();
    HdTavikGLApi const& gl = HdTavikGL();

    image->_exported = vynengine::ExportedImage::Create(context, formatInfo, desc.width, desc.height, reason);
    if (!image->_exported) {
        return {};
    }
    vynengine::UniqueFd memoryFd = image->_exported->ExportMemory();
    if (!memoryFd) {
        reason = "Vulkan memory export failed";
        return {};
    }
    // Placed after the export so that the forced failure also exercises cleanup of a live Vulkan
    // image and an open descriptor.
    if (_IsSet("TAVIK_TEST_FAIL_SHARED_IMPORT")) {
        reason = "OpenGL memory import failure forced";
        return {};
    }
    // The size of the allocation, not of the pixels. A 1920 x 1080 RGBA8 image holds 8294400 bytes
    // of texels, but its memory may be larger through alignment or padding.
    VkDeviceSize const size = image->_exported->MemorySize();
    HdTavikGLClearErrors();
    gl.glCreateMemoryObjectsEXT(1, &image->_glMemoryObject);
    GLint const dedicatedFlag = GL_TRUE;
    // Must come before the import, after which the memory object's parameters can no longer
    // change.
    gl.glMemoryObjectParameterivEXT(image->_glMemoryObject, GL_DEDICATED_MEMORY_OBJECT_EXT, &dedicatedFlag);
    if (glGetError() != GL_NO_ERROR) {
        reason = "OpenGL external memory object creation failed";
        return {};
    }
    gl.glImportMemoryFdEXT(image->_glMemoryObject, size, GL_HANDLE_TYPE_OPAQUE_FD_EXT, memoryFd.Get());
    // OpenGL takes over the descriptor only if the import succeeds. Releasing it before this check
    // would leak it on failure, and keeping it after success would close a descriptor OpenGL owns.
    if (glGetError() != GL_NO_ERROR) {
        reason = "OpenGL memory import failed";
        return {};
    }
    memoryFd.Release(); // OpenGL's now
    gl.glCreateTextures(GL_TEXTURE_2D, 1, &image->_glTexture);
    // Tiling has to be chosen before the storage call, which fixes the texture's layout. The
    // storage is a single level starting at offset 0 of the memory object.
    gl.glTextureParameteri(image->_glTexture, GL_TEXTURE_TILING_EXT, static_cast<GLint>(glTiling));
    gl.glTextureStorageMem2DEXT(image->_glTexture, 1, internalFormat, static_cast<GLsizei>(desc.width),
                                static_cast<GLsizei>(desc.height), image->_glMemoryObject, 0);
    gl.glTextureParameteri(image->_glTexture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTextureParameteri(image->_glTexture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    if (glGetError() != GL_NO_ERROR) {
        reason = "OpenGL external texture storage failed";
        return {};
    }
    // Points straight at the image's members, so if the second semaphore fails, the first already
    // belongs to the image and is freed with it.
    struct SemaphorePair {
        std::unique_ptr<vynengine::ExportedSemaphore>* vulkan;
        GLuint* gl;
    };
    for (SemaphorePair pair : {SemaphorePair{&image->_readySemaphore, &image->_glReadySemaphore},
                               SemaphorePair{&image->_doneSemaphore, &image->_glDoneSemaphore}}) {
        char const* const failed = "external binary semaphore export or import failed";
        *pair.vulkan = vynengine::ExportedSemaphore::Create(context);
        vynengine::UniqueFd semaphoreFd = *pair.vulkan ? (*pair.vulkan)->Export() : vynengine::UniqueFd();
        if (!semaphoreFd) {
            reason = failed;
            return {};
        }
        gl.glGenSemaphoresEXT(1, pair.gl);
        gl.glImportSemaphoreFdEXT(*pair.gl, GL_HANDLE_TYPE_OPAQUE_FD_EXT, semaphoreFd.Get());
        if (glGetError() != GL_NO_ERROR) {
            reason = failed;
            return {};
        }
        semaphoreFd.Release();
    }
    image->_texture = image->_exported->Texture();
    image->_byteSize = size;
    reason = glTiling == GL_OPTIMAL_TILING_EXT ? "optimal tiling" : "linear tiling";
    return image;
}

HdTavikSharedImage::HdTavikSharedImage() = default;

HdTavikSharedImage::HdTavikSharedImage(std::shared_ptr<HdTavikGLContext> glContext, HdTavikGLSemaphoreCalls calls)
    : _glContext(std::move(glContext)), _calls(std::move(calls))
{
}

HdTavikSharedImage::~HdTavikSharedImage()
{
    // An image without OpenGL names, such as one from the public constructor, skips the context
    // switch entirely.
    if (_glContext && (_glTexture || _glMemoryObject || _glReadySemaphore || _glDoneSemaphore)) {
        _glContext->WithCurrent([this] {
            HdTavikGLApi const& gl = HdTavikGL();
            if (_glTexture) {
                glDeleteTextures(1, &_glTexture);
            }
            if (_glMemoryObject) {
                gl.glDeleteMemoryObjectsEXT(1, &_glMemoryObject);
            }
            if (_glReadySemaphore) {
                gl.glDeleteSemaphoresEXT(1, &_glReadySemaphore);
            }
            if (_glDoneSemaphore) {
                gl.glDeleteSemaphoresEXT(1, &_glDoneSemaphore);
            }
        });
    }
    // OpenGL's names are gone by now, so the Vulkan side can follow. The context goes last here;
    // by plain reverse member order it would be dropped before the Vulkan objects.
    _texture.reset();
    _exported.reset();
    _readySemaphore.reset();
    _doneSemaphore.reset();
    _glContext.reset();
}

VkImage HdTavikSharedImage::Image() const
{
    return _exported ? _exported->Image() : VK_NULL_HANDLE;
}

VkFormat HdTavikSharedImage::Format() const
{
    return _exported ? _exported->Format() : VK_FORMAT_UNDEFINED;
}

VkSemaphore HdTavikSharedImage::ReadySemaphore() const
{
    return _readySemaphore ? _readySemaphore->Handle() : VK_NULL_HANDLE;
}

VkSemaphore HdTavikSharedImage::DoneSemaphore() const
{
    return _doneSemaphore ? _doneSemaphore->Handle() : VK_NULL_HANDLE;
}

bool HdTavikSharedImage::CanPresent() const
{
    return _state == HdTavikSharedImageState::OwnedByVulkan && _glContext && _glContext->IsCurrent();
}

// Checks nothing, so the caller must have submitted the work that signals the ready semaphore
// before calling it.
void HdTavikSharedImage::ReleasedToGL()
{
    _state = HdTavikSharedImageState::ReleasedToGL;
}

// A call in the wrong state returns false and changes nothing, while a rejected wait also moves to
// Failed. Callers that need to tell the two apart must look at State().
bool HdTavikSharedImage::WaitGL()
{
    if (_state != HdTavikSharedImageState::ReleasedToGL) {
        return false;
    }
    if (_IsSet("TAVIK_TEST_FAIL_SHARED_WAIT") || !_calls.wait || !_calls.wait(_glReadySemaphore, _glTexture)) {
        _state = HdTavikSharedImageState::Failed;
        return false;
    }
    _state = HdTavikSharedImageState::AcquiredByGL;
    return true;
}

bool HdTavikSharedImage::ReleaseGL()
{
    if (_state != HdTavikSharedImageState::AcquiredByGL) {
        return false;
    }
    // The forced failure is tested first, so no signal is issued and the done semaphore stays
    // unsignaled. Vulkan then has nothing to wait on, which is why the branch blocks on OpenGL
    // instead.
    if (_IsSet("TAVIK_TEST_FAIL_SHARED_SIGNAL") || !_calls.signal || !_calls.signal(_glDoneSemaphore, _glTexture)) {
        // Whatever OpenGL queued on the image must finish before Vulkan may touch it again.
        glFinish();
        _state = HdTavikSharedImageState::Failed;
        return false;
    }
    _state = HdTavikSharedImageState::ReleasedByGL;
    return true;
}

// Closes the cycle, whose states run 0, 1, 2, 3 and back to 0. The previous state is not checked,
// so the caller must call this only after a successful ReleaseGL and the Vulkan submission that
// waits on it.
void HdTavikSharedImage::Reacquired()
{
    _state = HdTavikSharedImageState::OwnedByVulkan;
}

} // namespace pxr
