/*
 * Shows a row model of any length as a scrolling table, laying out and painting only the rows in
 * view. Layout splits the node into header and body, measures the visible columns and settles the
 * scroll offset; drawing and clicks read that geometry, so Layout has to run first. One set of
 * cell nodes is laid out afresh for the row being painted or clicked and keeps that row's values
 * until the next. The scroll offset and the follow flag carry over between frames.
 */
#include "ui/components/TreeView.h"

#include "ui/components/Colors.h"
#include "ui/components/ComponentView.h"
#include "ui/schema/Tokens.h"

#include <algorithm>
#include <string>

namespace tavik::ui {

using pxr::TfToken;

namespace {

// A bool role the model does not answer, or answers otherwise, is false.
bool Role(const TreeItemModel& model, std::size_t row, const TfToken& role)
{
    const pxr::VtValue value = model.Data(row, role);
    return value.IsHolding<bool>() && value.UncheckedGet<bool>();
}

// A view without a model counts as empty, so Layout still works and the scroll range becomes zero.
std::size_t RowCountOf(const TreeItemModel* model) { return model ? model->RowCount() : 0; }

} // namespace

TreeView::TreeView(TreeViewStyle style) : _style(style) {}

float TreeView::_MaxScroll(const TreeItemModel* model) const
{
    // Zero when the rows fit: 100 rows of 22 px in a 698 px body give 1502, 10 rows give 0.
    return std::max(0.0f, static_cast<float>(RowCountOf(model)) * _style.rowHeight - _bodyBounds.height);
}

float TreeView::_RowTop(std::size_t row) const
{
    return static_cast<float>(row) * _style.rowHeight + _bodyBounds.y - _scrollOffset;
}

int TreeView::_RowAt(const TreeItemModel* model, float y) const
{
    if (!model || y < _bodyBounds.y || y >= _bodyBounds.Bottom()) {
        return -1;
    }
    // Inverse of _RowTop. With the body at 22 and an offset of 30, y = 40 gives 48 / 22, row 2.
    // The check above and an offset clamped to 0 or more keep the value from going negative before
    // the unsigned cast.
    const auto row = static_cast<std::size_t>((y - _bodyBounds.y + _scrollOffset) / _style.rowHeight);
    return row < model->RowCount() ? static_cast<int>(row) : -1;
}

void TreeView::_ClampScroll(const TreeItemModel* model)
{
    const float maxScroll = _MaxScroll(model);
    _scrollOffset = std::clamp(_scrollOffset, 0.0f, maxScroll);
    // Half a pixel of slack absorbs float rounding. Scrolling up off the end clears the flag and
    // coming back sets it again.
    _followingBottom = _scrollOffset >= maxScroll - 0.5f;
}

void TreeView::Layout(ComponentHost& panel, ComponentNode& node, const TreeItemModel* model)
{
    const auto* t = schema::Tokens();
    const Bounds& b = node.bounds;
    const float headerHeight = _style.showColumnHeader ? std::min(b.height, _style.rowHeight) : 0.0f;
    _headerBounds = {b.x, b.y, b.width, headerHeight};
    _bodyBounds = {b.x, b.y + headerHeight, b.width, std::max(0.0f, b.height - headerHeight)};

    // Overlays (an empty-list notice, ...) lie in the body; columns only get
    // their bindings evaluated here.
    ComponentView::Layout(panel, node.children, _bodyBounds, {&panel, nullptr, 0});

    // These pointers lead into node.children, so adding or removing children makes them invalid
    // until the next Layout. They are collected after the call above, once the columns' bindings
    // are evaluated.
    _columns.clear();
    float fixedTotal = 0.0f;
    std::size_t automatic = 0;
    for (ComponentNode& child : node.children) {
        if (child.type == t->TableColumn && child.effectiveVisible) {
            _columns.push_back(&child);
            fixedTotal += child.width;
            automatic += child.width <= 0.0f ? 1 : 0;
        }
    }
    // Columns without a positive width share what the fixed ones leave: in a 480 px view with one
    // column of 120, a single automatic column gets 360.
    const float automaticWidth = automatic == 0 ? 0.0f : std::max(0.0f, b.width - fixedTotal) / static_cast<float>(automatic);
    _columnBounds.clear();
    float cursor = b.x;
    for (const ComponentNode* column : _columns) {
        const float wanted = column->width > 0.0f ? column->width : automaticWidth;
        // Columns past the right edge are cut, down to zero width: 200 and 150 in a 300 px view
        // become 200 and 100.
        const float width = std::min(wanted, std::max(0.0f, b.Right() - cursor));
        _columnBounds.push_back({cursor, b.y, width, b.height});
        cursor += width;
    }

    if (_style.followTail && _followingBottom) {
        _scrollOffset = _MaxScroll(model);
    }
    // Clamps directly instead of through _ClampScroll, which would also reset the follow flag: a
    // list that shrinks under a reader who had scrolled away must not start following.
    _scrollOffset = std::clamp(_scrollOffset, 0.0f, _MaxScroll(model));
}

// Overwrites the bounds and bound values of the shared cell nodes, so the caller must draw or
// hit-test this row before asking for another. The result is the clip for the cell: the column's
// full width over the body, without the indent.
Bounds TreeView::_LayoutCell(ComponentHost& panel, ComponentNode& column, std::size_t columnIndex,
                             const TreeItemModel* model, std::size_t row)
{
    const Bounds& c = _columnBounds[columnIndex];
    Bounds cell{c.x, _RowTop(row), c.width, _style.rowHeight};
    if (column.indentByDepth && model) {
        // The indent stops where minIndentedWidth is reached: in a 100 px column with a minimum of
        // 64, depth 4 at 14 px asks for 56 and gets 36. Narrower columns than the minimum get no
        // indent.
        const float indent = std::min(std::max(0.0f, c.width - _style.minIndentedWidth),
                                      static_cast<float>(model->Depth(row)) * _style.indentation);
        cell.x += indent;
        cell.width -= indent;
    }
    ComponentView::Layout(panel, column.children, cell, {&panel, model, row});
    return {c.x, _bodyBounds.y, c.width, _bodyBounds.height};
}

void TreeView::Draw(ComponentHost& panel, ComponentNode& node, const TreeItemModel* model, float cursorX, float cursorY)
{
    const auto* t = schema::Tokens();
    const Bounds& body = _bodyBounds;
    if (model) {
        const std::size_t count = model->RowCount();
        // The row count stands for no hovered row, since the loop below never reaches it.
        std::size_t hoverRow = count;
        if (cursorY >= body.y && cursorY < body.Bottom()) {
            hoverRow = static_cast<std::size_t>((cursorY - body.y + _scrollOffset) / _style.rowHeight);
        }
        // Rows at the body's edges may be partly scrolled out, so the band is cut to the body to
        // stay off the header.
        auto band = [&](float rowTop, const pxr::GfVec4f& color) {
            const float top = std::max(body.y, rowTop);
            const float bottom = std::min(body.Bottom(), rowTop + _style.rowHeight);
            if (bottom > top && IsDrawn(color)) {
                panel.Draw(body.x, top, body.width, bottom - top, ToColor(color));
            }
        };
        // Starts at the first row that can show and stops below the body, so the cost follows the
        // body height, not the row count. An offset of 50 with 22 px rows starts at row 2, 6 px
        // above the body's top.
        for (auto row = static_cast<std::size_t>(_scrollOffset / _style.rowHeight); row < count; ++row) {
            const float rowTop = _RowTop(row);
            if (rowTop >= body.Bottom()) {
                break;
            }
            if (rowTop + _style.rowHeight <= body.y) {
                continue;
            }
            // The active match replaces the plain match colour, while selection and hover are
            // painted on top of either.
            if (Role(*model, row, t->activeSearchMatch)) {
                band(rowTop, _style.activeSearchMatchColor);
            } else if (Role(*model, row, t->searchMatch)) {
                band(rowTop, _style.searchMatchColor);
            }
            if (Role(*model, row, t->selected)) {
                band(rowTop, _style.selectedColor);
            }
            if (row == hoverRow) {
                band(rowTop, _style.hoverColor);
            }
            for (std::size_t i = 0; i < _columns.size(); ++i) {
                if (!(_columnBounds[i].width > 0.0f)) {
                    continue;
                }
                ComponentNode& column = *_columns[i];
                const Bounds clip = _LayoutCell(panel, column, i, model, row);
                // Must follow the cell's layout, so that the cursor is tested against this row's
                // bounds and not the previous row's.
                ComponentView::CursorPos(panel, column.children, cursorX, cursorY);
                ComponentView::Draw(panel, column.children, column.childDrawOrder, ComponentView::Pass::All, &clip);
            }
        }
    }

    const Bounds& header = _headerBounds;
    if (_style.showColumnHeader && header.height > 0.0f) {
        panel.Draw(header, ToColor(_style.headerColor));
        // Lies on the header's last pixel row, because row bands start at body.y.
        panel.Draw(header.x, body.y - 1.0f, header.width, 1.0f, ToColor(_style.dividerColor));
        for (std::size_t i = 0; i < _columns.size(); ++i) {
            const Bounds& c = _columnBounds[i];
            if (c.x > header.x) {
                panel.Draw(c.x, header.y, 1.0f, body.Bottom() - header.y, ToColor(_style.dividerColor));
            }
            const std::string& title = _columns[i]->text;
            const float titleWidth = panel.MeasureTextWidth(title, _style.headerFontSize, render::Font::Ui);
            // A title that does not fit is left out whole, not cut.
            if (title.empty() || titleWidth > c.width) {
                continue;
            }
            const TfToken& alignment = _columns[i]->alignment;
            const float x = alignment == t->left    ? c.x + 4.0f
                            : alignment == t->right ? c.Right() - titleWidth - 4.0f
                                                    : c.x + (c.width - titleWidth) * 0.5f;
            const float top = header.y + (header.height - _style.headerFontSize) * 0.5f;
            panel.DrawText(title, x, top, _style.headerFontSize, ToColor(_style.headerTextColor));
        }
    }

    ComponentView::Draw(panel, node.children, node.childDrawOrder, ComponentView::Pass::All, &_bodyBounds);
}

bool TreeView::OnMouseButton(ComponentHost& panel, ComponentNode& node, const TreeItemModel* model, int button,
                             int action, int mods, float x, float y)
{
    // Only a left press (GLFW button 0, action 1) counts.
    if (!node.enabled || !node.effectiveVisible || button != 0 || action != 1 || !model) {
        return false;
    }
    const int row = _RowAt(model, y);
    if (row < 0 || x < _bodyBounds.x || x >= _bodyBounds.Right()) {
        return false;
    }
    // Copied because the model owns the text, and a command that changes the rows could leave a
    // view of it dangling.
    const std::string id(model->RowId(static_cast<std::size_t>(row)));
    for (std::size_t i = 0; i < _columns.size(); ++i) {
        const Bounds& c = _columnBounds[i];
        if (x < c.x || x >= c.Right()) {
            continue;
        }
        ComponentNode& column = *_columns[i];
        if (!column.enabled) {
            return true;
        }
        // The cell nodes still hold whichever row was laid out last, so they are set to the
        // clicked row before the hit test. A command inside the cell wins over selecting the row.
        const Bounds clip = _LayoutCell(panel, column, i, model, static_cast<std::size_t>(row));
        if (ComponentNode* hit = ComponentView::HitCommand(column.children, column.childDrawOrder, x, y, clip)) {
            hit->Activate(id, mods);
        } else if (column.selectsRow) {
            node.Activate(id, mods);
        }
        // The click is taken even when the column neither holds a command there nor selects rows.
        return true;
    }
    // Reached in the space beside the columns, where the row itself still answers.
    node.Activate(id, mods);
    return true;
}

void TreeView::OnScroll(const TreeItemModel* model, double delta)
{
    _scrollOffset -= static_cast<float>(delta) * _style.scrollSpeed;
    _ClampScroll(model);
}

void TreeView::ScrollTo(const TreeItemModel& model, std::string_view id)
{
    const std::size_t count = model.RowCount();
    for (std::size_t row = 0; row < count; ++row) {
        if (model.RowId(row) != id) {
            continue;
        }
        // Moves the least distance that shows the whole row: with a 220 px body at offset 0, row
        // 20 of 22 px ends at 462, so the offset becomes 242.
        const float top = static_cast<float>(row) * _style.rowHeight;
        if (_scrollOffset > top) {
            _scrollOffset = top;
        } else if (_scrollOffset + _bodyBounds.height < top + _style.rowHeight) {
            _scrollOffset = top + _style.rowHeight - _bodyBounds.height;
        }
        _ClampScroll(&model);
        return;
    }
}

void TreeView::ScrollToTop()
{
    _scrollOffset = 0.0f;
    // Without this, a followTail view would jump back to the bottom at the next Layout.
    _followingBottom = false;
}

// The offset moves in the next Layout of a followTail view, which then uses the row count of that
// moment.
void TreeView::ScrollToBottom() { _followingBottom = true; }

} // namespace tavik::ui
