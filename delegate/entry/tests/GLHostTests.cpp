// A small OpenGL host: a GLX pbuffer context of the test's X display loads
// libhdTavik through OpenUSD's plug-in registry as the editor does, attaches
// as an OpenGL host, renders the shared fixture scene and presents it into
// its framebuffer; what it reads back must be the renderer's own colour
// (and depth) AOV. This machine's OpenGL cannot share semaphores, so each
// AOV takes the staging route and says why; the force switches and a
// second context are driven through the table as a host would.

#include "GLXTestContext.h"
#include "LoadedPlugin.h"
#include "PixelMismatches.h"
#include "SceneFixture.h"
#include "ScopedEnvironment.h"

#include "hdTavik/Entry.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace pxr;
using namespace hdtavik_test;

namespace {

// Side in pixels of both the pbuffer and each renderer's AOVs. The two must agree, because
// framebuffer and AOV arrays are compared index by index. The data window test also relies on it:
// its window 16..47 by 8..39 has to fit inside.
constexpr int kSize = 64;
// Compared as a whole string, and also appended to a prefix in the forced GPU copy case, so it has
// to match the renderer's wording exactly.
std::string const kUnavailable = "OpenGL external memory or semaphore extensions unavailable";


// An absent key and a value of another type both give the marker, so a failed expectation prints
// something readable and UncheckedGet only runs on a checked type.
std::string DictString(VtDictionary const& dictionary, std::string const& key)
{
    auto const it = dictionary.find(key);
    return it != dictionary.end() && it->second.IsHolding<std::string>() ? it->second.UncheckedGet<std::string>()
                                                                         : std::string("<missing>");
}

// Gives -1 for an absent key or any type other than int64_t, even a plain int. A counter expected
// to be 0 therefore cannot pass just because its key is not there.
int64_t DictInt(VtDictionary const& dictionary, std::string const& key)
{
    auto const it = dictionary.find(key);
    return it != dictionary.end() && it->second.IsHolding<int64_t>() ? it->second.UncheckedGet<int64_t>() : -1;
}

// Looks up one AOV's entry in the nested dictionary of the statistics. An empty result means that
// the outputs or the entry are absent or of another type. It returns a copy, so callers may pass a
// temporary such as Stats(renderer).
VtDictionary Output(VtDictionary const& stats, std::string const& aov)
{
    auto const it = stats.find("tavikPresentationOutputs");
    if (it == stats.end() || !it->second.IsHolding<VtDictionary>()) {
        return {};
    }
    VtDictionary const& outputs = it->second.UncheckedGet<VtDictionary>();
    auto const entry = outputs.find(aov);
    return entry != outputs.end() && entry->second.IsHolding<VtDictionary>()
               ? entry->second.UncheckedGet<VtDictionary>()
               : VtDictionary();
}

// Rows come bottom first, the order ReadAov uses too, so the result is compared with an AOV
// without turning either of them.
std::vector<uint8_t> FramebufferColor()
{
    std::vector<uint8_t> pixels(kSize * kSize * 4);
    // Asks for rows without padding. At 64 pixels of 4 bytes a row is 256 bytes and tight at any
    // alignment; the setting matters once the size or format changes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::vector<float> FramebufferDepth()
{
    std::vector<float> depth(kSize * kSize);
    glReadPixels(0, 0, kSize, kSize, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    return depth;
}

// Fills the framebuffer with opaque blue, so that pixels a present leaves alone can be told from
// the frame, and with the depth that the present will be tested against.
void ClearFramebuffer(float depth)
{
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClearDepth(depth);
    // glClear obeys the depth mask. If depth writes had been left off, the old depth would survive
    // and decide the next depth test.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Channels farther apart than `tolerance`.
size_t ColorMismatches(std::vector<uint8_t> const& a, std::vector<uint8_t> const& b, int tolerance)
{
    // Arrays of different length start at the sum of both sizes, so the result cannot be 0 even if
    // one is empty: 16384 against 0 bytes gives 16384.
    size_t count = a.size() == b.size() ? 0 : a.size() + b.size();
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        // Counts channels, not pixels, so one RGBA pixel can add up to 4. With tolerance 1, 100
        // against 101 is accepted and 100 against 102 counts.
        count += std::abs(int(a[i]) - int(b[i])) > tolerance ? 1 : 0;
    }
    return count;
}

// Owns the first OpenGL context and the renderers a test makes. SetUp makes the context current
// before any renderer exists, since AttachOpenGL and PresentOpenGL refuse to work without one.
// Tests that switch or release the context make it current again before they end.
class GLHost : public testing::Test {
protected:
    void SetUp() override
    {
        _gl = GLXTestContext::Create(kSize, kSize);
        ASSERT_TRUE(_gl && _gl->MakeCurrent()) << "no GLX pbuffer context on DISPLAY";
    }
    void TearDown() override
    {
        // Renderers go before the context is released, because OpenGL objects can only be deleted
        // while a context is current. This also runs after a failed SetUp, when the list is empty.
        for (HdTavikRendererHandle* renderer : _renderers) {
            Table().DestroyRenderer(renderer);
        }
        GLXTestContext::ReleaseCurrent();
    }

    // A renderer of the fixture scene; attached as an OpenGL host when asked.
    HdTavikRendererHandle* MakeRenderer(bool attach = true)
    {
        HdTavikRendererCreateInfo info;
        HdTavikRendererHandle* renderer = Table().CreateRenderer(&info);
        EXPECT_NE(renderer, nullptr);
        if (!renderer) {
            return nullptr;
        }
        // Recorded before the scene is filled in, so TearDown destroys the renderer even if a
        // later step fails.
        _renderers.push_back(renderer);
        for (FixturePrim const& prim : FixtureScene(FixtureTexture())) {
            EXPECT_TRUE(Table().SetPrim(renderer, &prim.path, &prim.record, nullptr)) << prim.path;
        }
        SdfPath const camera = FixturePaths::Camera();
        EXPECT_TRUE(Table().SetCamera(renderer, &camera));
        EXPECT_TRUE(Table().SetAovSize(renderer, kSize, kSize));
        if (attach) {
            // Needs a current context. It comes before the first frame here; passing false lets a
            // test attach later or not at all.
            EXPECT_TRUE(Table().AttachOpenGL(renderer));
        }
        return renderer;
    }

    // Renders until the materials are done, so that two reads agree; a
    // loaded machine compiles them slowly, so the bound is time, not frames.
    void RenderConverged(HdTavikRendererHandle* renderer)
    {
        // A steady clock keeps the limit independent of changes to the system time. The limit is
        // looked at between frames, so it does not cut a running Render short.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            ASSERT_TRUE(Table().Render(renderer, nullptr));
            // Asked only after a Render, so a call on a renderer that has already converged still
            // makes a new frame. The tests that attach late or switch contexts depend on this.
            if (Table().IsConverged(renderer)) {
                return;
            }
        }
        // Ends this helper only; the calling test carries on but is already marked as failed.
        FAIL() << "the renderer did not converge";
    }

    std::vector<uint8_t> AovColor(HdTavikRendererHandle* renderer)
    {
        std::vector<uint8_t> pixels(kSize * kSize * 4);
        HdTavikAovInfo info;
        TfToken const aov("color");
        EXPECT_TRUE(Table().ReadAov(renderer, &aov, pixels.data(), pixels.size(), &info));
        // The byte comparison with GL_RGBA and GL_UNSIGNED_BYTE pixels only makes sense for this
        // format, so a change of AOV format shows up here first.
        EXPECT_EQ(info.format, VK_FORMAT_R8G8B8A8_UNORM);
        return pixels;
    }

    std::vector<float> AovDepth(HdTavikRendererHandle* renderer)
    {
        std::vector<float> depth(kSize * kSize);
        HdTavikAovInfo info;
        TfToken const aov("depth");
        // The size is in bytes: 4096 floats of 4 bytes make 16384.
        EXPECT_TRUE(Table().ReadAov(renderer, &aov, depth.data(), depth.size() * 4, &info));
        return depth;
    }

    VtDictionary Stats(HdTavikRendererHandle* renderer)
    {
        VtDictionary stats;
        EXPECT_TRUE(Table().GetStatistics(renderer, &stats));
        return stats;
    }

    std::unique_ptr<GLXTestContext> _gl;
    std::vector<HdTavikRendererHandle*> _renderers;
};

TEST_F(GLHost, PresentsTheColourAOVIntoItsFramebufferThroughTheCPU)
{
    HdTavikRendererHandle* renderer = MakeRenderer();
    ASSERT_NE(renderer, nullptr);
    RenderConverged(renderer);
    std::vector<uint8_t> const aov = AovColor(renderer);

    ClearFramebuffer(1.0f);
    HdTavikGLPresentInput input;
    // Without depth only the colour AOV is uploaded, which is why the statistics below show one
    // staging upload and no depth entry. The frame must also cover the whole framebuffer, as any
    // blue left over would count as a mismatch.
    input.depth = false;
    ASSERT_TRUE(Table().PresentOpenGL(renderer, &input));
    // OpenGL keeps an error flag until it is read, so this also reports errors raised by earlier
    // calls in the context.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint8_t> const presented = FramebufferColor();
    EXPECT_EQ(ColorMismatches(presented, aov, 1), 0u);
    // Not trivially equal: the frame holds the scene, not one colour.
    EXPECT_GT(ColorMismatches(aov, std::vector<uint8_t>(aov.size(), aov[0]), 8), 100u);

    // The counters show which route ran: one staging upload, with copies, waits, imports and
    // failures all at 0.
    VtDictionary const stats = Stats(renderer);
    EXPECT_EQ(DictString(stats, "tavikPresentationMode"), "staging");
    EXPECT_EQ(DictInt(stats, "tavikPresentationStaging"), 1);
    EXPECT_EQ(DictInt(stats, "tavikPresentationCopies"), 0);
    EXPECT_EQ(DictInt(stats, "tavikPresentationFailures"), 0);
    EXPECT_EQ(DictInt(stats, "tavikPresentationWaits"), 0);
    EXPECT_EQ(DictInt(stats, "tavikSharedImageImports"), 0);
    VtDictionary const color = Output(stats, "color");
    EXPECT_EQ(DictString(color, "mode"), "staging");
    EXPECT_EQ(DictString(color, "reason"), kUnavailable);
    EXPECT_TRUE(Output(stats, "depth").empty());

    // The same frame again: the upload is reused, the pixels are the same.
    ClearFramebuffer(1.0f);
    ASSERT_TRUE(Table().PresentOpenGL(renderer, &input));
    EXPECT_EQ(ColorMismatches(FramebufferColor(), aov, 1), 0u);
    EXPECT_EQ(DictInt(Stats(renderer), "tavikPresentationStaging"), 1);
}

// The scene, camera and size are set once, before attaching, and not again afterwards, so equal
// pixels show that attaching keeps them.
TEST_F(GLHost, AHostThatAttachesAfterItsFirstFramesIsPresentedTheNextOne)
{
    HdTavikRendererHandle* renderer = MakeRenderer(false);
    ASSERT_NE(renderer, nullptr);
    RenderConverged(renderer);
    std::vector<uint8_t> const before = AovColor(renderer);

    ASSERT_TRUE(Table().AttachOpenGL(renderer));
    RenderConverged(renderer);
    std::vector<uint8_t> const aov = AovColor(renderer);
    // Two separately rendered frames may differ by 2 per channel; the presented copy of a single
    // frame, below, by only 1.
    EXPECT_EQ(ColorMismatches(aov, before, 2), 0u) << "the scene rendered again for OpenGL differs";
    ClearFramebuffer(1.0f);
    HdTavikGLPresentInput input;
    input.depth = false;
    ASSERT_TRUE(Table().PresentOpenGL(renderer, &input));
    EXPECT_EQ(ColorMismatches(FramebufferColor(), aov, 1), 0u);
    EXPECT_GT(ColorMismatches(aov, std::vector<uint8_t>(aov.size(), aov[0]), 8), 100u);
    EXPECT_EQ(DictString(Output(Stats(renderer), "color"), "mode"), "staging");
}

TEST_F(GLHost, TheDepthAOVIsCompositedAndTested)
{
    HdTavikRendererHandle* renderer = MakeRenderer();
    ASSERT_NE(renderer, nullptr);
    RenderConverged(renderer);
    std::vector<uint8_t> const aov = AovColor(renderer);
    std::vector<float> const aovDepth = AovDepth(renderer);
    // The depth flag stays at its default, which has to mean that depth is used: the test expects
    // a depth output and two uploads.
    HdTavikGLPresentInput input;

    // Everything already nearer: nothing of the frame passes.
    ClearFramebuffer(0.0f);
    // Depth 0 is the nearest value in OpenGL's default range, so no fragment can lie in front of
    // it. The comparison below has tolerance 0, since the framebuffer must not be touched at all.
    std::vector<uint8_t> const cleared = FramebufferColor();
    ASSERT_TRUE(Table().PresentOpenGL(renderer, &input));
    EXPECT_EQ(ColorMismatches(FramebufferColor(), cleared, 0), 0u);

    // Where the AOV's depth is 1.0 too, the frame ties with the cleared value. Its colour must
    // still arrive, because the whole framebuffer is compared with the AOV.
    ClearFramebuffer(1.0f);
    ASSERT_TRUE(Table().PresentOpenGL(renderer, &input));
    EXPECT_EQ(ColorMismatches(FramebufferColor(), aov, 1), 0u);
    std::vector<float> const depth = FramebufferDepth();
    size_t far = 0;
    vyncore::test::PixelMismatches mismatches;
    for (size_t i = 0; i < depth.size(); ++i) {
        // Turns the index into a pixel position for the report: 130 is column 2 of row 2, with
        // rows counted from the bottom. The small tolerance leaves room for rounding in the
        // framebuffer's depth format.
        mismatches.check(std::abs(depth[i] - aovDepth[i]) <= 1e-5f, int(i % kSize), int(i / kSize),
                         [&](std::ostream& out) { out << "depth " << depth[i] << ", AOV " << aovDepth[i]; });
        far += aovDepth[i] == 1.0f ? 1 : 0;
    }
    EXPECT_TRUE(mismatches.none()) << "framebuffer depth against the depth AOV";
    EXPECT_LT(far, depth.size()); // the scene is in front of the far plane somewhere

    VtDictionary const stats = Stats(renderer);
    EXPECT_EQ(DictString(stats, "tavikPresentationMode"), "staging");
    // The first present uploaded both AOVs and the second, of the same frame, added nothing;
    // uploading on each present would give 4.
    EXPECT_EQ(DictInt(stats, "tavikPresentationStaging"), 2); // colour and depth, once each
    EXPECT_EQ(DictString(Output(stats, "depth"), "mode"), "staging");
    EXPECT_EQ(DictString(Output(stats, "depth"), "reason"), kUnavailable);
}

TEST_F(GLHost, EachAOVSaysWhyItTakesTheStagingRoute)
{
    struct Case {
        char const* what;
        // The optional keeps a switch without a value apart from one that is present but empty,
        // which the second case needs.
        std::optional<std::string> forceStaging;
        std::optional<std::string> forceGpuCopy;
        std::string colorReason;
    };
    Case const cases[] = {
        {"this OpenGL", std::nullopt, std::nullopt, kUnavailable},
        {"staging forced (empty value)", "", std::nullopt, "staging forced"},
        {"GPU copy forced", std::nullopt, "1", "GPU copy forced; GPU copy: " + kUnavailable},
    };
    for (Case const& c : cases) {
        // Filled before MakeRenderer, so the renderer is created, attached and rendered with the
        // switches in place. Each case has its own environment and renderer.
        vyncore::test::ScopedEnvironment environment;
        environment.Set("TAVIK_FORCE_STAGING", c.forceStaging);
        environment.Set("TAVIK_FORCE_GPU_COPY", c.forceGpuCopy);
        HdTavikRendererHandle* renderer = MakeRenderer();
        ASSERT_NE(renderer, nullptr);
        // One frame is enough without waiting for convergence, because only the route, its reason
        // and the texture's name and width are checked, not pixels.
        ASSERT_TRUE(Table().Render(renderer, nullptr));
        struct Aov {
            char const* name;
            std::string reason;
        };
        // Integer AOVs give the same reason in each case, so for them it takes precedence over
        // both force switches. Only the colour reason changes with the environment.
        for (Aov const& aov : {Aov{"color", c.colorReason}, Aov{"primId", "integer AOV"},
                               Aov{"instanceId", "integer AOV"}}) {
            HdTavikGLTextureInfo info;
            TfToken const token(aov.name);
            ASSERT_TRUE(Table().GetOpenGLTexture(renderer, &token, &info)) << c.what << " " << aov.name;
            EXPECT_EQ(info.route, "staging") << c.what << " " << aov.name;
            EXPECT_EQ(info.reason, aov.reason) << c.what << " " << aov.name;
            EXPECT_NE(info.texture, 0u);
            EXPECT_EQ(info.width, uint32_t(kSize));
        }
        EXPECT_EQ(DictInt(Stats(renderer), "tavikSharedImageImports"), 0) << c.what;
    }
}

TEST_F(GLHost, TheStagingTextureHoldsTheFrame)
{
    HdTavikRendererHandle* renderer = MakeRenderer();
    ASSERT_NE(renderer, nullptr);
    RenderConverged(renderer);
    struct Aov {
        char const* name;
        GLenum format;
        GLenum type;
        size_t bytes;
    };
    // Format and type must describe the AOV's own texels, so that the bytes arrive unconverted.
    // Integer textures can only be read with an integer format, hence GL_RED_INTEGER for primId.
    for (Aov const& aov : {Aov{"color", GL_RGBA, GL_UNSIGNED_BYTE, 4}, Aov{"depth", GL_DEPTH_COMPONENT, GL_FLOAT, 4},
                           Aov{"primId", GL_RED_INTEGER, GL_INT, 4}}) {
        TfToken const token(aov.name);
        HdTavikGLTextureInfo info;
        ASSERT_TRUE(Table().GetOpenGLTexture(renderer, &token, &info)) << aov.name;
        std::vector<uint8_t> expected(kSize * kSize * aov.bytes);
        HdTavikAovInfo aovInfo;
        ASSERT_TRUE(Table().ReadAov(renderer, &token, expected.data(), expected.size(), &aovInfo));
        std::vector<uint8_t> texture(expected.size());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, info.texture);
        glGetTexImage(GL_TEXTURE_2D, 0, aov.format, aov.type, texture.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << aov.name;
        // Compared byte for byte without tolerance, depth included, so a texture format that
        // rounds the values would fail here.
        EXPECT_EQ(texture, expected) << aov.name;
    }
}

// A data window smaller than the AOV: the shared texture and the presented
// framebuffer hold what the read-back holds, the background (ids -1, depth
// 1) outside the window and the scene inside it.
TEST_F(GLHost, EveryRouteShowsTheDataWindowAlike)
{
    HdTavikRendererHandle* renderer = MakeRenderer();
    ASSERT_NE(renderer, nullptr);
    HdTavikFrameParams params;
    params.clearColor = GfVec4f(0.2f, 0.4f, 0.6f, 1.0f);
    ASSERT_TRUE(Table().SetFrameParams(renderer, &params));
    HdTavikFraming framing;
    // The display window covers the whole AOV, so only the data window restricts the frame.
    framing.displayWindow = GfRange2f(GfVec2f(0.0f), GfVec2f(float(kSize)));
    // Both corners are inclusive: columns 16 to 47 and rows 8 to 39 make 32 by 32 pixels.
    framing.dataWindow = GfVec4i(16, 8, 47, 39);
    ASSERT_TRUE(Table().SetFraming(renderer, &framing));
    RenderConverged(renderer);

    // Read-back rows come bottom first; the data window counts from the top.
    auto const outside = [](size_t pixel) {
        // Turns a bottom-first index into a top-down row. Pixel 0 is x 0, y 63 and lies outside;
        // pixel 1552 is x 16, y 63 - 24 = 39, the window's bottom-left corner, and lies inside.
        int const x = int(pixel % kSize), y = kSize - 1 - int(pixel / kSize);
        return x < 16 || x > 47 || y < 8 || y > 39;
    };
    struct Aov {
        char const* name;
        GLenum format;
        GLenum type;
    };
    for (Aov const& aov : {Aov{"color", GL_RGBA, GL_UNSIGNED_BYTE}, Aov{"depth", GL_DEPTH_COMPONENT, GL_FLOAT},
                           Aov{"primId", GL_RED_INTEGER, GL_INT}}) {
        TfToken const token(aov.name);
        std::vector<uint8_t> expected(kSize * kSize * 4);
        HdTavikAovInfo aovInfo;
        ASSERT_TRUE(Table().ReadAov(renderer, &token, expected.data(), expected.size(), &aovInfo));
        std::vector<uint8_t> const clear(expected.begin(), expected.begin() + 4); // the bottom-left corner
        // The loop adds to cleared for an outside pixel equal to the corner, and to scene for an
        // inside pixel that differs from it. Comparing 4 raw bytes serves colour, float and
        // integer texels alike.
        size_t cleared = 0, scene = 0;
        for (size_t pixel = 0; pixel < size_t(kSize * kSize); ++pixel) {
            bool const same = std::equal(clear.begin(), clear.end(), expected.begin() + std::ptrdiff_t(4 * pixel));
            (outside(pixel) ? cleared : scene) += same == outside(pixel) ? 1 : 0;
        }
        // 4096 pixels less the window's 1024 leaves 3072, so a single outside pixel of another
        // value fails the test.
        EXPECT_EQ(cleared, size_t(kSize * kSize - 32 * 32)) << aov.name << ": the outside is one clear value";
        EXPECT_GT(scene, 0u) << aov.name << ": the scene shows inside";

        HdTavikGLTextureInfo info;
        ASSERT_TRUE(Table().GetOpenGLTexture(renderer, &token, &info)) << aov.name;
        std::vector<uint8_t> texture(expected.size());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, info.texture);
        glGetTexImage(GL_TEXTURE_2D, 0, aov.format, aov.type, texture.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(texture, expected) << aov.name;
    }
    std::vector<float> const depth = AovDepth(renderer);
    // The loop only shows that the outside is uniform; this fixes the value. Index 0 is the
    // bottom-left pixel, outside the window.
    EXPECT_EQ(depth[0], 1.0f);

    ClearFramebuffer(1.0f);
    HdTavikGLPresentInput input;
    // With depth off the background must replace the blue outside the window too, as the read-back
    // has it there.
    input.depth = false;
    ASSERT_TRUE(Table().PresentOpenGL(renderer, &input));
    EXPECT_EQ(ColorMismatches(FramebufferColor(), AovColor(renderer), 1), 0u);
}

TEST_F(GLHost, ASecondContextIsCapturedAfresh)
{
    HdTavikRendererHandle* renderer = MakeRenderer();
    ASSERT_NE(renderer, nullptr);
    RenderConverged(renderer);
    TfToken const color("color");
    // Kept to the end of the test, to check what became of this texture after the context
    // switches.
    HdTavikGLTextureInfo first;
    ASSERT_TRUE(Table().GetOpenGLTexture(renderer, &color, &first));
    std::vector<uint8_t> const aov = AovColor(renderer);

    // A second host context, sharing nothing with the first.
    std::unique_ptr<GLXTestContext> second = GLXTestContext::Create(kSize, kSize);
    ASSERT_TRUE(second && second->MakeCurrent());
    {
        // The last frame was made for the first context.
        Diagnostics diagnostics;
        HdTavikGLTextureInfo info;
        // The renderer refuses rather than return a texture name that means nothing in the current
        // context. The enclosing block limits the diagnostics to this one expected error.
        EXPECT_FALSE(Table().GetOpenGLTexture(renderer, &color, &info));
        ASSERT_EQ(diagnostics.Errors().size(), 1u);
        EXPECT_NE(diagnostics.Errors()[0].find("not the one the last frame was made for"), std::string::npos);
    }
    // No second AttachOpenGL is needed: rendering with the new context current is enough for the
    // present below.
    RenderConverged(renderer);
    ClearFramebuffer(1.0f);
    HdTavikGLPresentInput input;
    input.depth = false;
    ASSERT_TRUE(Table().PresentOpenGL(renderer, &input));
    EXPECT_EQ(ColorMismatches(FramebufferColor(), aov, 1), 0u);
    HdTavikGLTextureInfo again;
    ASSERT_TRUE(Table().GetOpenGLTexture(renderer, &color, &again));
    // Texture names belong to a context, so this asks the second one, which is current here.
    EXPECT_EQ(glIsTexture(again.texture), GL_TRUE);

    // Back on the first: its old upload texture went with the switch.
    ASSERT_TRUE(_gl->MakeCurrent());
    // Checked before the next frame is rendered, because OpenGL may give a freed name to a new
    // texture.
    EXPECT_EQ(glIsTexture(first.texture), GL_FALSE);
    RenderConverged(renderer);
    ClearFramebuffer(1.0f);
    ASSERT_TRUE(Table().PresentOpenGL(renderer, &input));
    EXPECT_EQ(ColorMismatches(FramebufferColor(), aov, 1), 0u);
}

TEST_F(GLHost, RefusalsOfTheOpenGLEntries)
{
    struct Case {
        char const* what;
        // The calls are stored and run later, one by one in the order of the list, so the state
        // each finds depends on the cases before it.
        std::function<bool()> call;
        std::string error;
    };
    HdTavikRendererHandle* unattached = MakeRenderer(false);
    ASSERT_TRUE(unattached);
    // Attached but not rendered anywhere in this test, which both the case of a texture before a
    // frame and the final present rely on.
    HdTavikRendererHandle* attached = MakeRenderer();
    HdTavikGLPresentInput input;
    TfToken const color("color");
    HdTavikGLTextureInfo info;
    std::vector<Case> const cases = {
        {"present without attaching", [&] { return Table().PresentOpenGL(unattached, &input); },
         "HdTavik PresentOpenGL: the host did not attach OpenGL"},
        {"texture without attaching", [&] { return Table().GetOpenGLTexture(unattached, &color, &info); },
         "HdTavik GetOpenGLTexture: the host did not attach OpenGL"},
        {"texture before a frame", [&] { return Table().GetOpenGLTexture(attached, &color, &info); },
         "HdTavik GetOpenGLTexture: no finished frame of AOV 'color'"},
        {"attach without a context",
         [&] {
             GLXTestContext::ReleaseCurrent();
             // The result is held so that the context can be made current again before returning;
             // the later cases and the framebuffer reads need it.
             bool const result = Table().AttachOpenGL(unattached);
             _gl->MakeCurrent();
             return result;
         },
         "HdTavik AttachOpenGL: no OpenGL context is current"},
        {"present without a context",
         [&] {
             GLXTestContext::ReleaseCurrent();
             bool const result = Table().PresentOpenGL(attached, &input);
             _gl->MakeCurrent();
             return result;
         },
         "HdTavik PresentOpenGL: no OpenGL context is current"},
        {"missing input", [&] { return Table().PresentOpenGL(attached, nullptr); },
         "HdTavik PresentOpenGL: missing argument"},
    };
    for (Case const& c : cases) {
        // New for each case, so the count below covers that call alone.
        Diagnostics diagnostics;
        EXPECT_FALSE(c.call()) << c.what;
        // Stops the test if there is no error, since the next line reads the first entry.
        ASSERT_EQ(diagnostics.Errors().size(), 1u) << c.what;
        EXPECT_EQ(diagnostics.Errors()[0], c.error) << c.what;
    }
    // A present before any frame draws nothing and is no error.
    ClearFramebuffer(1.0f);
    std::vector<uint8_t> const cleared = FramebufferColor();
    Diagnostics diagnostics;
    EXPECT_TRUE(Table().PresentOpenGL(attached, &input));
    EXPECT_TRUE(diagnostics.Errors().empty());
    EXPECT_EQ(FramebufferColor(), cleared);
    // The present succeeded but uploaded nothing, so no route has been recorded.
    EXPECT_EQ(DictString(Stats(attached), "tavikPresentationMode"), "none");
}

} // namespace
