// The viewport panel without a render device: its properties, commands and
// the stage hand-over (no engine is made without a device).
#include "ui/components/CommandArgs.h"
#include "ui/schema/Tokens.h"
#include "usd/tests/UsdTestEnvironment.h"
#include "viewport/Viewport.h"

#include <gtest/gtest.h>

#include <pxr/gf/vec2f.h>
#include <pxr/vt/array.h>

namespace tavik::ui {
namespace {

// Drives a Viewport through its public calls and checks the state it reports afterwards.
// Properties come back as type-erased VtValue, so most checks read them through the Property
// helper, which fails the test when the held type is not T. The tests cover the starting values,
// commands with their arguments, and key and scroll input that changes the tool or the camera.
// Each test builds its own viewport, but calls within a test can build on each other, so their
// order matters there.
template <class T>
T Property(Viewport const& viewport, pxr::TfToken const& token)
{
    pxr::VtValue const value = viewport.GetProperty(token);
    EXPECT_TRUE(value.IsHolding<T>()) << token << " holds " << value.GetTypeName();
    // EXPECT_TRUE records a failure without leaving the function, and UncheckedGet does not verify
    // the type. The second IsHolding test therefore guards the read, and a mismatch yields a
    // default T so the rest of the test can run.
    return value.IsHolding<T>() ? value.UncheckedGet<T>() : T();
}

TEST(ViewportPanel, NewViewportProperties)
{
    Viewport viewport;
    ViewportTokensType const& t = ViewportTokens();
    EXPECT_EQ(viewport.GetPanelType(), schema::Tokens()->ViewportPanel);
    EXPECT_FALSE(viewport.SupportsSearch());
    EXPECT_EQ(Property<std::string>(viewport, t.rendererName), "Renderer");
    EXPECT_TRUE(Property<pxr::VtArray<std::string>>(viewport, t.rendererNames).empty());
    EXPECT_EQ(Property<std::string>(viewport, t.navigationMode), "Editor");
    EXPECT_EQ(Property<pxr::TfToken>(viewport, t.activeTool), pxr::TfToken("select"));
    EXPECT_FALSE(Property<bool>(viewport, t.showFrameStats));
    for (pxr::TfToken const& rate : {t.currentFps, t.averageFps, t.p95Fps})
        EXPECT_EQ(Property<std::string>(viewport, rate), "--") << rate;
    EXPECT_TRUE(Property<bool>(viewport, t.showBackground));
    EXPECT_FALSE(Property<bool>(viewport, t.selectionBoxVisible));
    // A zero-size rectangle still spans a pixel.
    pxr::GfVec2f const lo = Property<pxr::GfVec2f>(viewport, t.selectionBoxMin);
    pxr::GfVec2f const hi = Property<pxr::GfVec2f>(viewport, t.selectionBoxMax);
    EXPECT_GE(hi[0], lo[0] + 1.0f);
    EXPECT_GE(hi[1], lo[1] + 1.0f);
    // The base panel answers the rest.
    EXPECT_TRUE(viewport.GetProperty(pxr::TfToken("title")).IsHolding<std::string>());
}

TEST(ViewportPanel, CommandsTable)
{
    ViewportTokensType const& t = ViewportTokens();
    // One row runs one command and reads back one property. VtValue equality also compares the
    // held type, so expected must hold what the property returns: a TfToken for the tool, a
    // std::string for the navigation mode, a bool for the stats.
    struct Case {
        char const* name;
        pxr::TfToken command;
        CommandArgs args;
        pxr::TfToken property;
        pxr::VtValue expected;
    };
    auto tool = [](char const* name) {
        CommandArgs args;
        args.argument = pxr::TfToken(name);
        return args;
    };
    auto option = [](int index) {
        CommandArgs args;
        args.optionIndex = index;
        return args;
    };
    CommandArgs unchecked;
    unchecked.checked = false;
    CommandArgs checked;
    checked.checked = true;
    Case const cases[] = {
        {"move tool", t.selectTool, tool("move"), t.activeTool, pxr::VtValue(pxr::TfToken("move"))},
        {"rotate tool", t.selectTool, tool("rotate"), t.activeTool, pxr::VtValue(pxr::TfToken("rotate"))},
        {"unknown tool keeps select", t.selectTool, tool("lasso"), t.activeTool, pxr::VtValue(pxr::TfToken("select"))},
        {"Ego", t.selectNavigationMode, option(1), t.navigationMode, pxr::VtValue(std::string("Ego"))},
        {"any other option is Editor", t.selectNavigationMode, option(7), t.navigationMode,
         pxr::VtValue(std::string("Editor"))},
        {"stats on", t.toggleFrameStats, checked, t.showFrameStats, pxr::VtValue(true)},
        {"stats off when already off", t.toggleFrameStats, unchecked, t.showFrameStats, pxr::VtValue(false)},
    };
    for (Case const& c : cases) {
        // A new viewport for each row keeps rows independent. The "lasso" row expects "select"
        // because that is the starting tool; with a shared viewport it would inherit "rotate" from
        // the row before.
        Viewport viewport;
        viewport.RunCommand(c.command, c.args);
        EXPECT_EQ(viewport.GetProperty(c.property), c.expected) << c.name;
    }
    // Without a render device a renderer choice does nothing.
    Viewport viewport;
    viewport.RunCommand(t.selectRenderer, option(0));
    EXPECT_FALSE(viewport.HasEngine());
    EXPECT_EQ(Property<std::string>(viewport, t.rendererName), "Renderer");
}

TEST(ViewportPanel, ToolKeysAndEgoModeKeys)
{
    Viewport viewport;
    ViewportTokensType const& t = ViewportTokens();
    constexpr int kPress = 1;
    viewport.OnKey('W', kPress, 0);
    EXPECT_EQ(Property<pxr::TfToken>(viewport, t.activeTool), pxr::TfToken("move"));
    // R selects scale, not rotate.
    viewport.OnKey('R', kPress, 0);
    EXPECT_EQ(Property<pxr::TfToken>(viewport, t.activeTool), pxr::TfToken("scale"));
    viewport.OnKey(-1, kPress, 0); // an unknown key is ignored
    // In Ego mode the keys fly instead of choosing tools.
    CommandArgs ego;
    ego.optionIndex = 1;
    viewport.RunCommand(t.selectNavigationMode, ego);
    // The tool is still "scale" from the R press above. As that is not the starting tool, a reset
    // would show up here as well as a switch.
    viewport.OnKey('Q', kPress, 0);
    EXPECT_EQ(Property<pxr::TfToken>(viewport, t.activeTool), pxr::TfToken("scale"));
}

TEST(ViewportPanel, ZoomKeysAndWheelMoveTheCamera)
{
    Viewport viewport;
    double const distance = viewport.GetCamera().distance;
    viewport.OnScroll(1.0);
    // One scroll step of 1.0 multiplies the distance by 0.88, so 100 would become 88.
    EXPECT_NEAR(viewport.GetCamera().distance, distance * 0.88, 1e-9);
    // This undoes the scroll step, 88 back to 100 in that example, so it must follow it. The
    // tolerance absorbs floating-point rounding.
    viewport.OnKey(333, 1, 0); // keypad subtract
    EXPECT_NEAR(viewport.GetCamera().distance, distance, 1e-9);
    viewport.OnKey(325, 1, 0); // keypad 5
    EXPECT_TRUE(viewport.GetCamera().orthographic);
}

} // namespace
} // namespace tavik::ui
