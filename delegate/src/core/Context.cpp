/*
 * Brings up the Vulkan state that the rest of the engine borrows: instance, device, queues, memory
 * allocator and pipeline cache. One constructor creates its own instance and device, the other
 * adopts those of a host and checks that they offer what the engine needs. Both fill the instance
 * and device dispatch tables, through which the later steps make their calls, so each table must
 * be loaded before the step that uses it. A failed construction and the destructor share _destroy,
 * which tears down whatever exists in dependency order. The swapchain is made separately, on
 * request, and can be replaced.
 */
#include "Context.h"

#include "DeviceRequirements.h"
#include "Swapchain.h"
#include "VulkanError.h"

#include <iostream>
#include <stdexcept>

namespace vyncore {

namespace {

// Serialises the construction of every Context of the process; the
// process-wide feature requests and volk's global entry points are read and
// loaded only under it.
std::mutex& constructionMutex()
{
    // A function-local static is created on first use, and the language makes that thread-safe, so
    // a Context built during static initialisation still finds a working mutex.
    static std::mutex mutex;
    return mutex;
}

// The pointers borrow the strings of `names`, so the set must outlive them and stay unchanged.
// Their order is that of the hash set, not the order of the request.
std::vector<const char*> namePointers(const std::unordered_set<std::string>& names)
{
    std::vector<const char*> pointers;
    pointers.reserve(names.size());
    for (const std::string& name : names) {
        pointers.push_back(name.c_str());
    }
    return pointers;
}

} // namespace

Context::Context(unsigned long window, const std::vector<std::string>& instanceLayers,
                 const std::vector<std::string>& instanceExtensions, const std::vector<std::string>& deviceExtensions,
                 VkQueueFlags queueTypes, const std::string& /*name*/, int /*reserved*/, DeviceFilter deviceFilter)
{
    // Held for the whole construction, including the clean-up in the catch block, because it is
    // taken outside the try.
    std::lock_guard<std::mutex> lock(constructionMutex());

    _appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    _appInfo.pApplicationName = "Vynomi Engine";
    _appInfo.applicationVersion = 1;
    _appInfo.pEngineName = nullptr;
    _appInfo.engineVersion = 0;
    _appInfo.apiVersion = VK_API_VERSION_1_4;

    try {
        // Without a loader, an instance or an allocator nothing further can
        // work: each of these reports its error line and then ends
        // construction with an exception instead of going on.
        throwIfFailed(VYN_REPORT_IF_FAILED(volkInitialize()), "volkInitialize");

        // vkCreateInstance fails as a whole on one absent layer or extension, so requests are
        // first matched against what the loader lists. The results are members because the raw
        // pointers below refer to their strings and _createDevice passes the layers again.
        _enabledLayers = supportedNames(availableInstanceLayers(false), instanceLayers);
        _enabledInstanceExtensions = supportedNames(availableInstanceExtensions(false), instanceExtensions);
        const std::vector<const char*> layerNames = namePointers(_enabledLayers);
        const std::vector<const char*> extensionNames = namePointers(_enabledInstanceExtensions);

        // Takes effect only when the caller asked for a validation layer; the
        // context never adds one itself.
        std::vector<VkValidationFeatureEnableEXT> enabledValidation = {VK_VALIDATION_FEATURE_ENABLE_GPU_ASSISTED_EXT};
        if (!instanceLayers.empty()) {
            enabledValidation.push_back(VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT);
        }
        VkValidationFeaturesEXT validationFeatures{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
        validationFeatures.enabledValidationFeatureCount = static_cast<uint32_t>(enabledValidation.size());
        // Taken after the last push_back, which may move the vector's storage. The vector and this
        // struct must both live until vkCreateInstance returns.
        validationFeatures.pEnabledValidationFeatures = enabledValidation.data();

        VkInstanceCreateInfo instanceInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
        instanceInfo.pNext = &validationFeatures;
        instanceInfo.pApplicationInfo = &_appInfo;
        instanceInfo.enabledLayerCount = static_cast<uint32_t>(layerNames.size());
        instanceInfo.ppEnabledLayerNames = layerNames.data();
        instanceInfo.enabledExtensionCount = static_cast<uint32_t>(extensionNames.size());
        instanceInfo.ppEnabledExtensionNames = extensionNames.data();
        throwIfFailed(VYN_REPORT_IF_FAILED(vkCreateInstance(&instanceInfo, nullptr, &_instance)), "vkCreateInstance");
        loadInstanceTable(_instanceDispatch, _instance);

        // Needs both the enabled extension and a non-zero window. It comes before the device
        // search because the candidates and the queue family selection are given _surface; without
        // it they get a null surface.
        if (_enabledInstanceExtensions.count("VK_KHR_xlib_surface") != 0 && window != 0) {
            _createXlibSurface(window);
        }

        // A copy, because the ray tracing extensions are added to the caller's list when the
        // process asked for ray tracing. They are only wishes here: decideRayTracing settles later
        // whether the chosen device uses it.
        std::vector<std::string> wantedDeviceExtensions = deviceExtensions;
        if (rayTracingRequested()) {
            const std::vector<std::string>& rayTracing = rayTracingExtensions();
            wantedDeviceExtensions.insert(wantedDeviceExtensions.end(), rayTracing.begin(), rayTracing.end());
        }
        std::vector<PhysicalDevice> candidates = enumeratePhysicalDevices(wantedDeviceExtensions, false);
        if (candidates.empty()) {
            throw std::runtime_error("No Vulkan physical devices found");
        }
        // The check receives a half-built context: the instance, its table and the surface are
        // ready, but there is no device, queue or allocator yet, so it must not use those.
        std::erase_if(candidates, [this](const PhysicalDevice& device) { return !isDeviceSuitable(*this, device); });
        if (candidates.empty()) {
            throw std::runtime_error("No Vulkan physical device supports all necessary features. ");
        }
        bool chosen = false;
        // The first suitable candidate that the filter accepts wins, in the driver's order. If the
        // filter accepts none, no error is raised and the choice falls to choosePreferredDevice,
        // which still sees the untouched list.
        if (deviceFilter) {
            for (PhysicalDevice& candidate : candidates) {
                if (deviceFilter(candidate.vkPhysicalDevice(), _instanceDispatch)) {
                    _selectedDevice = std::move(candidate);
                    chosen = true;
                    break;
                }
            }
        }
        if (!chosen) {
            _selectedDevice = choosePreferredDevice(candidates);
        }
        candidates.clear();

        // Graphics is added whatever the caller asked for, since _fetchQueues requires a graphics
        // family. The order of the next calls is fixed: families shape the device, the device
        // yields the queues and its table, and the allocator is built from that table.
        _selectedDevice.selectQueueFamilies(queueTypes | VK_QUEUE_GRAPHICS_BIT, _surface);
        _createDevice();
        _fetchQueues();
        _createAllocator();

        // No initial data is given, so the cache starts empty.
        VkPipelineCacheCreateInfo cacheInfo{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
        throwIfFailed(_deviceDispatch.vkCreatePipelineCache(_device, &cacheInfo, nullptr, &_pipelineCache),
                      "vkCreatePipelineCache");

        // With a filter the caller shares a device with a host that may rely
        // on volk's process-wide entry points; they are left as they were.
        if (!deviceFilter) {
            volkLoadInstance(_instance);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so what was already
        // created is released here before the exception goes on.
        _destroy();
        throw;
    }
}

Context::Context(const HostDevice& host, const std::vector<std::string>& deviceExtensions)
{
    std::lock_guard<std::mutex> lock(constructionMutex());
    // Checked before anything is taken over, so a failure here leaves nothing to undo.
    if (!host.instance || !host.physicalDevice || !host.device || !host.queue || !host.enabledFeatures) {
        throw std::runtime_error("the host's device is not fully described");
    }
    // Set ahead of the try so that a failure at any later step makes _destroy spare the host's
    // instance and device.
    _hostOwnsDevice = true;
    try {
        throwIfFailed(VYN_REPORT_IF_FAILED(volkInitialize()), "volkInitialize");
        _instance = host.instance;
        loadInstanceTable(_instanceDispatch, _instance);

        // What the engine would take of a device of its own, as far as the
        // host switched it on.
        std::vector<std::string> wanted = deviceExtensions;
        if (rayTracingRequested()) {
            const std::vector<std::string>& rayTracing = rayTracingExtensions();
            wanted.insert(wanted.end(), rayTracing.begin(), rayTracing.end());
        }
        // Matched against the extensions the host enabled, not those the hardware offers: an
        // extension that was not enabled at device creation cannot be used afterwards.
        const std::unordered_set<std::string> enabled = supportedNames(host.enabledExtensions, wanted);
        _selectedDevice = PhysicalDevice(host.physicalDevice, VK_NULL_HANDLE,
                                         std::vector<std::string>(enabled.begin(), enabled.end()), &_instanceDispatch,
                                         false);
        if (!isDeviceSuitable(*this, _selectedDevice)) {
            throw std::runtime_error("No Vulkan physical device supports all necessary features. ");
        }
        _selectedDevice.selectQueueFamilies(VK_QUEUE_GRAPHICS_BIT, VK_NULL_HANDLE);
        // The engine selects families by its own rule, and the host's queue has to agree with it.
        // If the selection gives family 0 and the host passes a queue of family 2, the device is
        // refused; an empty selection compares unequal and is refused too.
        if (_selectedDevice.graphicsFamily().family != host.queueFamily) {
            throw std::runtime_error("the host's queue is not of the first graphics family");
        }
        _rayTracingEnabled = decideRayTracing(_instanceDispatch, _selectedDevice);
        // Built as if for vkCreateDevice, but used only as a list of demands to compare with the
        // features the host enabled.
        FeatureChain chain;
        _bufferDeviceAddressEnabled = buildFeatureChain(chain, _selectedDevice, _rayTracingEnabled);
        std::vector<std::string> missing = missingFeatures(chain, host.enabledFeatures);
        if (!missing.empty() && _rayTracingEnabled) {
            // Ray tracing is optional: without its features the engine rasterises.
            _rayTracingEnabled = false;
            // The chain's content depends on the ray tracing choice, so it is rebuilt and compared
            // afresh. The device address flag is taken again from the new chain, and whatever is
            // still missing is fatal.
            FeatureChain withoutRayTracing;
            _bufferDeviceAddressEnabled = buildFeatureChain(withoutRayTracing, _selectedDevice, false);
            missing = missingFeatures(withoutRayTracing, host.enabledFeatures);
        }
        if (!missing.empty()) {
            std::string text = "the host's device lacks";
            for (const std::string& feature : missing) {
                // Comparing addresses finds the first element even if two names were equal. Two
                // missing features A and B give "the host's device lacks A, B".
                text += (&feature == &missing.front() ? " " : ", ") + feature;
            }
            throw std::runtime_error(text);
        }
        _swapchainMaintenance1Enabled = false;

        // Stored only after the checks. Until then _destroy sees a null device and makes no call
        // through _deviceDispatch, which is not loaded yet.
        _device = host.device;
        if (vkGetDeviceProcAddr == nullptr) {
            vkGetDeviceProcAddr = _instanceDispatch.vkGetDeviceProcAddr;
        }
        volkLoadDeviceTable(&_deviceDispatch, _device);
        // Only the graphics list is filled; _fetchQueues is not run for a host's device, so the
        // compute, transfer, sparse and present queues are not set here.
        _graphicsQueues = {host.queue};
        _graphicsQueueFamily = host.queueFamily;
        _createAllocator();
        VkPipelineCacheCreateInfo cacheInfo{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
        throwIfFailed(_deviceDispatch.vkCreatePipelineCache(_device, &cacheInfo, nullptr, &_pipelineCache),
                      "vkCreatePipelineCache");
    } catch (...) {
        _destroy();
        throw;
    }
}

Context::~Context()
{
    _destroy();
}

// Accepts any stage of construction: each handle is tested before use. The order runs from
// dependants to what they depend on, so a new resource must be released before its parent.
void Context::_destroy()
{
    // The GPU may still use the objects destroyed below. On a host's device this also waits for
    // the host's own work.
    if (_device != VK_NULL_HANDLE) {
        _deviceDispatch.vkDeviceWaitIdle(_device);
    }
    if (_hostOwnsDevice) {
        // Only what the engine made on the host's device goes; the rest is the host's.
        _instance = VK_NULL_HANDLE;
    }
    // The swapchain needs both the device and the surface, so it goes before either.
    _swapchain.reset();
    if (_pipelineCache != VK_NULL_HANDLE) {
        _deviceDispatch.vkDestroyPipelineCache(_device, _pipelineCache, nullptr);
        _pipelineCache = VK_NULL_HANDLE;
    }
    if (_allocator != VK_NULL_HANDLE) {
        // Frees its memory through the device, hence before vkDestroyDevice. Buffers and images
        // allocated from it must already be gone.
        vmaDestroyAllocator(_allocator);
        _allocator = VK_NULL_HANDLE;
    }
    if (_device != VK_NULL_HANDLE && !_hostOwnsDevice) {
        _deviceDispatch.vkDestroyDevice(_device, nullptr);
    }
    _device = VK_NULL_HANDLE;
    // A surface belongs to the instance and must go before it, but after the swapchain made on it.
    // The X display is closed only after that, since the surface was created on its connection.
    if (_surface != VK_NULL_HANDLE) {
        _instanceDispatch.vkDestroySurfaceKHR(_instance, _surface, nullptr);
        _surface = VK_NULL_HANDLE;
    }
    _closeXlibDisplay();
    if (_instance != VK_NULL_HANDLE) {
        _instanceDispatch.vkDestroyInstance(_instance, nullptr);
        _instance = VK_NULL_HANDLE;
    }
    // The Slang sessions go before the global session that made them.
    _slangSessions.clear();
    _slangGlobalSession.reset();
}

void Context::_createDevice()
{
    _rayTracingEnabled = decideRayTracing(_instanceDispatch, _selectedDevice);
    const std::vector<const char*> extensionNames = deviceExtensionList(_selectedDevice, _rayTracingEnabled);

    // Vulkan wants each queue family at most once in the create infos, so roles that share a
    // family must arrive merged into one entry with one count.
    const std::vector<std::pair<uint32_t, uint32_t>> families = _selectedDevice.uniqueQueueFamilies();
    std::vector<std::vector<float>> priorities;
    std::vector<VkDeviceQueueCreateInfo> queueInfos;
    priorities.reserve(families.size());
    for (const auto& [family, count] : families) {
        // One priority per queue: a family with 3 queues gets {1, 1, 1}, all equal. The create
        // info points into this storage, so `priorities` has to live until vkCreateDevice returns.
        priorities.emplace_back(count, 1.0f);
        VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queueInfo.queueFamilyIndex = family;
        queueInfo.queueCount = count;
        queueInfo.pQueuePriorities = priorities.back().data();
        queueInfos.push_back(queueInfo);
    }

    // Declared at function scope because the device create info points to its head; it must
    // outlive the vkCreateDevice call.
    FeatureChain chain;
    _bufferDeviceAddressEnabled = buildFeatureChain(chain, _selectedDevice, _rayTracingEnabled);
    _swapchainMaintenance1Enabled = swapchainMaintenance1Requested()
        && _selectedDevice.supportedExtensions().count("VK_EXT_swapchain_maintenance1") != 0;

    if (_rayTracingEnabled) {
        // Links the two property structs so that one query fills both. The link is cut afterwards,
        // so that a copy of the stored struct carries no pointer into this context.
        _rayTracingPipelineProperties.pNext = &_accelerationStructureProperties;
        VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        properties.pNext = &_rayTracingPipelineProperties;
        _instanceDispatch.vkGetPhysicalDeviceProperties2(_selectedDevice.vkPhysicalDevice(), &properties);
        _rayTracingPipelineProperties.pNext = nullptr;
    }

    const std::vector<const char*> layerNames = namePointers(_enabledLayers);
    VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    deviceInfo.pNext = chain.head();
    deviceInfo.queueCreateInfoCount = static_cast<uint32_t>(queueInfos.size());
    deviceInfo.pQueueCreateInfos = queueInfos.data();
    deviceInfo.enabledLayerCount = static_cast<uint32_t>(layerNames.size());
    deviceInfo.ppEnabledLayerNames = layerNames.data();
    deviceInfo.enabledExtensionCount = static_cast<uint32_t>(extensionNames.size());
    deviceInfo.ppEnabledExtensionNames = extensionNames.data();
    // The features travel in the pNext chain, so the older pEnabledFeatures field stays null.
    deviceInfo.pEnabledFeatures = nullptr;
    throwIfFailed(_instanceDispatch.vkCreateDevice(_selectedDevice.vkPhysicalDevice(), &deviceInfo, nullptr, &_device),
                  "vkCreateDevice");

    // volk loads a device table through its global vkGetDeviceProcAddr, which
    // only volkLoadInstance sets; a context made with a filter leaves volk's
    // globals alone, so the loader's own entry point is supplied when missing.
    if (vkGetDeviceProcAddr == nullptr) {
        vkGetDeviceProcAddr = _instanceDispatch.vkGetDeviceProcAddr;
    }
    // Must follow vkCreateDevice and precede _fetchQueues and _createAllocator, which take their
    // functions from this table.
    volkLoadDeviceTable(&_deviceDispatch, _device);
}

void Context::_fetchQueues()
{
    // Reads back the queues that _createDevice asked for, so each index stays below the requested
    // count. A role without a family keeps its list as it was. If two roles share a family, the
    // same index yields the same VkQueue, and submissions through either must then be synchronised
    // as one queue.
    const auto fetch = [this](const QueueFamilyChoice& choice, std::vector<VkQueue>& queues) {
        if (!choice.family || choice.queueCount == 0) {
            return;
        }
        queues.resize(choice.queueCount);
        for (uint32_t i = 0; i < choice.queueCount; ++i) {
            _deviceDispatch.vkGetDeviceQueue(_device, *choice.family, i, &queues[i]);
        }
    };
    fetch(_selectedDevice.graphicsFamily(), _graphicsQueues);
    fetch(_selectedDevice.computeFamily(), _computeQueues);
    fetch(_selectedDevice.transferFamily(), _transferQueues);
    fetch(_selectedDevice.sparseBindingFamily(), _sparseQueues);
    if (_selectedDevice.presentFamily().family) {
        _deviceDispatch.vkGetDeviceQueue(_device, *_selectedDevice.presentFamily().family, 0, &_presentQueue);
    }
    // value() throws when no graphics family was selected, which ends construction through the
    // catch block.
    _graphicsQueueFamily = _selectedDevice.graphicsFamily().family.value();
}

void Context::_createAllocator()
{
    // The functions come from this context's own tables rather than volk's globals, which may be
    // unset or belong to another instance. The exception is vkGetInstanceProcAddr, which
    // volkInitialize has already loaded.
    VmaVulkanFunctions functions{};
    functions.vkGetInstanceProcAddr = vkGetInstanceProcAddr;
    functions.vkGetDeviceProcAddr = _instanceDispatch.vkGetDeviceProcAddr;
    functions.vkGetPhysicalDeviceProperties = _instanceDispatch.vkGetPhysicalDeviceProperties;
    functions.vkGetPhysicalDeviceMemoryProperties = _instanceDispatch.vkGetPhysicalDeviceMemoryProperties;
    // The fields ending in KHR take the core functions of the same purpose, which have the same
    // signature since their promotion to core.
    functions.vkGetPhysicalDeviceMemoryProperties2KHR = _instanceDispatch.vkGetPhysicalDeviceMemoryProperties2;
    functions.vkAllocateMemory = _deviceDispatch.vkAllocateMemory;
    functions.vkFreeMemory = _deviceDispatch.vkFreeMemory;
    functions.vkMapMemory = _deviceDispatch.vkMapMemory;
    functions.vkUnmapMemory = _deviceDispatch.vkUnmapMemory;
    functions.vkFlushMappedMemoryRanges = _deviceDispatch.vkFlushMappedMemoryRanges;
    functions.vkInvalidateMappedMemoryRanges = _deviceDispatch.vkInvalidateMappedMemoryRanges;
    functions.vkBindBufferMemory = _deviceDispatch.vkBindBufferMemory;
    functions.vkBindImageMemory = _deviceDispatch.vkBindImageMemory;
    functions.vkGetBufferMemoryRequirements = _deviceDispatch.vkGetBufferMemoryRequirements;
    functions.vkGetImageMemoryRequirements = _deviceDispatch.vkGetImageMemoryRequirements;
    functions.vkCreateBuffer = _deviceDispatch.vkCreateBuffer;
    functions.vkDestroyBuffer = _deviceDispatch.vkDestroyBuffer;
    functions.vkCreateImage = _deviceDispatch.vkCreateImage;
    functions.vkDestroyImage = _deviceDispatch.vkDestroyImage;
    functions.vkCmdCopyBuffer = _deviceDispatch.vkCmdCopyBuffer;
    functions.vkGetBufferMemoryRequirements2KHR = _deviceDispatch.vkGetBufferMemoryRequirements2;
    functions.vkGetImageMemoryRequirements2KHR = _deviceDispatch.vkGetImageMemoryRequirements2;
    functions.vkBindBufferMemory2KHR = _deviceDispatch.vkBindBufferMemory2;
    functions.vkBindImageMemory2KHR = _deviceDispatch.vkBindImageMemory2;
    functions.vkGetDeviceBufferMemoryRequirements = _deviceDispatch.vkGetDeviceBufferMemoryRequirements;
    functions.vkGetDeviceImageMemoryRequirements = _deviceDispatch.vkGetDeviceImageMemoryRequirements;

    VmaAllocatorCreateInfo info{};
    // Has to match the feature enabled on the device: with the flag, VMA requests device-address
    // memory for buffers that need it, which is invalid without bufferDeviceAddress.
    info.flags = _bufferDeviceAddressEnabled ? VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT : 0;
    info.physicalDevice = _selectedDevice.vkPhysicalDevice();
    info.device = _device;
    info.instance = _instance;
    // Tells VMA which core version it may rely on, a lower one than the 1.4 in _appInfo.
    info.vulkanApiVersion = VK_API_VERSION_1_2;
    // A pointer to a local is enough, because VMA copies the table during vmaCreateAllocator.
    info.pVulkanFunctions = &functions;
    throwIfFailed(VYN_REPORT_IF_FAILED(vmaCreateAllocator(&info, &_allocator)), "vmaCreateAllocator");
}

std::vector<std::string> Context::availableInstanceLayers(bool report)
{
    uint32_t numInstanceLayers = 0;
    VYN_REPORT_IF_FAILED(vkEnumerateInstanceLayerProperties(&numInstanceLayers, nullptr));
    std::vector<VkLayerProperties> instanceLayers(numInstanceLayers);
    if (numInstanceLayers > 0) {
        VYN_REPORT_IF_FAILED(vkEnumerateInstanceLayerProperties(&numInstanceLayers, instanceLayers.data()));
        // The list can change between the two calls. If 12 layers were counted and 10 written, the
        // two blank entries are cut; the min keeps the size from growing past what was filled.
        instanceLayers.resize(std::min<size_t>(numInstanceLayers, instanceLayers.size()));
    }
    std::vector<std::string> names;
    for (const VkLayerProperties& layer : instanceLayers) {
        names.emplace_back(layer.layerName);
    }
    if (report) {
        std::cerr << "Found " << names.size() << " available layers" << std::endl;
        for (const std::string& name : names) {
            std::cerr << "\t " << name << std::endl;
        }
    }
    return names;
}

std::vector<std::string> Context::availableInstanceExtensions(bool report)
{
    uint32_t count = 0;
    // With a null layer name the loader reports its own, the drivers' and the implicit layers'
    // extensions, not those that an explicit layer adds.
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    // With a count of zero the data pointer may be null, which makes this a second count query;
    // the min below then keeps the list empty whatever count comes back.
    vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data());
    extensions.resize(std::min<size_t>(count, extensions.size()));
    std::vector<std::string> names;
    for (const VkExtensionProperties& extension : extensions) {
        names.emplace_back(extension.extensionName);
    }
    if (report) {
        std::cerr << "Found " << names.size() << " available extensions:" << std::endl;
        for (const std::string& name : names) {
            std::cerr << "\t " << name << std::endl;
        }
    }
    return names;
}

std::vector<PhysicalDevice> Context::enumeratePhysicalDevices(const std::vector<std::string>& wantedDeviceExtensions,
                                                              bool report) const
{
    uint32_t deviceCount = 0;
    VYN_REPORT_IF_FAILED(_instanceDispatch.vkEnumeratePhysicalDevices(_instance, &deviceCount, nullptr));
    std::vector<VkPhysicalDevice> devices(deviceCount);
    if (deviceCount > 0) {
        VYN_REPORT_IF_FAILED(_instanceDispatch.vkEnumeratePhysicalDevices(_instance, &deviceCount, devices.data()));
        // Drops null handles left over when fewer devices are returned than were counted, so the
        // loop below never wraps one.
        devices.resize(std::min<size_t>(deviceCount, devices.size()));
    }
    if (report) {
        std::cerr << "Found " << devices.size() << " physical devices:" << std::endl;
    }
    std::vector<PhysicalDevice> result;
    result.reserve(devices.size());
    for (VkPhysicalDevice device : devices) {
        result.emplace_back(device, _surface, wantedDeviceExtensions, &_instanceDispatch, report);
    }
    return result;
}

// Takes the first discrete GPU, else the first candidate: for integrated, discrete, discrete it
// returns the second. The list must not be empty, since front() has no meaning then; the
// constructor throws before that can happen.
PhysicalDevice Context::choosePreferredDevice(const std::vector<PhysicalDevice>& candidates)
{
    for (const PhysicalDevice& candidate : candidates) {
        if (candidate.properties().properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) {
            return candidate;
        }
    }
    return candidates.front();
}

VkDeviceSize Context::accelerationScratchAlignment() const
{
    const VkDeviceSize alignment = _accelerationStructureProperties.minAccelerationStructureScratchOffsetAlignment;
    // Rounding an offset up to a multiple of zero is undefined, so zero is reported as 1, which
    // leaves offsets unchanged. Other values pass through, such as 128.
    return alignment == 0 ? 1 : alignment;
}

void Context::createSwapchain(VkFormat format, VkColorSpaceKHR colorSpace, VkPresentModeKHR presentMode,
                              const VkExtent2D& extent)
{
    // The new swapchain retires the old one (oldSwapchain), which is
    // destroyed only once its replacement exists.
    const VkSwapchainKHR oldSwapchain = _swapchain ? _swapchain->handle() : VK_NULL_HANDLE;
    // Built while _swapchain still owns the old one, so the old handle stays valid throughout the
    // call. An exception here leaves _swapchain pointing at the old object.
    auto replacement = std::make_unique<Swapchain>(*this, _selectedDevice, _surface, _presentQueue, format, colorSpace,
                                                   presentMode, extent, oldSwapchain);
    if (_swapchain) {
        // The old swapchain's last frames may still be waiting on its
        // semaphores or presenting its images; its owner cannot know when the
        // Context destroys it, so the Context waits here.
        VYN_REPORT_IF_FAILED(_deviceDispatch.vkDeviceWaitIdle(_device));
    }
    // The assignment destroys the old swapchain, so it has to come after the wait above.
    _swapchain = std::move(replacement);
}

// Labels record nothing into the command buffer, so callers may place them freely without a debug
// extension being enabled.
void Context::beginDebugLabel(VkCommandBuffer /*commandBuffer*/, const std::string& /*label*/,
                              const float /*color*/[4]) const
{
}

void Context::endDebugLabel(VkCommandBuffer /*commandBuffer*/) const
{
}

} // namespace vyncore
