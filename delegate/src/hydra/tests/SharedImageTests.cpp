// Shared images on this machine's OpenGL (llvmpipe under the test's X
// display) and Vulkan (lavapipe). OpenGL here has the memory-object
// extensions but no semaphore ones, so every creation is refused at that
// check; what comes before it, the GPU identity match and the ownership
// cycle are tested for real, the cycle against given OpenGL outcomes and
// against this OpenGL's own refusal.

#include "GLApi.h"
#include "GLContext.h"
#include "GLXTestContext.h"
#include "HydraTestSupport.h"
#include "SharedImage.h"

#include <Context.h>
#include <VolkInstanceTable.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace pxr;
using hdtavik_test::GLXTestContext;
using vyncore::test::ScopedEnvironment;

namespace {

// The context is built on the first call and then shared by the tests of this process, so device
// creation is paid for once. If the constructor throws, the static stays uninitialised and the
// next call tries again.
std::shared_ptr<vyncore::Context> const& EngineContext()
{
    static std::shared_ptr<vyncore::Context> const context = std::make_shared<vyncore::Context>(
        0, std::vector<std::string>{}, std::vector<std::string>{},
        std::vector<std::string>{"VK_KHR_external_memory_fd", "VK_KHR_external_semaphore_fd"}, VK_QUEUE_GRAPHICS_BIT,
        "TAVIK", 0, vyncore::Context::DeviceFilter{});
    return context;
}

// The returned struct holds plain UUID bytes, and its own pNext is null, so the copy does not
// point back into this function's stack.
VkPhysicalDeviceIDProperties EngineIds()
{
    VkPhysicalDeviceIDProperties ids{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
    VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    // The driver fills the ID struct through this chain. Without it the query would still succeed
    // and ids would come back zeroed.
    properties.pNext = &ids;
    EngineContext()->instanceDispatch().vkGetPhysicalDeviceProperties2(
        EngineContext()->physicalDevice().vkPhysicalDevice(), &properties);
    return ids;
}

// Two contexts are kept so that a test can make the captured one stop being current without
// leaving the thread with no context at all. Each test body starts with _gl current and _captured
// taken from it.
class SharedImageTest : public testing::Test {
protected:
    // A failed assertion here skips the test body, but TearDown still runs. _gl has to be current
    // before the capture, since Capture takes no argument and works on the thread's current
    // context.
    void SetUp() override
    {
        _gl = GLXTestContext::Create();
        _other = GLXTestContext::Create();
        ASSERT_TRUE(_gl && _other) << "no GLX pbuffer context on DISPLAY";
        ASSERT_TRUE(_gl->MakeCurrent());
        _captured = HdTavikGLContext::Capture();
        ASSERT_TRUE(_captured);
    }
    // Tests end with differing contexts current, or with none, so the release is unconditional. It
    // comes before the members are destroyed, so neither GLX context is current on this thread
    // when its owner deletes it. _captured may still be null here if SetUp stopped early.
    void TearDown() override
    {
        _captured.reset();
        GLXTestContext::ReleaseCurrent();
    }

    std::unique_ptr<GLXTestContext> _gl;
    std::unique_ptr<GLXTestContext> _other;
    std::shared_ptr<HdTavikGLContext> _captured;
};

} // namespace

// A result of 0 means the format cannot be shared. The refused rows include near relatives of
// accepted ones: BGRA8 differs from RGBA8 in channel order, and R32 from RGBA32 in channel count.
TEST(SharedImageFormats, OnlyFourFormatsCanBeShared)
{
    struct Case {
        VkFormat format;
        GLenum internal;
    };
    for (Case const& c : {Case{VK_FORMAT_R8G8B8A8_UNORM, GL_RGBA8}, Case{VK_FORMAT_R16G16B16A16_SFLOAT, GL_RGBA16F},
                          Case{VK_FORMAT_R32G32B32A32_SFLOAT, GL_RGBA32F}, Case{VK_FORMAT_D32_SFLOAT, GL_DEPTH_COMPONENT32F},
                          Case{VK_FORMAT_R32_SFLOAT, 0}, Case{VK_FORMAT_R32_SINT, 0}, Case{VK_FORMAT_B8G8R8A8_UNORM, 0}}) {
        EXPECT_EQ(HdTavikSharedGLInternalFormat(c.format), c.internal) << c.format;
    }
}

// Each row arranges one refusal and checks its reason text, which shows how far Create got. The
// order of the checks is therefore part of what is tested, not just the null result.
TEST_F(SharedImageTest, CreationIsRefusedInOrderWithItsReason)
{
    HdTavikGLSharingExtensions const extensions = HdTavikCurrentGLSharingExtensions();
    // This machine's OpenGL, as measured: memory objects, no semaphores.
    EXPECT_TRUE(extensions.memoryObject && extensions.memoryObjectFd);
    // This is fatal because three rows below expect the missing-extension reason. With semaphores
    // present they would fail for a cause unrelated to the code under test.
    ASSERT_FALSE(extensions.semaphore && extensions.semaphoreFd)
        << "this OpenGL shares semaphores: the refusal table below no longer describes it";
    std::string const unavailable = "OpenGL external memory or semaphore extensions unavailable";

    // For the two environment fields, a null optional means the variable is unset, while an empty
    // string means it is set with no value. capturedCurrent false makes the other context current,
    // and withContext false passes a null context.
    struct Case {
        char const* what;
        std::optional<std::string> forceStaging;
        std::optional<std::string> forceGpuCopy;
        bool gpuCopy;
        bool capturedCurrent;
        bool withContext;
        std::string reason;
    };
    // The staging switch refuses both kinds of image, while the GPU copy switch refuses just the
    // direct one. In the fourth row the extension reason is the proof that the copy target got
    // past the switch. The two context rows report the context although semaphores are missing as
    // well, so the context check comes before the extension check.
    Case const cases[] = {
        {"staging forced, also empty", "", std::nullopt, false, true, true, "staging forced"},
        {"staging forced refuses the copy target too", "1", std::nullopt, true, true, true, "staging forced"},
        {"GPU copy forced refuses the direct image", std::nullopt, "", false, true, true, "GPU copy forced"},
        {"GPU copy forced lets the copy target through", std::nullopt, "1", true, true, true, unavailable},
        {"no OpenGL context", std::nullopt, std::nullopt, false, true, false, "no current OpenGL context"},
        {"captured context not current", std::nullopt, std::nullopt, false, false, true, "no current OpenGL context"},
        {"no semaphore extensions", std::nullopt, std::nullopt, false, true, true, unavailable},
        {"the copy target alike", std::nullopt, std::nullopt, true, true, true, unavailable},
    };
    HdTavikSharedImageDesc desc;
    desc.debugName = "TAVIK shared color";
    desc.width = 64;
    desc.height = 64;
    for (Case const& c : cases) {
        ScopedEnvironment environment;
        // Both variables are set in every row, null included, so neither the surrounding
        // environment nor the previous row can decide the outcome.
        environment.Set("TAVIK_FORCE_STAGING", c.forceStaging);
        environment.Set("TAVIK_FORCE_GPU_COPY", c.forceGpuCopy);
        // The context is chosen anew for each row, because the row before may have left the other
        // one current.
        ASSERT_TRUE(c.capturedCurrent ? _gl->MakeCurrent() : _other->MakeCurrent());
        // No row expects this text, so a refusal that forgets to write its reason fails the
        // comparison below.
        std::string reason = "untouched";
        std::shared_ptr<HdTavikSharedImage> const image = HdTavikSharedImage::Create(
            EngineContext(), c.withContext ? _captured : nullptr, VK_FORMAT_R8G8B8A8_UNORM,
            VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, desc, c.gpuCopy, reason);
        EXPECT_EQ(image, nullptr) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }
}

// Starting from a matching identity, each copy changes one thing, so a false result can be traced
// to that change. The last part repeats the question through MatchesCurrentGL, with and without a
// current context.
TEST_F(SharedImageTest, GPUIdentityMatchesTheVulkanDeviceOnlyWhenDriverAndDeviceAgree)
{
    HdTavikGLDeviceIdentity gl;
    ASSERT_TRUE(HdTavikReadGLDeviceIdentity(&gl));
    ASSERT_FALSE(gl.deviceUUIDs.empty());
    VkPhysicalDeviceIDProperties const vulkan = EngineIds();
    // llvmpipe and lavapipe are one Mesa build: the same GPU and driver.
    EXPECT_TRUE(HdTavikGLIdentityMatches(gl, vulkan));

    HdTavikGLDeviceIdentity otherDriver = gl;
    // Flipping a bit with XOR changes the byte whatever its value. The driver UUID is altered in
    // its last byte and the device UUID in its first, so a comparison that stops short at the end
    // of the driver UUID would be noticed.
    otherDriver.driverUUID[15] ^= 0x01;
    EXPECT_FALSE(HdTavikGLIdentityMatches(otherDriver, vulkan));
    HdTavikGLDeviceIdentity otherDevice = gl;
    otherDevice.deviceUUIDs[0][0] ^= 0x80;
    EXPECT_FALSE(HdTavikGLIdentityMatches(otherDevice, vulkan));
    // The list is now the altered UUID followed by the real one. A match in second place has to be
    // enough, so the comparison must not stop at the first entry.
    HdTavikGLDeviceIdentity secondOfTwo = otherDevice;
    secondOfTwo.deviceUUIDs.push_back(gl.deviceUUIDs[0]);
    EXPECT_TRUE(HdTavikGLIdentityMatches(secondOfTwo, vulkan));
    HdTavikGLDeviceIdentity none = gl;
    // The driver UUID still agrees here, which shows that the driver alone does not make a match
    // when there are no device UUIDs.
    none.deviceUUIDs.clear();
    EXPECT_FALSE(HdTavikGLIdentityMatches(none, vulkan));

    // The engine's device filter also asks for the semaphore extensions,
    // which this OpenGL lacks; without a current context it never matches.
    bool const sharing = HdTavikCurrentGLSharingExtensions().All();
    VkPhysicalDevice const device = EngineContext()->physicalDevice().vkPhysicalDevice();
    // The identities were shown to match above, so the extensions are what is left to decide this
    // result, and it has to equal sharing.
    EXPECT_EQ(HdTavikSharedImage::MatchesCurrentGL(device, EngineContext()->instanceDispatch()), sharing);
    GLXTestContext::ReleaseCurrent();
    // gl still holds the values read earlier, so the return value is what tells a caller that this
    // read failed.
    EXPECT_FALSE(HdTavikReadGLDeviceIdentity(&gl));
    EXPECT_FALSE(HdTavikSharedImage::MatchesCurrentGL(device, EngineContext()->instanceDispatch()));
}

namespace {

// OpenGL's outcomes for the ownership cycle, counted.
struct GLOutcomes {
    // The two flags are read when a call is made, not when Calls() builds the functions, so a test
    // may change them after handing the calls to an image.
    bool waitAccepted = true;
    bool signalAccepted = true;
    int waits = 0;
    int signals = 0;
    // The functions capture this object's address, so it must stay in place and outlive every
    // image that uses them. The tests declare it before the image, which means it is destroyed
    // after it. Both arguments are ignored.
    HdTavikGLSemaphoreCalls Calls()
    {
        HdTavikGLSemaphoreCalls calls;
        calls.wait = [this](GLuint, GLuint) {
            ++waits;
            return waitAccepted;
        };
        calls.signal = [this](GLuint, GLuint) {
            ++signals;
            return signalAccepted;
        };
        return calls;
    }
};

enum class Step { ReleasedToGL, WaitGL, ReleaseGL, Reacquired };

} // namespace

// Each row drives a fresh image through its moves and checks the state after every one. The
// counters then show whether OpenGL was really asked or the image refused by itself.
TEST_F(SharedImageTest, OwnershipMovesOnlyAlongItsCycle)
{
    using S = HdTavikSharedImageState;
    // ReleasedToGL and Reacquired give no result to compare, so their rows carry true, the value
    // the loop starts from.
    struct Move {
        Step step;
        bool result; // of WaitGL / ReleaseGL
        S after;
    };
    // A null failSwitch leaves both failure switches unset. waits and signals count the calls that
    // reached the given OpenGL functions, not the calls made on the image.
    struct Case {
        char const* what;
        bool waitAccepted;
        bool signalAccepted;
        char const* failSwitch;
        std::vector<Move> moves;
        int waits;
        int signals;
    };
    // In the second row WaitGL is called three times but counted once: before the release and
    // after the acquisition it returns false without asking OpenGL. In the third row the first
    // wait is counted and rejected, and the later calls on the failed image add nothing. The
    // switch rows fail although OpenGL would have accepted, and the failing call is missing from
    // the counts.
    Case const cases[] = {
        {"a whole frame", true, true, nullptr,
         {{Step::ReleasedToGL, true, S::ReleasedToGL}, {Step::WaitGL, true, S::AcquiredByGL},
          {Step::ReleaseGL, true, S::ReleasedByGL}, {Step::Reacquired, true, S::OwnedByVulkan}},
         1, 1},
        {"OpenGL calls out of turn change nothing", true, true, nullptr,
         {{Step::WaitGL, false, S::OwnedByVulkan}, {Step::ReleaseGL, false, S::OwnedByVulkan},
          {Step::ReleasedToGL, true, S::ReleasedToGL}, {Step::ReleaseGL, false, S::ReleasedToGL},
          {Step::WaitGL, true, S::AcquiredByGL}, {Step::WaitGL, false, S::AcquiredByGL}},
         1, 0},
        {"a rejected wait fails the image", false, true, nullptr,
         {{Step::ReleasedToGL, true, S::ReleasedToGL}, {Step::WaitGL, false, S::Failed},
          {Step::WaitGL, false, S::Failed}, {Step::ReleaseGL, false, S::Failed}},
         1, 0},
        {"a rejected signal fails the image", true, false, nullptr,
         {{Step::ReleasedToGL, true, S::ReleasedToGL}, {Step::WaitGL, true, S::AcquiredByGL},
          {Step::ReleaseGL, false, S::Failed}},
         1, 1},
        {"the wait failure switch, before OpenGL is asked", true, true, "TAVIK_TEST_FAIL_SHARED_WAIT",
         {{Step::ReleasedToGL, true, S::ReleasedToGL}, {Step::WaitGL, false, S::Failed}}, 0, 0},
        {"the signal failure switch, before OpenGL is asked", true, true, "TAVIK_TEST_FAIL_SHARED_SIGNAL",
         {{Step::ReleasedToGL, true, S::ReleasedToGL}, {Step::WaitGL, true, S::AcquiredByGL},
          {Step::ReleaseGL, false, S::Failed}},
         1, 0},
    };
    for (Case const& c : cases) {
        ScopedEnvironment environment;
        // Both switches are cleared first, since one inherited from the shell would fail the rows
        // that expect a working cycle.
        environment.Set("TAVIK_TEST_FAIL_SHARED_WAIT", std::nullopt);
        environment.Set("TAVIK_TEST_FAIL_SHARED_SIGNAL", std::nullopt);
        if (c.failSwitch) {
            environment.Set(c.failSwitch, ""); // set, also when empty
        }
        GLOutcomes outcomes;
        outcomes.waitAccepted = c.waitAccepted;
        outcomes.signalAccepted = c.signalAccepted;
        HdTavikSharedImage image(_captured, outcomes.Calls());
        ASSERT_EQ(image.State(), S::OwnedByVulkan);
        for (size_t i = 0; i < c.moves.size(); ++i) {
            Move const& move = c.moves[i];
            bool result = true;
            switch (move.step) {
            case Step::ReleasedToGL:
                image.ReleasedToGL();
                break;
            case Step::WaitGL:
                result = image.WaitGL();
                break;
            case Step::ReleaseGL:
                result = image.ReleaseGL();
                break;
            case Step::Reacquired:
                image.Reacquired();
                break;
            }
            EXPECT_EQ(result, move.result) << c.what << ", move " << i;
            EXPECT_EQ(image.State(), move.after) << c.what << ", move " << i;
        }
        EXPECT_EQ(outcomes.waits, c.waits) << c.what;
        EXPECT_EQ(outcomes.signals, c.signals) << c.what;
    }
}

// CanPresent needs the right state and the right current context together. The steps break one
// condition at a time, so each false has a single cause.
TEST_F(SharedImageTest, OnlyAnImageOwnedByVulkanInItsOwnCurrentContextCanPresent)
{
    GLOutcomes outcomes;
    HdTavikSharedImage image(_captured, outcomes.Calls());
    EXPECT_TRUE(image.CanPresent());
    // The image is still owned by Vulkan here, so the foreign context is the reason for the
    // refusal.
    ASSERT_TRUE(_other->MakeCurrent());
    EXPECT_FALSE(image.CanPresent());
    // Its own context is current again before the state changes, so the next two refusals come
    // from the state alone.
    ASSERT_TRUE(_gl->MakeCurrent());
    image.ReleasedToGL();
    EXPECT_FALSE(image.CanPresent());
    outcomes.waitAccepted = false;
    EXPECT_FALSE(image.WaitGL());
    EXPECT_FALSE(image.CanPresent());
    // This image is new and a context is current, which leaves the missing captured context as the
    // cause.
    HdTavikSharedImage orphan(nullptr, outcomes.Calls());
    EXPECT_FALSE(orphan.CanPresent());
}

// The given outcomes are replaced by the calls of the real OpenGL, to show that its refusal
// reaches the image as a failure.
TEST_F(SharedImageTest, ThisOpenGLRejectsTheSemaphoreWait)
{
    ASSERT_FALSE(HdTavikCurrentGLSharingExtensions().semaphore);
    HdTavikSharedImage image(_captured, HdTavikGLSemaphoreCalls::Current());
    // Without this step WaitGL would be out of turn: it would return false without asking OpenGL,
    // and the state would stay OwnedByVulkan instead of Failed.
    image.ReleasedToGL();
    EXPECT_FALSE(image.WaitGL());
    EXPECT_EQ(image.State(), HdTavikSharedImageState::Failed);
    EXPECT_EQ(image.GetRawResource(), 0u);
    // The rejected wait must not leave an error in the context, where the application's next
    // glGetError would pick it up.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
