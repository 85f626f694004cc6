#pragma once
// vyncore::Context: the render engine's own Vulkan context.
//
// It loads the Vulkan loader, creates its own instance (optionally an Xlib
// surface), picks a physical device (DeviceRequirements.h), creates the
// device with its feature chain, fetches the queues, creates the VMA
// allocator and an empty pipeline cache, and keeps the Slang sessions of the
// engine's own shaders.
//
// Made once by the delegate's engine adapter with std::make_shared (after
// requestRayTracing) and handed to the render engine, the passes and the
// presentation code. Every other core object (buffers, textures, samplers,
// command queue managers, shader modules, pipelines, acceleration
// structures, the swapchain) keeps a plain pointer to it, so their owners
// release them all before the last shared pointer of the Context goes.
//
// Threads: constructors of all contexts are serialised by one process-wide
// mutex. Accessors and factories read members fixed after construction and
// may run on any thread. loadShaderModule is serialised by _slangMutex.
// createSwapchain, loadPipelineCache and savePipelineCache replace members and
// must not overlap each other or pipeline creation.
//
// Every Vulkan call of the engine goes through vk() with device(). The core
// attaches no debug names to Vulkan objects and installs no debug messenger;
// the names passed to the factories serve the callers' own bookkeeping.

#include "PhysicalDevice.h"
#include "ShaderInterface.h"
#include "SlangCompiler.h"
#include "SlangRef.h"
#include "VolkInstanceTable.h"

#include <vk_mem_alloc.h>
#include <volk.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace vyncore {

class Buffer;
class CommandQueueManager;
class Sampler;
class ShaderModule;
class Swapchain;
class Texture;

class Context {
public:
    using DeviceFilter = std::function<bool(VkPhysicalDevice, const VolkInstanceTable&)>;

    // window: an X11 Window id, 0 for no surface (a surface is made only when
    //   "VK_KHR_xlib_surface" is among the enabled instance extensions).
    // instanceLayers, instanceExtensions: wanted; names the loader lacks are
    //   dropped silently. deviceExtensions: wanted; each device keeps the
    //   subset it supports. queueTypes: VkQueueFlagBits to select families
    //   for; graphics is always added. name: a label only. reserved: ignored.
    // deviceFilter: optional; the first suitable device it accepts is chosen,
    //   else the first discrete GPU, else the first suitable device.
    // Throws std::runtime_error "No Vulkan physical devices found",
    // "No Vulkan physical device supports all necessary features. ",
    // "vkCreateDevice failed with VkResult <n>", "vkCreatePipelineCache ...",
    // and std::bad_optional_access when no graphics family exists.
    Context(unsigned long window, const std::vector<std::string>& instanceLayers,
            const std::vector<std::string>& instanceExtensions, const std::vector<std::string>& deviceExtensions,
            VkQueueFlags queueTypes, const std::string& name, int reserved, DeviceFilter deviceFilter);
    // A device a host made and keeps (instance, device and queue stay the
    // host's): the engine renders on it instead of making its own. The
    // host's enabled extensions and features are what the device has; the
    // chain is read during construction only.
    struct HostDevice {
        VkInstance instance = VK_NULL_HANDLE;
        VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
        VkDevice device = VK_NULL_HANDLE;
        VkQueue queue = VK_NULL_HANDLE;
        uint32_t queueFamily = 0;
        std::vector<std::string> enabledExtensions;
        // VkPhysicalDeviceFeatures2 with the Vulkan 1.1 to 1.3 feature structures chained.
        const VkPhysicalDeviceFeatures2* enabledFeatures = nullptr;
    };
    // Adopts `host`; `deviceExtensions` as above, taken only where the host
    // enabled them. Throws std::runtime_error naming what the host's device
    // lacks ("the host's device lacks ...") or why it cannot be used.
    Context(const HostDevice& host, const std::vector<std::string>& deviceExtensions);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    Context(Context&&) = delete;
    Context& operator=(Context&&) = delete;
    // Waits for the device to be idle, then destroys the swapchain, the
    // pipeline cache, the allocator, the device, the surface and the instance
    // (a host's device and instance stay).
    ~Context();

    // --- Accessors (no side effects) ---------------------------------------
    const VolkDeviceTable& vk() const { return _deviceDispatch; }
    VkDevice device() const { return _device; }
    VkInstance instance() const { return _instance; }
    const VolkInstanceTable& instanceDispatch() const { return _instanceDispatch; }
    const PhysicalDevice& physicalDevice() const { return _selectedDevice; }
    VmaAllocator allocator() const { return _allocator; }
    VkPipelineCache pipelineCache() const { return _pipelineCache; }
    VkSurfaceKHR surface() const { return _surface; }
    uint32_t graphicsQueueFamily() const { return _graphicsQueueFamily; }
    VkQueue graphicsQueue() const { return _graphicsQueues.front(); }
    VkQueue presentQueue() const { return _presentQueue; }
    bool rayTracingEnabled() const { return _rayTracingEnabled; }
    bool bufferDeviceAddressEnabled() const { return _bufferDeviceAddressEnabled; }
    // requestSwapchainMaintenance1 was called and the device extension
    // "VK_EXT_swapchain_maintenance1" is enabled: the swapchain may use
    // present fences.
    bool swapchainMaintenance1Enabled() const { return _swapchainMaintenance1Enabled; }
    const VkPhysicalDeviceRayTracingPipelinePropertiesKHR& rayTracingPipelineProperties() const
    {
        return _rayTracingPipelineProperties;
    }
    const VkPhysicalDeviceAccelerationStructurePropertiesKHR& accelerationStructureProperties() const
    {
        return _accelerationStructureProperties;
    }
    // minAccelerationStructureScratchOffsetAlignment, 1 when it is 0.
    VkDeviceSize accelerationScratchAlignment() const;
    Swapchain* swapchain() const { return _swapchain.get(); }

    // --- Instance and device queries used by construction -------------------
    // With `report` they also list what they found on std::cerr.
    static std::vector<std::string> availableInstanceLayers(bool report);
    static std::vector<std::string> availableInstanceExtensions(bool report);
    std::vector<PhysicalDevice> enumeratePhysicalDevices(const std::vector<std::string>& wantedDeviceExtensions,
                                                         bool report) const;
    // The first discrete GPU among `candidates`, else the first candidate.
    static PhysicalDevice choosePreferredDevice(const std::vector<PhysicalDevice>& candidates);

    // --- Buffers (Buffer.h) -------------------------------------------------
    // Mapped, random host access, preferably host-cached memory of the given
    // usage: bindless descriptor data and staged uploads of the engine.
    std::shared_ptr<Buffer> createBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VmaMemoryUsage memoryUsage,
                                         const std::string& name);
    // Host-visible, coherent and cached: frame uniforms, instance lists,
    // scratch, shader binding tables.
    std::shared_ptr<Buffer> createHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, const std::string& name);
    // Host-visible and cached, for reading rendered images back.
    std::shared_ptr<Buffer> createReadbackBuffer(VkDeviceSize size, VkBufferUsageFlags usage, const std::string& name);
    // Mapped CPU-only upload staging; its usage is always TRANSFER_SRC,
    // whatever `usage` says.
    std::shared_ptr<Buffer> createStagingBuffer(VkDeviceSize size, VkBufferUsageFlags usage, const std::string& name);
    // Staging buffer linked to `parent` (Buffer's staging constructor); copies
    // no data.
    std::shared_ptr<Buffer> createStagingBufferFor(VkDeviceSize size, VkBufferUsageFlags usage, Buffer* parent,
                                                   const std::string& name);

    // --- Textures and samplers (Texture.h, Sampler.h) ------------------------
    // An owning texture with optimal tiling and a non-layered default view.
    std::shared_ptr<Texture> createTexture(VkImageType imageType, VkFormat format, VkImageCreateFlags flags,
                                           VkImageUsageFlags usage, VkExtent3D extent, uint32_t mipLevels,
                                           uint32_t layerCount, VkMemoryPropertyFlags memoryProperties,
                                           bool generateMips, VkSampleCountFlagBits samples, const std::string& name);
    std::shared_ptr<Sampler> createSampler(VkFilter minFilter, VkFilter magFilter, VkSamplerAddressMode addressModeU,
                                           VkSamplerAddressMode addressModeV, VkSamplerAddressMode addressModeW,
                                           float maxLod, const std::string& name);
    std::shared_ptr<Sampler> createSamplerWithCompare(VkFilter minFilter, VkFilter magFilter,
                                                      VkSamplerAddressMode addressModeU,
                                                      VkSamplerAddressMode addressModeV,
                                                      VkSamplerAddressMode addressModeW, float maxLod,
                                                      bool compareEnable, VkCompareOp compareOp,
                                                      const std::string& name);

    // --- Command queues (CommandQueueManager.h) ------------------------------
    // A ring of `commandBufferCount` buffers and `fenceCount` fences (callers
    // pass equal counts) on the graphics (or transfer) family, pool flag
    // RESET_COMMAND_BUFFER. queueIndex -1 is the family's first queue;
    // otherwise it must be below the family's queue count (std::out_of_range).
    // A family that was not selected throws std::bad_optional_access.
    std::shared_ptr<CommandQueueManager> createGraphicsCommandQueue(uint32_t commandBufferCount, uint32_t fenceCount,
                                                                    const std::string& name, int queueIndex);
    std::shared_ptr<CommandQueueManager> createTransferCommandQueue(uint32_t commandBufferCount, uint32_t fenceCount,
                                                                    const std::string& name, int queueIndex);

    // --- Shader modules (ShaderModule.h) -------------------------------------
    // A module from SPIR-V words and their reflected interface; callers pass
    // a CompiledEntryPoint's spirv and a copy of its interface.
    std::shared_ptr<ShaderModule> createShaderModule(const uint32_t* words, size_t wordCount,
                                                     ShaderInterface interface);
    // Compiles one entry point of an engine ".slang" file in the Slang session
    // of its folder and makes the module; with a shader store, its compiled
    // entry point is taken when it has one, and a compiled one is handed to
    // it. Serialised by _slangMutex.
    std::shared_ptr<ShaderModule> loadShaderModule(const std::filesystem::path& path, VkShaderStageFlagBits stage,
                                                   const std::string& entryPoint);
    // Where engine shaders come precompiled from: `find` fills the entry point
    // of a source file and answers true when it has it; `store` receives one
    // that had to be compiled. Called under _slangMutex; either may be empty.
    struct ShaderStore {
        std::function<bool(const std::filesystem::path& source, const std::string& entryPoint,
                           CompiledEntryPoint* compiled)>
            find;
        std::function<void(const std::filesystem::path& source, const std::string& entryPoint,
                            const CompiledEntryPoint& compiled)>
            store;
    };
    void setShaderStore(ShaderStore store);

    // --- Pipeline cache file -------------------------------------------------
    // Fills the pipeline cache from a file made by the same device and driver;
    // false (cache unchanged) for a missing, short or foreign file.
    bool loadPipelineCache(const std::filesystem::path& path);
    // Writes the cache data through a temporary file and a rename.
    bool savePipelineCache(const std::filesystem::path& path);

    // --- Swapchain (Swapchain.h) ---------------------------------------------
    // Makes a swapchain for surface() on presentQueue(), replacing the
    // previous one, which is destroyed only after the new one exists and the
    // device is idle (its frames may still use its semaphores and images).
    void createSwapchain(VkFormat format, VkColorSpaceKHR colorSpace, VkPresentModeKHR presentMode,
                         const VkExtent2D& extent);

    // --- Debug labels --------------------------------------------------------
    // Hooks that do nothing: the core records no debug labels.
    void beginDebugLabel(VkCommandBuffer commandBuffer, const std::string& label, const float color[4]) const;
    void endDebugLabel(VkCommandBuffer commandBuffer) const;

private:
    std::shared_ptr<CommandQueueManager> _createCommandQueue(const QueueFamilyChoice& family,
                                                             const std::vector<VkQueue>& queues,
                                                             uint32_t commandBufferCount, uint32_t fenceCount,
                                                             const std::string& name, int queueIndex);
    // Defined in XlibSurface.cpp, the one file that includes Xlib.
    void _createXlibSurface(unsigned long window);
    void _closeXlibDisplay();
    // Destroys whatever exists, in the destructor's order; also the clean-up
    // of a constructor that throws.
    void _destroy();
    void _createDevice();
    void _fetchQueues();
    void _createAllocator();
    // Checks the stage and makes the module of an engine shader.
    std::shared_ptr<ShaderModule> _makeEngineShaderModule(CompiledEntryPoint compiled, VkShaderStageFlagBits stage);

    // Members in declaration order; they are destroyed in reverse order
    // after the destructor body has destroyed the Vulkan objects.
    VkApplicationInfo _appInfo{};
    uint32_t _graphicsQueueFamily = 0;
    VolkDeviceTable _deviceDispatch{};
    VolkInstanceTable _instanceDispatch{};
    VkInstance _instance = VK_NULL_HANDLE;
    PhysicalDevice _selectedDevice;
    VkDevice _device = VK_NULL_HANDLE;
    VmaAllocator _allocator = VK_NULL_HANDLE;
    VkPipelineCache _pipelineCache = VK_NULL_HANDLE;
    VkSurfaceKHR _surface = VK_NULL_HANDLE;
    // The Xlib connection the surface was made on; it must stay open while
    // the surface lives, so it is closed after the surface is destroyed.
    void* _display = nullptr;
    SlangRef<slang::IGlobalSession> _slangGlobalSession;
    std::map<std::string, SlangSession> _slangSessions;
    ShaderStore _shaderStore;
    std::mutex _slangMutex;
    VkQueue _presentQueue = VK_NULL_HANDLE;
    std::vector<VkQueue> _graphicsQueues;
    std::vector<VkQueue> _computeQueues;
    std::vector<VkQueue> _transferQueues;
    std::vector<VkQueue> _sparseQueues;
    std::unique_ptr<Swapchain> _swapchain;
    std::unordered_set<std::string> _enabledLayers;
    std::unordered_set<std::string> _enabledInstanceExtensions;
    bool _hostOwnsDevice = false; // device and instance are a host's (HostDevice)
    bool _rayTracingEnabled = false;
    bool _bufferDeviceAddressEnabled = false;
    bool _swapchainMaintenance1Enabled = false;
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR _rayTracingPipelineProperties{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR};
    VkPhysicalDeviceAccelerationStructurePropertiesKHR _accelerationStructureProperties{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR};
};

} // namespace vyncore
