#pragma once
// What the render engine demands of a GPU, and the process-wide feature
// requests that extend it.
//
// The request functions are called before any Context is made, from the
// thread that makes it (the delegate's engine adapter calls
// requestRayTracing right before it builds its Context); they take no lock
// and cannot be undone: every Context built afterwards sees them. Everything
// else here runs inside the Context's constructor, under its construction
// mutex.

#include "VolkInstanceTable.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace vyncore {

class Context;
class PhysicalDevice;

// Feature requests (see the Context's device creation for their effect).
void requestRayTracing();
// Sets synchronization2 in the Vulkan 1.3 template; a device without it
// fails at vkCreateDevice.
void requestSynchronization2();
// Sets bufferDeviceAddress and asks for bufferDeviceAddressCaptureReplay; the
// latter is enabled only where the device offers it (the software device
// does not).
void requestBufferDeviceAddress();
// Sets swapchainMaintenance1; the caller must also add
// "VK_EXT_swapchain_maintenance1" to the Context's wanted device extensions.
void requestSwapchainMaintenance1();
bool swapchainMaintenance1Requested();
void requestMultiview();
bool multiviewRequested();

// The names that are in both lists, each once; unknown wanted names are
// dropped silently.
std::unordered_set<std::string> supportedNames(const std::vector<std::string>& available,
                                               const std::vector<std::string>& wanted);

// True when the device reports API 1.3 or later and the eight features the
// engine relies on (dynamic rendering, multi-draw and first-instance
// indirect, draw-indirect-count, dynamic and non-uniform sampled-image
// indexing, runtime descriptor arrays, shader draw parameters).
bool isDeviceSuitable(const Context& context, const PhysicalDevice& device);

// Up to ten feature structures kept by value and linked into one pNext
// chain: the structure added last is the head. Local to device creation.
class FeatureChain {
public:
    static constexpr size_t kCapacity = 10;
    static constexpr size_t kSlotSize = 256;

    FeatureChain() = default;
    FeatureChain(const FeatureChain&) = delete;
    FeatureChain& operator=(const FeatureChain&) = delete;

    // Stores a copy of `feature` and makes it the new head. Throws
    // std::length_error when the chain is full.
    template <typename Feature>
    Feature& add(const Feature& feature)
    {
        static_assert(sizeof(Feature) <= kSlotSize, "feature structure larger than a chain slot");
        void* slot = _reserveSlot();
        std::memcpy(slot, &feature, sizeof(Feature));
        auto* added = static_cast<Feature*>(slot);
        added->pNext = _head;
        _head = added;
        return *added;
    }

    void* head() const { return _head; }

private:
    void* _reserveSlot();

    struct alignas(8) Slot {
        std::byte bytes[kSlotSize];
    };
    std::array<Slot, kCapacity> _slots{};
    size_t _count = 0;
    void* _head = nullptr;
};

// Device creation steps of the Context, in the order it calls them.

// The three ray-tracing extension names, in the order the engine wants them.
const std::vector<std::string>& rayTracingExtensions();
bool rayTracingRequested();

// Ray tracing is on when it was requested, the device has the three
// extensions among its supported wanted ones, and it reports
// accelerationStructure, rayTracingPipeline and bufferDeviceAddress.
bool decideRayTracing(const VolkInstanceTable& dispatch, const PhysicalDevice& device);

// The device's supported wanted extensions, without the ray-tracing ones when
// ray tracing is off. The pointers point into the device's extension set.
std::vector<const char*> deviceExtensionList(const PhysicalDevice& device, bool rayTracingEnabled);

// Fills `chain` with the feature templates for `device`; returns whether
// bufferDeviceAddress ended up enabled.
bool buildFeatureChain(FeatureChain& chain, const PhysicalDevice& device, bool rayTracingEnabled);

// For a device made by someone else: the features of `wanted` (a chain
// buildFeatureChain filled) that `enabled` (a VkPhysicalDeviceFeatures2
// chain, what that device was created with) does not switch on, as
// "<structure> feature <n>" texts; empty when it holds them all. Capture-replay
// of buffer addresses is not needed.
std::vector<std::string> missingFeatures(const FeatureChain& wanted, const void* enabled);

} // namespace vyncore
