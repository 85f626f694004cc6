/*
 * Checks that the shared registry maps each known panel type to a working constructor, and that
 * template prims on a stage become the ordered list of types a user can choose from. Constructors
 * are looked up by token, while templates come from small in-memory stages, so a type is offered
 * when both a usable template and a constructor exist. Mismatches show up as log entries, which a
 * LogRecorder collects and the helpers below filter by level and text. Taking the entries also
 * empties the recorder, so each check sees what was logged since the previous one.
 */
#include "testsupport/LogRecorder.h"
#include "ui/panels/Panel.h"
#include "ui/panels/PanelRegistry.h"
#include "ui/panels/tests/PanelFixtures.h"
#include "ui/schema/Tokens.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavik::ui {
namespace {

using logging::LogLevel;
using test::StageFromText;

// Keeps the order in which entries were logged, which the exact list comparisons and the check of
// the last warning rely on.
std::vector<std::string> Texts(std::vector<logging::LogEntry> const& entries, LogLevel level)
{
    std::vector<std::string> texts;
    for (auto const& entry : entries)
        if (entry.level == level)
            texts.push_back(entry.text);
    return texts;
}

std::size_t CountPrefix(std::vector<std::string> const& texts, std::string const& prefix)
{
    // Searching backwards from position 0 can match only at the start of the text, so this is a
    // prefix test.
    return std::size_t(std::count_if(texts.begin(), texts.end(),
                                     [&](std::string const& t) { return t.rfind(prefix, 0) == 0; }));
}

bool Contains(std::vector<std::string> const& texts, std::string const& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(PanelRegistry, HoldsTheEightTypes)
{
    auto const* t = schema::Tokens();
    PanelRegistry const& registry = GetPanelRegistry();
    // The size together with one hit for each listed type pins the exact set: an extra type breaks
    // the size, a missing one its count.
    EXPECT_EQ(registry.size(), 8u);
    for (pxr::TfToken const& type : {t->EmptyPanel, t->ViewportPanel, t->LogPanel, t->PropertiesPanel,
                                     t->StageGraphPanel, t->MaterialGraphPanel, t->PlaybackPanel, t->ScriptingPanel})
        EXPECT_EQ(registry.count(type), 1u) << type;
}

TEST(PanelRegistry, CreatePanelByType)
{
    auto const* t = schema::Tokens();
    testing::LogRecorder log;
    std::unique_ptr<Panel> plain = CreatePanel(t->EmptyPanel);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetPanelType(), t->EmptyPanel);
    EXPECT_TRUE(log.Take().empty());

    // An empty token is handled like an unknown name: null is returned and the warning ends right
    // after the colon and space.
    EXPECT_EQ(CreatePanel(pxr::TfToken()), nullptr);
    EXPECT_EQ(CreatePanel(pxr::TfToken("Foo")), nullptr);
    EXPECT_EQ(Texts(log.Take(), LogLevel::Warning),
              (std::vector<std::string>{"Unknown panel type: ", "Unknown panel type: Foo"}));

    // The viewport, named by the application shell, through the registry.
    std::unique_ptr<Panel> viewport = CreatePanel(t->ViewportPanel);
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport->GetPanelType(), t->ViewportPanel);

    std::unique_ptr<Panel> graph = CreatePanel(t->StageGraphPanel);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->GetPanelType(), t->StageGraphPanel);

    std::unique_ptr<Panel> material = CreatePanel(t->MaterialGraphPanel);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetPanelType(), t->MaterialGraphPanel);

    std::unique_ptr<Panel> scripting = CreatePanel(t->ScriptingPanel);
    ASSERT_NE(scripting, nullptr);
    EXPECT_EQ(scripting->GetPanelType(), t->ScriptingPanel);
    // The recorder was emptied after the two failed lookups, so this covers the four creations
    // since then.
    EXPECT_TRUE(log.Take().empty());
}

TEST(PanelRegistry, RegisteringATypeTwiceKeepsTheFirst)
{
    testing::LogRecorder log;
    // A local registry keeps the Custom type out of the shared one, whose size another test fixes
    // at eight.
    PanelRegistry registry;
    pxr::TfToken const type("Custom");
    RegisterPanelType(registry, type, [] { return std::make_unique<test::TypedPanel>(pxr::TfToken("Custom")); });
    // This constructor returns null, so the non-null panel below can come only from the first
    // registration.
    RegisterPanelType(registry, type, [] { return std::unique_ptr<Panel>(); });
    ASSERT_TRUE(registry.at(type));
    EXPECT_NE(registry.at(type)(), nullptr);
    EXPECT_EQ(Texts(log.Take(), LogLevel::Error), (std::vector<std::string>{"Duplicate panel registration: Custom"}));
}

TEST(PanelRegistry, TemplatesInMenuOrder)
{
    // Of the types here EmptyPanel, MaterialGraphPanel and ViewportPanel
    // have a template and a constructor; Foo and BadOrder have no class.
    usd::Stage stage = StageFromText(R"(#usda 1.0
def Scope "Templates"
{
    def Panel "EmptyPanel"
    {
        int menuOrder = -3
    }
    def Panel "MaterialGraphPanel"
    {
        int menuOrder = 2
    }
    def Panel "ViewportPanel"
    {
        int menuOrder = 1
        string displayName = "Viewport"
    }
    def Panel "Foo" { }
    def Scope "NotAPanel" { }
    def Panel "PlaybackPanel" ( active = false ) { }
    over "ScriptingPanel" { }
    def Panel "BadOrder"
    {
        custom string menuOrder = "first"
    }
}
)");
    testing::LogRecorder log;
    std::vector<PanelTypeOption> const options =
        CollectPanelTypes(stage.GetPrimAtPath(pxr::SdfPath("/Templates")));
    // The stage lists the templates with orders -3, 2 and 1; sorted, they must come out as -3, 1,
    // 2, which swaps the last two. The count is asserted first because the entries are then
    // indexed.
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].type, schema::Tokens()->EmptyPanel);
    EXPECT_EQ(options[0].displayName, "EmptyPanel"); // no displayName: the type's text
    EXPECT_EQ(options[0].menuOrder, -3);
    EXPECT_EQ(options[1].type, schema::Tokens()->ViewportPanel);
    EXPECT_EQ(options[1].displayName, "Viewport");
    EXPECT_EQ(options[2].type, schema::Tokens()->MaterialGraphPanel);

    std::vector<std::string> const warnings = Texts(log.Take(), LogLevel::Warning);
    for (char const* path : {"/Templates/Foo", "/Templates/BadOrder"})
        EXPECT_TRUE(Contains(warnings, std::string("No panel constructor for ") + path)) << path;
    // Templates that exist are not also reported missing; the inactive and
    // the "over" ones are skipped silently and so count as missing.
    for (char const* type : {"LogPanel", "PropertiesPanel", "StageGraphPanel", "PlaybackPanel", "ScriptingPanel"})
        EXPECT_TRUE(Contains(warnings, std::string("Missing panel template: /Templates/") + type)) << type;
    // Eight registered types less the three offered leaves five missing. With the two templates
    // that lack a constructor that makes seven warnings, so NotAPanel and the text value of
    // BadOrder's menuOrder add none of their own.
    EXPECT_EQ(CountPrefix(warnings, "Missing panel template: "), 5u);
    EXPECT_EQ(CountPrefix(warnings, "No panel constructor for "), 2u);
    EXPECT_EQ(warnings.size(), 7u);
}

TEST(PanelRegistry, NoUsableTemplates)
{
    testing::LogRecorder log;
    usd::Stage stage = StageFromText("#usda 1.0\ndef Scope \"Templates\" {}\n");
    // No prim exists at this path, so an invalid prim is passed in. The result is an empty list,
    // with one warning for each of the eight types and a closing summary.
    EXPECT_TRUE(CollectPanelTypes(stage.GetPrimAtPath(pxr::SdfPath("/Missing"))).empty());
    std::vector<std::string> const warnings = Texts(log.Take(), LogLevel::Warning);
    EXPECT_EQ(CountPrefix(warnings, "Missing panel template: /Templates/"), 8u);
    // Guards the call to back() below, which is undefined on an empty vector.
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back(), "Layout: no usable panel templates found under /Templates");
}

} // namespace
} // namespace tavik::ui
