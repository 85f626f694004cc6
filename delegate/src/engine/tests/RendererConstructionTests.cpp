// Engine construction on the software device: the create-info and device
// checks with their messages (limits lowered through adjustLimits), frame
// slots and their queries, the sampler table, statistics and the pipeline
// cache.

#include "DeviceTableOverride.h"
#include "EngineFixture.h"
#include "ImageViews.h"
#include "RendererImpl.h"

#include "Buffer.h"
#include "Context.h"
#include "Sampler.h"
#include "Texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace vynengine {
namespace {

using testing::MakeCreateInfo;
using testing::TemporaryFolder;

// The tests compare both texts in full with what the constructor throws, so a change of wording in
// the engine has to be repeated here.
const char* const kBindlessMessage =
    "Deferred engine requires bindless descriptor capacity for at least four textures per draw and six storage "
    "buffers per stage";
const char* const kAttachmentMessage =
    "Deferred engine requires eight color attachments, a 32-entry sampler table and 96-byte push constants";

// Runs the action and returns the text of the Exception it throws, or of a type derived from it.
// An exception of another type is not caught here and fails the calling test. When nothing is
// thrown the fallback text comes back, which equals no expected message, so the comparison fails
// with readable output.
template <typename Exception>
std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& error) {
        return error.what();
    }
    return "(no exception of the expected type)";
}

// Each breaker takes away one requirement from an otherwise complete create info. The refusal is
// an invalid_argument, a caller's mistake, whereas limits the device cannot meet are refused with
// a runtime_error further down.
TEST(RendererConstruction, RefusesAnIncompleteCreateInfoBeforeMakingAnything)
{
    TemporaryFolder shaders;
    const std::function<void(RendererCreateInfo&)> breakers[] = {
        [](RendererCreateInfo& info) { info.context.reset(); },
        [](RendererCreateInfo& info) { info.submitUpload = nullptr; },
        [](RendererCreateInfo& info) { info.framesInFlight = 0; },
    };
    for (const auto& breakIt : breakers) {
        // The create info is rebuilt in each round because the constructor consumes it through
        // std::move.
        RendererCreateInfo info = MakeCreateInfo(shaders);
        breakIt(info);
        bool limitsRead = false;
        // The limits hook doubles as a probe: it changes nothing and only records that it was
        // called, which shows that the check of the create info comes first.
        info.adjustLimits = [&](DeviceLimits&) { limitsRead = true; };
        EXPECT_EQ(MessageOf<std::invalid_argument>([&] { Renderer renderer(std::move(info)); }),
                  "Engine renderer needs context, frame slots and upload submission");
        EXPECT_FALSE(limitsRead) << "the device was consulted before the create info was checked";
    }
}

TEST(RendererConstruction, ShaderFolderIsJoinedWithTheFileName)
{
    TemporaryFolder shaders;
    // The fixture's folder name has no separator at its end. The assertion after this line guards
    // that, since with a trailing separator plain concatenation would find the file too and the
    // test would prove nothing.
    RendererCreateInfo info = MakeCreateInfo(shaders);
    // No trailing separator: the file is looked for inside the folder.
    ASSERT_NE(info.shaderDirectory.back(), '/');
    EXPECT_NO_THROW(Renderer renderer(std::move(info)));

    TemporaryFolder empty;
    // Made with the filled folder and then pointed at an empty one, so the shader location is the
    // only thing wrong. The expected message names the folder, not the file that was looked for.
    RendererCreateInfo missing = MakeCreateInfo(shaders);
    missing.shaderDirectory = empty.Path().string();
    EXPECT_EQ(MessageOf<std::runtime_error>([&] { Renderer renderer(std::move(missing)); }),
              "Engine shaders not found in " + empty.Path().string());
}

// Each case lowers one limit and leaves the rest as the software device reports them, so the
// message shows which check refused. This works only while the device itself meets the other
// needs.
TEST(RendererConstruction, DeviceLimitsBelowTheDeferredRenderersNeedsAreRefused)
{
    struct Case {
        const char* name;
        std::function<void(DeviceLimits&)> lower;
        std::string message;
    };
    // The values sit near the edge of what is needed: five storage buffers per stage where six are
    // required, seven attachments where eight are. Going by the capacity cases in the next test,
    // nine resources per stage leave 9 - 6 = 3 textures, one short of the four required.
    const Case cases[] = {
        {"four bound sets", [](DeviceLimits& l) { l.maxBoundDescriptorSets = 4; }, kBindlessMessage},
        {"five storage buffers per stage", [](DeviceLimits& l) { l.maxPerStageDescriptorStorageBuffers = 5; },
         kBindlessMessage},
        {"six storage buffers per set", [](DeviceLimits& l) { l.maxDescriptorSetStorageBuffers = 6; },
         kBindlessMessage},
        {"nine resources per stage", [](DeviceLimits& l) { l.maxPerStageResources = 9; }, kBindlessMessage},
        {"three sampled images per set", [](DeviceLimits& l) { l.maxDescriptorSetSampledImages = 3; },
         kBindlessMessage},
        {"seven colour attachments", [](DeviceLimits& l) { l.maxColorAttachments = 7; }, kAttachmentMessage},
        {"seven fragment outputs", [](DeviceLimits& l) { l.maxFragmentOutputAttachments = 7; }, kAttachmentMessage},
        {"31 samplers per set", [](DeviceLimits& l) { l.maxDescriptorSetSamplers = 31; }, kAttachmentMessage},
        {"64-byte push constants", [](DeviceLimits& l) { l.maxPushConstantsSize = 64; }, kAttachmentMessage},
        {"a graphics-only queue", [](DeviceLimits& l) { l.queueFlags = VK_QUEUE_GRAPHICS_BIT; },
         "Deferred engine requires graphics and compute on the host queue"},
    };
    TemporaryFolder shaders;
    for (const Case& c : cases) {
        RendererCreateInfo info = MakeCreateInfo(shaders);
        info.adjustLimits = c.lower;
        // The case name is streamed because several cases expect the same message and could not be
        // told apart in a failure.
        EXPECT_EQ(MessageOf<std::runtime_error>([&] { Renderer renderer(std::move(info)); }), c.message) << c.name;
    }
}

// Checks the capacity as a plain function of three limits first, then as the value a constructed
// engine keeps in its state.
TEST(RendererConstruction, BindlessCapacityIsTheSmallestTextureLimit)
{
    struct Case {
        uint32_t perStageResources, perStageImages, setImages, capacity;
    };
    // The expected values follow the smallest of resources minus six, images per stage, images per
    // set and a ceiling of 1024. So 12 resources give 6, {5000, 4000, 3000} stops at the ceiling,
    // and exactly 6 resources give 0 instead of wrapping around below zero.
    const Case cases[] = {
        {12, 1000, 1000, 6}, {5000, 1000, 2000, 1000}, {5000, 4000, 3000, 1024}, {5000, 4000, 700, 700}, {6, 4, 4, 0},
    };
    for (const Case& c : cases) {
        DeviceLimits limits;
        limits.maxPerStageResources = c.perStageResources;
        limits.maxPerStageDescriptorSampledImages = c.perStageImages;
        limits.maxDescriptorSetSampledImages = c.setImages;
        EXPECT_EQ(BindlessCapacity(limits), c.capacity) << c.perStageResources << " " << c.perStageImages;
    }

    TemporaryFolder shaders;
    RendererCreateInfo info = MakeCreateInfo(shaders);
    // The same reduction as the first case above, now passed through adjustLimits, so the engine
    // must compute its capacity from the adjusted limits and not from the device's own.
    info.adjustLimits = [](DeviceLimits& l) { l.maxPerStageResources = 12; };
    Renderer renderer(std::move(info));
    EXPECT_EQ(renderer.State().bindlessCapacity, 6u);
}

TEST(RendererConstruction, EverySlotHasItsFrameBufferAndQueries)
{
    TemporaryFolder shaders;
    RendererCreateInfo info = MakeCreateInfo(shaders);
    // Three slots, so that the size check cannot be met by a fixed pair.
    info.framesInFlight = 3;
    Renderer renderer(std::move(info));
    const auto& slots = renderer.State().frameSlots;
    ASSERT_EQ(slots.size(), 3u);
    // A precondition for the loop: slots of a queue that cannot be timed carry no queries, and the
    // query checks would then fail for an unrelated reason.
    ASSERT_GT(renderer.State().limits.timestampValidBits, 0u) << "the software device times its queue";
    for (const auto& slot : slots) {
        ASSERT_TRUE(slot->frameUniforms);
        EXPECT_EQ(slot->frameUniforms->size(), 7936u);
        // A non-null mapping means the host can write the frame's uniforms directly.
        EXPECT_NE(slot->frameUniforms->map(), nullptr);
        ASSERT_TRUE(slot->queries);
        EXPECT_NE(slot->queries->pool, VK_NULL_HANDLE);
        EXPECT_EQ(slot->queries->validBits, renderer.State().limits.timestampValidBits);
    }
    // Slots must not share these objects. A frame still in flight on one slot would otherwise have
    // its uniforms or timestamps overwritten by the next.
    EXPECT_NE(slots[0]->frameUniforms, slots[1]->frameUniforms);
    EXPECT_NE(slots[0]->queries->pool, slots[2]->queries->pool);
}

TEST(RendererConstruction, SlotsHaveNoQueriesWhenTheQueueCannotBeTimed)
{
    TemporaryFolder shaders;
    // Either condition alone is enough to drop the queries: no valid timestamp bits, or no
    // timestamps for graphics and compute. Both lambdas are wrapped in std::function because each
    // lambda has its own type and the braced list needs a single one.
    for (const auto& lower : {std::function<void(DeviceLimits&)>([](DeviceLimits& l) { l.timestampValidBits = 0; }),
                              std::function<void(DeviceLimits&)>(
                                  [](DeviceLimits& l) { l.timestampComputeAndGraphics = false; })}) {
        RendererCreateInfo info = MakeCreateInfo(shaders);
        info.adjustLimits = lower;
        Renderer renderer(std::move(info));
        for (const auto& slot : renderer.State().frameSlots) {
            // The frame buffer is still there, so the missing timing costs the slot nothing else.
            EXPECT_TRUE(slot->frameUniforms);
            EXPECT_FALSE(slot->queries);
        }
    }
}

// Takes the place of the driver's function in the device table, so its signature must match the
// Vulkan one. It fails without writing the output handle, which leaves the caller with whatever it
// had stored there.
VkResult FailingCreateQueryPool(VkDevice, const VkQueryPoolCreateInfo*, const VkAllocationCallbacks*, VkQueryPool*)
{
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

TEST(RendererConstruction, AFailedQueryPoolLeavesTheSlotWithoutQueries)
{
    TemporaryFolder shaders;
    RendererCreateInfo info = MakeCreateInfo(shaders);
    std::string log;
    {
        // The context is taken from info before info is moved into the renderer. The override is
        // also declared ahead of the renderer, so it is destroyed after it.
        vyncore::testing::DeviceTableOverride override(*info.context);
        override.table().vkCreateQueryPool = FailingCreateQueryPool;
        ::testing::internal::CaptureStderr();
        // Construction must succeed despite the failed call, because the error is written to
        // stderr and not thrown. The capture therefore has to begin before this line.
        Renderer renderer(std::move(info));
        log = ::testing::internal::GetCapturedStderr();
        for (const auto& slot : renderer.State().frameSlots) {
            EXPECT_FALSE(slot->queries) << "a slot kept a query set with a null pool";
        }
    }
    // The report quotes the source text of the failing call, so renaming a variable in that
    // expression in the engine breaks this test.
    EXPECT_NE(log.find("Error calling function context->vk().vkCreateQueryPool(context->device(), &ci, nullptr, "
                       "&f->queries->pool) at "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" at src/engine/Renderer.cpp:"), std::string::npos) << log;
    // -2 is the numeric value of VK_ERROR_OUT_OF_DEVICE_MEMORY, the result the stub returns.
    EXPECT_NE(log.find(". Result is -2"), std::string::npos) << log;
}

VkResult FailingCreateImageView(VkDevice, const VkImageViewCreateInfo*, const VkAllocationCallbacks*, VkImageView* view)
{
    *view = VK_NULL_HANDLE;
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

// A level view the driver refuses is an exception, never a null view handed
// on to a descriptor set.
TEST(RendererConstruction, ARefusedLevelViewThrows)
{
    TemporaryFolder shaders;
    // Only the context is kept from the create info. The copied shared_ptr keeps it alive after
    // the temporary has gone.
    const std::shared_ptr<vyncore::Context> context = MakeCreateInfo(shaders).context;
    const std::shared_ptr<vyncore::Texture> texture = context->createTexture(
        VK_IMAGE_TYPE_2D, VK_FORMAT_R16G16B16A16_SFLOAT, 0, VK_IMAGE_USAGE_SAMPLED_BIT, {8, 8, 1}, 4, 2,
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false, VK_SAMPLE_COUNT_1_BIT, "level views");
    // The control case: with the driver's own function the call yields a view. It is a bare handle
    // that the test owns, hence the explicit destroy below.
    const VkImageView view = CreateLevelView(*context, *texture, VK_IMAGE_VIEW_TYPE_2D_ARRAY, 2, 1);
    EXPECT_NE(view, VkImageView(VK_NULL_HANDLE));
    context->vk().vkDestroyImageView(context->device(), view, nullptr);

    // Installed only after the good view was made and destroyed, so the failure below can come
    // only from the replaced function.
    vyncore::testing::DeviceTableOverride override(*context);
    override.table().vkCreateImageView = FailingCreateImageView;
    try {
        CreateLevelView(*context, *texture, VK_IMAGE_VIEW_TYPE_2D_ARRAY, 1, 1);
        ADD_FAILURE() << "a refused view was returned";
    } catch (const std::runtime_error& error) {
        // The message has to name the Vulkan call that failed.
        EXPECT_NE(std::string(error.what()).find("vkCreateImageView"), std::string::npos) << error.what();
    }
}

// The index packs three fields: bit 0 is the filter, bits 1 and 2 the V mode, bits 3 and 4 the U
// mode. The modes count repeat 0, clamp 1, mirror 2, border 3, the same codes WrapCode returns.
// For example 13 = 8 * 1 + 2 * 2 + 1 means clamp in U, mirror in V and nearest filtering.
TEST(RendererConstruction, MaterialSamplerCodesSelectFilterAndAddressModes)
{
    struct Case {
        uint32_t index;
        VkFilter filter;
        VkSamplerAddressMode u, v;
    };
    const Case cases[] = {
        {0, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_REPEAT},
        {1, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_REPEAT},
        {10, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE},
        {13, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT},
        {22, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER},
        {31, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER},
    };
    for (const Case& c : cases) {
        const MaterialSamplerMode mode = MaterialSamplerModeOf(c.index);
        EXPECT_EQ(mode.filter, c.filter) << c.index;
        EXPECT_EQ(mode.addressU, c.u) << c.index;
        EXPECT_EQ(mode.addressV, c.v) << c.index;
    }
    TemporaryFolder shaders;
    Renderer renderer(MakeCreateInfo(shaders));
    EXPECT_TRUE(renderer.State().nearestClampSampler);
    EXPECT_TRUE(renderer.State().shadowCompareSampler);
    // The loop walks the whole table; the assertion stops at an empty entry because the next line
    // dereferences it.
    for (const auto& sampler : renderer.State().materialSamplers) {
        ASSERT_TRUE(sampler);
        EXPECT_NE(sampler->vkSampler(), VK_NULL_HANDLE);
    }
}

TEST(RendererConstruction, AFreshEngineReportsItsConstructionStatistics)
{
    TemporaryFolder shaders;
    RendererCreateInfo info = MakeCreateInfo(shaders);
    // Zero workers are asked for and the statistics report one, so the request is raised to a
    // usable minimum.
    info.geometryWorkers = 0;
    Renderer renderer(std::move(info));
    const std::map<std::string, double> stats = renderer.GetStats();
    // These keys must be present from the start, with zero where nothing has happened yet. The
    // texture budget is 512 * 1024 * 1024 bytes.
    const std::map<std::string, double> expected = {
        {"bindlessRendering", 1.0},          {"curveVertexUploads", 0.0},
        {"geometryWorkers", 1.0},            {"gbufferBytes", 0.0},
        {"materialGenerationsPending", 0.0}, {"materialInstances", 0.0},
        {"textureWorkingBudgetBytes", 536870912.0},
    };
    for (const auto& [key, value] : expected) {
        ASSERT_EQ(stats.count(key), 1u) << key;
        EXPECT_EQ(stats.at(key), value) << key;
    }
    ASSERT_EQ(stats.count("engineAllocationBytes"), 1u);
    // A lower bound of two 7936-byte frame buffers, 15872 bytes together; other allocations may
    // add to it.
    EXPECT_GE(stats.at("engineAllocationBytes"), 2 * 7936.0) << "the frame buffers are live allocations";
    EXPECT_EQ(stats.count("pipelineCacheLoaded"), 0u) << "no cache path, no load";
    EXPECT_EQ(stats.count("materialPipelines"), 0u) << "no shader cache, no cache keys";
    // The one extra key is engineAllocationBytes. A statistic added to a fresh engine fails here
    // until it is listed above.
    EXPECT_EQ(stats.size(), expected.size() + 1);
    // Reading the statistics must not change them.
    EXPECT_EQ(renderer.GetStats(), stats);
}

TEST(RendererConstruction, PipelineCacheIsLoadedAndSavedAtItsPath)
{
    TemporaryFolder shaders;
    TemporaryFolder cache;
    // The folder "sub" does not exist yet, so saving has to create the parent folders as well.
    const std::string path = (cache.Path() / "sub" / "pipelines.bin").string();
    {
        RendererCreateInfo info = MakeCreateInfo(shaders);
        info.pipelineCachePath = path;
        // The block matters: the engine is destroyed at its closing brace, and only then can the
        // file be expected on disk.
        Renderer renderer(std::move(info));
        EXPECT_EQ(renderer.GetStats().at("pipelineCacheLoaded"), 0.0) << "no file yet";
    }
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << "destruction saves the cache";
    {
        RendererCreateInfo info = MakeCreateInfo(shaders);
        info.pipelineCachePath = path;
        Renderer renderer(std::move(info));
        EXPECT_EQ(renderer.GetStats().at("pipelineCacheLoaded"), 1.0);
    }

    // A folder in the file's place: the save fails, is reported, and
    // destruction goes on.
    const std::filesystem::path blocked = cache.Path() / "blocked";
    // The folder is not left empty, so it can neither be opened as a file nor be replaced by
    // renaming a file over it.
    std::filesystem::create_directories(blocked / "inside");
    RendererCreateInfo info = MakeCreateInfo(shaders);
    info.pipelineCachePath = blocked.string();
    // Held by a pointer so that destruction happens at a chosen point, inside the stderr capture.
    auto renderer = std::make_unique<Renderer>(std::move(info));
    ::testing::internal::CaptureStderr();
    renderer.reset();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Tavik: cannot save the pipeline cache: "), std::string::npos) << log;
}

// A request that passes the output checks; each case below spoils one field of its own copy.
FrameRequest UsableRequest()
{
    FrameRequest request;
    for (size_t i = 0; i < request.outputs.size(); ++i) {
        // Handles are only checked, never used: validation fails first.
        request.outputs[i].image = reinterpret_cast<VkImage>(0x1000 + i);
        // The index is added so that every image and view differs and none is null.
        request.outputs[i].view = reinterpret_cast<VkImageView>(0x2000 + i);
        request.outputs[i].width = 64;
        request.outputs[i].height = 32;
        request.outputs[i].format = VK_FORMAT_R16G16B16A16_SFLOAT;
    }
    // Output 1 is the depth output and the only one held to a depth format.
    request.outputs[1].format = VK_FORMAT_D32_SFLOAT;
    return request;
}

TEST(RendererConstruction, RecordRefusesUnusableFramesBeforeRecording)
{
    // Real shaders: the frame's passes are built before its scale checks.
    TemporaryFolder shaders;
    Renderer renderer(testing::MakeCreateInfoWithShaders(shaders));
    // Slot 2 lies past the end of this engine's slots, while the cases below use slot 1. The
    // command buffer is null throughout, so a refusal must come before the first recorded command.
    EXPECT_THROW(renderer.Record(VK_NULL_HANDLE, UsableRequest(), 2), std::out_of_range);

    const char* const outputs = "Engine frame outputs require matching nonzero extents and valid images/views";
    struct Case {
        const char* name;
        std::function<void(FrameRequest&)> spoil;
        std::string message;
    };
    // Outputs 0 to 3 are spoiled in turn, so a check that looked only at the first would be
    // caught. One height of 31 against 32 elsewhere breaks the matching rule. The infinite and NaN
    // cases need a finiteness check, since infinity passes a plain "greater than zero" test.
    const Case cases[] = {
        {"zero width", [](FrameRequest& r) { r.outputs[0].width = 0; }, outputs},
        {"other height", [](FrameRequest& r) { r.outputs[3].height = 31; }, outputs},
        {"null image", [](FrameRequest& r) { r.outputs[2].image = VK_NULL_HANDLE; }, outputs},
        {"null view", [](FrameRequest& r) { r.outputs[1].view = VK_NULL_HANDLE; }, outputs},
        {"colour depth", [](FrameRequest& r) { r.outputs[1].format = VK_FORMAT_R32_SFLOAT; },
         "Engine frame depth output requires VK_FORMAT_D32_SFLOAT"},
        {"negative scale", [](FrameRequest& r) { r.metersPerUnit = -1.0f; },
         "Light distance scale must be finite and positive"},
        {"infinite scale", [](FrameRequest& r) { r.metersPerUnit = INFINITY; },
         "Light distance scale must be finite and positive"},
        {"NaN SSAO", [](FrameRequest& r) { r.ssaoDistance = NAN; }, "SSAO distance must be finite and positive"},
    };
    for (const Case& c : cases) {
        FrameRequest request = UsableRequest();
        c.spoil(request);
        EXPECT_EQ(MessageOf<std::invalid_argument>([&] { renderer.Record(VK_NULL_HANDLE, request, 1); }), c.message)
            << c.name;
    }
    // Refused requests must leave no material work behind, and polling without a cache has to
    // return false instead of failing.
    EXPECT_FALSE(renderer.HasPendingMaterialWork()) << "an engine that never generated a material";
    EXPECT_FALSE(renderer.PollShaderSources()) << "no shader cache yet";
}

} // namespace
} // namespace vynengine
