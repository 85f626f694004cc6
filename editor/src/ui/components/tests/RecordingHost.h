#pragma once

#include "ui/components/ComponentHost.h"
#include "ui/components/TreeItemModel.h"
#include "ui/widgets/tests/RecordingSurface.h"

#include <map>
#include <string>
#include <vector>

// Stand-ins for a panel and its models, shared by the tests and the benchmark.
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

} // namespace tavik::ui::test
