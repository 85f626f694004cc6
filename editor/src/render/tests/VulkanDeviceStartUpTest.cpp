/*
 * Checks that Initialize reports a device provider that cannot deliver a device, and that the
 * renderer stays inert afterwards. Each case hands VulkanDevice a factory whose provider is null
 * or fails at one point, so the test needs no window and no driver.
 */
#include "render/VulkanDevice.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavik::render {
namespace {

// A provider that fails in one chosen way, before any Vulkan object exists.
class FailingProvider final : public DeviceProvider {
public:
    FailingProvider(bool supported, bool presentation) : _supported(supported), _presentation(presentation) {}
    bool IsBackendSupported() const override { return _supported; }
    bool HasPresentationSupport() const override { return _presentation; }
    // Null even when both answers above are yes, which is the last failure in the table.
    ProvidedDevice const* GetDevice() const override { return nullptr; }

private:
    bool _supported;
    bool _presentation;
};

TEST(VulkanDeviceStartUp, ProviderFailuresAreReportedAndShutdownCleansUp)
{
    struct Case {
        bool supported;
        bool presentation;
        bool nullProvider;
        char const* message;
    };
    // Each row passes the checks of the earlier stages and fails at its own: backend support or a
    // null provider, then presentation, then the device.
    for (Case const& c : {Case{false, true, false, "Failed to create a supported HgiVulkan backend"},
                          Case{true, true, true, "Failed to create a supported HgiVulkan backend"},
                          Case{true, false, false, "HgiVulkan instance was created without presentation support"},
                          Case{true, true, false, "Failed to access HgiVulkan instance or device"}}) {
        int made = 0;
        VulkanDevice device([&]() -> std::unique_ptr<DeviceProvider> {
            ++made;
            if (c.nullProvider) {
                return nullptr;
            }
            return std::make_unique<FailingProvider>(c.supported, c.presentation);
        });
        try {
            // The window may be null because each case is expected to fail before a window is
            // used.
            device.Initialize(nullptr, "shaders", "fonts", 64, 64);
            ADD_FAILURE() << "started with " << c.message;
        } catch (std::runtime_error const& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // The factory is called once: a failed start is not retried with a second provider.
        EXPECT_EQ(made, 1);
        // Shutdown has to accept a renderer that did not start, and the calls after it must answer
        // with null, false and 0.
        device.Shutdown();
        EXPECT_EQ(device.GetProvidedDevice(), nullptr);
        EXPECT_FALSE(device.BeginFrame());
        EXPECT_EQ(device.AcquireImage("icon.svg", 16, 16), 0u);
    }
}

} // namespace
} // namespace tavik::render
