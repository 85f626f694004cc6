// "binding:<target>" properties parsed from .usda fixtures: the records and
// the message of every rejected form.
#include "ui/components/AttributeReading.h"
#include "ui/components/tests/ComponentTestSupport.h"
#include "testsupport/LogRecorder.h"

#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

using namespace test;
using pxr::TfToken;

// Pairs the records of one parse with what was logged during it, so that a test can show that a
// rejected binding leaves no record and exactly one message. Both outlive the tree they came from,
// since ParseIn moves or copies them out before its local tree is destroyed.
struct Parsed {
    std::vector<Binding> bindings;
    std::vector<std::string> messages;
};

// The bindings of the component "/Panel/<path>" of `usda`, built in a tree
// so the row-delegate flag is the builder's.
Parsed ParseIn(const std::string& usda, const std::string& path)
{
    // The recorder has to exist before BuildFrom runs, because the messages are logged while the
    // tree is built.
    testing::LogRecorder log;
    ComponentTree tree = BuildFrom(usda);
    Parsed parsed;
    // Messages are taken for the whole tree, not just for `path`: a second faulty component in a
    // fixture would change the counts a test sees.
    for (const auto& entry : log.Take()) {
        parsed.messages.push_back(entry.text);
    }
    ComponentNode* node = tree.Find(path);
    // An ASSERT cannot be used in a function that returns a value, so a wrong path yields empty
    // bindings and the callers check the size before they index.
    EXPECT_NE(node, nullptr) << path;
    if (node) {
        parsed.bindings = std::move(node->bindings);
    }
    return parsed;
}

TEST(Bindings, PanelAndModelForms)
{
    const Parsed panel = ParseIn(R"(
def Panel "Panel" { def Label "L" { token binding:visible = "panel.searchOpen" } }
)",
                                 "L");
    ASSERT_EQ(panel.bindings.size(), 1u);
    EXPECT_TRUE(panel.messages.empty());
    const Binding& b = panel.bindings[0];
    EXPECT_EQ(b.target, TfToken("visible"));
    EXPECT_EQ(b.source, TfToken("panel"));
    EXPECT_EQ(b.name, TfToken("searchOpen"));
    EXPECT_FALSE(b.hasComparison);
    // UncheckedGet does not verify the held type, so this check must stop the test before the next
    // line reads the value.
    ASSERT_TRUE(b.fallback.IsHolding<bool>());
    EXPECT_TRUE(b.fallback.UncheckedGet<bool>()) << "the schema's fallback for visible";

    // The spaces at both ends and around the operator are dropped, giving the name "level" and the
    // literal "warning". The model source is accepted because the label sits inside a column of a
    // tree view; the Repeater below is the other row delegate tried here.
    const Parsed inColumn = ParseIn(R"(
def Panel "Panel" { def TreeView "T" { def TableColumn "C" {
    def Label "L" { token binding:visible = "  model.level ==  warning  " }
} } }
)",
                                    "T/C/L");
    ASSERT_EQ(inColumn.bindings.size(), 1u);
    const Binding& m = inColumn.bindings[0];
    EXPECT_EQ(m.source, TfToken("model"));
    EXPECT_EQ(m.name, TfToken("level"));
    EXPECT_TRUE(m.hasComparison);
    EXPECT_FALSE(m.negate);
    EXPECT_EQ(m.literal, "warning");

    const Parsed inRepeater = ParseIn(R"(
def Panel "Panel" { def Repeater "R" { def RowLayout "Row" {
    def Label "L" { token binding:text = "model.name" string text = "none" }
} } }
)",
                                      "R/Row/L");
    ASSERT_EQ(inRepeater.bindings.size(), 1u);
    EXPECT_EQ(inRepeater.bindings[0].fallback, pxr::VtValue(std::string("none"))) << "the authored value";
}

TEST(Bindings, RejectedFormsAndTheirMessages)
{
    struct Case {
        const char* type;
        const char* property; // as written in the prim
        const char* message;  // after "Panel component /Panel/C."
    };
    // Messages quote the source after trimming: " panel.title ! x " is reported without its outer
    // spaces, and an empty source leaves the message ending in "found ". A comparison is refused
    // for text although visible accepts one, and an equals sign inside the literal, as in "b=c",
    // is refused as well.
    const Case cases[] = {
        {"Label", "token binding:visible = \"model.level == warning\"",
         "binding:visible: model bindings require a row delegate"},
        {"Label", "token binding:enabled = \"panel.title !=\"", "binding:enabled: invalid comparison panel.title !="},
        {"Label", "token binding:enabled = \"panel.title = x\"", "binding:enabled: invalid comparison panel.title = x"},
        {"Label", "token binding:enabled = \" panel.title ! x \"", "binding:enabled: invalid comparison panel.title ! x"},
        {"Label", "token binding:text = \"panel.title == x\"", "binding:text: invalid comparison panel.title == x"},
        {"Label", "token binding:visible = \"panel.a == b=c\"", "binding:visible: invalid comparison panel.a == b=c"},
        {"Label", "token binding:visible = \"panel\"",
         "binding:visible: expected model.<role> or panel.<property>, found panel"},
        {"Label", "token binding:visible = \"\"", "binding:visible: expected model.<role> or panel.<property>, found "},
        {"Label", "token binding:visible = \"scene.title\"",
         "binding:visible: expected model.<role> or panel.<property>, found scene.title"},
        {"Label", "token binding:visible = \"panel.1st\"",
         "binding:visible: expected model.<role> or panel.<property>, found panel.1st"},
        {"Label", "token binding:width = \"panel.w\"", "binding:width: invalid binding target for Label"},
        {"Label", "token binding:checked = \"panel.on\"", "binding:checked: invalid binding target for Label"},
        {"Label", "token binding:text:extra = \"panel.title\"",
         "binding:text:extra: expected a token named binding:<attribute>"},
        {"Label", "string binding:text = \"panel.title\"", "binding:text: expected a token named binding:<attribute>"},
    };
    for (const Case& c : cases) {
        // The component is a direct child of the panel and is named C, so no row delegate encloses
        // it and the message prefix is the same in every case.
        const std::string usda = std::string("def Panel \"Panel\" { def ") + c.type + " \"C\" { " + c.property + " } }\n";
        const Parsed parsed = ParseIn(usda, "C");
        EXPECT_TRUE(parsed.bindings.empty()) << c.property;
        // Comparing the whole list also pins the count, so a second message for the same mistake
        // would fail here.
        EXPECT_EQ(parsed.messages, std::vector<std::string>{std::string("Panel component /Panel/C.") + c.message})
            << c.property;
    }
}

TEST(Bindings, OrderIsKeptAndOnlyAttributesCount)
{
    // Five properties give three records: width is refused with the single message, while the
    // relationship is no attribute and is passed over silently.
    const Parsed parsed = ParseIn(R"(
def Panel "Panel" { def Checkbox "C" {
    token binding:checked = "panel.wire"
    token binding:enabled = "panel.editable"
    token binding:width = "panel.w"
    rel binding:text
    token binding:visible = "panel.searchOpen != true"
} }
)",
                                  "C");
    ASSERT_EQ(parsed.bindings.size(), 3u);
    EXPECT_EQ(parsed.messages.size(), 1u) << "only the bad target";
    // Usd lists attributes by name.
    EXPECT_EQ(parsed.bindings[0].target, TfToken("checked"));
    EXPECT_EQ(parsed.bindings[1].target, TfToken("enabled"));
    EXPECT_EQ(parsed.bindings[2].target, TfToken("visible"));
    // The != operator sets negate, and the literal stays the text "true" rather than becoming a
    // bool.
    EXPECT_TRUE(parsed.bindings[2].negate);
    EXPECT_EQ(parsed.bindings[2].literal, "true");
}

TEST(Bindings, TrimRemovesOnlySpaces)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Only the space character is cut: "\tx " loses its trailing space but keeps the leading tab,
    // and "y\n" keeps its newline. A string of nothing but spaces becomes empty.
    for (const Case& c : {Case{"  a b  ", "a b"}, Case{"\tx ", "\tx"}, Case{"   ", ""}, Case{"", ""}, Case{"y\n", "y\n"}}) {
        EXPECT_EQ(Trim(c.in), c.out) << '"' << c.in << '"';
    }
}

} // namespace
} // namespace tavik::ui
