/*
 * Checks how a layout store pairs the slot prims under /Layout in a user's file with the panels of
 * a view tree, and what it writes back. A test prepares a layout file or leaves it absent, calls
 * Open, SyncPanels and Save in that order, and then judges the panels, the logged warnings and the
 * file itself. The last tests give the store a slot, file or folder it cannot use and expect one
 * warning each time, with an existing file left untouched.
 */
#include "services/FileLocations.h"
#include "testsupport/LogRecorder.h"
#include "testsupport/ReadFile.h"
#include "testsupport/TempDirectory.h"
#include "ui/panels/Panel.h"
#include "ui/schema/Tokens.h"
#include "ui/store/LayoutStore.h"
#include "ui/views/View.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <pxr/sdf/layer.h>
#include <pxr/sdf/primSpec.h>

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using logging::LogLevel;
using pxr::SdfPath;
using tavik::testing::ReadFile;
using tavik::testing::WriteFile;

// The store's own warnings. The registry's "No panel constructor for"
// lines, one per template of a panel class still to come, are left out.
std::vector<std::string> Warnings(tavik::testing::LogRecorder& log)
{
    std::vector<std::string> texts;
    // Take also empties the recorder, so each call returns only what was logged since the previous
    // one. A search with rfind from position 0 can match only at the start, so a warning that
    // holds the phrase further on is kept.
    for (auto const& entry : log.Take())
        if (entry.level == LogLevel::Warning && entry.text.rfind("No panel constructor for ", 0) != 0)
            texts.push_back(entry.text);
    return texts;
}

// Three plain panels: what the default layout holds while the viewport,
// properties and playback classes are not built.
ui::View ThreePanels()
{
    ui::View root;
    // Each split turns one panel into two: the root gives top and bottom, then the top is divided
    // again, which makes three. The tests rely on this count for the slots Panel_0 to Panel_2.
    auto [top, bottom] = root.Split(ui::SplitDirection::Stacked, 0.8f);
    top->Split(ui::SplitDirection::SideBySide, 0.7f);
    root.UpdateLayout(VkRect2D{{0, 0}, {1600, 900}});
    return root;
}

// The saved file as a fresh layer, not the store's cached one.
pxr::SdfLayerRefPtr ReadBack(std::filesystem::path const& path)
{
    return pxr::SdfLayer::OpenAsAnonymous(path.string());
}

std::vector<std::string> SlotNames(pxr::SdfLayerRefPtr const& layer)
{
    std::vector<std::string> names;
    // A layer without /Layout gives an empty list. The names come in the order of the file, so
    // comparisons with this list check the order too.
    if (pxr::SdfPrimSpecHandle layout = layer->GetPrimAtPath(SdfPath("/Layout")))
        for (auto const& child : layout->GetNameChildren())
            names.push_back(child->GetName());
    return names;
}

SdfPath Inherit(pxr::SdfLayerRefPtr const& layer, char const* path)
{
    pxr::SdfPrimSpecHandle spec = layer->GetPrimAtPath(SdfPath(path));
    if (!spec)
        return SdfPath();
    // Only a single prepended inherit is returned. A missing prim, no inherit and several inherits
    // all give the empty path, so expecting a template path also rules out a second inherit left
    // beside it.
    auto items = spec->GetInheritPathList().GetPrependedItems();
    return items.size() == 1 ? SdfPath(items[0]) : SdfPath();
}

// Each test gets a fresh folder and recorder. The members depend on their order, since layoutFile
// is built from dir. The config folder does not exist at first: tests that start from a file
// create it themselves, while the first-start test leaves that to the store.
class LayoutStoreTest : public ::testing::Test {
protected:
    tavik::testing::TempDirectory dir;
    std::filesystem::path const layoutFile = dir / "config" / "layout.usda";
    std::filesystem::path const templates = PanelTemplatesFile();
    tavik::testing::LogRecorder log;
};

TEST_F(LayoutStoreTest, FirstStartSavesOneSlotPerPanelAndReopensUnchanged)
{
    // Stops here when the templates are not found, as every later failure would only be a
    // consequence of that.
    ASSERT_TRUE(std::filesystem::exists(templates)) << templates;
    ui::View root = ThreePanels();
    {
        // The scope ends the first store before its file is examined, so the second one below
        // starts from what is on disk.
        LayoutStore store;
        store.Open(layoutFile, templates);
        store.SyncPanels(root, nullptr);
        EXPECT_TRUE(store.IsSavingEnabled());
        store.Save();
    }
    for (ui::Panel* panel : root.GetActivePanels()) {
        EXPECT_FALSE(panel->GetComponents().IsEmpty());
        // A panel without a display name is titled with its type, which would be "EmptyPanel";
        // "Empty" therefore shows that the template's own values arrived through the inherit.
        EXPECT_EQ(panel->GetTitle(), "Empty");
    }
    EXPECT_EQ(Warnings(log), std::vector<std::string>());

    pxr::SdfLayerRefPtr saved = ReadBack(layoutFile);
    ASSERT_TRUE(saved);
    pxr::SdfPrimSpecHandle layout = saved->GetPrimAtPath(SdfPath("/Layout"));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->GetSpecifier(), pxr::SdfSpecifierDef);
    // The container is a plain def without a type; only the slots below it are typed.
    EXPECT_TRUE(layout->GetTypeName().IsEmpty());
    EXPECT_EQ(SlotNames(saved), (std::vector<std::string>{"Panel_0", "Panel_1", "Panel_2"}));
    for (char const* slot : {"/Layout/Panel_0", "/Layout/Panel_1", "/Layout/Panel_2"}) {
        pxr::SdfPrimSpecHandle spec = saved->GetPrimAtPath(SdfPath(slot));
        EXPECT_EQ(spec->GetSpecifier(), pxr::SdfSpecifierDef);
        EXPECT_EQ(spec->GetTypeName(), pxr::TfToken("Panel"));
        EXPECT_EQ(Inherit(saved, slot), SdfPath("/Templates/EmptyPanel")) << slot;
        EXPECT_TRUE(spec->GetNameChildren().empty()); // nothing but the inherit
    }

    // A second start with the same tree changes nothing in the file.
    std::string const before = ReadFile(layoutFile);
    {
        LayoutStore store;
        store.Open(layoutFile, templates);
        store.SyncPanels(root, nullptr);
        store.Save();
    }
    // Compares the bytes, so a reordered slot or a repeated inherit would fail even if the
    // composed layout stayed the same.
    EXPECT_EQ(ReadFile(layoutFile), before);
    EXPECT_TRUE(Warnings(log).empty());
}

TEST_F(LayoutStoreTest, ReplacingOneSlotDropsItsOldPrimAndRebuildsOnlyThatPanel)
{
    std::filesystem::create_directories(layoutFile.parent_path());
    // Slot 2 showed a log panel and carries a user override below it.
    WriteFile(layoutFile, R"(#usda 1.0
def "Layout"
{
    def Panel "Panel_0" ( prepend inherits = </Templates/EmptyPanel> ) {}
    def Panel "Panel_1" ( prepend inherits = </Templates/EmptyPanel> ) {}
    def Panel "Panel_2" ( prepend inherits = </Templates/LogPanel> )
    {
        over "Root"
        {
            custom string note = "user"
        }
    }
}
)");
    ui::View root = ThreePanels();
    LayoutStore store;
    store.Open(layoutFile, templates);
    std::vector<ui::Panel*> panels = root.GetActivePanels();
    // Limits the synchronisation to the third panel, which is paired with Panel_2 by its position.
    // That slot inherits LogPanel while the panel is an empty one, so the slot has to be replaced.
    store.SyncPanels(root, panels[2]);
    EXPECT_TRUE(panels[0]->GetComponents().IsEmpty()); // not synchronised
    EXPECT_TRUE(panels[1]->GetComponents().IsEmpty());
    EXPECT_FALSE(panels[2]->GetComponents().IsEmpty());
    EXPECT_TRUE(store.IsSavingEnabled());
    store.Save();

    pxr::SdfLayerRefPtr saved = ReadBack(layoutFile);
    ASSERT_TRUE(saved);
    EXPECT_EQ(Inherit(saved, "/Layout/Panel_2"), SdfPath("/Templates/EmptyPanel"));
    EXPECT_FALSE(saved->GetPrimAtPath(SdfPath("/Layout/Panel_2/Root"))); // the old slot went whole
    // The neighbouring slot is still in the saved file with its inherit, although its panel was
    // not synchronised.
    EXPECT_EQ(Inherit(saved, "/Layout/Panel_0"), SdfPath("/Templates/EmptyPanel"));
}

TEST_F(LayoutStoreTest, StaleSlotsGoOnlyWhenTheyAreSlotPrims)
{
    std::filesystem::create_directories(layoutFile.parent_path());
    // Three panels use the numbers 0 to 2. Of the others only Panel_3, by its type, and Panel_5,
    // by its template inherit, count as slots and go. Panel_4 has neither, so it stays. A leading
    // zero, a trailing letter, missing digits, a number too large for 64 bits and a name without
    // the prefix are no slot names, even on a prim typed Panel.
    WriteFile(layoutFile, R"(#usda 1.0
def "Layout"
{
    def Panel "Panel_0" {}
    def "Panel_1" {}
    def EmptyPanel "Panel_2" {}
    def Panel "Panel_3" {}
    def "Panel_4" {}
    def "Panel_5" ( prepend inherits = </Templates/LogPanel> ) {}
    def Panel "Panel_03" {}
    def Panel "Panel_3x" {}
    def Panel "Panel_" {}
    def Panel "Panel_99999999999999999999999" {}
    def Panel "Other" {}
}
)");
    ui::View root = ThreePanels();
    LayoutStore store;
    store.Open(layoutFile, templates);
    store.SyncPanels(root, nullptr);
    store.Save();
    pxr::SdfLayerRefPtr saved = ReadBack(layoutFile);
    ASSERT_TRUE(saved);
    // The prims that stay keep the order they had in the file.
    EXPECT_EQ(SlotNames(saved), (std::vector<std::string>{"Panel_0", "Panel_1", "Panel_2", "Panel_4", "Panel_03",
                                                          "Panel_3x", "Panel_", "Panel_99999999999999999999999",
                                                          "Other"}));
    // Slots in use were given their type and inherit; the one typed with
    // its panel type's token was kept and re-typed.
    for (char const* slot : {"/Layout/Panel_0", "/Layout/Panel_1", "/Layout/Panel_2"}) {
        EXPECT_EQ(saved->GetPrimAtPath(SdfPath(slot))->GetTypeName(), pxr::TfToken("Panel")) << slot;
        EXPECT_EQ(Inherit(saved, slot), SdfPath("/Templates/EmptyPanel")) << slot;
    }
}

TEST_F(LayoutStoreTest, ASlotTypedWithAnotherNameIsReplaced)
{
    std::filesystem::create_directories(layoutFile.parent_path());
    // Foo is neither Panel nor the token of the panel's own type, so the prim is not re-typed in
    // place as an EmptyPanel one is. It is replaced whole, and its child goes with it.
    WriteFile(layoutFile, "#usda 1.0\ndef \"Layout\"\n{\n    def Foo \"Panel_0\"\n    {\n        def Scope \"Kept\"\n        {\n        }\n    }\n}\n");
    // A view that was never split holds one panel, which takes Panel_0.
    ui::View root;
    root.UpdateLayout(VkRect2D{{0, 0}, {100, 100}});
    LayoutStore store;
    store.Open(layoutFile, templates);
    store.SyncPanels(root, nullptr);
    store.Save();
    pxr::SdfLayerRefPtr saved = ReadBack(layoutFile);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->GetPrimAtPath(SdfPath("/Layout/Panel_0"))->GetTypeName(), pxr::TfToken("Panel"));
    EXPECT_FALSE(saved->GetPrimAtPath(SdfPath("/Layout/Panel_0/Kept")));
}

TEST_F(LayoutStoreTest, AnInactiveSlotDisablesSaving)
{
    std::filesystem::create_directories(layoutFile.parent_path());
    // USD composes no children below an inactive prim, so the slot cannot supply the components of
    // its template. The store reports this and does not switch the user's prim back on.
    std::string const text = "#usda 1.0\ndef \"Layout\"\n{\n    def Panel \"Panel_0\" (\n        active = false\n    )\n    {\n    }\n}\n";
    WriteFile(layoutFile, text);
    ui::View root;
    LayoutStore store;
    store.Open(layoutFile, templates);
    store.SyncPanels(root, nullptr);
    EXPECT_EQ(Warnings(log), (std::vector<std::string>{"Layout: cannot initialize /Layout/Panel_0. Saving disabled."}));
    EXPECT_FALSE(store.IsSavingEnabled());
    EXPECT_TRUE(root.GetPanel()->GetComponents().IsEmpty());
    // With saving disabled this call must leave the file alone, which the comparison with the
    // original text proves.
    store.Save();
    EXPECT_EQ(ReadFile(layoutFile), text);
}

TEST_F(LayoutStoreTest, ABrokenLayoutFileIsReportedOnceAndLeftByteIdentical)
{
    // In the garbage case the explicit length of 22 covers 19 characters, two control bytes and
    // the literal's closing zero, so the file holds a zero byte as well. The empty case shows that
    // a file of no bytes counts as unreadable and not as a first start.
    struct Case {
        char const* name;
        std::string bytes;
    } const cases[] = {
        {"garbage", std::string("not a layer at all \x01\x02", 22)},
        {"hand-broken", "#usda 1.0\ndef \"Layout\" {\n    def Panel \"Panel_0\" (\n"},
        {"empty", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(layoutFile.parent_path());
        WriteFile(layoutFile, c.bytes);
        // Taken after the test's own write. The time reveals a rewrite that happens to produce the
        // same bytes, which comparing the content alone would miss.
        auto const stamp = std::filesystem::last_write_time(layoutFile);
        ui::View root = ThreePanels();
        LayoutStore store;
        store.Open(layoutFile, templates);
        store.SyncPanels(root, nullptr);
        // The second synchronisation and the second save give the store more chances to repeat its
        // warning; the count below must still be one.
        store.SyncPanels(root, root.GetActivePanels()[1]);
        store.Save();
        store.Save();
        std::vector<std::string> const warnings = Warnings(log);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0],
                  "Layout: cannot read " + layoutFile.string() + ". Using temporary defaults, saving disabled.");
        EXPECT_FALSE(store.IsSavingEnabled());
        EXPECT_EQ(ReadFile(layoutFile), c.bytes);
        EXPECT_EQ(std::filesystem::last_write_time(layoutFile), stamp);
        // The editor runs on the in-memory layout: the panels still get their components.
        for (ui::Panel* panel : root.GetActivePanels())
            EXPECT_FALSE(panel->GetComponents().IsEmpty());
    }
}

TEST_F(LayoutStoreTest, WithoutTemplatesNothingIsBuiltOrWritten)
{
    ui::View root = ThreePanels();
    LayoutStore store;
    // Nothing exists at this path, so the store has no templates to build from or to inherit.
    store.Open(layoutFile, dir / "missing" / "panels.usda");
    store.SyncPanels(root, nullptr);
    store.Save();
    EXPECT_EQ(Warnings(log), (std::vector<std::string>{"Layout: cannot read the panel templates " +
                                                       (dir / "missing" / "panels.usda").string()}));
    // There was no layout file before, and the store must not leave one behind that was made
    // without templates.
    EXPECT_FALSE(std::filesystem::exists(layoutFile));
    ui::Panel* panel = root.GetActivePanels()[0];
    EXPECT_TRUE(panel->GetComponents().IsEmpty());
    // A panel without components still draws, and its only text is the message that tells the user
    // what is missing.
    panel->Draw();
    ASSERT_EQ(panel->GetTextCommands().size(), 1u);
    EXPECT_EQ(panel->GetTextCommands()[0].text, "Panel layout missing (panels.usda or usd/tavikUI)");
}

TEST_F(LayoutStoreTest, AFolderThatCannotBeMadeIsReportedAndSavingStaysOn)
{
    // A plain file in the place of a folder makes creating the directory fail whatever rights the
    // user has, which removing permissions would not ensure.
    WriteFile(dir / "blocker", "a file where the folder should be");
    std::filesystem::path const blocked = dir / "blocker" / "layout.usda";
    ui::View root;
    LayoutStore store;
    store.Open(blocked, templates);
    store.SyncPanels(root, nullptr);
    store.Save();
    std::vector<std::string> const warnings = Warnings(log);
    ASSERT_EQ(warnings.size(), 1u);
    // Only the start is compared; the reason after the colon is left open.
    EXPECT_EQ(warnings[0].rfind("Layout: cannot create directory for " + blocked.string() + ": ", 0), 0u)
        << warnings[0];
    // Unlike an unreadable file or an inactive slot, this failure leaves saving enabled.
    EXPECT_TRUE(store.IsSavingEnabled());
}

} // namespace
} // namespace tavik::app
