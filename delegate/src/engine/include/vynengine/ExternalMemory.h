#pragma once
// Images and semaphores the engine shares with another API by opaque file
// descriptor: images the engine exports (an OpenGL host imports their memory
// and semaphores) and images over memory a Vulkan host exported. The host
// side (OpenGL calls, the host's own device) stays with the caller; what is
// made on the engine's device is made here.
//
// Nothing here throws or logs: failures return null or false with a fixed
// text in `reason` / `error`. Rendering thread.

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vyncore {
class Context;
class Texture;
struct VolkInstanceTable;
} // namespace vyncore

namespace vynengine {

// A file descriptor owned here until another API takes it over (Release).
class UniqueFd final {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : _fd(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : _fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return _fd; }
    explicit operator bool() const { return _fd >= 0; }
    // The receiver owns the descriptor now; it is no longer closed here.
    int Release();

private:
    int _fd = -1;
};

// The device, driver and LUID identity of `device`, asked through
// `properties2` (a host's loader) or the instance table; empty when there is
// no vkGetPhysicalDeviceProperties2 to ask.
std::optional<VkPhysicalDeviceIDProperties> PhysicalDeviceIdentity(VkPhysicalDevice device,
                                                                   PFN_vkGetPhysicalDeviceProperties2 properties2);
std::optional<VkPhysicalDeviceIDProperties> PhysicalDeviceIdentity(VkPhysicalDevice device,
                                                                   const vyncore::VolkInstanceTable& instance);
// The same for the context's own device.
std::optional<VkPhysicalDeviceIDProperties> PhysicalDeviceIdentity(const vyncore::Context& context);

// The context's device exports memory and semaphores by file descriptor.
bool HasExternalFdFunctions(const vyncore::Context& context);
// How the context's device handles opaque-fd binary semaphores (all zero
// when it cannot say).
VkExternalSemaphoreProperties ExternalSemaphoreSupport(const vyncore::Context& context);

// The 2D image the device can make in exportable opaque-fd memory with
// `tiling`: the usage its format features allow on top of `usage`, a mutable
// format; empty when such an image of `width` x `height` cannot be exported.
// The returned info has no pNext chain.
std::optional<VkPhysicalDeviceImageFormatInfo2> ExportableImageFormat(const vyncore::Context& context, VkFormat format,
                                                                      VkImageTiling tiling, VkImageUsageFlags usage,
                                                                      uint32_t width, uint32_t height);

// An image in dedicated, device-local memory another API imports by file
// descriptor. The engine renders into or copies into Texture().
class ExportedImage final {
public:
    // Null with the reason ("Vulkan external image creation failed", "no
    // device-local exportable memory type", "Vulkan dedicated external
    // allocation failed").
    static std::unique_ptr<ExportedImage> Create(std::shared_ptr<vyncore::Context> context,
                                                 const VkPhysicalDeviceImageFormatInfo2& format, uint32_t width,
                                                 uint32_t height, std::string& reason);
    ~ExportedImage();
    ExportedImage(const ExportedImage&) = delete;
    ExportedImage& operator=(const ExportedImage&) = delete;

    // A new descriptor of the memory; empty when the export fails.
    UniqueFd ExportMemory() const;
    VkDeviceSize MemorySize() const { return _memorySize; }
    VkImage Image() const { return _image; }
    VkFormat Format() const { return _format; }
    const std::shared_ptr<vyncore::Texture>& Texture() const { return _texture; }

private:
    ExportedImage() = default;

    std::shared_ptr<vyncore::Context> _context;
    VkImage _image = VK_NULL_HANDLE;
    VkDeviceMemory _memory = VK_NULL_HANDLE;
    VkDeviceSize _memorySize = 0;
    VkFormat _format = VK_FORMAT_UNDEFINED;
    std::shared_ptr<vyncore::Texture> _texture;
};

// A binary semaphore of the engine's device another API imports by file
// descriptor.
class ExportedSemaphore final {
public:
    // Null when the semaphore cannot be made.
    static std::unique_ptr<ExportedSemaphore> Create(std::shared_ptr<vyncore::Context> context);
    ~ExportedSemaphore();
    ExportedSemaphore(const ExportedSemaphore&) = delete;
    ExportedSemaphore& operator=(const ExportedSemaphore&) = delete;

    // A new descriptor of the payload; empty when the export fails.
    UniqueFd Export() const;
    VkSemaphore Handle() const { return _semaphore; }

private:
    ExportedSemaphore() = default;

    std::shared_ptr<vyncore::Context> _context;
    VkSemaphore _semaphore = VK_NULL_HANDLE;
};

// A Vulkan host's image: the block of its memory the image lives in and the
// layout the host keeps it in (undefined: the host hands it over unordered).
struct HostImageMemory {
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageCreateFlags flags = 0;
    VkImageUsageFlags usage = 0;
    VkExtent2D extent{0, 0};
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    uint32_t memoryType = 0;
    VkDeviceSize offset = 0;
    VkDeviceSize allocationSize = 0;
    bool dedicated = false;
};

// An image on the engine's device over a host's exported memory, bound at
// the host's offset; its ownership moves through the external queue family
// and its layout never changes across the hand-over.
class ImportedImage final {
public:
    // `format` is what the engine renders; it must be the host's. The block
    // is exported (`exportMemory`, empty when the host cannot) only once the
    // image is known to fit; the descriptor is closed on every failure and is
    // Vulkan's after a successful import. Null with the reason ("host texture
    // format differs from TAVIK's", "TAVIK image creation for the host texture
    // failed", "host texture memory does not fit TAVIK's image", "host texture
    // memory export failed", "host texture memory import failed", "binding
    // host texture memory failed").
    static std::unique_ptr<ImportedImage> Create(std::shared_ptr<vyncore::Context> context,
                                                 const HostImageMemory& host, VkFormat format,
                                                 const std::function<UniqueFd()>& exportMemory, std::string& error);
    ~ImportedImage();
    ImportedImage(const ImportedImage&) = delete;
    ImportedImage& operator=(const ImportedImage&) = delete;

    // Engine command buffer: takes the image from the host, in the host's
    // layout, or gives it back in that layout.
    void Acquire(VkCommandBuffer cmd) const;
    void Release(VkCommandBuffer cmd) const;
    // The host's queue is idle: the image is in the host's layout.
    void AssumeHostLayout() const;

    VkImage Image() const { return _image; }
    const std::shared_ptr<vyncore::Texture>& Texture() const { return _texture; }

private:
    ImportedImage() = default;

    std::shared_ptr<vyncore::Context> _context;
    VkImageLayout _hostLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage _image = VK_NULL_HANDLE;
    VkDeviceMemory _memory = VK_NULL_HANDLE;
    std::shared_ptr<vyncore::Texture> _texture;
};

} // namespace vynengine
