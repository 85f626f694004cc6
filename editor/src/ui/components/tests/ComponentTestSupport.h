#pragma once

#include "ui/components/ComponentHost.h"
#include "ui/components/ComponentTree.h"
#include "ui/components/TreeItemModel.h"
#include "ui/widgets/tests/RecordingSurface.h"
#include "usd/Stage.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <pxr/sdf/layer.h>

#include <map>
#include <string>
#include <vector>

namespace tavik::ui::test {

// The panel side of a component tree: recorded drawing, properties and
// models set by the test, a cursor, and a 26 px search row whose close box
// is its last 20 px.
class RecordingHost : public Recording<ComponentHost> {
public:
    pxr::VtValue GetProperty(const pxr::TfToken& name) const override
    {
        auto found = properties.find(name);
        return found == properties.end() ? pxr::VtValue() : found->second;
    }
    const TreeItemModel* GetModel(const pxr::TfToken& name) const override
    {
        auto found = models.find(name);
        return found == models.end() ? nullptr : found->second;
    }
    float GetCursorLocalX() const override { return cursorX; }
    float GetCursorLocalY() const override { return cursorY; }
    void LayoutSearchBar(float top, float width) override { searchBar = {0.0f, top, width, 26.0f}; }
    void SearchBarCursorPos(float x, float y) override { searchHovered = searchBar.Contains(x, y); }
    bool SearchBarContains(float x, float y) const override { return searchBar.Contains(x, y); }
    bool SearchBarHitClose(float x, float y) const override
    {
        return searchBar.Contains(x, y) && x >= searchBar.Right() - 20.0f;
    }
    void DrawSearchBar() override { Draw(searchBar, {0.5f, 0.5f, 0.5f, 1.0f}); }
    void CloseSearch() override { ++searchClosed; }

    std::map<pxr::TfToken, pxr::VtValue> properties;
    std::map<pxr::TfToken, const TreeItemModel*> models;
    float cursorX = -1.0f;
    float cursorY = -1.0f;
    Bounds searchBar;
    bool searchHovered = false;
    int searchClosed = 0;
};

// Rows with ids, depths and role values.
class ListModel : public TreeItemModel {
public:
    struct Row {
        std::string id;
        int depth = 0;
        std::map<pxr::TfToken, pxr::VtValue> roles;
    };

    std::size_t RowCount() const override { return rows.size(); }
    std::string_view RowId(std::size_t row) const override { return rows[row].id; }
    int Depth(std::size_t row) const override { return rows[row].depth; }
    pxr::VtValue Data(std::size_t row, const pxr::TfToken& role) const override
    {
        if (row >= rows.size()) {
            return {};
        }
        auto found = rows[row].roles.find(role);
        return found == rows[row].roles.end() ? pxr::VtValue() : found->second;
    }

    // n rows "r0" ... with a "name" role holding the id.
    static ListModel Numbered(std::size_t n)
    {
        ListModel model;
        for (std::size_t i = 0; i < n; ++i) {
            std::string id = "r" + std::to_string(i);
            model.rows.push_back({id, 0, {{pxr::TfToken("name"), pxr::VtValue(id)}}});
        }
        return model;
    }

    std::vector<Row> rows;
};

// Fixtures are written compactly ("def Label \"L\" { float z = 2 string text = \"x\" }");
// .usda wants braces and statements on lines of their own, so this breaks
// lines after each brace and after each value at brace level.
inline std::string ToUsdaLines(const std::string& text)
{
    std::string out;
    int depth = 0; // inside (...) or [...]
    auto copyString = [&](std::size_t& i) {
        out += text[i++];
        while (i < text.size() && text[i] != '"') {
            out += text[i++];
        }
        if (i < text.size()) {
            out += text[i++];
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            copyString(i);
        } else if (c == '(' || c == '[') {
            ++depth;
            out += text[i++];
        } else if (c == ')' || c == ']') {
            --depth;
            out += text[i++];
        } else if (depth == 0 && (c == '{' || c == '}')) {
            out += c == '{' ? "{\n" : "\n}\n";
            ++i;
        } else if (depth == 0 && c == '=') {
            out += text[i++];
            while (i < text.size() && text[i] == ' ') {
                out += text[i++];
            }
            if (i < text.size() && text[i] == '"') {
                copyString(i);
            } else if (i < text.size() && (text[i] == '(' || text[i] == '[')) {
                int nested = 0;
                do {
                    nested += (text[i] == '(' || text[i] == '[') ? 1 : (text[i] == ')' || text[i] == ']') ? -1 : 0;
                    if (text[i] == '"') {
                        copyString(i);
                        continue;
                    }
                    out += text[i++];
                } while (i < text.size() && nested > 0);
            } else {
                while (i < text.size() && text[i] != ' ' && text[i] != '\n' && text[i] != '}') {
                    out += text[i++];
                }
            }
            out += '\n';
        } else {
            out += text[i++];
        }
    }
    return out;
}

// A stage whose root layer is the given .usda text, read by the real Usd.
inline usd::Stage StageFromText(const std::string& usda)
{
    pxr::SdfLayerRefPtr layer = pxr::SdfLayer::CreateAnonymous("fixture.usda");
    if (!layer->ImportFromString("#usda 1.0\n" + ToUsdaLines(usda))) {
        ADD_FAILURE() << "fixture does not parse";
    }
    // The stage keeps the layer alive once opened.
    static std::vector<pxr::SdfLayerRefPtr> kept;
    kept.push_back(layer);
    return usd::Stage::Open(pxr::SdfLayerHandle(layer));
}

// Commands as the panel would receive them.
struct CommandLog {
    struct Entry {
        pxr::TfToken command;
        std::string text;
        bool checked;
        int optionIndex;
        double value;
        int modifiers;
        pxr::TfToken argument;
    };
    CommandDispatch Dispatch()
    {
        return [this](const pxr::TfToken& command, const CommandArgs& args) {
            entries.push_back({command, std::string(args.text), args.checked, args.optionIndex, args.value,
                               args.modifiers, args.argument});
        };
    }
    std::vector<Entry> entries;
};

// The components under "/Panel" of a fixture.
inline ComponentTree BuildFrom(const std::string& usda, const CommandDispatch& dispatch = {})
{
    usd::Stage stage = StageFromText(usda);
    return ComponentTree::Build(stage.GetPrimAtPath(pxr::SdfPath("/Panel")), dispatch);
}

} // namespace tavik::ui::test
