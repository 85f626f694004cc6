/*
 * Compares the token vocabulary with the installed schema and template files, then checks
 * interning and the first call from several threads. The file comparison turns the token structure
 * into a set of strings and looks up each name that the files use. Panel types are compared both
 * ways: each template needs a token, and each listed panel type needs a template.
 */
#include "ui/schema/Tokens.h"

#include <gtest/gtest.h>

#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/layer.h>
#include <pxr/sdf/primSpec.h>

#include <set>
#include <string>
#include <thread>

using pxr::TfToken;
using tavik::ui::schema::SchemaTokens;
using tavik::ui::schema::Tokens;
using tavik::ui::schema::TokensType;

namespace {

// Both structures hold nothing but tokens, so they can be read as an array.
static_assert(sizeof(TokensType) % sizeof(TfToken) == 0);
// SchemaTokens is the base part, so the whole must be larger by the panel names that TokensType
// adds.
static_assert(sizeof(SchemaTokens) < sizeof(TokensType));

// Walks the structure as an array, so a token added to Tokens.h is included without a change here.
// Equal texts fall together in the set.
std::set<std::string> AllTokens()
{
    const TfToken* members = reinterpret_cast<const TfToken*>(Tokens());
    std::set<std::string> names;
    for (std::size_t i = 0; i < sizeof(TokensType) / sizeof(TfToken); ++i) {
        names.insert(members[i].GetString());
    }
    return names;
}

} // namespace

// The tokens stand for the names the schema and template files use: every
// typed schema, its attributes and their allowed values, every panel template.
TEST(SchemaTokens, NameEverySchemaAttributeValueAndTemplateOfTheInstalledFiles)
{
    const std::set<std::string> tokens = AllTokens();
    const pxr::SdfLayerRefPtr schema = pxr::SdfLayer::FindOrOpen(TAVIK_UI_SCHEMA_FILE);
    ASSERT_TRUE(schema) << TAVIK_UI_SCHEMA_FILE;
    std::size_t classes = 0;
    for (const pxr::SdfPrimSpecHandle& prim : schema->GetRootPrims()) {
        // Only classes define component types; other root prims need no token.
        if (prim->GetSpecifier() != pxr::SdfSpecifierClass) {
            continue;
        }
        ++classes;
        EXPECT_EQ(tokens.count(prim->GetName()), 1u) << prim->GetName();
        for (const pxr::SdfAttributeSpecHandle& attribute : prim->GetAttributes()) {
            EXPECT_EQ(tokens.count(attribute->GetName()), 1u) << prim->GetName() << "." << attribute->GetName();
            // An attribute without allowed tokens gives an empty list, and the loop does nothing.
            for (const TfToken& value : attribute->GetAllowedTokens()) {
                EXPECT_EQ(tokens.count(value.GetString()), 1u) << attribute->GetName() << " = " << value;
            }
        }
    }
    // A lower bound, so that new types may be added. It also fails for a file that opens but holds
    // no classes, where the loop above would check nothing.
    EXPECT_GE(classes, 19u) << "the component types";

    const pxr::SdfLayerRefPtr templates = pxr::SdfLayer::FindOrOpen(TAVIK_PANEL_TEMPLATES_FILE);
    ASSERT_TRUE(templates) << TAVIK_PANEL_TEMPLATES_FILE;
    const pxr::SdfPrimSpecHandle root = templates->GetPrimAtPath(pxr::SdfPath("/Templates"));
    ASSERT_TRUE(root);
    std::set<std::string> panels;
    for (const pxr::SdfPrimSpecHandle& panel : root->GetNameChildren()) {
        panels.insert(panel->GetName());
        EXPECT_EQ(tokens.count(panel->GetName()), 1u) << panel->GetName();
    }
    const TokensType* t = Tokens();
    // Listed by hand: a new panel type has to be added here to have its template checked.
    for (const TfToken& type : {t->EmptyPanel, t->ViewportPanel, t->LogPanel, t->PropertiesPanel, t->StageGraphPanel,
                                t->MaterialGraphPanel, t->PlaybackPanel, t->ScriptingPanel}) {
        EXPECT_EQ(panels.count(type.GetString()), 1u) << type << " has no template";
    }
}

TEST(SchemaTokens, NamesAreCaseSensitiveAndInternedOnce)
{
    const TokensType* tokens = Tokens();
    // The pairs differ in case alone, and each member must keep its own text.
    EXPECT_NE(tokens->panel, tokens->Panel);
    EXPECT_NE(tokens->label, tokens->Label);
    // Tokens are interned by text, so one made here equals the stored member.
    EXPECT_EQ(tokens->Panel, TfToken("Panel"));
    EXPECT_EQ(tokens->binding, TfToken("binding"));
    for (const TfToken& unused : {tokens->Component, tokens->placeholder, tokens->horizontal, tokens->ui}) {
        EXPECT_FALSE(unused.IsEmpty());
    }
}

TEST(SchemaTokens, RacingFirstCallsShareOneSet)
{
    // Each thread writes its own slot, so no lock is needed; the joins below come before the slots
    // are read.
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
