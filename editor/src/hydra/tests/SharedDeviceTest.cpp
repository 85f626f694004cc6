// The engine on the UI renderer's own Vulkan device: the plug-in makes no
// device of its own, the AOV images it hands over hold the same pixels the
// read-back path of a renderer on its own device gives, and a device that
// lacks what the plug-in needs sends it back to its own device and the CPU.
#include "hydra/tests/EngineTestSupport.h"
#include "hydra/tests/FeedFixtures.h"
#include "render/DeviceProvider.h"

#include <volk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

namespace tavik::hydra {
namespace {

using pxr::TfToken;

const TfToken kColor("color");
const TfToken kDepth("depth");

// Copies handles and pointers only and passes on no ownership: the device and its feature list
// stay with the provider, which must outlive the driver's use.
TavikHydraDriver DriverOf(const render::ProvidedDevice& device)
{
    TavikHydraDriver driver;
    driver.instance = device.instance;
    driver.physicalDevice = device.physicalDevice;
    driver.device = device.device;
    driver.queueFamilyIndex = device.graphicsFamily;
    driver.queue = device.graphicsQueue;
    // With volk this is a function pointer, null until volk is initialised. Nothing here does
    // that, so call this only after the provider has given its device.
    driver.getInstanceProcAddr = vkGetInstanceProcAddr;
    driver.enabledExtensions = device.enabledExtensions;
    driver.enabledFeatures = device.enabledFeatures;
    return driver;
}

// The bytes of an image on `device`, rows as stored, copied the way a host
// would: after the renderer's work on the same queue, out of and back into
// the layout the renderer left.
std::vector<uint8_t> CopyImage(const render::ProvidedDevice& device, const pxr::HdTavikAovImageInfo& image,
                               size_t pixelBytes)
{
    // The first operand is widened so that the product is computed in 64 bits. 64 x 64 pixels of 4
    // bytes need 16384 bytes.
    const VkDeviceSize size = VkDeviceSize(image.width) * image.height * pixelBytes;
    VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bufferInfo.size = size;
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateBuffer(device.device, &bufferInfo, nullptr, &buffer), VK_SUCCESS);
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(device.device, buffer, &requirements);
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(device.physicalDevice, &memory);
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = requirements.size;
    // Takes the first memory type that the buffer allows and that is both host visible and
    // coherent. Bit i of memoryTypeBits stands for type i, so bits 0110 allow types 1 and 2.
    // Vulkan guarantees a match for a plain buffer like this one, and coherent memory needs no
    // invalidate call before the mapped read.
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
        const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        if ((requirements.memoryTypeBits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) {
            allocate.memoryTypeIndex = i;
            break;
        }
    }
    VkDeviceMemory bytes = VK_NULL_HANDLE;
    EXPECT_EQ(vkAllocateMemory(device.device, &allocate, nullptr, &bytes), VK_SUCCESS);
    vkBindBufferMemory(device.device, buffer, bytes, 0);

    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Must be the family of the queue used for the submit below, or the command buffer may not be
    // submitted there.
    poolInfo.queueFamilyIndex = device.graphicsFamily;
    VkCommandPool pool = VK_NULL_HANDLE;
    vkCreateCommandPool(device.device, &poolInfo, nullptr, &pool);
    VkCommandBufferAllocateInfo commandInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    commandInfo.commandPool = pool;
    commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandInfo.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    vkAllocateCommandBuffers(device.device, &commandInfo, &commands);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(commands, &begin);
    // Changes the image's layout and orders the copy against other work on the queue. All stages
    // and general memory access are named because the function does not know which stage last
    // wrote the image, colour or depth. The queue family stays the same, so no ownership transfer
    // is needed.
    auto barrier = [&](VkImageLayout from, VkImageLayout to) {
        VkImageMemoryBarrier step{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        step.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        step.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        step.oldLayout = from;
        step.newLayout = to;
        step.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        step.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        step.image = image.image;
        step.subresourceRange = {image.aspect, 0, 1, 0, 1};
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &step);
    };
    // The old layout must be the one the image is really in. VK_IMAGE_LAYOUT_UNDEFINED would be
    // accepted too, but allows the driver to discard the pixels to be compared.
    barrier(image.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // Buffer row length and image height stay zero, which means rows packed without padding. The
    // size computed above and the row arithmetic in TopRowFirst depend on that.
    VkBufferImageCopy region{};
    region.imageSubresource = {image.aspect, 0, 0, 1};
    region.imageExtent = {image.width, image.height, 1};
    vkCmdCopyImageToBuffer(commands, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
    barrier(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image.layout);
    vkEndCommandBuffer(commands);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    EXPECT_EQ(vkQueueSubmit(device.graphicsQueue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    // The pool and the buffer may not be destroyed while the copy is pending, and the mapped read
    // needs its result. Waiting for the queue covers this without a fence.
    vkQueueWaitIdle(device.graphicsQueue);

    std::vector<uint8_t> pixels(size);
    void* mapped = nullptr;
    vkMapMemory(device.device, bytes, 0, size, 0, &mapped);
    std::memcpy(pixels.data(), mapped, size);
    vkUnmapMemory(device.device, bytes);
    // Destroying the pool also frees its command buffer. The buffer goes before the memory bound
    // to it.
    vkDestroyCommandPool(device.device, pool, nullptr);
    vkDestroyBuffer(device.device, buffer, nullptr);
    vkFreeMemory(device.device, bytes, nullptr);
    return pixels;
}

// Rows top first, as the engine's read-back hands them to the panel.
std::vector<uint8_t> TopRowFirst(const std::vector<uint8_t>& bottomFirst, size_t rowBytes)
{
    std::vector<uint8_t> rows(bottomFirst.size());
    // `rowBytes` must not be zero and must divide the size exactly; a partial row would not be
    // copied. With 64 rows, row 0 of the result is row 63 of the input and row 63 is row 0.
    const size_t height = bottomFirst.size() / rowBytes;
    for (size_t y = 0; y < height; ++y) {
        std::memcpy(rows.data() + y * rowBytes, bottomFirst.data() + (height - 1 - y) * rowBytes, rowBytes);
    }
    return rows;
}

// Holds the provider's device, the fixture stage and the engines a test makes. Engines share the
// stage, framing and params, so a test sets `framing` first and then calls Settle on each engine
// to be compared. Engines come from MakeEngine, which keeps them until TearDown.
struct SharedDeviceTest : ::testing::Test {
    void SetUp() override
    {
        provider = render::CreateStandaloneDeviceProvider();
        ASSERT_TRUE(provider->IsBackendSupported());
        device = provider->GetDevice();
        ASSERT_NE(device, nullptr);
        // The fallback test reads this list through the pointer, so a missing one has to stop the
        // test here.
        ASSERT_NE(device->enabledFeatures, nullptr) << "the UI device says nothing of its features";
        stage = test::OpenFixture(folder.Path(), test::kFixtureStage);
        // The display window spans the whole render buffer and stays as it is; tests replace only
        // the data window inside it.
        framing.displayWindow = pxr::GfRange2f(pxr::GfVec2f(0.0f), pxr::GfVec2f(float(test::kSize)));
        framing.dataWindow = pxr::GfRect2i(pxr::GfVec2i(0), test::kSize, test::kSize);
        params.frame = usd::TimeCode(1.0);
    }
    void TearDown() override
    {
        engines.clear(); // before the device they may render on
        provider.reset();
    }
    // A null driver gives an engine without a host device. The returned reference stays valid when
    // more engines are added, because the vector holds pointers and moves only those when it
    // grows.
    TavikHydraEngine& MakeEngine(const TavikHydraDriver* driver)
    {
        engines.push_back(std::make_unique<TavikHydraEngine>(test::kTavikPlugin, driver, true));
        TavikHydraEngine& engine = *engines.back();
        EXPECT_EQ(engine.GetCurrentRendererId(), test::kTavikPlugin);
        engine.SetRendererAovs({kColor, kDepth});
        return engine;
    }
    // Frames as the panel draws them, until the renderer's image is final.
    void Settle(TavikHydraEngine& engine)
    {
        const pxr::GfFrustum view = test::FrontView();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // The body runs before the first check because an engine settled with an earlier framing
        // may still report that it is converged. The deadline turns an image that never becomes
        // final into a failure instead of an endless loop.
        do {
            engine.SetRenderBufferSize(pxr::GfVec2i(test::kSize, test::kSize));
            engine.SetFraming(framing);
            engine.SetCameraState(view.ComputeViewMatrix(), view.ComputeProjectionMatrix());
            engine.Render(stage.GetPseudoRoot(), params);
        } while (!engine.IsConverged() && std::chrono::steady_clock::now() < deadline);
        // A fatal failure leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop the test as well.
        ASSERT_TRUE(engine.IsConverged());
    }
    static bool OwnsDevice(const TavikHydraEngine& engine)
    {
        const pxr::VtDictionary stats = engine.GetRenderStats();
        const auto found = stats.find("tavikOwnsVulkanDevice");
        // A missing entry or one of another type counts as owning a device. The check that the
        // shared engine owns none can therefore pass only on an explicit false.
        return found == stats.end() || !found->second.IsHolding<bool>() || found->second.UncheckedGet<bool>();
    }

    std::unique_ptr<render::DeviceProvider> provider;
    // Borrowed from `provider`; not to be used after its reset.
    const render::ProvidedDevice* device = nullptr;
    testing::TempDirectory folder;
    usd::Stage stage;
    TavikHydraFraming framing;
    TavikHydraRenderParams params;
    std::vector<std::unique_ptr<TavikHydraEngine>> engines;
};

TEST_F(SharedDeviceTest, TheSharedImagesHoldTheReadBackPixels)
{
    // The reference: its read-back pixels are what the shared engine's images are compared with.
    TavikHydraEngine& own = MakeEngine(nullptr);
    const TavikHydraDriver driver = DriverOf(*device);
    TavikHydraEngine& shared = MakeEngine(&driver);

    // The whole frame, and a data window leaving columns and rows on every
    // side: outside it the shared image must hold the cleared pixels the
    // read-back gives, not whatever the image held before.
    struct Case {
        const char* name;
        pxr::GfRect2i dataWindow;
    };
    const Case cases[] = {
        {"whole frame", pxr::GfRect2i(pxr::GfVec2i(0), test::kSize, test::kSize)},
        {"cropped", pxr::GfRect2i(pxr::GfVec2i(8, 20), 40, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both engines must settle again after this change, or one would be compared in the old
        // framing.
        framing.dataWindow = c.dataWindow;
        ASSERT_NO_FATAL_FAILURE(Settle(own));
        ASSERT_NO_FATAL_FAILURE(Settle(shared));
        EXPECT_TRUE(OwnsDevice(own));
        EXPECT_FALSE(OwnsDevice(shared)) << "the plug-in made a device of its own beside the host's";

        pxr::HdTavikAovImageInfo ownImage;
        // An engine on its own device has no image for the host to use; it must refuse and say
        // why.
        EXPECT_FALSE(own.GetAovDeviceImage(kColor, &ownImage));
        EXPECT_FALSE(ownImage.reason.empty());

        for (const TfToken& aov : {kColor, kDepth}) {
            SCOPED_TRACE(aov.GetString());
            const TavikHydraAovImage& readBack = own.GetAovTexture(aov);
            ASSERT_TRUE(readBack);
            pxr::HdTavikAovImageInfo image;
            ASSERT_TRUE(shared.GetAovDeviceImage(aov, &image)) << image.reason;
            EXPECT_EQ(image.width, readBack.width);
            EXPECT_EQ(image.height, readBack.height);
            EXPECT_EQ(image.format, readBack.format);
            // Taken from the read-back, whose rows are packed: a 64-pixel row of 256 bytes gives 4
            // bytes per pixel.
            const size_t pixelBytes = readBack.rowBytes / readBack.width;
            // The image stores its bottom row first and the read-back its top row, so one of them
            // has to be turned over before comparing.
            const std::vector<uint8_t> sampled =
                TopRowFirst(CopyImage(*device, image, pixelBytes), readBack.rowBytes);
            EXPECT_TRUE(sampled == readBack.pixels) << "the shared image differs from the read-back frame";
            // The shared renderer's own read-back still works for hosts that ask.
            EXPECT_TRUE(shared.GetAovTexture(aov).pixels == readBack.pixels);
        }
    }
    // Outside the cropped window the colour is the clear colour: the
    // corner pixels of the frame all equal, unlike the box inside.
    const TavikHydraAovImage& colour = own.GetAovTexture(kColor);
    const size_t pixel = colour.rowBytes / colour.width;
    // The bytes of one pixel, x from the left and y from the top. Both must lie inside the frame,
    // as nothing checks them.
    const auto at = [&](int x, int y) {
        return std::vector<uint8_t>(colour.pixels.begin() + y * colour.rowBytes + x * pixel,
                                    colour.pixels.begin() + y * colour.rowBytes + (x + 1) * pixel);
    };
    // These checks need the cropped case to be the last one run. Its window covers x 8 to 47 and y
    // 20 to 49. (2, 2) and (61, 61) are outside it in both directions, (30, 2) only in y, and (30,
    // 32) is inside. Counting y from the other end gives 14 to 43, so the points keep their sides
    // either way.
    EXPECT_EQ(at(2, 2), at(test::kSize - 3, test::kSize - 3));
    EXPECT_EQ(at(2, 2), at(30, 2)) << "above the window";
    EXPECT_NE(at(2, 2), at(30, 32)) << "the box inside the window";
}

TEST_F(SharedDeviceTest, ADeviceLackingWhatThePluginNeedsFallsBackToTheCpu)
{
    // Claims about the device only: the plug-in refuses them before use.
    VkPhysicalDeviceVulkan13Features vulkan13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceVulkan12Features vulkan12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceVulkan11Features vulkan11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
    VkPhysicalDeviceFeatures2 lacking{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    const auto* given = device->enabledFeatures;
    lacking.features = given->features;
    // Walks the device's feature chain and copies the structures it knows, told apart by sType,
    // which all of them begin with. One that is not in the chain stays zeroed, so its features
    // count as off.
    for (auto* at = static_cast<const VkBaseInStructure*>(given->pNext); at; at = at->pNext) {
        if (at->sType == vulkan11.sType) {
            vulkan11 = *reinterpret_cast<const VkPhysicalDeviceVulkan11Features*>(at);
        } else if (at->sType == vulkan12.sType) {
            vulkan12 = *reinterpret_cast<const VkPhysicalDeviceVulkan12Features*>(at);
        } else if (at->sType == vulkan13.sType) {
            vulkan13 = *reinterpret_cast<const VkPhysicalDeviceVulkan13Features*>(at);
        }
    }
    // The copies brought along the pNext pointers of the device's own chain. All four are linked
    // anew, since a leftover pointer could lead past the changed copy to the original structures.
    lacking.pNext = &vulkan11;
    vulkan11.pNext = &vulkan12;
    vulkan12.pNext = &vulkan13;
    vulkan13.pNext = nullptr;
    // Changed in the copy only; the device itself and its real list stay as they are.
    vulkan13.dynamicRendering = VK_FALSE;

    struct Case {
        const char* name;
        // Spoils one part of an otherwise valid driver, so that a refusal has a single cause.
        std::function<void(TavikHydraDriver&)> change;
        const char* reason; // part of the refusal
    };
    // The second case points the driver at `lacking`, so that chain must live as long as the loop.
    // The third claims a family the queue does not belong to: 7 instead of 0, for example.
    const Case cases[] = {
        {"no feature list", [](TavikHydraDriver& d) { d.enabledFeatures = nullptr; }, "features"},
        {"dynamic rendering off", [&](TavikHydraDriver& d) { d.enabledFeatures = &lacking; }, "lacks Vulkan 1.3"},
        {"another queue family", [](TavikHydraDriver& d) { d.queueFamilyIndex += 7; }, "queue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that one change does not carry over into the next.
        TavikHydraDriver driver = DriverOf(*device);
        c.change(driver);
        TavikHydraEngine& engine = MakeEngine(&driver);
        // A refused device must not stop rendering: the engine still has to reach a final image,
        // now on its own device.
        ASSERT_NO_FATAL_FAILURE(Settle(engine));
        EXPECT_TRUE(OwnsDevice(engine));
        pxr::HdTavikAovImageInfo image;
        EXPECT_FALSE(engine.GetAovDeviceImage(kColor, &image));
        // Only a part of the message is compared, so the rest of its wording may change.
        EXPECT_NE(image.reason.find(c.reason), std::string::npos) << image.reason;
        EXPECT_TRUE(engine.GetAovTexture(kColor)) << "no read-back after the refusal";
    }
}

} // namespace
} // namespace tavik::hydra
