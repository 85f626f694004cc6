// The shader side of the core on the software device: engine shaders loaded
// by path, the Vulkan layout objects of a reflected layout, a compute
// dispatch through a reflected pipeline, and the pipeline cache file. One
// Context serves the whole binary (the cache test adds a fresh one briefly).
#include "Buffer.h"
#include "CommandQueueManager.h"
#include "Context.h"
#include "Pipeline.h"
#include "PipelineCacheFile.h"
#include "PipelineLayoutBuilder.h"
#include "PipelineLayoutObjects.h"
#include "ShaderModule.h"
#include "ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vyncore {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::FileSizeLimit;
using test::ScratchFolder;

// Each call makes a separate context; the fixture keeps one for the suite, and the cache round
// trip makes a second to load into. The tests follow a Slang file from loadShaderModule to its
// reflected interface, then to set and pipeline layouts, and finally to a compute pipeline whose
// output the host reads back. The cache tests save to scratch folders and compare the bytes on
// disk. Since the context is shared, a refused request must leave it working for the tests that
// follow.
std::shared_ptr<Context> makeContext()
{
    return std::make_shared<Context>(0, std::vector<std::string>{}, std::vector<std::string>{},
                                     std::vector<std::string>{}, VK_QUEUE_GRAPHICS_BIT, "test", 0, nullptr);
}

// Without the variable the path is relative to the working directory, so the tests then have to be
// started from the folder that holds `shaders`.
fs::path sourceShaders()
{
    const char* dir = std::getenv("TAVIK_TEST_SOURCE_DIR");
    return fs::path(dir ? dir : ".") / "shaders";
}

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    // Opening for output truncates, so a second call replaces the content, which the session test
    // uses to edit a helper. The temporary stream closes at the end of the statement, so the text
    // is in the file before the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
}

// Reads raw bytes with no whitespace skipping. A file that cannot be opened gives an empty vector,
// so callers compare sizes or contents to notice it.
std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The context is static because gtest makes a new fixture object for every test; a plain member
// would create a device each time.
class ShaderDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { context = makeContext(); }
    // Drops the fixture's reference when the suite ends, rather than leaving it to static
    // destruction at exit.
    static void TearDownTestSuite() { context.reset(); }
    static std::shared_ptr<Context> context;
};
std::shared_ptr<Context> ShaderDevice::context;

TEST_F(ShaderDevice, LoadsAnEngineShaderWithItsReflectedInterface)
{
    const std::shared_ptr<ShaderModule> module =
        context->loadShaderModule(sourceShaders() / "fill.slang", VK_SHADER_STAGE_COMPUTE_BIT, "computeMain");
    ASSERT_TRUE(module);
    EXPECT_NE(module->vkShaderModule(), VK_NULL_HANDLE);
    EXPECT_EQ(module->entryPoint(), "computeMain");
    EXPECT_EQ(module->stage(), VK_SHADER_STAGE_COMPUTE_BIT);
    const ShaderInterface& interface = module->interface();
    ASSERT_EQ(interface.parameters.size(), 2u);
    // The storage buffer `values` sits at set 0, binding 0, as a single descriptor that the entry
    // point uses.
    EXPECT_EQ(interface.parameters[0], (ShaderParameter{"values", 0, 0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, true}));
    // A parameter the entry point does not touch is still reported, only marked unused. Leaving it
    // out is up to the layout builder, as a later test checks.
    EXPECT_FALSE(interface.parameters[1].used);
    ASSERT_TRUE(interface.pushConstants);
    // Two floats, the same 8 bytes as FillParameters in the dispatch test.
    EXPECT_EQ(interface.pushConstants->size, 8u);
    EXPECT_TRUE(interface.pushConstants->used);

    // One file can hold several entry points; each load picks one by name and yields a module for
    // that stage alone.
    const auto vertex = context->loadShaderModule(sourceShaders() / "stages.slang", VK_SHADER_STAGE_VERTEX_BIT,
                                                  "vertexMain");
    const auto fragment = context->loadShaderModule(sourceShaders() / "stages.slang", VK_SHADER_STAGE_FRAGMENT_BIT,
                                                    "fragmentMain");
    EXPECT_EQ(vertex->stage(), VK_SHADER_STAGE_VERTEX_BIT);
    EXPECT_EQ(fragment->stage(), VK_SHADER_STAGE_FRAGMENT_BIT);
    EXPECT_TRUE(context->loadShaderModule(sourceShaders() / "other" / "copy.slang", VK_SHADER_STAGE_COMPUTE_BIT,
                                          "computeMain"));
}

TEST_F(ShaderDevice, RefusesBadRequestsWithTheirOwnErrors)
{
    // Checked before the file system is touched: none of these files exist.
    for (const char* name : {"missing.SLANG", "missing", "missing.slang.txt"}) {
        // The extension has to be exactly ".slang", in lower case and at the end.
        EXPECT_THROW(context->loadShaderModule(name, VK_SHADER_STAGE_COMPUTE_BIT, "computeMain"),
                     std::invalid_argument)
            << name;
    }
    // The file exists here, so only the empty entry point name can be the cause.
    EXPECT_THROW(context->loadShaderModule(sourceShaders() / "fill.slang", VK_SHADER_STAGE_COMPUTE_BIT, ""),
                 std::invalid_argument);
    // With a well-formed name the request gets as far as the file system, hence the different
    // exception type.
    EXPECT_THROW(context->loadShaderModule("missing.slang", VK_SHADER_STAGE_COMPUTE_BIT, "computeMain"),
                 fs::filesystem_error);

    try {
        context->loadShaderModule(sourceShaders() / "stages.slang", VK_SHADER_STAGE_FRAGMENT_BIT, "vertexMain");
        FAIL() << "stage mismatch accepted";
    } catch (const std::invalid_argument& error) {
        // The numbers are Vulkan's stage bits: vertex is 1 and fragment is 16.
        EXPECT_STREQ(error.what(), "Entry point vertexMain is stage 1, created as stage 16");
    }
    try {
        context->loadShaderModule(sourceShaders() / "stages.slang", VK_SHADER_STAGE_VERTEX_BIT, "noSuchMain");
        FAIL() << "unknown entry point accepted";
    } catch (const std::runtime_error& error) {
        // The message holds the canonical path, so the expected text is built the same way and
        // matches even if the source folder is relative or reached through a link.
        const std::string canonical = fs::canonical(sourceShaders() / "stages.slang").string();
        EXPECT_EQ(std::string(error.what()), "Slang entry point failed: " + canonical + " [noSuchMain]\n");
    }
    // The context stays usable after every failure.
    EXPECT_TRUE(context->loadShaderModule(sourceShaders() / "stages.slang", VK_SHADER_STAGE_VERTEX_BIT, "vertexMain"));
}

TEST_F(ShaderDevice, OneSessionPerCanonicalFolderKeepsItsModules)
{
    // Each folder's session searches only that folder and keeps what it
    // loaded: an edited helper in the same folder (reached directly or through
    // a link) still yields the first version, while a kernel in another folder
    // imports that folder's own helper.
    ScratchFolder scratch("sessions");
    // Both folders get the same kernel text, so any difference in the result comes from the helper
    // it imports.
    const std::string kernel = "import helper;\n"
                               "[shader(\"compute\")] [numthreads(1, 1, 1)] void computeMain() { touch(); }\n";
    // The buffer's name is the only thing that varies between helpers, and it shows up in the
    // reflection, so it tells which helper text was compiled.
    auto helper = [](const std::string& name) {
        return "[[vk::binding(0, 0)]] RWStructuredBuffer<uint> " + name + ";\n"
               "public void touch() { " + name + "[0] = 1; }\n";
    };
    writeFile(scratch.Path() / "a" / "kernel.slang", kernel);
    writeFile(scratch.Path() / "a" / "helper.slang", helper("first"));
    writeFile(scratch.Path() / "b" / "kernel.slang", kernel);
    writeFile(scratch.Path() / "b" / "helper.slang", helper("second"));
    fs::create_directory_symlink(scratch.Path() / "a", scratch.Path() / "link");

    // Loads the kernel afresh on each call and returns the name of its first parameter; `at`
    // throws if the reflection is empty.
    auto nameOf = [&](const fs::path& path) {
        return context->loadShaderModule(path, VK_SHADER_STAGE_COMPUTE_BIT, "computeMain")->interface().parameters.at(0).name;
    };
    EXPECT_EQ(nameOf(scratch.Path() / "a" / "kernel.slang"), "first");
    writeFile(scratch.Path() / "a" / "helper.slang", helper("edited"));
    // The link has to resolve to folder `a` and its existing session. A session of its own would
    // read the file from disk and report "edited".
    EXPECT_EQ(nameOf(scratch.Path() / "link" / "kernel.slang"), "first");
    // Both folders have a module called `helper`, so a session shared between them could return
    // "first" here.
    EXPECT_EQ(nameOf(scratch.Path() / "b" / "kernel.slang"), "second");
}

TEST_F(ShaderDevice, ReflectedLayoutBecomesVulkanSetAndPipelineLayouts)
{
    const auto module =
        context->loadShaderModule(sourceShaders() / "fill.slang", VK_SHADER_STAGE_COMPUTE_BIT, "computeMain");
    // Only pointers are passed, so `module` has to outlive the call that builds the layout.
    const ShaderInterface* interfaces[] = {&module->interface()};
    const PipelineLayoutDesc layout = buildLayoutFromInterfaces(interfaces, 1, {}, "fill");
    ASSERT_EQ(layout.sets.size(), 1u);
    ASSERT_EQ(layout.sets[0].bindings.size(), 1u) << "the unused texture stays out";
    ASSERT_EQ(layout.pushConstantRanges.size(), 1u);
    EXPECT_EQ(layout.pushConstantRanges[0].size, 8u);

    PipelineLayoutObjects objects = createPipelineLayoutObjects(*context, layout);
    EXPECT_NE(objects.layout, VK_NULL_HANDLE);
    ASSERT_EQ(objects.setLayouts.size(), 1u);
    EXPECT_NE(objects.setLayouts.at(0), VK_NULL_HANDLE);
    // Takes the objects by reference and resets them, so no destroyed handle stays behind in the
    // struct.
    destroyPipelineLayoutObjects(*context, objects);
    EXPECT_EQ(objects.layout, VK_NULL_HANDLE);
    EXPECT_TRUE(objects.setLayouts.empty());

    // Records may come in any order as long as they are numbered 0..n-1.
    PipelineLayoutDesc given;
    // Set 1 comes first and has no bindings: an empty set is accepted and still gets its own
    // layout.
    given.sets = {{1, {}}, {0, layout.sets[0].bindings}};
    PipelineLayoutObjects shuffled = createPipelineLayoutObjects(*context, given);
    EXPECT_EQ(shuffled.setLayouts.size(), 2u);
    destroyPipelineLayoutObjects(*context, shuffled);

    // A gap, a duplicate and a list that does not start at 0.
    for (const std::vector<uint32_t>& numbers : {std::vector<uint32_t>{0, 2}, {0, 0}, {1}}) {
        PipelineLayoutDesc bad;
        for (uint32_t n : numbers) {
            bad.sets.push_back({n, {}});
        }
        try {
            createPipelineLayoutObjects(*context, bad);
            // ADD_FAILURE lets the loop go on to the remaining lists, where FAIL would leave the
            // test.
            ADD_FAILURE() << "set numbers accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Pipeline descriptor set numbers must be unique and contiguous");
        }
    }
}

TEST_F(ShaderDevice, ReflectedComputePipelineFillsABufferWrittenByParameterName)
{
    // An engine shader compiled and reflected, a pipeline whose layout comes
    // from that reflection, a set written by parameter name, one dispatch.
    const std::shared_ptr<ShaderModule> shader =
        context->loadShaderModule(sourceShaders() / "fill.slang", VK_SHADER_STAGE_COMPUTE_BIT, "computeMain");

    ComputePipelineDesc desc;
    desc.compute = shader;
    const std::shared_ptr<Pipeline> pipeline = Pipeline::createCompute(context.get(), desc, "fill");
    // Copied byte for byte into the push constants, so order and size must match the shader's
    // block: scale at byte 0, offset at byte 4.
    struct FillParameters {
        float scale;
        float offset;
    };
    pipeline->checkPushConstants(sizeof(FillParameters));
    EXPECT_EQ(pipeline->parameter("values").binding, 0u);

    // 4 groups of 4 threads, one float each.
    constexpr uint32_t kCount = 16;
    const std::shared_ptr<Buffer> values =
        context->createHostBuffer(kCount * sizeof(float), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "values");
    // Every expected result is at least 0.5, so an element the shader never wrote still shows -1
    // and fails.
    std::vector<float> poison(kCount, -1.0f);
    values->write(poison.data(), poison.size() * sizeof(float));
    // Makes the host's writes visible to the device before the dispatch, in case the memory is not
    // coherent.
    values->flush(0);

    const VkDescriptorSet set = pipeline->allocateDescriptorSet(0);
    // The set is written before it is bound; changing it afterwards would invalidate the recorded
    // commands.
    pipeline->writeBuffer(set, "values", *values);

    const std::shared_ptr<CommandQueueManager> queue = context->createGraphicsCommandQueue(1, 1, "dispatch", -1);
    auto [commandBuffer, slot] = queue->getCmdBufferToBegin();
    const FillParameters parameters{2.0f, 0.5f};
    pipeline->bind(commandBuffer);
    pipeline->bindDescriptorSets(commandBuffer, &set, 1, 0);
    pipeline->pushConstants(commandBuffer, VK_SHADER_STAGE_COMPUTE_BIT, sizeof(parameters), &parameters);
    // The call counts groups, not threads: 16 / 4 = 4. The division is whole, so kCount has to
    // stay a multiple of 4 or the last elements would be missed.
    context->vk().vkCmdDispatch(commandBuffer, kCount / 4, 1, 1);
    // Waiting for the submit shows that the shader has finished, but it does not by itself make
    // the shader's writes available to the host; this barrier does.
    VkMemoryBarrier toHost{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    toHost.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    context->vk().vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                       VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost, 0, nullptr, 0, nullptr);
    queue->endCmdBuffer(commandBuffer);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commandBuffer;
    // Stops the test here on failure, so that it does not wait for work that was never submitted.
    ASSERT_EQ(queue->submit(&submit), VK_SUCCESS);
    queue->waitUntilSubmitIsComplete();

    // Comes after the wait, since invalidating earlier could fetch values from before the shader's
    // writes.
    values->invalidate(0, VK_WHOLE_SIZE);
    std::vector<float> result(kCount);
    std::memcpy(result.data(), values->map(), result.size() * sizeof(float));
    for (uint32_t i = 0; i < kCount; ++i) {
        // Element 0 is 0.5 and element 15 is 2 * 15 + 0.5 = 30.5.
        EXPECT_FLOAT_EQ(result[i], 2.0f * float(i) + 0.5f) << "element " << i;
    }

    // The device has finished with the set by now, as freeing requires.
    pipeline->freeDescriptorSet(set);
}

TEST_F(ShaderDevice, PipelineCacheRoundTripsThroughItsFile)
{
    ScratchFolder scratch("cache");
    // Neither `not` nor `yet` exists, so saving has to create both levels.
    const fs::path path = scratch.Path() / "not" / "yet" / kPipelineCacheFileName;
    ASSERT_TRUE(context->savePipelineCache(path)) << "folders are made on the way";
    const std::vector<uint8_t> saved = readBytes(path);
    // A cache may hold nothing but its header, so only that much is guaranteed.
    ASSERT_GE(saved.size(), kPipelineCacheHeaderSize);
    EXPECT_TRUE(pipelineCacheHeaderMatches(saved.data(), saved.size(),
                                           context->physicalDevice().properties().properties));
    // A temporary file used while saving must be gone, leaving the final name alone in the folder.
    for (const auto& entry : fs::directory_iterator(path.parent_path())) {
        EXPECT_EQ(entry.path().filename(), kPipelineCacheFileName) << "left behind: " << entry.path();
    }

    // A fresh context of the same device takes the file; the replaced cache
    // handle is the loaded one.
    {
        const std::shared_ptr<Context> fresh = makeContext();
        // Remembered so that the check after loading can tell a replaced handle from the one the
        // context started with.
        const VkPipelineCache before = fresh->pipelineCache();
        ASSERT_TRUE(fresh->loadPipelineCache(path));
        EXPECT_NE(fresh->pipelineCache(), VK_NULL_HANDLE);
        EXPECT_NE(fresh->pipelineCache(), before);
        ASSERT_TRUE(fresh->savePipelineCache(path)) << "load, then save: the file is rewritten";
    }
    EXPECT_GE(readBytes(path).size(), kPipelineCacheHeaderSize);
}

TEST_F(ShaderDevice, PipelineCacheRefusesMissingShortAndForeignFiles)
{
    ScratchFolder scratch("foreign");
    const fs::path good = scratch.Path() / kPipelineCacheFileName;
    ASSERT_TRUE(context->savePipelineCache(good));
    const std::vector<uint8_t> bytes = readBytes(good);

    // Writes the given bytes under their own name and returns the path, so each bad file differs
    // from the good cache in one respect.
    auto variant = [&](const std::string& name, std::vector<uint8_t> data) {
        const fs::path path = scratch.Path() / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        return path;
    };
    std::vector<uint8_t> version2 = bytes;
    // Byte 4 starts the version field of Vulkan's cache header; the valid version is 1.
    version2[4] = 2;
    std::vector<uint8_t> otherUuid = bytes;
    // The cache UUID fills bytes 16 to 31. Changing the last one catches a comparison that stops
    // early, and the XOR guarantees a different value.
    otherUuid[31] ^= 0xFF;
    std::vector<uint8_t> otherDevice = bytes;
    // Byte 12 starts the device ID, after the header size, the version and the vendor ID.
    otherDevice[12] ^= 0x01;
    const fs::path refused[] = {
        scratch.Path() / "absent.bin",
        variant("short.bin", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 31)),
        variant("version2.bin", version2),
        variant("uuid.bin", otherUuid),
        variant("device.bin", otherDevice),
        scratch.Path(), // a folder cannot be read as a file
    };
    // Each refusal is checked against this one handle, so a file that is rejected only after the
    // cache was swapped would be noticed.
    const VkPipelineCache before = context->pipelineCache();
    for (const fs::path& path : refused) {
        EXPECT_FALSE(context->loadPipelineCache(path)) << path;
        EXPECT_EQ(context->pipelineCache(), before) << "cache replaced by " << path;
    }
}

TEST_F(ShaderDevice, FailedSaveLeavesTheTargetAndNoTemporaryFile)
{
    ScratchFolder scratch("failed-save");
    // A non-empty folder where the file should go: the final rename fails.
    const fs::path target = scratch.Path() / kPipelineCacheFileName;
    // The file inside keeps the folder from being empty, so it cannot simply be replaced.
    writeFile(target / "keep.txt", "kept");
    EXPECT_FALSE(context->savePipelineCache(target));
    EXPECT_TRUE(fs::is_directory(target));
    // A regular file where the folder should be: the temporary file cannot be written.
    writeFile(scratch.Path() / "blocker", "old");
    // A path below a regular file can be neither created nor opened, so this save fails earlier
    // than the one above.
    EXPECT_FALSE(context->savePipelineCache(scratch.Path() / "blocker" / kPipelineCacheFileName));

    // Lists the scratch folder itself, where a temporary file left beside the target would appear
    // as an extra name.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch.Path())) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order, so the names are compared as a set.
    EXPECT_THAT(names, ::testing::UnorderedElementsAre(kPipelineCacheFileName, "blocker"));
    // The three bytes of "old" are still there, so the failed save did not truncate the blocking
    // file.
    EXPECT_EQ(readBytes(scratch.Path() / "blocker").size(), 3u);
}

TEST_F(ShaderDevice, ShortWriteLeavesThePreviousFileAndNoTemporaryFile)
{
    ScratchFolder scratch("short-write");
    const fs::path path = scratch.Path() / kPipelineCacheFileName;
    ASSERT_TRUE(context->savePipelineCache(path));
    const std::vector<uint8_t> previous = readBytes(path);
    // The saved cache must be larger than the limit set below; otherwise the second save would fit
    // and nothing would fail.
    ASSERT_GT(previous.size(), 16u);
    {
        // The temporary file is made, then the disk is "full" after 16 bytes.
        const FileSizeLimit limit(16);
        // The limit covers the whole process, including output redirected to a file, so the block
        // ends as soon as this save has been checked.
        EXPECT_FALSE(context->savePipelineCache(path));
    }
    // Comparing every byte, not just the size, shows that the failed save never wrote into the
    // existing file.
    EXPECT_EQ(readBytes(path), previous);
    for (const auto& entry : fs::directory_iterator(scratch.Path())) {
        EXPECT_EQ(entry.path().filename(), kPipelineCacheFileName) << "left behind: " << entry.path();
    }
}

} // namespace
} // namespace vyncore
