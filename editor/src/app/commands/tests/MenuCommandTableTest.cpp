// The menu commands bound to their handlers.
#include "app/commands/MenuCommandTable.h"
#include "app/commands/tests/CommandsTestSupport.h"
#include "scene/StageSelection.h"

#include <gtest/gtest.h>

#include <map>

namespace tavik::app {
namespace {

using pxr::SdfPath;
using ui::MenuCommand;

// Collects the bindings in a map and then calls the handlers themselves, so a command bound to the
// wrong action shows up as a wrong effect.
TEST(MenuCommandTable, BindsEveryCommandButNew)
{
    testing::FakeHost host;
    const usd::Stage stage = testing::MakeEditStage(host);
    DocumentCommands commands(host);
    std::map<MenuCommand, std::function<void()>> bound;
    std::vector<std::string> windowCalls;
    // Makes a handler that notes its own name. The name is copied because the parameter is gone by
    // the time the handler runs.
    auto record = [&windowCalls](std::string name) { return [&windowCalls, name] { windowCalls.push_back(name); }; };
    BindMenuCommands([&bound](MenuCommand id, std::function<void()> handler) {
        // A second binding for the same id leaves the map unchanged and makes second false, which
        // the count alone would not show.
        EXPECT_TRUE(bound.emplace(id, std::move(handler)).second) << "bound twice: " << static_cast<int>(id);
    }, commands, WindowCommands{record("exit"), record("preferences"), record("shortcuts"), record("about")});

    ASSERT_EQ(bound.size(), 12u);
    EXPECT_EQ(bound.count(MenuCommand::New), 0u) << "New does nothing in the workspace";
    for (const auto& [id, handler] : bound) {
        EXPECT_TRUE(handler) << static_cast<int>(id);
    }

    // Indexing with an id that was not bound would insert an empty function, and calling that
    // throws.
    bound[MenuCommand::Exit]();
    bound[MenuCommand::Preferences]();
    bound[MenuCommand::KeyboardShortcuts]();
    bound[MenuCommand::About]();
    EXPECT_EQ(windowCalls, (std::vector<std::string>{"exit", "preferences", "shortcuts", "about"}));

    scene::SetStageSelectedPrimPath(stage, SdfPath("/World/B"));
    // The order matters, as each command works on the result of the one before: B_1 appears, goes
    // and returns.
    bound[MenuCommand::Copy]();
    bound[MenuCommand::Paste]();
    EXPECT_TRUE(stage.GetPrimAtPath(SdfPath("/World/B_1")).IsValid());
    bound[MenuCommand::Undo]();
    EXPECT_FALSE(stage.GetPrimAtPath(SdfPath("/World/B_1")).IsValid());
    bound[MenuCommand::Redo]();
    EXPECT_TRUE(stage.GetPrimAtPath(SdfPath("/World/B_1")).IsValid());
}

} // namespace
} // namespace tavik::app
