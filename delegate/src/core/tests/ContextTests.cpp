// The shared Context on the software device: its choices, queues and
// factories, and the device-selection helpers.
#include "CommandQueueManager.h"
#include "DeviceRequirements.h"
#include "FileUtilities.h"
#include "PhysicalDevice.h"
#include "ScratchFolder.h"
#include "VulkanTestContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace vyncore {
namespace {

using testing::context;

// Runs on the context that the tests share and only reads from it, so it leaves nothing behind
// that another test could notice.
TEST(Context, SoftwareDeviceWithRayTracingRequested)
{
    Context& ctx = context();
    EXPECT_NE(ctx.device(), VK_NULL_HANDLE);
    EXPECT_NE(ctx.allocator(), VK_NULL_HANDLE);
    EXPECT_NE(ctx.pipelineCache(), VK_NULL_HANDLE);
    EXPECT_NE(ctx.graphicsQueue(), VK_NULL_HANDLE);
    EXPECT_GE(ctx.physicalDevice().properties().properties.apiVersion, VK_API_VERSION_1_3);
    // The software device offers the three ray-tracing extensions, so the
    // request turns ray tracing on, and with it buffer device addresses.
    EXPECT_TRUE(ctx.rayTracingEnabled());
    // Requested by the test environment too, together with capture-replay,
    // which is enabled only where the device offers it.
    EXPECT_TRUE(ctx.bufferDeviceAddressEnabled());
    // Vulkan fills this size in during a property query, so zero would mean the structure was
    // never queried.
    EXPECT_GT(ctx.rayTracingPipelineProperties().shaderGroupHandleSize, 0u);
    // The kept properties must not link to another structure; a leftover pointer from the query
    // could outlive what it points to.
    EXPECT_EQ(ctx.rayTracingPipelineProperties().pNext, nullptr);
    // An alignment of 1 means no constraint; 0 could not be used to round a scratch address up.
    EXPECT_GE(ctx.accelerationScratchAlignment(), 1u);
    // No window: no surface, no presentation queue or family.
    EXPECT_EQ(ctx.surface(), VK_NULL_HANDLE);
    EXPECT_EQ(ctx.presentQueue(), VK_NULL_HANDLE);
    // The family is an optional because index 0 is a valid queue family, so "none" has to be an
    // empty value, not a number.
    EXPECT_FALSE(ctx.physicalDevice().presentFamily().family.has_value());
    EXPECT_EQ(ctx.swapchain(), nullptr);
    // The wanted external-memory extension is kept; the semaphore one, which
    // the software device lacks, is dropped without failing.
    EXPECT_EQ(ctx.physicalDevice().supportedExtensions().count("VK_KHR_external_memory_fd"), 1u);
    EXPECT_EQ(ctx.physicalDevice().supportedExtensions().count("VK_KHR_external_semaphore_fd"), 0u);
    EXPECT_EQ(ctx.physicalDevice().supportedExtensions().count("VK_KHR_ray_tracing_pipeline"), 1u);
}

TEST(Context, CommandQueueFactories)
{
    Context& ctx = context();
    // With -1 as the queue index the factory falls back to the context's own graphics queue, which
    // the next two checks confirm by handle and by family.
    auto first = ctx.createGraphicsCommandQueue(2, 2, "first queue", -1);
    EXPECT_EQ(first->queue(), ctx.graphicsQueue());
    EXPECT_EQ(first->queueFamilyIndex(), ctx.graphicsQueueFamily());
    // Nothing has been submitted through the new queue yet, so it must report idle.
    EXPECT_FALSE(first->isBusy());
    // Valid indices run from 0 to queueCount - 1, so queueCount itself is the smallest index that
    // must be refused: in a family with one queue, index 1 throws.
    const uint32_t queueCount = ctx.physicalDevice().graphicsFamily().queueCount;
    EXPECT_THROW(ctx.createGraphicsCommandQueue(1, 1, "past the family", static_cast<int>(queueCount)),
                 std::out_of_range);
    // The context was made with graphics alone: no transfer family.
    EXPECT_THROW(ctx.createTransferCommandQueue(1, 1, "transfer", -1), std::bad_optional_access);
}

TEST(DeviceRequirements, SupportedNamesIntersectsAndCollapsesDuplicates)
{
    struct Case {
        std::vector<std::string> available;
        std::vector<std::string> wanted;
        std::unordered_set<std::string> expected;
    };
    // In the second row "b" is wanted twice and comes out once, while "x" is wanted but not
    // available and vanishes. The last two rows show that an empty list on either side gives an
    // empty result.
    const Case cases[] = {
        {{"b", "a", "c"}, {"c", "a"}, {"a", "c"}},
        {{"a", "b"}, {"b", "b", "x"}, {"b"}},
        {{"a"}, {}, {}},
        {{}, {"a"}, {}},
    };
    for (const Case& c : cases) {
        // Both sides are unordered sets, so the order of the available and wanted names has no
        // influence on the comparison.
        EXPECT_EQ(supportedNames(c.available, c.wanted), c.expected);
    }
}

TEST(DeviceRequirements, FeatureChainPutsTheLastAddedFirst)
{
    FeatureChain chain;
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    VkPhysicalDeviceVulkan13Features vulkan13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    // Setting one feature lets the check below tell that the structure's content reaches the
    // chain, and not just its type.
    vulkan13.dynamicRendering = VK_TRUE;
    chain.add(features);
    chain.add(vulkan13);
    auto* head = static_cast<VkPhysicalDeviceVulkan13Features*>(chain.head());
    // Stops the test before the cast pointer is used as a type it may not have. Reading sType
    // first is fine, since every structure that can be chained begins with sType and pNext.
    ASSERT_EQ(head->sType, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
    EXPECT_EQ(head->dynamicRendering, VK_TRUE);
    auto* last = static_cast<VkPhysicalDeviceFeatures2*>(head->pNext);
    ASSERT_EQ(last->sType, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    EXPECT_EQ(last->pNext, nullptr);
    // Two structures are in the chain already and i runs from 2 to 9, so eight more bring it to
    // ten. Ten is the capacity: the eleventh add throws.
    for (int i = 2; i < 10; ++i) {
        chain.add(features);
    }
    EXPECT_THROW(chain.add(features), std::length_error);
}

// The device's chain, in the order it is built: the feature templates, with
// bufferDeviceAddress from ray tracing and capture-replay (asked for by the
// test environment) only where the device offers it.
TEST(DeviceRequirements, FeatureChainOfTheChosenDevice)
{
    const PhysicalDevice& device = context().physicalDevice();
    FeatureChain chain;
    EXPECT_TRUE(buildFeatureChain(chain, device, true));
    std::vector<VkStructureType> order;
    const VkPhysicalDeviceVulkan12Features* vulkan12 = nullptr;
    const VkPhysicalDeviceFeatures2* features = nullptr;
    // VkBaseOutStructure has just the sType and pNext that all chained structures share, so the
    // walk can pass through links of different types.
    for (auto* link = static_cast<const VkBaseOutStructure*>(chain.head()); link != nullptr; link = link->pNext) {
        // The chain starts with the structure added last, so inserting at the front turns the walk
        // round: links met as C, B, A are stored as A, B, C, the order in which they were added.
        order.insert(order.begin(), link->sType);
        if (link->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES) {
            // This points into the chain's own storage, so it is valid only while the chain lives.
            vulkan12 = reinterpret_cast<const VkPhysicalDeviceVulkan12Features*>(link);
        }
        if (link->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2) {
            features = reinterpret_cast<const VkPhysicalDeviceFeatures2*>(link);
        }
    }
    EXPECT_EQ(order, (std::vector<VkStructureType>{
                         VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2,
                         VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES,
                         VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES,
                         VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES,
                         VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SWAPCHAIN_MAINTENANCE_1_FEATURES_EXT,
                         VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR,
                         VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR}));
    ASSERT_NE(vulkan12, nullptr);
    EXPECT_EQ(vulkan12->bufferDeviceAddress, VK_TRUE);
    EXPECT_EQ(vulkan12->bufferDeviceAddressCaptureReplay, device.vulkan12Features().bufferDeviceAddressCaptureReplay);
    EXPECT_EQ(vulkan12->runtimeDescriptorArray, VK_TRUE);
    // Any-hit shaders read 64-bit device addresses where the device can.
    ASSERT_NE(features, nullptr);
    EXPECT_EQ(features->features.shaderInt64, device.features().features.shaderInt64);
    // A second chain from the same device, built without ray tracing, shows which features depend
    // on that request.
    FeatureChain withoutRayTracing;
    buildFeatureChain(withoutRayTracing, device, false);
    const auto* plain = static_cast<const VkBaseOutStructure*>(withoutRayTracing.head());
    while (plain->sType != VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2) {
        plain = plain->pNext;
    }
    // Without ray tracing the feature stays off even if the device offers it, unlike in the first
    // chain, where it follows the device.
    EXPECT_EQ(reinterpret_cast<const VkPhysicalDeviceFeatures2*>(plain)->features.shaderInt64, VK_FALSE);
}

TEST(PhysicalDevice, CopyKeepsItsOwnQueryChainAndQueueChoices)
{
    const PhysicalDevice& chosen = context().physicalDevice();
    PhysicalDevice copy = chosen;
    // The query structures are members linked by address. A plain memberwise copy would leave the
    // copy's pNext pointing into the original, and dangling once that is gone, so the links have
    // to be set again to the copy's own members.
    EXPECT_EQ(copy.features().pNext, &copy.vulkan12Features());
    EXPECT_EQ(copy.vulkan12Features().pNext, &copy.bufferDeviceAddressFeatures());
    EXPECT_EQ(copy.multiviewFeatures().pNext, nullptr);
    EXPECT_EQ(copy.vkPhysicalDevice(), chosen.vkPhysicalDevice());
    EXPECT_EQ(copy.graphicsFamily().family, chosen.graphicsFamily().family);

    // The name given twice must be reported once, and "nope", which the device does not offer,
    // must be left out.
    PhysicalDevice fresh(chosen.vkPhysicalDevice(), VK_NULL_HANDLE, {"VK_KHR_swapchain", "VK_KHR_swapchain", "nope"},
                         &context().instanceDispatch(), false);
    EXPECT_EQ(fresh.supportedExtensions(), (std::unordered_set<std::string>{"VK_KHR_swapchain"}));
    // Construction alone chooses no queue family; that happens in selectQueueFamilies.
    EXPECT_FALSE(fresh.graphicsFamily().family.has_value());
    // Compute and transfer wanted without graphics: graphics stays unchosen,
    // the others take the first family that offers them.
    fresh.selectQueueFamilies(VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, VK_NULL_HANDLE);
    EXPECT_FALSE(fresh.graphicsFamily().family.has_value());
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(fresh.computeFamily().family.has_value());
    // With graphics unchosen, the compute family is the first to enter the list of unique
    // families.
    EXPECT_EQ(fresh.uniqueQueueFamilies().front().first, *fresh.computeFamily().family);
    EXPECT_TRUE(fresh.surfaceFormats().empty());
}

TEST(PhysicalDevice, ReportWithoutASurfaceHasEmptySurfaceSections)
{
    const PhysicalDevice& device = context().physicalDevice();
    ::testing::internal::CaptureStderr();
    // The report goes to stderr, so it has to run between the start of the capture and
    // GetCapturedStderr, which also ends the capture.
    device.report();
    const std::string report = ::testing::internal::GetCapturedStderr();
    const uint32_t version = device.properties().properties.apiVersion;
    // The expected line is put together from the device's own properties, so the test is not tied
    // to one driver version. Both ids are printed in decimal.
    const std::string firstLine = std::string(device.properties().properties.deviceName) + " "
        + std::to_string(device.properties().properties.vendorID) + " ("
        + std::to_string(device.properties().properties.deviceID) + ") - Vulkan "
        + std::to_string(VK_API_VERSION_MAJOR(version)) + "." + std::to_string(VK_API_VERSION_MINOR(version)) + "."
        + std::to_string(VK_API_VERSION_PATCH(version)) + "." + std::to_string(VK_API_VERSION_VARIANT(version)) + ")\n";
    // substr shortens its count to what is there, so a report that is too short fails the
    // comparison and does not throw.
    EXPECT_EQ(report.substr(0, firstLine.size()), firstLine);
    EXPECT_NE(report.find("Extensions: \n -\tVK_KHR_"), std::string::npos);
    // The two headings follow each other directly because without a surface there is nothing to
    // list under either.
    const std::string tail = "Surface Formats: \nPresentation Modes: \n";
    // If the report were shorter than the tail, the unsigned subtraction below would wrap round
    // and substr would throw.
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
}

TEST(FileUtilities, ReadFileInBothModesAndExecutablePath)
{
    const test::ScratchFolder scratch("read-file");
    const std::filesystem::path path = scratch.Path() / "bytes.bin";
    {
        // The inner block ends the stream's life, which flushes and closes the file before it is
        // read back.
        std::ofstream out(path, std::ios::binary);
        // The length is passed explicitly because the third byte is zero and would end a C string
        // early.
        out.write("ab\0c", 4);
    }
    EXPECT_EQ(readFile(path, true), (std::vector<char>{'a', 'b', '\0', 'c'}));
    // In the second mode a terminating zero is appended, so four bytes on disk become five
    // characters.
    EXPECT_EQ(readFile(path, false), (std::vector<char>{'a', 'b', '\0', 'c', '\0'}));
    std::filesystem::remove(path);
    try {
        readFile(path, true);
        // Reached only if readFile returns. FAIL records the failure and leaves the test without
        // throwing, so the handler below cannot swallow it.
        FAIL() << "a missing file must throw";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Failed to open file: " + path.string());
    }
    // The expected name is that of the test executable, so renaming that build target means
    // changing this line.
    EXPECT_EQ(executablePath().filename(), "vyncore_vulkan_tests");
}

} // namespace
} // namespace vyncore
