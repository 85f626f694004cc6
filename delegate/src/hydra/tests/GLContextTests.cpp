// The captured OpenGL context on real GLX contexts (pbuffers of the test's X
// display): capture, the identity test against other and recreated
// contexts, and running work through the private context.

#include "GLApi.h"
#include "GLContext.h"
#include "GLXTestContext.h"

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <GL/glx.h>

#include <array>
#include <memory>
#include <string>

using namespace pxr;
using hdtavik_test::GLXTestContext;

namespace {

// Two real contexts, with the first current when each test starts. TearDown releases whatever a
// test left current, before the members destroy their contexts.
class GLContextTest : public testing::Test {
protected:
    void SetUp() override
    {
        _first = GLXTestContext::Create();
        _second = GLXTestContext::Create();
        ASSERT_TRUE(_first && _second) << "no GLX pbuffer context on DISPLAY";
        ASSERT_TRUE(_first->MakeCurrent());
    }
    void TearDown() override { GLXTestContext::ReleaseCurrent(); }

    std::unique_ptr<GLXTestContext> _first;
    std::unique_ptr<GLXTestContext> _second;
};

// Skips the fixed prefix and reads the number behind it; std::stoull throws when no digits follow,
// which fails the test.
uint64_t LabelNumber(std::string const& label)
{
    return std::stoull(label.substr(std::string("TAVIK viewport ").size()));
}

} // namespace

TEST_F(GLContextTest, NothingIsCapturedWithoutACurrentContext)
{
    GLXTestContext::ReleaseCurrent();
    EXPECT_FALSE(HdTavikGLContext::HasCurrent());
    EXPECT_EQ(HdTavikGLContext::Capture(), nullptr);
    ASSERT_TRUE(_first->MakeCurrent());
    EXPECT_TRUE(HdTavikGLContext::HasCurrent());
}

TEST_F(GLContextTest, EachCaptureIsLabelledAndRecognisesOnlyItsContext)
{
    std::shared_ptr<HdTavikGLContext> const a = HdTavikGLContext::Capture();
    std::shared_ptr<HdTavikGLContext> const b = HdTavikGLContext::Capture();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Label().rfind("TAVIK viewport ", 0), 0u) << a->Label();
    // Labels are numbered in order of capture, so the second capture carries the first one's
    // number plus one, and it has a marker buffer of its own.
    EXPECT_EQ(LabelNumber(b->Label()), LabelNumber(a->Label()) + 1);
    EXPECT_NE(a->MarkerBuffer(), b->MarkerBuffer());
    EXPECT_TRUE(a->HasPrivateContext());
    // Two captures of one context: both current while their markers live.
    EXPECT_TRUE(a->IsCurrent());
    EXPECT_TRUE(b->IsCurrent());

    ASSERT_TRUE(_second->MakeCurrent());
    EXPECT_FALSE(a->IsCurrent());
    std::shared_ptr<HdTavikGLContext> const other = HdTavikGLContext::Capture();
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->IsCurrent());

    ASSERT_TRUE(_first->MakeCurrent());
    EXPECT_TRUE(a->IsCurrent());
    EXPECT_FALSE(other->IsCurrent());
    // The marker deleted behind its back: no longer recognised.
    HdTavikGL().glDeleteBuffers(1, std::array<GLuint, 1>{a->MarkerBuffer()}.data());
    EXPECT_FALSE(a->IsCurrent());
    // The second capture has its own marker, so deleting the first one's does not affect it.
    EXPECT_TRUE(b->IsCurrent());
}

TEST_F(GLContextTest, AContextWithTheCapturedHandleButAnotherMarkerIsNotTheCapturedOne)
{
    // What a destroyed and recreated context that got the old handle looks
    // like: the handle matches, the buffer name may exist, its label does not.
    GLuint foreign = 0;
    // glCreateBuffers makes a real buffer object at once; a name from glGenBuffers could not be
    // labelled before its first bind.
    HdTavikGL().glCreateBuffers(1, &foreign);
    std::string const foreignLabel = "TAVIK viewport 999999";
    HdTavikGL().glObjectLabel(GL_BUFFER, foreign, static_cast<GLsizei>(foreignLabel.size()), foreignLabel.c_str());
    struct Case {
        char const* what;
        GLuint marker;
        std::string label;
    };
    // The handle matches in all four cases, so the marker alone must refuse. 99999 against 999999
    // catches a comparison that stops at the shorter label, and foreign + 100 serves as a name no
    // buffer has.
    for (Case const& c : {Case{"same name, other label", foreign, "TAVIK viewport 12"},
                          Case{"label is a prefix of the buffer's", foreign, "TAVIK viewport 99999"},
                          Case{"no such buffer", foreign + 100, foreignLabel},
                          Case{"no marker", 0, foreignLabel}}) {
        auto state = std::make_unique<HdTavikGLContext::State>();
        // Default construction records the context that is current now, here _first.
        state->capturedContext = GarchGLXContextState();
        state->markerBuffer = c.marker;
        state->label = c.label;
        HdTavikGLContext const stale(std::move(state));
        EXPECT_FALSE(stale.IsCurrent()) << c.what;
    }
    // The counterpart with the exact label is recognised, which shows that the refusals above come
    // from the marker and not from the hand-built state.
    auto state = std::make_unique<HdTavikGLContext::State>();
    state->capturedContext = GarchGLXContextState();
    state->markerBuffer = foreign;
    state->label = foreignLabel;
    HdTavikGLContext const same(std::move(state));
    EXPECT_TRUE(same.IsCurrent());
}

TEST_F(GLContextTest, ARecreatedContextIsNotMistakenForTheDestroyedOne)
{
    auto doomed = GLXTestContext::Create();
    ASSERT_TRUE(doomed && doomed->MakeCurrent());
    std::shared_ptr<HdTavikGLContext> const captured = HdTavikGLContext::Capture();
    ASSERT_TRUE(captured && captured->IsCurrent());
    // The raw handle is kept only for comparison; it must not be used once the context is
    // destroyed.
    GLXContext const oldHandle = doomed->context();
    doomed.reset();
    auto recreated = GLXTestContext::Create();
    ASSERT_TRUE(recreated && recreated->MakeCurrent());
    // Whether GLX hands out the old handle again is not under the test's control, so it is
    // recorded and not asserted. The checks below must hold in both cases.
    RecordProperty("handleReused", recreated->context() == oldHandle ? "yes" : "no");
    EXPECT_FALSE(captured->IsCurrent());
    std::shared_ptr<HdTavikGLContext> const fresh = HdTavikGLContext::Capture();
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->IsCurrent());
    EXPECT_NE(fresh->Label(), captured->Label());
}

TEST_F(GLContextTest, WorkRunsOnThePrivateContextAndTheCurrentOneIsRestored)
{
    std::shared_ptr<HdTavikGLContext> const captured = HdTavikGLContext::Capture();
    ASSERT_TRUE(captured && captured->HasPrivateContext());
    GLuint const marker = captured->MarkerBuffer();

    // Current: runs right here.
    GLXContext ranIn = nullptr;
    EXPECT_TRUE(captured->WithCurrent([&] { ranIn = glXGetCurrentContext(); }));
    EXPECT_EQ(ranIn, _first->context());

    // Another context current: runs on the private one, which sees the
    // captured context's objects, then the other context is current again.
    ASSERT_TRUE(_second->MakeCurrent());
    bool sawMarker = false;
    EXPECT_TRUE(captured->WithCurrent([&] {
        ranIn = glXGetCurrentContext();
        sawMarker = HdTavikGL().glIsBuffer(marker) == GL_TRUE;
    }));
    // Neither test context ran the work, so it ran on the private one; seeing the marker proves
    // that this one shares objects with the captured context.
    EXPECT_NE(ranIn, _first->context());
    EXPECT_NE(ranIn, _second->context());
    EXPECT_TRUE(sawMarker);
    EXPECT_EQ(glXGetCurrentContext(), _second->context());
    // GLX binds a context together with a drawable, so both have to be put back.
    EXPECT_EQ(glXGetCurrentDrawable(), _second->pbuffer());

    // None current: none current afterwards either.
    GLXTestContext::ReleaseCurrent();
    EXPECT_TRUE(captured->WithCurrent([] {}));
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
}

TEST_F(GLContextTest, TheDestructorDeletesTheMarkerFromAnotherContext)
{
    std::shared_ptr<HdTavikGLContext> captured = HdTavikGLContext::Capture();
    ASSERT_TRUE(captured);
    GLuint const marker = captured->MarkerBuffer();
    // With another context current, the destructor can reach the marker only through the private
    // context, and must then make _second current again.
    ASSERT_TRUE(_second->MakeCurrent());
    captured.reset();
    EXPECT_EQ(glXGetCurrentContext(), _second->context());
    // Buffer names are looked up in the current context, so the check needs _first back.
    ASSERT_TRUE(_first->MakeCurrent());
    EXPECT_EQ(HdTavikGL().glIsBuffer(marker), GL_FALSE);
}

TEST_F(GLContextTest, WithoutAPrivateContextNothingRunsAndTheMarkerStays)
{
    std::shared_ptr<HdTavikGLContext> const captured = HdTavikGLContext::Capture();
    ASSERT_TRUE(captured);
    // The same capture, minus its private context.
    auto state = std::make_unique<HdTavikGLContext::State>();
    // Only the handle, a marker and a label are filled in; the private context stays unset, which
    // HasPrivateContext reports below.
    state->capturedContext = GarchGLXContextState();
    HdTavikGL().glCreateBuffers(1, &state->markerBuffer);
    state->label = "TAVIK viewport private-less";
    HdTavikGL().glObjectLabel(GL_BUFFER, state->markerBuffer, static_cast<GLsizei>(state->label.size()),
                              state->label.c_str());
    GLuint const marker = state->markerBuffer;
    auto bare = std::make_unique<HdTavikGLContext>(std::move(state));
    ASSERT_FALSE(bare->HasPrivateContext());
    EXPECT_TRUE(bare->IsCurrent());

    ASSERT_TRUE(_second->MakeCurrent());
    bool ran = false;
    // WithCurrent reports false and leaves the callback uncalled instead of running it on the
    // wrong context.
    EXPECT_FALSE(bare->WithCurrent([&] { ran = true; }));
    EXPECT_FALSE(ran);
    // The destructor cannot reach the marker's context here. Deleting the bare number in whatever
    // context is current could hit an unrelated buffer, so the marker outlives the capture.
    bare.reset();
    ASSERT_TRUE(_first->MakeCurrent());
    EXPECT_EQ(HdTavikGL().glIsBuffer(marker), GL_TRUE);
}
