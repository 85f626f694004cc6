#pragma once

#include "logging/LogEntry.h"
#include "ui/components/TreeItemModel.h"
#include "ui/panels/Panel.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace tavik::ui {

// Model name, row roles and level values of the log panel; built on the
// first call (thread-safe), read-only afterwards.
struct LogPanelTokensType {
    LogPanelTokensType();

    const pxr::TfToken Lines;
    const pxr::TfToken text;
    const pxr::TfToken level;
    const pxr::TfToken info;
    const pxr::TfToken warning;
    const pxr::TfToken error;
};
const LogPanelTokensType* LogPanelTokens();

// The editor's log, oldest line first, as the flat row list of the layout's
// "Root/Lines" tree view. The registry makes it; the workspace calls Draw
// once per frame, which copies only the messages logged since the previous
// frame. Holds no stage, clock or history. Main thread only; any thread may
// log meanwhile.
class LogPanel : public Panel, public TreeItemModel {
public:
    // Lines the panel keeps; the logger keeps as many, so a new panel shows
    // everything the logger still has.
    static constexpr std::size_t kMaxLines = 5000;

    struct LogLine {
        std::string id; // the log sequence number in decimal
        logging::LogLevel level = logging::LogLevel::Info;
        std::string text; // without the level prefix
    };

    LogPanel();
    ~LogPanel() override;

    pxr::TfToken GetPanelType() const override;
    // The panel itself for "Lines"; null for anything else.
    TreeItemModel const* GetModel(pxr::TfToken const& model) const override;
    void Draw() override;
    void CollectSearchCandidates(std::vector<functions::SearchCandidate>& candidates) override;
    void RevealSearchMatch(std::string const& id) override;

    // Rows: "text" (string), "level" (token), "searchMatch", "activeSearchMatch".
    std::size_t RowCount() const override { return _lines.size(); }
    std::string_view RowId(std::size_t row) const override;
    int Depth(std::size_t) const override { return 0; }
    pxr::VtValue Data(std::size_t row, pxr::TfToken const& role) const override;

private:
    // Appends what the logger logged since the last poll; true when anything came.
    bool _PollLogger();

    std::deque<LogLine> _lines;
    std::uint64_t _nextSequence = 0;
};

} // namespace tavik::ui
