#include "ui/schema/Tokens.h"

#include <gtest/gtest.h>

#include <thread>

using pxr::TfToken;
using tavik::ui::schema::SchemaTokens;
using tavik::ui::schema::Tokens;
using tavik::ui::schema::TokensType;

namespace {

// The vocabulary as the UI schema defines it, in order: 19 component types,
// 67 attribute names and values, then the 20 names of panels.
const char* const kVocabulary[] = {
    "Button", "Checkbox", "ColumnLayout", "Component", "ContextMenu", "DropdownButton", "ExpandToggle",
    "Header", "Label", "MenuItem", "Panel", "Rectangle", "Repeater", "RowLayout", "SearchField",
    "Slider", "TableColumn", "TextField", "TreeView", "activeSearchMatchColor", "alignment", "anchorMax",
    "anchorMin", "borderColor", "borderWidth", "center", "checked", "collapsedIcon", "collapsedText",
    "color", "command", "commandArgument", "disabledColor", "displayName", "dividerColor", "elide",
    "enabled", "expanded", "expandedIcon", "expandedText", "fillHeight", "fillWidth", "followTail",
    "font", "fontSize", "headerAlignment", "headerColor", "headerFontSize", "headerTextColor", "hide",
    "horizontal", "hoverColor", "icon", "indentByDepth", "indentation", "label", "left", "maximum",
    "menuOrder", "minIndentedWidth", "minimum", "mono", "none", "offsetMax", "offsetMin", "options",
    "optionsSource", "orientation", "padding", "placeholder", "preferredSize", "right", "rowHeight",
    "scrollSpeed", "searchMatchColor", "selectedColor", "selectsRow", "showColumnHeader", "spacing",
    "text", "ui", "value", "vertical", "visible", "width", "z", "EmptyPanel", "ViewportPanel", "LogPanel",
    "PropertiesPanel", "StageGraphPanel", "MaterialGraphPanel", "PlaybackPanel", "ScriptingPanel",
    "panelTypes", "binding", "model", "panel", "title", "searchOpen", "supportsSearch", "selected",
    "searchMatch", "activeSearchMatch", "selectPanelType", "openSearch",
};

// The members in declaration order. Both structures hold nothing but tokens
// (checked by the static_asserts), so they can be read as an array.
const TfToken* Members(const TokensType& tokens)
{
    return reinterpret_cast<const TfToken*>(&tokens);
}

static_assert(sizeof(SchemaTokens) == 86 * sizeof(TfToken));
static_assert(sizeof(TokensType) == 106 * sizeof(TfToken));
static_assert(std::size(kVocabulary) == 106);

} // namespace

TEST(SchemaTokens, HoldTheVocabularyInOrder)
{
    const TfToken* members = Members(*Tokens());
    for (std::size_t i = 0; i < std::size(kVocabulary); ++i) {
        EXPECT_EQ(members[i].GetString(), kVocabulary[i]) << "token " << i + 1;
    }
    EXPECT_EQ(Tokens()->text.GetString(), "text");
    EXPECT_EQ(&members[79], &Tokens()->text);
    EXPECT_EQ(&members[80], &Tokens()->ui);
    EXPECT_EQ(&members[81], &Tokens()->value);
    EXPECT_EQ(&members[86], &Tokens()->EmptyPanel);
    EXPECT_EQ(&members[105], &Tokens()->openSearch);
}

TEST(SchemaTokens, NamesAreCaseSensitiveAndInternedOnce)
{
    const TokensType* tokens = Tokens();
    EXPECT_NE(tokens->panel, tokens->Panel);
    EXPECT_NE(tokens->label, tokens->Label);
    EXPECT_EQ(tokens->Panel, TfToken("Panel"));
    EXPECT_EQ(tokens->binding, TfToken("binding"));
    for (const TfToken& unused : {tokens->Component, tokens->placeholder, tokens->horizontal, tokens->ui}) {
        EXPECT_FALSE(unused.IsEmpty());
    }
}

TEST(SchemaTokens, RacingFirstCallsShareOneSet)
{
    const TokensType* seen[4] = {};
    std::thread threads[4];
    for (int i = 0; i < 4; ++i) {
        threads[i] = std::thread([&seen, i] { seen[i] = Tokens(); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const TokensType* s : seen) {
        EXPECT_EQ(s, Tokens());
    }
}
