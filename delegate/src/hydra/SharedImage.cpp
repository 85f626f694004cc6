#include "SharedImage.h"

#include "GLApi.h"

#include <Context.h>
#include <Texture.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pxr {

namespace {

bool _IsSet(char const* name)
{
    return std::getenv(name) != nullptr;
}

bool _IsDepthFormat(VkFormat format)
{
    return format == VK_FORMAT_D32_SFLOAT;
}

// A file descriptor owned here until OpenGL takes it.
class _Fd final {
public:
    ~_Fd()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int fd = -1;
};

// The usage a tiling's format features allow on top of the asked usage.
VkImageUsageFlags _UsageFor(VkImageUsageFlags usage, VkFormatFeatureFlags features)
{
    struct Pair {
        VkFormatFeatureFlags feature;
        VkImageUsageFlags usage;
    };
    static Pair const pairs[] = {
        {VK_FORMAT_FEATURE_TRANSFER_SRC_BIT, VK_IMAGE_USAGE_TRANSFER_SRC_BIT},
        {VK_FORMAT_FEATURE_TRANSFER_DST_BIT, VK_IMAGE_USAGE_TRANSFER_DST_BIT},
        {VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, VK_IMAGE_USAGE_SAMPLED_BIT},
        {VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT, VK_IMAGE_USAGE_STORAGE_BIT},
        {VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT},
        {VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT},
    };
    for (Pair const& pair : pairs) {
        if (features & pair.feature) {
            usage |= pair.usage;
        }
    }
    if (usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT)) {
        usage |= VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
    }
    return usage;
}

// Wait and signal share one shape: (semaphore, buffers, textures, layouts).
template <class Call>
bool _GLCallAccepted(Call call, GLuint semaphore, GLuint texture, GLenum layout)
{
    HdTavikGLSharingExtensions const extensions = HdTavikCurrentGLSharingExtensions();
    if (!call || !extensions.semaphore) {
        return false;
    }
    HdTavikGLClearErrors();
    call(semaphore, 0, nullptr, 1, &texture, &layout);
    return glGetError() == GL_NO_ERROR;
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
        return 0;
    }
}

bool HdTavikReadGLDeviceIdentity(HdTavikGLDeviceIdentity* identity)
{
    HdTavikGLApi const& gl = HdTavikGL();
    if (!HdTavikGLContext::HasCurrent() || !HdTavikCurrentGLSharingExtensions().memoryObject ||
        !gl.glGetUnsignedBytevEXT || !gl.glGetUnsignedBytei_vEXT) {
        return false;
    }
    *identity = HdTavikGLDeviceIdentity{};
    gl.glGetUnsignedBytevEXT(GL_DRIVER_UUID_EXT, identity->driverUUID.data());
    GLint devices = 0;
    glGetIntegerv(GL_NUM_DEVICE_UUIDS_EXT, &devices);
    for (GLint i = 0; i < devices; ++i) {
        std::array<uint8_t, 16> uuid{};
        gl.glGetUnsignedBytei_vEXT(GL_DEVICE_UUID_EXT, static_cast<GLuint>(i), uuid.data());
        identity->deviceUUIDs.push_back(uuid);
    }
    return true;
}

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
    calls.wait = [](GLuint semaphore, GLuint texture) {
        return _GLCallAccepted(HdTavikGL().glWaitSemaphoreEXT, semaphore, texture, GL_LAYOUT_GENERAL_EXT);
    };
    calls.signal = [](GLuint semaphore, GLuint texture) {
        return _GLCallAccepted(HdTavikGL().glSignalSemaphoreEXT, semaphore, texture, GL_LAYOUT_GENERAL_EXT);
    };
    return calls;
}

bool HdTavikSharedImage::MatchesCurrentGL(VkPhysicalDevice device, vyncore::VolkInstanceTable const& instance)
{
    if (!HdTavikGLContext::HasCurrent() || !HdTavikCurrentGLSharingExtensions().All() ||
        !instance.vkGetPhysicalDeviceProperties2) {
        return false;
    }
    VkPhysicalDeviceIDProperties ids{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
    VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    properties.pNext = &ids;
    instance.vkGetPhysicalDeviceProperties2(device, &properties);
    HdTavikGLDeviceIdentity identity;
    return HdTavikReadGLDeviceIdentity(&identity) && HdTavikGLIdentityMatches(identity, ids);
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
    if (glGetString(GL_VERSION) == nullptr || !HdTavikCurrentGLSharingExtensions().All()) {
        reason = "OpenGL external memory or semaphore extensions unavailable";
        return {};
    }
    VkPhysicalDevice const physical = context->physicalDevice().vkPhysicalDevice();
    vyncore::VolkInstanceTable const& instance = context->instanceDispatch();
    if (!MatchesCurrentGL(physical, instance)) {
        reason = "Vulkan and OpenGL GPU or driver UUIDs differ";
        return {};
    }
    if (!context->vk().vkGetMemoryFdKHR || !context->vk().vkGetSemaphoreFdKHR) {
        reason = "Vulkan external file descriptor extensions unavailable";
        return {};
    }
    GLenum const internalFormat = HdTavikSharedGLInternalFormat(format);
    if (internalFormat == 0) {
        reason = "format unavailable for external sharing";
        return {};
    }
    VkPhysicalDeviceExternalSemaphoreInfo semaphoreInfo{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_SEMAPHORE_INFO};
    semaphoreInfo.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkExternalSemaphoreProperties semaphoreProperties{VK_STRUCTURE_TYPE_EXTERNAL_SEMAPHORE_PROPERTIES};
    if (instance.vkGetPhysicalDeviceExternalSemaphoreProperties) {
        instance.vkGetPhysicalDeviceExternalSemaphoreProperties(physical, &semaphoreInfo, &semaphoreProperties);
    }
    if (!(semaphoreProperties.externalSemaphoreFeatures & VK_EXTERNAL_SEMAPHORE_FEATURE_EXPORTABLE_BIT) ||
        !(semaphoreProperties.compatibleHandleTypes & VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT)) {
        reason = "Vulkan cannot export opaque binary semaphores";
        return {};
    }
    HdTavikGLApi const& gl = HdTavikGL();
    GLint tilingCount = 0;
    gl.glGetInternalformativ(GL_TEXTURE_2D, internalFormat, GL_NUM_TILING_TYPES_EXT, 1, &tilingCount);
    if (tilingCount < 1) {
        reason = "OpenGL reports no external tiling for the format";
        return {};
    }
    std::vector<GLint> tilings(static_cast<size_t>(tilingCount), 0);
    gl.glGetInternalformativ(GL_TEXTURE_2D, internalFormat, GL_TILING_TYPES_EXT, tilingCount, tilings.data());
    VkFormatProperties formatProperties{};
    instance.vkGetPhysicalDeviceFormatProperties(physical, format, &formatProperties);
    reason = "no exportable tiling for the Vulkan image format and usage";

    struct Candidate {
        GLenum glTiling;
        VkImageTiling tiling;
        VkFormatFeatureFlags features;
    };
    Candidate const candidates[] = {
        {GL_OPTIMAL_TILING_EXT, VK_IMAGE_TILING_OPTIMAL, formatProperties.optimalTilingFeatures},
        {GL_LINEAR_TILING_EXT, VK_IMAGE_TILING_LINEAR, formatProperties.linearTilingFeatures},
    };
    for (Candidate const& candidate : candidates) {
        if (std::find(tilings.begin(), tilings.end(), static_cast<GLint>(candidate.glTiling)) == tilings.end()) {
            continue;
        }
        VkPhysicalDeviceExternalImageFormatInfo external{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO};
        external.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
        VkPhysicalDeviceImageFormatInfo2 formatInfo{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2};
        formatInfo.pNext = &external;
        formatInfo.format = format;
        formatInfo.type = VK_IMAGE_TYPE_2D;
        formatInfo.tiling = candidate.tiling;
        formatInfo.usage = _UsageFor(usage, candidate.features);
        formatInfo.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
        VkExternalImageFormatProperties externalProperties{VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES};
        VkImageFormatProperties2 properties{VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2};
        properties.pNext = &externalProperties;
        if (instance.vkGetPhysicalDeviceImageFormatProperties2(physical, &formatInfo, &properties) != VK_SUCCESS) {
            continue;
        }
        VkExternalMemoryProperties const& memory = externalProperties.externalMemoryProperties;
        VkExtent3D const& maxExtent = properties.imageFormatProperties.maxExtent;
        if (!(memory.externalMemoryFeatures & VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT) ||
            !(memory.compatibleHandleTypes & VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT) ||
            desc.width > maxExtent.width || desc.height > maxExtent.height) {
            continue;
        }
        formatInfo.pNext = nullptr; // Import reads the plain fields only
        if (std::shared_ptr<HdTavikSharedImage> image =
                Import(context, glContext, desc, formatInfo, internalFormat, candidate.glTiling, reason)) {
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
    std::shared_ptr<HdTavikSharedImage> image(new HdTavikSharedImage());
    image->_context = context;
    image->_glContext = glContext;
    image->_calls = HdTavikGLSemaphoreCalls::Current();
    auto const& vk = context->vk();
    VkDevice const device = context->device();
    HdTavikGLApi const& gl = HdTavikGL();

    VkExternalMemoryImageCreateInfo externalImage{VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO};
    externalImage.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.pNext = &externalImage;
    info.flags = formatInfo.flags;
    info.imageType = formatInfo.type;
    info.format = formatInfo.format;
    info.extent = {desc.width, desc.height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = formatInfo.tiling;
    info.usage = formatInfo.usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vk.vkCreateImage(device, &info, nullptr, &image->_image) != VK_SUCCESS) {
        image->_image = VK_NULL_HANDLE;
        reason = "Vulkan external image creation failed";
        return {};
    }
    VkMemoryRequirements requirements{};
    vk.vkGetImageMemoryRequirements(device, image->_image, &requirements);
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    context->instanceDispatch().vkGetPhysicalDeviceMemoryProperties(context->physicalDevice().vkPhysicalDevice(),
                                                                    &memoryProperties);
    uint32_t memoryType = UINT32_MAX;
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i) {
        if ((requirements.memoryTypeBits & (1u << i)) &&
            (memoryProperties.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) {
            memoryType = i;
            break;
        }
    }
    if (memoryType == UINT32_MAX) {
        reason = "no device-local exportable memory type";
        return {};
    }
    VkMemoryDedicatedAllocateInfo dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
    dedicated.image = image->_image;
    VkExportMemoryAllocateInfo exportInfo{VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO};
    exportInfo.pNext = &dedicated;
    exportInfo.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.pNext = &exportInfo;
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = memoryType;
    if (vk.vkAllocateMemory(device, &allocate, nullptr, &image->_memory) != VK_SUCCESS) {
        image->_memory = VK_NULL_HANDLE;
        reason = "Vulkan dedicated external allocation failed";
        return {};
    }
    if (vk.vkBindImageMemory(device, image->_image, image->_memory, 0) != VK_SUCCESS) {
        reason = "Vulkan dedicated external allocation failed";
        return {};
    }
    _Fd memoryFd;
    VkMemoryGetFdInfoKHR getFd{VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR};
    getFd.memory = image->_memory;
    getFd.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    if (vk.vkGetMemoryFdKHR(device, &getFd, &memoryFd.fd) != VK_SUCCESS || memoryFd.fd < 0) {
        memoryFd.fd = -1;
        reason = "Vulkan memory export failed";
        return {};
    }
    if (_IsSet("TAVIK_TEST_FAIL_SHARED_IMPORT")) {
        reason = "OpenGL memory import failure forced";
        return {};
    }
    HdTavikGLClearErrors();
    gl.glCreateMemoryObjectsEXT(1, &image->_glMemoryObject);
    GLint const dedicatedFlag = GL_TRUE;
    gl.glMemoryObjectParameterivEXT(image->_glMemoryObject, GL_DEDICATED_MEMORY_OBJECT_EXT, &dedicatedFlag);
    if (glGetError() != GL_NO_ERROR) {
        reason = "OpenGL external memory object creation failed";
        return {};
    }
    gl.glImportMemoryFdEXT(image->_glMemoryObject, requirements.size, GL_HANDLE_TYPE_OPAQUE_FD_EXT, memoryFd.fd);
    if (glGetError() != GL_NO_ERROR) {
        reason = "OpenGL memory import failed";
        return {};
    }
    memoryFd.fd = -1; // OpenGL's now
    gl.glCreateTextures(GL_TEXTURE_2D, 1, &image->_glTexture);
    gl.glTextureParameteri(image->_glTexture, GL_TEXTURE_TILING_EXT, static_cast<GLint>(glTiling));
    gl.glTextureStorageMem2DEXT(image->_glTexture, 1, internalFormat, static_cast<GLsizei>(desc.width),
                                static_cast<GLsizei>(desc.height), image->_glMemoryObject, 0);
    gl.glTextureParameteri(image->_glTexture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTextureParameteri(image->_glTexture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    if (glGetError() != GL_NO_ERROR) {
        reason = "OpenGL external texture storage failed";
        return {};
    }
    struct SemaphorePair {
        VkSemaphore* vulkan;
        GLuint* gl;
    };
    for (SemaphorePair pair : {SemaphorePair{&image->_readySemaphore, &image->_glReadySemaphore},
                               SemaphorePair{&image->_doneSemaphore, &image->_glDoneSemaphore}}) {
        VkExportSemaphoreCreateInfo exportSemaphore{VK_STRUCTURE_TYPE_EXPORT_SEMAPHORE_CREATE_INFO};
        exportSemaphore.handleTypes = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
        VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        semaphoreInfo.pNext = &exportSemaphore;
        char const* const failed = "external binary semaphore export or import failed";
        if (vk.vkCreateSemaphore(device, &semaphoreInfo, nullptr, pair.vulkan) != VK_SUCCESS) {
            *pair.vulkan = VK_NULL_HANDLE;
            reason = failed;
            return {};
        }
        _Fd semaphoreFd;
        VkSemaphoreGetFdInfoKHR getSemaphoreFd{VK_STRUCTURE_TYPE_SEMAPHORE_GET_FD_INFO_KHR};
        getSemaphoreFd.semaphore = *pair.vulkan;
        getSemaphoreFd.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
        if (vk.vkGetSemaphoreFdKHR(device, &getSemaphoreFd, &semaphoreFd.fd) != VK_SUCCESS || semaphoreFd.fd < 0) {
            semaphoreFd.fd = -1;
            reason = failed;
            return {};
        }
        gl.glGenSemaphoresEXT(1, pair.gl);
        gl.glImportSemaphoreFdEXT(*pair.gl, GL_HANDLE_TYPE_OPAQUE_FD_EXT, semaphoreFd.fd);
        if (glGetError() != GL_NO_ERROR) {
            reason = failed;
            return {};
        }
        semaphoreFd.fd = -1;
    }
    image->_texture = std::make_shared<vyncore::Texture>(*context, image->_image, formatInfo.format, 1,
                                                         VkExtent3D{desc.width, desc.height, 1}, false, "");
    image->_byteSize = requirements.size;
    reason = glTiling == GL_OPTIMAL_TILING_EXT ? "optimal tiling" : "linear tiling";
    return image;
}

HdTavikSharedImage::HdTavikSharedImage(std::shared_ptr<HdTavikGLContext> glContext, HdTavikGLSemaphoreCalls calls)
    : _glContext(std::move(glContext)), _calls(std::move(calls))
{
}

HdTavikSharedImage::~HdTavikSharedImage()
{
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
    _texture.reset();
    if (_context) {
        auto const& vk = _context->vk();
        VkDevice const device = _context->device();
        if (_image) {
            vk.vkDestroyImage(device, _image, nullptr);
        }
        if (_memory) {
            vk.vkFreeMemory(device, _memory, nullptr);
        }
        if (_readySemaphore) {
            vk.vkDestroySemaphore(device, _readySemaphore, nullptr);
        }
        if (_doneSemaphore) {
            vk.vkDestroySemaphore(device, _doneSemaphore, nullptr);
        }
    }
    _glContext.reset();
    _context.reset();
}

bool HdTavikSharedImage::CanPresent() const
{
    return _state == HdTavikSharedImageState::OwnedByVulkan && _glContext && _glContext->IsCurrent();
}

void HdTavikSharedImage::ReleasedToGL()
{
    _state = HdTavikSharedImageState::ReleasedToGL;
}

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
    if (_IsSet("TAVIK_TEST_FAIL_SHARED_SIGNAL") || !_calls.signal || !_calls.signal(_glDoneSemaphore, _glTexture)) {
        // Whatever OpenGL queued on the image must finish before Vulkan may touch it again.
        glFinish();
        _state = HdTavikSharedImageState::Failed;
        return false;
    }
    _state = HdTavikSharedImageState::ReleasedByGL;
    return true;
}

void HdTavikSharedImage::Reacquired()
{
    _state = HdTavikSharedImageState::OwnedByVulkan;
}

} // namespace pxr
