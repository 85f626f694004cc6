// The installed "tavikUI" plug-in (build/editor/usd/tavikUI) checked against
// the vocabulary: OpenUSD's Usd library is not available here, so the schema
// definitions are read as a plain layer and the plug-in through Plug only.
#include "ui/schema/Tokens.h"

#include <gtest/gtest.h>

#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec4f.h>
#include <pxr/js/value.h>
#include <pxr/plug/plugin.h>
#include <pxr/plug/registry.h>
#include <pxr/sdf/assetPath.h>
#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/layer.h>
#include <pxr/sdf/primSpec.h>
#include <pxr/sdf/schema.h>
#include <pxr/sdf/types.h>
#include <pxr/tf/type.h>
#include <pxr/vt/array.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace pxr;
using tavik::ui::schema::SchemaTokens;
using tavik::ui::schema::Tokens;

namespace {

// The build defines TAVIK_EDITOR_USD_DIR. The layer tests and the plug-in registration both start
// from this folder, so they check the same installed files.
const std::filesystem::path kPluginDir = std::filesystem::path(TAVIK_EDITOR_USD_DIR) / "tavikUI";

// Component types are the first 19 schema tokens; attribute names and values
// the others (both structures hold nothing but tokens, in order).
constexpr std::size_t kSchemaTokenCount = sizeof(SchemaTokens) / sizeof(TfToken);
// Copies the tokens from Button to TreeView by reading the structure as an array. The cast to
// SchemaTokens keeps to the base part of the vocabulary. The 19 must follow the member order in
// Tokens.h: a component type added there moves the border, here and in IsSchemaName.
std::vector<TfToken> ComponentTypes()
{
    const TfToken* all = reinterpret_cast<const TfToken*>(static_cast<const SchemaTokens*>(Tokens()));
    return {all, all + 19};
}
// Looks at attribute names and values alone: "label" is found, but "Label" is not, as it lies
// before the border, and neither is "title", which belongs to TokensType beyond the end of the
// range.
bool IsSchemaName(const TfToken& name)
{
    const TfToken* all = reinterpret_cast<const TfToken*>(static_cast<const SchemaTokens*>(Tokens()));
    return std::find(all + 19, all + kSchemaTokenCount, name) != all + kSchemaTokenCount;
}

// Returns null when the file cannot be opened, so each test asserts the layer before using it.
SdfLayerRefPtr OpenSchemaLayer()
{
    return SdfLayer::FindOrOpen((kPluginDir / "generatedSchema.usda").string());
}

// One attribute as the schema should declare it. VtValue equality also compares the held type, so
// a float fallback has to be written 13.0f; a double 13.0 would not match.
struct Expected {
    const char* attribute;
    SdfValueTypeName type;
    VtValue fallback; // empty: no fallback authored
};

// Checks one attribute on one type, at a path such as /Slider.minimum. A missing attribute ends
// just this call, so the loops in the tests go on and report the others as well.
void ExpectAttribute(const SdfLayerRefPtr& layer, const TfToken& type, const Expected& e)
{
    const SdfAttributeSpecHandle spec = layer->GetAttributeAtPath(SdfPath::AbsoluteRootPath().AppendChild(type).AppendProperty(TfToken(e.attribute)));
    ASSERT_TRUE(spec) << type << "." << e.attribute << " is not declared";
    EXPECT_EQ(spec->GetTypeName(), e.type) << type << "." << e.attribute;
    // An empty VtValue asks for no authored default at all. That differs from VtValue(TfToken()),
    // which holds a token and asks for an authored empty one.
    if (e.fallback.IsEmpty()) {
        EXPECT_FALSE(spec->HasDefaultValue()) << type << "." << e.attribute;
    } else {
        EXPECT_EQ(spec->GetDefaultValue(), e.fallback) << type << "." << e.attribute << " fallback "
                                                       << TfStringify(spec->GetDefaultValue());
    }
}

// Answers without recording a failure, so that tests can also check that an attribute is absent.
bool Declares(const SdfLayerRefPtr& layer, const TfToken& type, const char* attribute)
{
    return bool(layer->GetAttributeAtPath(SdfPath::AbsoluteRootPath().AppendChild(type).AppendProperty(TfToken(attribute))));
}

} // namespace

// Compares the layer with the vocabulary in both directions: no root prim without a component
// token, and no component token without its class.
TEST(TavikUiSchema, DeclaresEveryComponentTypeAsAConcreteSchema)
{
    const SdfLayerRefPtr layer = OpenSchemaLayer();
    ASSERT_TRUE(layer) << kPluginDir;
    const std::vector<TfToken> types = ComponentTypes();
    // These two guard the number 19 in ComponentTypes: if the members before the border change in
    // count, the last one copied is no longer TreeView.
    ASSERT_EQ(types.front(), Tokens()->Button);
    ASSERT_EQ(types.back(), Tokens()->TreeView);
    std::size_t classes = 0;
    for (const SdfPrimSpecHandle& prim : layer->GetRootPrims()) {
        EXPECT_NE(std::find(types.begin(), types.end(), prim->GetNameToken()), types.end()) << prim->GetPath();
        ++classes;
    }
    // Root prims have unique names and each was looked up among the types, so equal counts mean
    // that the two sets are the same.
    EXPECT_EQ(classes, types.size());
    for (const TfToken& type : types) {
        const SdfPrimSpecHandle prim = layer->GetPrimAtPath(SdfPath::AbsoluteRootPath().AppendChild(type));
        ASSERT_TRUE(prim) << type;
        // A class prim is a definition rather than a prim of a scene, and its type name repeats
        // its own name, as in class Button "Button".
        EXPECT_EQ(prim->GetSpecifier(), SdfSpecifierClass) << type;
        EXPECT_EQ(prim->GetTypeName(), type);
        for (const SdfAttributeSpecHandle& attribute : prim->GetAttributes()) {
            EXPECT_TRUE(IsSchemaName(attribute->GetNameToken())) << attribute->GetPath() << " is not in the vocabulary";
        }
    }
}

// The file is read as a single layer without composition, so nothing is inherited here: each class
// has to declare the common attributes itself.
TEST(TavikUiSchema, CommonAttributesCarryTheBuildersDefaults)
{
    const SdfLayerRefPtr layer = OpenSchemaLayer();
    ASSERT_TRUE(layer);
    // These 22 rows are checked on each of the 19 types, 418 checks in all. A default changed in
    // the schema has to be changed here too.
    const Expected common[] = {
        {"anchorMin", SdfValueTypeNames->Float2, VtValue(GfVec2f(0, 0))},
        {"anchorMax", SdfValueTypeNames->Float2, VtValue(GfVec2f(0, 0))},
        {"offsetMin", SdfValueTypeNames->Float2, VtValue(GfVec2f(0, 0))},
        {"offsetMax", SdfValueTypeNames->Float2, VtValue(GfVec2f(0, 0))},
        {"preferredSize", SdfValueTypeNames->Float2, VtValue(GfVec2f(0, 0))},
        {"fillWidth", SdfValueTypeNames->Bool, VtValue(false)},
        {"fillHeight", SdfValueTypeNames->Bool, VtValue(false)},
        {"z", SdfValueTypeNames->Float, VtValue(0.0f)},
        {"visible", SdfValueTypeNames->Bool, VtValue(true)},
        {"command", SdfValueTypeNames->Token, VtValue(TfToken())},
        {"commandArgument", SdfValueTypeNames->Token, VtValue(TfToken())},
        {"color", SdfValueTypeNames->Color4f, VtValue(GfVec4f(0, 0, 0, 0))},
        {"borderColor", SdfValueTypeNames->Color4f, VtValue(GfVec4f(0, 0, 0, 0))},
        {"borderWidth", SdfValueTypeNames->Float, VtValue(0.0f)},
        {"disabledColor", SdfValueTypeNames->Color4f, VtValue(GfVec4f(0, 0, 0, 0))},
        {"fontSize", SdfValueTypeNames->Float, VtValue(13.0f)},
        {"font", SdfValueTypeNames->Token, VtValue(TfToken())},
        {"alignment", SdfValueTypeNames->Token, VtValue(TfToken("left"))},
        {"elide", SdfValueTypeNames->Token, VtValue(TfToken("right"))},
        {"spacing", SdfValueTypeNames->Float, VtValue(0.0f)},
        {"padding", SdfValueTypeNames->Float4, VtValue(GfVec4f(0, 0, 0, 0))},
        {"enabled", SdfValueTypeNames->Bool, VtValue(true)},
    };
    for (const TfToken& type : ComponentTypes()) {
        for (const Expected& e : common) {
            ExpectAttribute(layer, type, e);
        }
        // Label reads its text from "text"; every other type from "label".
        const bool isLabel = type == Tokens()->Label;
        // Together the two checks demand exactly one of the attributes on each type, so a binding
        // to the wrong one finds no declaration.
        EXPECT_EQ(Declares(layer, type, "label"), !isLabel) << type;
        EXPECT_EQ(Declares(layer, type, "text"), isLabel) << type;
        // hoverColor stays out of the common table because its fallback depends on the type:
        // opaque white on TreeView, fully transparent on the others.
        const GfVec4f hover = type == Tokens()->TreeView ? GfVec4f(1, 1, 1, 1) : GfVec4f(0, 0, 0, 0);
        ExpectAttribute(layer, type, {"hoverColor", SdfValueTypeNames->Color4f, VtValue(hover)});
    }
}

TEST(TavikUiSchema, TypeSpecificAttributesAndFallbacks)
{
    const SdfLayerRefPtr layer = OpenSchemaLayer();
    ASSERT_TRUE(layer);
    const GfVec4f white(1, 1, 1, 1);
    // Pairs a type name with one attribute that is not common to all types. Asset attributes and
    // the options array carry an empty VtValue, so they must be declared without a fallback.
    const std::pair<const char*, Expected> cases[] = {
        {"Label", {"text", SdfValueTypeNames->String, VtValue(std::string())}},
        {"Button", {"icon", SdfValueTypeNames->Asset, VtValue()}},
        {"DropdownButton", {"icon", SdfValueTypeNames->Asset, VtValue()}},
        {"DropdownButton", {"options", SdfValueTypeNames->StringArray, VtValue()}},
        {"DropdownButton", {"optionsSource", SdfValueTypeNames->Token, VtValue(TfToken())}},
        {"DropdownButton", {"optionsField", SdfValueTypeNames->Token, VtValue(TfToken("title"))}},
        {"DropdownButton", {"popupWidth", SdfValueTypeNames->Float, VtValue(0.0f)}},
        {"Checkbox", {"checked", SdfValueTypeNames->Bool, VtValue(false)}},
        {"Slider", {"minimum", SdfValueTypeNames->Double, VtValue(0.0)}},
        {"Slider", {"maximum", SdfValueTypeNames->Double, VtValue(1.0)}},
        {"Slider", {"value", SdfValueTypeNames->Double, VtValue(0.0)}},
        {"ExpandToggle", {"expanded", SdfValueTypeNames->Bool, VtValue(false)}},
        {"ExpandToggle", {"expandedText", SdfValueTypeNames->String, VtValue(std::string("v"))}},
        {"ExpandToggle", {"collapsedText", SdfValueTypeNames->String, VtValue(std::string(">"))}},
        {"ExpandToggle", {"expandedIcon", SdfValueTypeNames->Asset, VtValue()}},
        {"ExpandToggle", {"collapsedIcon", SdfValueTypeNames->Asset, VtValue()}},
        {"Repeater", {"orientation", SdfValueTypeNames->Token, VtValue(TfToken("horizontal"))}},
        {"Repeater", {"followField", SdfValueTypeNames->Token, VtValue(TfToken())}},
        {"TableColumn", {"width", SdfValueTypeNames->Float, VtValue(0.0f)}},
        {"TableColumn", {"indentByDepth", SdfValueTypeNames->Bool, VtValue(false)}},
        {"TableColumn", {"selectsRow", SdfValueTypeNames->Bool, VtValue(true)}},
        {"TableColumn", {"headerAlignment", SdfValueTypeNames->Token, VtValue(TfToken("left"))}},
        {"TreeView", {"rowHeight", SdfValueTypeNames->Float, VtValue(22.0f)}},
        {"TreeView", {"indentation", SdfValueTypeNames->Float, VtValue(14.0f)}},
        {"TreeView", {"minIndentedWidth", SdfValueTypeNames->Float, VtValue(64.0f)}},
        {"TreeView", {"scrollSpeed", SdfValueTypeNames->Float, VtValue(20.0f)}},
        {"TreeView", {"showColumnHeader", SdfValueTypeNames->Bool, VtValue(true)}},
        {"TreeView", {"headerFontSize", SdfValueTypeNames->Float, VtValue(13.0f)}},
        {"TreeView", {"headerColor", SdfValueTypeNames->Color4f, VtValue(white)}},
        {"TreeView", {"headerTextColor", SdfValueTypeNames->Color4f, VtValue(white)}},
        {"TreeView", {"dividerColor", SdfValueTypeNames->Color4f, VtValue(white)}},
        {"TreeView", {"selectedColor", SdfValueTypeNames->Color4f, VtValue(white)}},
        {"TreeView", {"searchMatchColor", SdfValueTypeNames->Color4f, VtValue(white)}},
        {"TreeView", {"activeSearchMatchColor", SdfValueTypeNames->Color4f, VtValue(white)}},
        {"TreeView", {"followTail", SdfValueTypeNames->Bool, VtValue(false)}},
        {"Panel", {"displayName", SdfValueTypeNames->String, VtValue(std::string())}},
        {"Panel", {"menuOrder", SdfValueTypeNames->Int, VtValue(0)}},
    };
    for (const auto& [type, expected] : cases) {
        ExpectAttribute(layer, TfToken(type), expected);
    }
    // Binding targets are accepted only where the type declares them.
    EXPECT_FALSE(Declares(layer, Tokens()->Button, "checked"));
    // A neighbouring type having the attribute is not enough: ExpandToggle declares "expanded",
    // Label must not.
    EXPECT_FALSE(Declares(layer, Tokens()->Label, "expanded"));
    EXPECT_FALSE(Declares(layer, Tokens()->Rectangle, "value"));
    EXPECT_FALSE(Declares(layer, Tokens()->Button, "options"));
}

// Follows the plug-in from its folder to its types: registration, lookup by name, resource path,
// then the metadata of each component type.
TEST(TavikUiSchema, RegistersThroughThePlugInRegistry)
{
    PlugRegistry& registry = PlugRegistry::GetInstance();
    // Has to come first: it makes the plug-in known by name and declares its types, which the
    // TfType lookups below rely on. The registry is shared by the whole process.
    registry.RegisterPlugins(kPluginDir.string());
    const PlugPluginPtr plugin = registry.GetPluginWithName("tavikUI");
    ASSERT_TRUE(plugin);
    // A resource plug-in brings files and metadata but no library to load, so its types exist
    // through the metadata alone.
    EXPECT_TRUE(plugin->IsResource());
    // Shows that the resource path in the plug-in's metadata leads to the folder where the schema
    // file was installed.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(plugin->GetResourcePath()) / "generatedSchema.usda"))
        << plugin->GetResourcePath();
    for (const TfToken& name : ComponentTypes()) {
        // The registered type name is the token with a prefix: Button becomes TavikUIButton.
        const TfType type = TfType::FindByName("TavikUI" + name.GetString());
        ASSERT_FALSE(type.IsUnknown()) << name;
        EXPECT_EQ(registry.GetPluginForType(type), plugin) << name;
        // The alias leads back from the registered type to the short name that a prim carries in a
        // file, TavikUIButton to Button. The ASSERT on the next line must hold before the value is
        // read as an object.
        const JsValue alias = registry.GetDataFromPluginMetaData(type, "alias");
        ASSERT_TRUE(alias.IsObject()) << name;
        EXPECT_EQ(alias.GetJsObject().at("UsdSchemaBase").GetString(), name.GetString());
        // "concreteTyped" marks a schema whose name can be given to a prim as its type, which
        // templates need.
        EXPECT_EQ(registry.GetStringFromPluginMetaData(type, "schemaKind"), "concreteTyped") << name;
        EXPECT_EQ(registry.GetStringFromPluginMetaData(type, "schemaIdentifier"), name.GetString());
    }
}
