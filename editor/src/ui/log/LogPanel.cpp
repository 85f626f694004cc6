/*
 * Copies new messages from the shared logger into a bounded queue of lines, and serves that queue
 * as rows to a tree view and as candidates to the panel search. Polling happens in the constructor
 * and at the start of Draw, so the rows stay unchanged between frames. A line's id is its log
 * sequence number, so it still names the same line after older ones are dropped and the row
 * indexes shift.
 */
#include "ui/log/LogPanel.h"

#include "logging/Logger.h"
#include "ui/components/TreeView.h"
#include "ui/schema/Tokens.h"

#include <vector>

namespace tavik::ui {

LogPanelTokensType::LogPanelTokensType()
    : Lines("Lines", pxr::TfToken::Immortal)
    , text("text", pxr::TfToken::Immortal)
    , level("level", pxr::TfToken::Immortal)
    , info("info", pxr::TfToken::Immortal)
    , warning("warning", pxr::TfToken::Immortal)
    , error("error", pxr::TfToken::Immortal)
{
}

const LogPanelTokensType* LogPanelTokens()
{
    static const LogPanelTokensType tokens;
    return &tokens;
}

// Polling here gives the panel its rows before the first Draw.
LogPanel::LogPanel() { _PollLogger(); }

LogPanel::~LogPanel() = default;

pxr::TfToken LogPanel::GetPanelType() const { return schema::Tokens()->LogPanel; }

TreeItemModel const* LogPanel::GetModel(pxr::TfToken const& model) const
{
    return model == LogPanelTokens()->Lines ? this : nullptr;
}

void LogPanel::Draw()
{
    // New lines may match the open query; a closed search has nothing to redo.
    if (_PollLogger() && IsSearchOpen())
        Panel::OnStageContentsChanged();
    Panel::Draw();
}

void LogPanel::CollectSearchCandidates(std::vector<functions::SearchCandidate>& candidates)
{
    candidates.reserve(candidates.size() + _lines.size());
    for (LogLine const& line : _lines)
        candidates.push_back(functions::SearchCandidate{line.id, line.text});
}

void LogPanel::RevealSearchMatch(std::string const& id)
{
    LayoutComponents();
    ComponentNode* node = GetComponents().Find("Root/Lines");
    if (node && node->treeView)
        node->treeView->ScrollTo(*this, id);
}

std::string_view LogPanel::RowId(std::size_t row) const
{
    // The view points into the stored line, so it must not be kept past a poll that drops that
    // line.
    return row < _lines.size() ? std::string_view(_lines[row].id) : std::string_view();
}

pxr::VtValue LogPanel::Data(std::size_t row, pxr::TfToken const& role) const
{
    if (row >= _lines.size())
        return {};
    LogLine const& line = _lines[row];
    auto const* t = LogPanelTokens();
    auto const* s = schema::Tokens();
    if (role == t->text)
        return pxr::VtValue(line.text);
    if (role == t->level) {
        switch (line.level) {
        case logging::LogLevel::Warning:
            return pxr::VtValue(t->warning);
        case logging::LogLevel::Error:
            return pxr::VtValue(t->error);
        // Info and values outside the enum both end here.
        default:
            return pxr::VtValue(t->info);
        }
    }
    if (role == s->searchMatch)
        return pxr::VtValue(IsSearchMatch(line.id));
    if (role == s->activeSearchMatch)
        return pxr::VtValue(IsActiveSearchMatch(line.id));
    return {};
}

bool LogPanel::_PollLogger()
{
    std::vector<logging::LogEntry> entries;
    // The returned number is where the next poll starts; the initial 0 asks for everything the
    // logger still holds.
    _nextSequence = logging::Logger::CopyEntriesSince(_nextSequence, entries);
    if (entries.empty())
        return false;
    for (logging::LogEntry& entry : entries)
        _lines.push_back(LogLine{std::to_string(entry.sequence), entry.level, std::move(entry.text)});
    // The oldest lines go first: 5000 kept lines plus 3 new ones drop the first 3.
    while (_lines.size() > kMaxLines)
        _lines.pop_front();
    return true;
}

} // namespace tavik::ui
