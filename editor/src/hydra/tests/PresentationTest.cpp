// Presentation into an OpenGL framebuffer: a GLX pbuffer of the test's X
// display stands for a host drawing with OpenGL. With an "OpenGL" output the
// engine's frames are composited into the framebuffer; turned off, the
// framebuffer keeps what the host drew.
#include "hydra/tests/EngineTestSupport.h"
#include "hydra/tests/FeedFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) must not reach the headers above.
#include <GL/gl.h>
#include <GL/glx.h>

namespace tavik::hydra {
namespace {

// A current 64 x 64 pbuffer context, released and destroyed with the object.
// All share one display, open for the process: a second display opened after
// the first was closed gave no usable context here.
class PbufferContext {
public:
    PbufferContext()
    {
        static Display* const display = XOpenDisplay(nullptr);
        _display = display;
        if (!_display) {
            return;
        }
        const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
                                  GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24, None};
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(_display, DefaultScreen(_display), attributes, &count);
        if (configs && count > 0) {
            _context = glXCreateNewContext(_display, configs[0], GLX_RGBA_TYPE, nullptr, True);
            const int size[] = {GLX_PBUFFER_WIDTH, test::kSize, GLX_PBUFFER_HEIGHT, test::kSize, None};
            _pbuffer = _context ? glXCreatePbuffer(_display, configs[0], size) : 0;
        }
        if (configs) {
            XFree(configs);
        }
        _current = _context && _pbuffer && glXMakeContextCurrent(_display, _pbuffer, _pbuffer, _context) == True;
    }
    ~PbufferContext()
    {
        if (!_display) {
            return;
        }
        glXMakeContextCurrent(_display, None, None, nullptr);
        if (_pbuffer) {
            glXDestroyPbuffer(_display, _pbuffer);
        }
        if (_context) {
            glXDestroyContext(_display, _context);
        }
    }
    PbufferContext(const PbufferContext&) = delete;
    PbufferContext& operator=(const PbufferContext&) = delete;

    bool IsCurrent() const { return _current; }

private:
    Display* _display = nullptr;
    GLXContext _context = nullptr;
    GLXPbuffer _pbuffer = 0;
    bool _current = false;
};

// Rows bottom first, as OpenGL reads them and the renderer's buffers hold them.
std::vector<uint8_t> FramebufferColour()
{
    std::vector<uint8_t> pixels(test::kSize * test::kSize * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, test::kSize, test::kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void ClearFramebuffer()
{
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

size_t Mismatches(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance)
{
    size_t count = a.size() == b.size() ? 0 : a.size() + b.size();
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        count += std::abs(int(a[i]) - int(b[i])) > tolerance ? 1 : 0;
    }
    return count;
}

// The fixture stage through an engine, with the host's pbuffer current.
class Presentation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.IsCurrent()) << "no GLX pbuffer context on DISPLAY";
        stage = test::OpenFixture(folder.Path(), test::kFixtureStage);
        ASSERT_EQ(engine.GetCurrentRendererId(), test::kTavikPlugin);
        params.frame = usd::TimeCode(1.0);
    }
    void Frame()
    {
        const pxr::GfFrustum view = test::FrontView();
        engine.SetRenderBufferSize(pxr::GfVec2i(test::kSize, test::kSize));
        engine.SetCameraState(view.ComputeViewMatrix(), view.ComputeProjectionMatrix());
        engine.Render(stage.GetPseudoRoot(), params);
    }

    PbufferContext gl;
    testing::TempDirectory folder;
    usd::Stage stage;
    TavikHydraEngine engine{test::kTavikPlugin, true};
    TavikHydraRenderParams params;
};

TEST_F(Presentation, FramesReachTheOpenGLFramebufferUntilTurnedOff)
{
    // Before the first frame, with the host's context current.
    engine.SetPresentationOutput(pxr::TfToken("OpenGL"), pxr::VtValue(uint32_t(0)));
    ClearFramebuffer();
    Frame();
    const TavikHydraRenderBuffer* colour = engine.GetAovRenderBuffer(pxr::TfToken("color"));
    ASSERT_NE(colour, nullptr);
    ASSERT_EQ(colour->format, VK_FORMAT_R8G8B8A8_UNORM);
    // The opaque frame covers the host's blue: what is read back is the AOV.
    EXPECT_EQ(Mismatches(FramebufferColour(), colour->data, 2), 0u) << "the framebuffer is not the frame";

    // The next frame (the same one again once nothing changes) is presented too.
    ClearFramebuffer();
    Frame();
    colour = engine.GetAovRenderBuffer(pxr::TfToken("color")); // valid until the next frame
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(Mismatches(FramebufferColour(), colour->data, 2), 0u);

    engine.SetEnablePresentation(false);
    ClearFramebuffer();
    const std::vector<uint8_t> blue = FramebufferColour();
    Frame();
    EXPECT_EQ(FramebufferColour(), blue) << "presented while turned off";
}

TEST_F(Presentation, AnOutputSetAfterTheFirstFramesIsPresentedFromTheNextOne)
{
    ClearFramebuffer();
    const std::vector<uint8_t> blue = FramebufferColour();
    // Until the frame is final, so that only the output makes the next one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    Frame();
    while (!engine.IsConverged() && std::chrono::steady_clock::now() < deadline) {
        Frame();
    }
    ASSERT_TRUE(engine.IsConverged());
    EXPECT_EQ(FramebufferColour(), blue) << "presented without an output";

    engine.SetPresentationOutput(pxr::TfToken("OpenGL"), pxr::VtValue(uint32_t(0)));
    Frame();
    const TavikHydraRenderBuffer* colour = engine.GetAovRenderBuffer(pxr::TfToken("color"));
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(Mismatches(FramebufferColour(), colour->data, 2), 0u) << "the framebuffer is not the frame";
    EXPECT_GT(Mismatches(colour->data, std::vector<uint8_t>(colour->data.size(), colour->data[0]), 8), 100u)
        << "the frame is one colour";
}

} // namespace
} // namespace tavik::hydra
