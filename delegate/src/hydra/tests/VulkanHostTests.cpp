// The host attachment on the software device: a second Vulkan device in the
// same process stands in for the host. What the device allows is tested:
// device matching, the refusal paths (it has no external semaphore file
// descriptors, so attachment falls back to CPU copies), and memory import
// with the file descriptor owned exactly once on every path.

#include "DiagnosticCapture.h"
#include "EngineAdapter.h"
#include "ScopedEnvironment.h"
#include "VulkanHost.h"

#include <vynengine/ExternalMemory.h>

#include <Buffer.h>
#include <CommandQueueManager.h>
#include <Context.h>
#include <Texture.h>
#include <VolkInstanceTable.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using namespace pxr;

namespace {

// Only the device extensions vary between callers. Each call makes a separate Vulkan device, which
// lets one process hold both the host and the engine.
std::shared_ptr<vyncore::Context> MakeContext(std::vector<std::string> const& extensions)
{
    return std::make_shared<vyncore::Context>(0, std::vector<std::string>{}, std::vector<std::string>{}, extensions,
                                              VK_QUEUE_GRAPHICS_BIT, "host", 0, vyncore::Context::DeviceFilter{});
}

std::shared_ptr<vyncore::Context> const& HostContext()
{
    // Created on first use and shared by the tests until the process ends. HostImage's memory and
    // ExportFrom must use this same device, as a memory handle means nothing to another one.
    static std::shared_ptr<vyncore::Context> const host = MakeContext({"VK_KHR_external_memory_fd"});
    return host;
}

// What a host sees through its loader, with the physical-device identity
// optionally altered, to test matching without a second GPU.
struct IdentityPatch {
    bool flipDriverUuid = false;
    bool hostLuidValid = false;
    uint8_t hostLuid = 0;
};
// A global, because the Vulkan entry point below has no parameter for user data. A test that
// changes it has to reset it, or later device matching sees the altered identity.
IdentityPatch g_patch;
// Filled by PatchedGetInstanceProcAddr when it hands out PatchedProperties2, so it is set before
// anyone who got the function that way can call it.
PFN_vkGetPhysicalDeviceProperties2 g_realProperties2 = nullptr;

VKAPI_ATTR void VKAPI_CALL PatchedProperties2(VkPhysicalDevice device, VkPhysicalDeviceProperties2* properties)
{
    // The real query has to run first, since it would overwrite anything patched in before it.
    g_realProperties2(device, properties);
    // Every structure in a pNext chain begins with sType and pNext, so the chain can be walked
    // through the base type until the identity structure turns up.
    for (auto* next = static_cast<VkBaseOutStructure*>(properties->pNext); next; next = next->pNext) {
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES) {
            auto* id = reinterpret_cast<VkPhysicalDeviceIDProperties*>(next);
            if (g_patch.flipDriverUuid) {
                // Exclusive or with 0xFF changes the byte whatever its value, so the UUID is
                // certain to differ from the real one.
                id->driverUUID[0] ^= 0xFF;
            }
            if (g_patch.hostLuidValid) {
                id->deviceLUIDValid = VK_TRUE;
                std::memset(id->deviceLUID, g_patch.hostLuid, VK_LUID_SIZE);
            }
        }
    }
}

// Replaces a single function by its exact name and forwards all others to the real loader.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL PatchedGetInstanceProcAddr(VkInstance instance, char const* name)
{
    if (std::strcmp(name, "vkGetPhysicalDeviceProperties2") == 0) {
        g_realProperties2 = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties2>(vkGetInstanceProcAddr(instance, name));
        return reinterpret_cast<PFN_vkVoidFunction>(&PatchedProperties2);
    }
    return vkGetInstanceProcAddr(instance, name);
}

// The handles are borrowed, so the context has to outlive whatever is built from this description.
HdTavikRendererCreateInfo HostDevice(vyncore::Context const& host)
{
    HdTavikRendererCreateInfo device;
    device.instance = host.instance();
    device.physicalDevice = host.physicalDevice().vkPhysicalDevice();
    device.device = host.device();
    device.queue = host.graphicsQueue();
    device.queueFamilyIndex = host.graphicsQueueFamily();
    // Only the host looks its functions up through the patched loader. The engine's own dispatch
    // table reports the true identity, which is how the two can be made to disagree.
    device.getInstanceProcAddr = &PatchedGetInstanceProcAddr;
    return device;
}

// The iterator's own descriptor on the folder may be counted too, but equally in each call, so
// differences between two counts stay exact. The path exists on Linux.
size_t OpenFileDescriptors()
{
    size_t count = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// An 8 x 8 RGBA8 image of the host in exportable memory of its own.
struct HostImage {
    // Held by reference and used by the destructor, so the context must outlive the image.
    vyncore::Context& host;
    HdTavikSharedImageInfo record;

    explicit HostImage(vyncore::Context& context, bool dedicated) : host(context)
    {
        auto const& vk = host.vk();
        // Vulkan wants the handle type declared when the image is created, before exportable
        // memory may be bound to it.
        VkExternalMemoryImageCreateInfo external{VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO};
        external.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
        VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        info.pNext = &external;
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = VK_FORMAT_R8G8B8A8_UNORM;
        info.extent = {8, 8, 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                     VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        EXPECT_EQ(vk.vkCreateImage(host.device(), &info, nullptr, &record.image), VK_SUCCESS);
        VkMemoryRequirements requirements{};
        vk.vkGetImageMemoryRequirements(host.device(), record.image, &requirements);
        uint32_t type = 0;
        // Picks the lowest permitted memory type: bits 1100 give type 2. Vulkan sets at least one
        // bit, so the loop ends.
        while (!(requirements.memoryTypeBits & (1u << type))) {
            ++type;
        }
        VkExportMemoryAllocateInfo exportInfo{VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO};
        exportInfo.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
        VkMemoryDedicatedAllocateInfo dedicatedInfo{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
        dedicatedInfo.image = record.image;
        // The dedicated structure joins the chain only on request, as allocation info, then export
        // info, then dedicated info. A dedicated allocation has to have exactly the image's size
        // and offset 0.
        if (dedicated) {
            exportInfo.pNext = &dedicatedInfo;
        }
        VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        allocate.pNext = &exportInfo;
        // A suballocation sits at an offset in a larger block.
        record.offset = dedicated ? 0 : requirements.alignment * 4;
        // The block covers the offset as well as the image: with alignment 64 and size 256, the
        // offset is 256 and the block 512 bytes. A multiple of the alignment is what
        // vkBindImageMemory requires.
        allocate.allocationSize = requirements.size + record.offset;
        allocate.memoryTypeIndex = type;
        EXPECT_EQ(vk.vkAllocateMemory(host.device(), &allocate, nullptr, &record.memory), VK_SUCCESS);
        EXPECT_EQ(vk.vkBindImageMemory(host.device(), record.image, record.memory, record.offset), VK_SUCCESS);
        record.format = info.format;
        record.usage = info.usage;
        record.extent = info.extent;
        // The size of the whole block, not of the image: importing an opaque descriptor requires
        // the exporter's allocation size and memory type.
        record.allocationSize = allocate.allocationSize;
        record.memoryType = type;
        record.dedicated = dedicated;
        record.layout = VK_IMAGE_LAYOUT_GENERAL;
        // The host keeps the image in GENERAL from the start.
        auto queue = host.createGraphicsCommandQueue(1, 1, "host", -1);
        VkCommandBuffer const cmd = queue->getCmdBufferToBegin().first;
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        // An undefined old layout lets the driver discard the contents, and a new image has none
        // to lose.
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = record.image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                                nullptr, 0, nullptr, 1, &barrier);
        queue->endCmdBuffer(cmd);
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cmd;
        queue->submit(&submit);
        // The layout recorded above holds only once the barrier has run, and the queue object goes
        // away at the end of this constructor.
        queue->waitUntilSubmitIsComplete();
    }
    // The image goes before the memory it is bound to. Work that uses either must have finished by
    // then.
    ~HostImage()
    {
        host.vk().vkDestroyImage(host.device(), record.image, nullptr);
        host.vk().vkFreeMemory(host.device(), record.memory, nullptr);
    }
};

// The host's export of the record's memory block, as the attachment does it.
std::function<vynengine::UniqueFd()> ExportFrom(HdTavikSharedImageInfo const& record)
{
    // Captures the memory handle alone, so later changes to the record's size or offset do not
    // affect the export. The memory itself must still be allocated when the function is called.
    return [memory = record.memory] {
        VkMemoryGetFdInfoKHR getFd{VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR};
        getFd.memory = memory;
        getFd.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
        int fd = -1;
        if (HostContext()->vk().vkGetMemoryFdKHR(HostContext()->device(), &getFd, &fd) != VK_SUCCESS) {
            // A failed export gives an empty descriptor, which the import has to treat as an
            // error.
            return vynengine::UniqueFd();
        }
        // Each successful export creates a new descriptor that the caller must close or hand on,
        // so it is wrapped at once.
        return vynengine::UniqueFd(fd);
    };
}

} // namespace

TEST(VulkanHost, CreationNeedsEveryHandleAndMemoryExport)
{
    EXPECT_FALSE(HdTavikVulkanHost::Create(HdTavikRendererCreateInfo{}));
    // Starts from a complete description and removes one handle, so nothing else can cause the
    // refusal.
    HdTavikRendererCreateInfo missingQueue = HostDevice(*HostContext());
    missingQueue.queue = VK_NULL_HANDLE;
    EXPECT_FALSE(HdTavikVulkanHost::Create(missingQueue));
    // A host device without VK_KHR_external_memory_fd cannot export memory.
    std::shared_ptr<vyncore::Context> const plain = MakeContext({});
    EXPECT_FALSE(HdTavikVulkanHost::Create(HostDevice(*plain)));
    // The accepted case shows that the description built by HostDevice is otherwise sufficient.
    EXPECT_TRUE(HdTavikVulkanHost::Create(HostDevice(*HostContext())));
}

TEST(VulkanHost, MatchesTheSameDeviceAndDriverOnly)
{
    std::unique_ptr<HdTavikVulkanHost> const host = HdTavikVulkanHost::Create(HostDevice(*HostContext()));
    ASSERT_TRUE(host);
    // The engine side is the host's own context here, so the identities agree unless the patch
    // alters the host's view.
    vyncore::Context const& engine = *HostContext();
    VkPhysicalDevice const device = engine.physicalDevice().vkPhysicalDevice();
    struct Case {
        IdentityPatch patch;
        bool matches;
    };
    // The values are the flipped driver UUID, the valid LUID flag and the LUID byte. A different
    // driver UUID alone is enough to refuse, even on the same GPU.
    for (Case const& c : {Case{{false, false, 0}, true}, Case{{true, false, 0}, false},
                          // Only the host reports a LUID: not compared.
                          Case{{false, true, 7}, true}}) {
        // The patch changes after the host was created, so the match has to read the host's
        // identity at the time of the call.
        g_patch = c.patch;
        EXPECT_EQ(host->MatchesDevice(device, engine.instanceDispatch()), c.matches)
            << c.patch.flipDriverUuid << " " << c.patch.hostLuidValid;
    }
    // Reset first, so that the refusal below can come only from the missing function.
    g_patch = {};
    // A copy of the table, so the shared context keeps its function. When the identity cannot be
    // queried, the answer has to be no match.
    vyncore::VolkInstanceTable noProperties = engine.instanceDispatch();
    noProperties.vkGetPhysicalDeviceProperties2 = nullptr;
    EXPECT_FALSE(host->MatchesDevice(device, noProperties));
}

TEST(VulkanHost, AttachRefusalsAndTheAdapterFallsBackToCpuCopies)
{
    std::unique_ptr<HdTavikVulkanHost> host = HdTavikVulkanHost::Create(HostDevice(*HostContext()));
    ASSERT_TRUE(host);
    std::shared_ptr<vyncore::Context> const engine = MakeContext({"VK_KHR_external_memory_fd",
                                                                  "VK_KHR_external_semaphore_fd"});
    // Both obstacles are present in this first attempt, and the expected text shows that the
    // device is compared before the extensions.
    g_patch.flipDriverUuid = true;
    std::string error;
    EXPECT_FALSE(host->Attach(engine, error));
    EXPECT_EQ(error, "TAVIK and the HgiVulkan host use different GPUs or drivers");
    g_patch = {};
    // Cleared so that the second check cannot pass on text left from the first.
    error.clear();
    EXPECT_FALSE(host->Attach(engine, error));
    EXPECT_EQ(error, "TAVIK's device lacks external file descriptor extensions");
    EXPECT_FALSE(host->IsAttached());
    std::string imageError;
    // The request is empty as well, but the missing attachment must be reported first.
    EXPECT_FALSE(HdTavikVulkanHost::Image::Create(*host, HdTavikSharedImageRequest{}, imageError));
    EXPECT_EQ(imageError, "TAVIK is not attached to the HgiVulkan host");

    HdTavikRendererCreateInfo const device = HostDevice(*HostContext());
    {
        DiagnosticCapture const capture;
        // The adapter makes the same attempt on its own. A refusal is not fatal: it is built
        // without a host and keeps the reason as text.
        HdTavikEngineAdapter adapter(TAVIK_TEST_RESOURCE_DIR, &device);
        EXPECT_EQ(adapter.VulkanHost(), nullptr);
        EXPECT_EQ(adapter.VulkanHostSharing(), "TAVIK's device lacks external file descriptor extensions");
        // Exactly one warning, which repeats the reason so that a user can see why outputs are
        // copied.
        EXPECT_EQ(capture.Warnings(), std::vector<std::string>{"TAVIK copies outputs through the CPU for this "
                                                               "HgiVulkan host: TAVIK's device lacks external file "
                                                               "descriptor extensions"});
        VtDictionary stats;
        adapter.GetStats(&stats);
        EXPECT_EQ(stats["tavikVulkanHostSharing"], VtValue(adapter.VulkanHostSharing()));
        // VtValue equality compares the held type too, so the zero has to be an int64_t.
        EXPECT_EQ(stats["tavikVulkanHostFrames"], VtValue(int64_t(0)));
    }
    {
        // Forced CPU copies, even with an empty value: no attempt, no warning.
        vyncore::test::ScopedEnvironment const forced("TAVIK_FORCE_STAGING", "");
        DiagnosticCapture const capture;
        HdTavikEngineAdapter adapter(TAVIK_TEST_RESOURCE_DIR, &device);
        // The device description is passed as before, yet the adapter reports no host because the
        // variable is set.
        EXPECT_EQ(adapter.VulkanHostSharing(), "no HgiVulkan host");
        EXPECT_TRUE(capture.Warnings().empty());
    }
}

TEST(VulkanHost, MemoryImportSharesTheHostsBytesAndOwnsEachDescriptorOnce)
{
    std::shared_ptr<vyncore::Context> const engine = MakeContext({"VK_KHR_external_memory_fd"});
    // Both kinds of host memory are tried: an image alone at offset 0 and one placed four
    // alignments into a larger block.
    for (bool dedicated : {true, false}) {
        // Exportable memory may hold a descriptor of its own: count after it.
        HostImage const image(*HostContext(), dedicated);
        size_t const fdsBefore = OpenFileDescriptors();
        std::string error;
        // The descriptor passes from the host's export to the engine's import. After a successful
        // import Vulkan owns it, so the engine must not close it as well.
        std::unique_ptr<vynengine::ImportedImage> imported =
            vynengine::ImportedImage::Create(engine, HdTavikHostImageMemory(image.record), VK_FORMAT_R8G8B8A8_UNORM,
                                             ExportFrom(image.record), error);
        ASSERT_TRUE(imported) << error;
        VkImage const engineImage = imported->Image();

        // The engine clears its view of the memory; the host reads the bytes.
        auto engineQueue = engine->createGraphicsCommandQueue(1, 1, "engine", -1);
        std::shared_ptr<vyncore::Texture> texture = imported->Texture();
        VkCommandBuffer cmd = engineQueue->getCmdBufferToBegin().first;
        // Taken from the host in the layout it keeps, given back in it.
        imported->Acquire(cmd);
        EXPECT_EQ(texture->layout(), VK_IMAGE_LAYOUT_GENERAL);
        texture->transitionLayout(cmd, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkClearColorValue const colour{{0.0f, 1.0f, 0.0f, 1.0f}};
        VkImageSubresourceRange const range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        engine->vk().vkCmdClearColorImage(cmd, engineImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
        // Release must restore GENERAL, the layout that the host's copy below names without any
        // barrier of its own.
        imported->Release(cmd);
        EXPECT_EQ(texture->layout(), VK_IMAGE_LAYOUT_GENERAL);
        engineQueue->endCmdBuffer(cmd);
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cmd;
        engineQueue->submit(&submit);
        // No semaphore is shared in this test, so waiting on the CPU is what puts the engine's
        // clear before the host's read.
        engineQueue->waitUntilSubmitIsComplete();

        vyncore::Context& host = *HostContext();
        auto hostQueue = host.createGraphicsCommandQueue(1, 1, "host", -1);
        auto buffer = host.createReadbackBuffer(8 * 8 * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "");
        cmd = hostQueue->getCmdBufferToBegin().first;
        VkBufferImageCopy region{};
        // Row length and image height stay zero, which means tightly packed rows: 8 * 8 * 4 = 256
        // bytes, the size of the buffer.
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = image.record.extent;
        host.vk().vkCmdCopyImageToBuffer(cmd, image.record.image, VK_IMAGE_LAYOUT_GENERAL, buffer->buffer(), 1,
                                         &region);
        hostQueue->endCmdBuffer(cmd);
        submit.pCommandBuffers = &cmd;
        hostQueue->submit(&submit);
        hostQueue->waitUntilSubmitIsComplete();
        auto const* bytes = static_cast<uint8_t const*>(buffer->map());
        // Readback memory may not be coherent, so the mapped range is invalidated before the CPU
        // reads it.
        buffer->invalidate(0, 8 * 8 * 4);
        EXPECT_EQ(bytes[0], 0);
        EXPECT_EQ(bytes[1], 255) << (dedicated ? "dedicated" : "suballocated");
        // Index 253 is the green byte of the last texel. With the check on the first texel it
        // shows that the clear reached both ends of the image, so the offset and the tiling agree.
        EXPECT_EQ(bytes[8 * 8 * 4 - 3], 255);
        buffer->unmap();

        // The texture is a second reference into the imported image, so both are released before
        // the descriptors are counted.
        texture.reset();
        imported.reset();
        EXPECT_EQ(OpenFileDescriptors(), fdsBefore) << "the imported descriptor outlived its memory";
    }

    // Refusals leave no image, no memory and no descriptor behind.
    HostImage const image(*HostContext(), false);
    size_t const fdsBefore = OpenFileDescriptors();
    // Each case spoils one input of an otherwise valid import and names the step that must refuse
    // it.
    struct Case {
        char const* name;
        VkFormat format;
        VkDeviceSize offsetShift;
        bool withExport;
        char const* error;
        VkDeviceSize sizeFactor = 1;
    };
    for (Case const& c : {
             Case{"format", VK_FORMAT_R32_SFLOAT, 0, true, "host texture format differs from TAVIK's"},
             Case{"offset", VK_FORMAT_R8G8B8A8_UNORM, 1, true, "host texture memory does not fit TAVIK's image"},
             Case{"export", VK_FORMAT_R8G8B8A8_UNORM, 0, false, "host texture memory export failed"},
             // A block larger than the exported memory: the import fails
             // after the export, with the descriptor still ours.
             Case{"import", VK_FORMAT_R8G8B8A8_UNORM, 0, true, "host texture memory import failed", 1024},
         }) {
        HdTavikSharedImageInfo record = image.record;
        record.format = c.format == VK_FORMAT_R32_SFLOAT ? VK_FORMAT_R8G8B8A8_UNORM : record.format;
        // The image ends exactly at the end of its block, so moving it by one byte runs past the
        // end and off the alignment.
        record.offset += c.offsetShift;
        // Only the claimed size grows. The export uses the memory handle alone and still succeeds,
        // so the failure comes at the import.
        record.allocationSize *= c.sizeFactor;
        std::string error;
        // An empty function stands for a host that cannot export, and Create has to report that as
        // an error like the others.
        EXPECT_FALSE(vynengine::ImportedImage::Create(engine, HdTavikHostImageMemory(record), c.format,
                                                      c.withExport ? ExportFrom(record)
                                                                   : std::function<vynengine::UniqueFd()>(),
                                                      error))
            << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // Counted once after all the cases, so a descriptor leaked by any of them raises the total.
    EXPECT_EQ(OpenFileDescriptors(), fdsBefore) << "an exported descriptor was left open";
}
