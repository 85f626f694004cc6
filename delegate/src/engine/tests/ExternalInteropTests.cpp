// Images and semaphores shared with a host, on the software device (which
// exports memory by file descriptor but not semaphores): exportable formats,
// exported memory and its descriptors, the device identity, and the
// hand-over ring's copies and layouts between the engine and the other API.

#include "vynengine/CommandRing.h"
#include "vynengine/DeviceContext.h"
#include "vynengine/ExternalHandOver.h"
#include "vynengine/ExternalMemory.h"

#include "Context.h"
#include "Texture.h"
#include "VolkInstanceTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vynengine {
namespace {

// Works on small 8 x 8 RGBA images that live on one lazily created Vulkan context shared by the
// tests. Where contents matter, an image is cleared through a CommandRing, read back as bytes and
// compared with an array of the same size built on the CPU. The export test judges descriptor
// ownership by counting the process's open descriptors at each step. The hand-over test releases a
// list of images, reacquires the same list, and reads texels only after the hand-over object is
// gone.
constexpr uint32_t kSize = 8;

const std::shared_ptr<vyncore::Context>& ExportingContext()
{
    // The function-local static is built on the first call and kept until the process ends, so the
    // images, semaphores and rings made here belong to one device, as Vulkan requires of objects
    // used together.
    static const std::shared_ptr<vyncore::Context> context =
        CreateDeviceContext({"VK_KHR_external_memory_fd"}, {}, "external interop tests");
    return context;
}

// Counts the entries of /proc/self/fd. The directory being listed is itself open and adds one to
// each count, so compare two counts and don't read one as an absolute number.
size_t OpenFileDescriptors()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

std::shared_ptr<vyncore::Texture> ClearedImage(CommandRing& ring, VkClearColorValue colour)
{
    std::shared_ptr<vyncore::Texture> image =
        CreateOutputImage(*ExportingContext(), VK_FORMAT_R8G8B8A8_UNORM,
                          VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                          kSize, kSize);
    ring.SubmitImmediate(
        [&](VkCommandBuffer cmd) {
            // vkCmdClearColorImage needs the image in the layout named in its call, so this
            // transition has to be recorded first.
            image->transitionLayout(cmd, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            ExportingContext()->vk().vkCmdClearColorImage(cmd, image->image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                                          &colour, 1, &range);
            // The image leaves here in the shader-read layout, the one the hand-over test expects
            // its source and direct images to have again after the reacquire.
            image->transitionLayout(cmd, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        },
        false);
    return image;
}

std::vector<uint8_t> Texels(CommandRing& ring, vyncore::Texture& texture)
{
    // Four bytes per texel: 8 x 8 x 4 = 256 bytes, the same length Filled builds, so the two
    // vectors can be compared directly.
    std::vector<uint8_t> texels(size_t(kSize) * kSize * 4);
    ring.Readback(texture, texels);
    return texels;
}

std::vector<uint8_t> Filled(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::vector<uint8_t> texels;
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
        texels.insert(texels.end(), {r, g, b, a});
    }
    return texels;
}

struct Semaphore {
    Semaphore()
    {
        VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and so
        // can't be used in a constructor.
        EXPECT_EQ(ExportingContext()->vk().vkCreateSemaphore(ExportingContext()->device(), &info, nullptr, &handle),
                  VK_SUCCESS);
    }
    ~Semaphore() { ExportingContext()->vk().vkDestroySemaphore(ExportingContext()->device(), handle, nullptr); }
    VkSemaphore handle = VK_NULL_HANDLE;
};

TEST(ExternalMemory, ExportableFormatsAddWhatTheTilingAllowsAndRespectTheSize)
{
    const vyncore::Context& context = *ExportingContext();
    const std::optional<VkPhysicalDeviceImageFormatInfo2> info = ExportableImageFormat(
        context, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 64, 64);
    ASSERT_TRUE(info);
    // The structure is returned by value, so a chain pointer left in it could point at structures
    // of the call that has ended.
    EXPECT_EQ(info->pNext, nullptr);
    EXPECT_EQ(info->format, VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(info->tiling, VK_IMAGE_TILING_OPTIMAL);
    EXPECT_EQ(info->flags, VkImageCreateFlags(VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT));
    // The asked usage, what the format's features add, and input attachment
    // for an attachment.
    for (VkImageUsageFlags usage : {VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                    VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT}) {
        EXPECT_TRUE(info->usage & usage) << usage;
    }
    EXPECT_FALSE(info->usage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    // 1u << 20 is 1,048,576 texels. Width and height each get the oversized value in turn, so a
    // size check that covers just one of them fails here.
    EXPECT_FALSE(ExportableImageFormat(context, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_OPTIMAL,
                                       VK_IMAGE_USAGE_SAMPLED_BIT, 1u << 20, 64));
    EXPECT_FALSE(ExportableImageFormat(context, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_OPTIMAL,
                                       VK_IMAGE_USAGE_SAMPLED_BIT, 64, 1u << 20));
}

TEST(ExternalMemory, ExportedImagesHandOutDescriptorsTheCallerOwns)
{
    const std::optional<VkPhysicalDeviceImageFormatInfo2> info =
        ExportableImageFormat(*ExportingContext(), VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_OPTIMAL,
                              VK_IMAGE_USAGE_TRANSFER_DST_BIT, kSize, kSize);
    ASSERT_TRUE(info);
    std::string reason;
    std::unique_ptr<ExportedImage> image = ExportedImage::Create(ExportingContext(), *info, kSize, kSize, reason);
    ASSERT_TRUE(image) << reason;
    EXPECT_EQ(image->Format(), VK_FORMAT_R8G8B8A8_UNORM);
    // 8 x 8 x 4 = 256 bytes is only the lower bound, since alignment and tiling may make the
    // allocation larger.
    EXPECT_GE(image->MemorySize(), VkDeviceSize(kSize) * kSize * 4);
    ASSERT_TRUE(image->Texture());
    EXPECT_EQ(image->Texture()->image(), image->Image());

    // Taken after the image exists, so descriptors opened while creating it belong to the
    // baseline.
    const size_t before = OpenFileDescriptors();
    {
        UniqueFd first = image->ExportMemory();
        UniqueFd second = image->ExportMemory();
        ASSERT_TRUE(first);
        ASSERT_TRUE(second);
        // Each export must yield a descriptor of its own, so that closing one leaves the other
        // usable.
        EXPECT_NE(first.Get(), second.Get());
        EXPECT_EQ(OpenFileDescriptors(), before + 2);
        // Assigning over a descriptor closes it; moving one leaves nothing behind.
        first = std::move(second);
        EXPECT_FALSE(second);
        EXPECT_EQ(OpenFileDescriptors(), before + 1);
        // Released: another API owns it now.
        const int taken = first.Release();
        EXPECT_FALSE(first);
        // Release gives up ownership without closing, so the count stays at before + 1.
        EXPECT_EQ(OpenFileDescriptors(), before + 1);
        // Takes the raw descriptor back into an owner that closes it at the end of the block;
        // otherwise the last count would be before + 1.
        UniqueFd adopted(taken);
    }
    EXPECT_EQ(OpenFileDescriptors(), before);
}

TEST(ExternalMemory, TheIdentityIsAskedThroughTheGivenTable)
{
    const vyncore::Context& context = *ExportingContext();
    const std::optional<VkPhysicalDeviceIDProperties> own = PhysicalDeviceIdentity(context);
    ASSERT_TRUE(own);
    const std::optional<VkPhysicalDeviceIDProperties> asked =
        PhysicalDeviceIdentity(context.physicalDevice().vkPhysicalDevice(), context.instanceDispatch());
    ASSERT_TRUE(asked);
    EXPECT_EQ(std::memcmp(own->deviceUUID, asked->deviceUUID, VK_UUID_SIZE), 0);
    EXPECT_EQ(std::memcmp(own->driverUUID, asked->driverUUID, VK_UUID_SIZE), 0);
    EXPECT_EQ(own->pNext, nullptr);
    // A copy of the table, so that clearing an entry leaves the shared context intact. The entry
    // is missing only here, so a query that went through the context's own table would still
    // succeed and fail the check.
    vyncore::VolkInstanceTable without = context.instanceDispatch();
    without.vkGetPhysicalDeviceProperties2 = nullptr;
    EXPECT_FALSE(PhysicalDeviceIdentity(context.physicalDevice().vkPhysicalDevice(), without));
}

TEST(ExternalHandOver, CopiesIntoSharedImagesAndTakesThemBackInTheirLayouts)
{
    CommandRing ring(ExportingContext(), 1);
    const std::shared_ptr<vyncore::Texture> source = ClearedImage(ring, {{0.0f, 1.0f, 0.0f, 1.0f}});
    const std::shared_ptr<vyncore::Texture> copyTarget = ClearedImage(ring, {{1.0f, 0.0f, 0.0f, 1.0f}});
    // Rendered into directly: handed over without a copy.
    const std::shared_ptr<vyncore::Texture> direct = ClearedImage(ring, {{0.0f, 0.0f, 1.0f, 1.0f}});
    // Declared outside the inner block so the semaphores outlive the hand-over that submits with
    // them.
    Semaphore copyReady, directReady;
    auto keepAlive = std::make_shared<int>(0);
    std::weak_ptr<int> const watched = keepAlive;
    {
        ExternalHandOver handOver(ExportingContext(), 2);
        // The first entry names two different images, so green is copied over red; the second
        // names the same image twice, which leaves nothing to copy.
        const std::vector<ExternalImage> images = {{copyTarget, source, copyReady.handle},
                                                   {direct, direct, directReady.handle}};
        // The only strong reference moves in, so from here the weak pointer tells whether the
        // hand-over still holds the object.
        handOver.Release(images, std::move(keepAlive));
        EXPECT_FALSE(watched.expired()) << "the submission's objects went before it finished";
        // The other API's side would wait on the ready semaphore and signal
        // its own; here the same semaphores carry the reacquire.
        handOver.Reacquire(images, nullptr);
        EXPECT_EQ(source->layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) << "the copy moved its source";
        // The copy's target comes back in the layout it was written in, unlike the other two.
        EXPECT_EQ(copyTarget->layout(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        EXPECT_EQ(direct->layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    // By now the hand-over is destroyed, and the object passed to the release must have gone with
    // it at the latest.
    EXPECT_TRUE(watched.expired());
    // The target was cleared to red, so green proves the copy ran; 1.0 reads back as 255 in an
    // 8-bit UNORM channel.
    EXPECT_EQ(Texels(ring, *copyTarget), Filled(0, 255, 0, 255));
    EXPECT_EQ(Texels(ring, *direct), Filled(0, 0, 255, 255));
    EXPECT_EQ(Texels(ring, *source), Filled(0, 255, 0, 255));
}

} // namespace
} // namespace vynengine
