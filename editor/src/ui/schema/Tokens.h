#pragma once

#include <pxr/tf/token.h>

// The fixed vocabulary of the USD-described UI: component type names,
// attribute names and values of the "tavikUI" layout schema, panel types,
// panel properties, binding sources, row roles and panel commands. Every
// comparison against these names is a TfToken identity comparison; the set
// is interned once, on the first call of Tokens() (thread-safe), and is
// read-only afterwards, from any thread. Members are named by their text.
namespace tavik::ui::schema {

// The names of the layout schema itself: component types, then attribute
// names and values, each group in ASCII order.
struct SchemaTokens {
    SchemaTokens();

    // Component types.
    const pxr::TfToken Button;
    const pxr::TfToken Checkbox;
    const pxr::TfToken ColumnLayout;
    const pxr::TfToken Component;
    const pxr::TfToken ContextMenu;
    const pxr::TfToken DropdownButton;
    const pxr::TfToken ExpandToggle;
    const pxr::TfToken Header;
    const pxr::TfToken Label;
    const pxr::TfToken MenuItem;
    const pxr::TfToken Panel;
    const pxr::TfToken Rectangle;
    const pxr::TfToken Repeater;
    const pxr::TfToken RowLayout;
    const pxr::TfToken SearchField;
    const pxr::TfToken Slider;
    const pxr::TfToken TableColumn;
    const pxr::TfToken TextField;
    const pxr::TfToken TreeView;
    // Attribute names and attribute values.
    const pxr::TfToken activeSearchMatchColor;
    const pxr::TfToken alignment;
    const pxr::TfToken anchorMax;
    const pxr::TfToken anchorMin;
    const pxr::TfToken borderColor;
    const pxr::TfToken borderWidth;
    const pxr::TfToken center;
    const pxr::TfToken checked;
    const pxr::TfToken collapsedIcon;
    const pxr::TfToken collapsedText;
    const pxr::TfToken color;
    const pxr::TfToken command;
    const pxr::TfToken commandArgument;
    const pxr::TfToken disabledColor;
    const pxr::TfToken displayName;
    const pxr::TfToken dividerColor;
    const pxr::TfToken elide;
    const pxr::TfToken enabled;
    const pxr::TfToken expanded;
    const pxr::TfToken expandedIcon;
    const pxr::TfToken expandedText;
    const pxr::TfToken fillHeight;
    const pxr::TfToken fillWidth;
    const pxr::TfToken followField;
    const pxr::TfToken followTail;
    const pxr::TfToken font;
    const pxr::TfToken fontSize;
    const pxr::TfToken headerAlignment;
    const pxr::TfToken headerColor;
    const pxr::TfToken headerFontSize;
    const pxr::TfToken headerTextColor;
    const pxr::TfToken hide;
    const pxr::TfToken horizontal;
    const pxr::TfToken hoverColor;
    const pxr::TfToken icon;
    const pxr::TfToken indentByDepth;
    const pxr::TfToken indentation;
    const pxr::TfToken label;
    const pxr::TfToken left;
    const pxr::TfToken maximum;
    const pxr::TfToken menuOrder;
    const pxr::TfToken minIndentedWidth;
    const pxr::TfToken minimum;
    const pxr::TfToken mono;
    const pxr::TfToken none;
    const pxr::TfToken offsetMax;
    const pxr::TfToken offsetMin;
    const pxr::TfToken options;
    const pxr::TfToken optionsField;
    const pxr::TfToken optionsSource;
    const pxr::TfToken orientation;
    const pxr::TfToken padding;
    const pxr::TfToken placeholder;
    const pxr::TfToken popupWidth;
    const pxr::TfToken preferredSize;
    const pxr::TfToken right;
    const pxr::TfToken rowHeight;
    const pxr::TfToken scrollSpeed;
    const pxr::TfToken searchMatchColor;
    const pxr::TfToken selectedColor;
    const pxr::TfToken selectsRow;
    const pxr::TfToken showColumnHeader;
    const pxr::TfToken spacing;
    const pxr::TfToken text;
    const pxr::TfToken ui;
    const pxr::TfToken value;
    const pxr::TfToken vertical;
    const pxr::TfToken visible;
    const pxr::TfToken width;
    const pxr::TfToken z;
};

// The whole vocabulary: the schema's names first, then the panel types and
// the names panels answer to.
struct TokensType : SchemaTokens {
    TokensType();

    // Panel types (Panel::GetPanelType, registry keys, template prim names).
    const pxr::TfToken EmptyPanel;
    const pxr::TfToken ViewportPanel;
    const pxr::TfToken LogPanel;
    const pxr::TfToken PropertiesPanel;
    const pxr::TfToken StageGraphPanel;
    const pxr::TfToken MaterialGraphPanel;
    const pxr::TfToken PlaybackPanel;
    const pxr::TfToken ScriptingPanel;
    // DropdownButton options source.
    const pxr::TfToken panelTypes;
    // Binding namespace and sources: "binding:<attribute>" = "panel.<property>" or "model.<role>".
    const pxr::TfToken binding;
    const pxr::TfToken model;
    const pxr::TfToken panel;
    // Panel properties.
    const pxr::TfToken title;
    const pxr::TfToken searchOpen;
    const pxr::TfToken supportsSearch;
    // Row roles of list models.
    const pxr::TfToken selected;
    const pxr::TfToken searchMatch;
    const pxr::TfToken activeSearchMatch;
    // Panel commands.
    const pxr::TfToken selectPanelType;
    const pxr::TfToken openSearch;
};

// The one process-wide vocabulary; never null. Built on the first call,
// exactly once even when first calls race; destroyed at process exit.
const TokensType* Tokens();

} // namespace tavik::ui::schema
