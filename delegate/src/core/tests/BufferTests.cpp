// Every kind of buffer the Context makes, with data moved through the GPU and
// read back.
#include "Buffer.h"
#include "VulkanTestContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>

namespace vyncore {
namespace {

using testing::context;
using testing::runOnce;

// The GPU work that fills the buffer must be finished before this call. Invalidating comes before
// the copy because cached, non-coherent memory could otherwise show the host old contents. The
// buffer must hold at least count * 4 bytes.
std::vector<uint32_t> readBack(Buffer& buffer, size_t count)
{
    buffer.invalidate(0, VK_WHOLE_SIZE);
    std::vector<uint32_t> values(count);
    std::memcpy(values.data(), buffer.map(), count * sizeof(uint32_t));
    return values;
}

// Sends the values from host to staging, device and readback buffer, so a fault in any of the
// steps shows up in one final comparison.
TEST(Buffer, StagedUploadThroughDeviceBufferIntoReadback)
{
    Context& ctx = context();
    constexpr size_t count = 64;
    std::vector<uint32_t> values(count);
    // The values run from 1000 to 1063, so zeroed memory cannot pass for a successful copy; 64 of
    // them make 256 bytes.
    std::iota(values.begin(), values.end(), 1000u);
    const VkDeviceSize size = count * sizeof(uint32_t);

    auto device = ctx.createBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                   VMA_MEMORY_USAGE_GPU_ONLY, "device");
    auto staging = ctx.createStagingBufferFor(size, 0, device.get(), "staging");
    auto readback = ctx.createReadbackBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "readback");
    ASSERT_NE(device->buffer(), VK_NULL_HANDLE);
    ASSERT_NE(staging->buffer(), VK_NULL_HANDLE);
    ASSERT_NE(readback->buffer(), VK_NULL_HANDLE);
    // The staging constructor given usage 0 still makes a transfer source.
    EXPECT_EQ(staging->usage(), static_cast<VkBufferUsageFlags>(VK_BUFFER_USAGE_TRANSFER_SRC_BIT));
    EXPECT_EQ(staging->parent(), device.get());

    // The write and flush come before the submission, so that the copy reads the new values even
    // if the staging memory is not coherent.
    staging->write(values.data(), size);
    staging->flush(0);
    runOnce([&](VkCommandBuffer cmd) {
        staging->recordCopyToParent(cmd, 0, 0);
        // The second copy reads what the first one wrote. Recording order alone does not make that
        // write visible, so without this barrier the readback could receive old contents of the
        // device buffer.
        VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        ctx.vk().vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1,
                                      &barrier, 0, nullptr, 0, nullptr);
        VkBufferCopy region{0, 0, size};
        ctx.vk().vkCmdCopyBuffer(cmd, device->buffer(), readback->buffer(), 1, &region);
    });
    EXPECT_EQ(readBack(*readback, count), values);
}

TEST(Buffer, HostBufferIsCoherentMappedOnceAndHasAnAddress)
{
    Context& ctx = context();
    auto buffer = ctx.createHostBuffer(1000, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                       "host");
    ASSERT_NE(buffer->buffer(), VK_NULL_HANDLE);
    VkMemoryPropertyFlags properties = 0;
    // Asks for the flags of the memory type VMA actually chose, since what was requested does not
    // prove what was allocated.
    vmaGetMemoryTypeProperties(ctx.allocator(), buffer->allocationInfo().memoryType, &properties);
    EXPECT_NE(properties & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0u);
    EXPECT_NE(properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 0u);

    void* first = buffer->map();
    ASSERT_NE(first, nullptr);
    // Two map calls followed by one unmap leave no mapping, so the calls are not counted: a single
    // unmap ends the mapping for everyone holding the pointer.
    EXPECT_EQ(buffer->map(), first);
    buffer->unmap();
    EXPECT_EQ(buffer->mappedMemory(), nullptr);
    buffer->unmap(); // unmapping an unmapped buffer does nothing
    EXPECT_NE(buffer->map(), nullptr);

    const VkDeviceAddress address = buffer->deviceAddress();
    EXPECT_NE(address, 0u);
    // Asking again must give the same address, as shaders may hold the first one.
    EXPECT_EQ(buffer->deviceAddress(), address);
    // A staging buffer reports the address of the buffer it stands for.
    auto staging = ctx.createStagingBufferFor(16, 0, buffer.get(), "stands for host");
    EXPECT_EQ(staging->deviceAddress(), address);
    // Destroyed while mapped: the destructor unmaps first (no error line).
}

TEST(Buffer, StagingBufferIgnoresUsageAndViewsAreCachedPerFormat)
{
    Context& ctx = context();
    auto staging = ctx.createStagingBuffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "staging");
    EXPECT_EQ(staging->usage(), static_cast<VkBufferUsageFlags>(VK_BUFFER_USAGE_TRANSFER_SRC_BIT));
    // A non-null pMappedData means VMA mapped the memory when it was allocated, before any call to
    // map().
    EXPECT_NE(staging->allocationInfo().pMappedData, nullptr);

    // Buffer views need a texel usage bit. Both formats below take 4 bytes per texel, so each view
    // covers 64 texels and only the format can tell the two cache entries apart.
    auto texels = ctx.createBuffer(256, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT, VMA_MEMORY_USAGE_CPU_TO_GPU, "texels");
    const VkBufferView first = texels->bufferView(VK_FORMAT_R32_SFLOAT);
    ASSERT_NE(first, VK_NULL_HANDLE);
    EXPECT_EQ(texels->bufferView(VK_FORMAT_R32_SFLOAT), first);
    const VkBufferView second = texels->bufferView(VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_NE(second, VK_NULL_HANDLE);
    EXPECT_NE(second, first);
}

// VMA refuses a zero-sized buffer: the error line names the call, and the
// buffer stays usable as an empty one instead of crashing its users.
TEST(Buffer, FailedCreationReportsAndLeavesNullHandles)
{
    ::testing::internal::CaptureStderr();
    // Only the creation runs under the capture, so the text checked below comes from this call
    // alone.
    auto empty = context().createHostBuffer(0, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "empty");
    const std::string report = ::testing::internal::GetCapturedStderr();
    // The expected text is the call expression as the macro turns it into a string, where line
    // breaks become single spaces. Renaming an argument in Buffer.cpp therefore breaks this check,
    // while rewrapping the call does not.
    EXPECT_NE(report.find("Error calling function vmaCreateBuffer(_allocator, &createInfo, &_allocCreateInfo, "
                          "&_buffer, &_allocation, nullptr) at "),
              std::string::npos)
        << report;
    // The line number after the colon is left out, so edits elsewhere in Buffer.cpp do not matter.
    EXPECT_NE(report.find(" at src/core/Buffer.cpp:"), std::string::npos) << report;
    EXPECT_EQ(empty->buffer(), VK_NULL_HANDLE);
    EXPECT_EQ(empty->allocation(), VK_NULL_HANDLE);
    EXPECT_EQ(empty->map(), nullptr);
    const uint32_t value = 1;
    // These three calls have no expectation of their own: they pass by returning without a crash
    // on null handles.
    empty->write(&value, 0);
    empty->flush(0);
    empty->invalidate(0, VK_WHOLE_SIZE);
    // Nothing to ask the driver about: a null buffer would crash it.
    EXPECT_EQ(empty->deviceAddress(), 0u);
    EXPECT_EQ(empty->bufferView(VK_FORMAT_R32_SFLOAT), VK_NULL_HANDLE);
    // This staging buffer has a valid size of 16 bytes, yet its address is 0 because the address
    // is taken from the empty parent.
    auto staging = context().createStagingBufferFor(16, 0, empty.get(), "staging for empty");
    EXPECT_EQ(staging->deviceAddress(), 0u);
}

} // namespace
} // namespace vyncore
