#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tavik::ui::functions {

// One row, node or line a panel offers to its search.
struct SearchCandidate {
    std::string id;   // what RevealSearchMatch and IsSearchMatch receive
    std::string text; // what the query is matched against
};

// What a key did to an open search (PanelSearch::HandleKey).
enum class SearchKeyResult : int {
    Ignored = 0,       // the search is closed; the key was not looked at
    Handled = 1,       // used up, nothing else to do
    QueryChanged = 2,  // recompute the matches
    ActiveChanged = 3, // reveal the active match
    Closed = 4,
};

// A panel's search state: open flag, printable-ASCII query, the matches in
// candidate order and the active one. Owned by the panel base; main thread.
class PanelSearch {
public:
    void Open();  // also when open: starts over with an empty query
    void Close();
    bool IsOpen() const { return _open; }
    std::string const& Query() const { return _query; }

    bool AppendCodepoint(unsigned int codepoint); // only 32..126 while open
    bool Backspace();

    // Replaces the matches; the active id survives when it is still among
    // them, else the first match becomes active. True when the active id changed.
    bool SetMatches(std::vector<std::string> ids);
    bool Next();
    bool Previous();
    std::string const* ActiveId() const; // null without an active match
    bool IsMatch(std::string const& id) const;
    bool IsActive(std::string const& id) const;
    // Views into the ordered ids; valid until the next SetMatches, Open or Close.
    std::unordered_set<std::string_view> const& MatchIds() const;
    std::size_t MatchCount() const { return _matchIds.size(); }
    int ActiveIndex() const { return _activeIndex; }

    // Marks an open search stale; recomputed before the next draw.
    void Invalidate();
    bool NeedsRefresh() const { return _open && _needsRefresh; }

    // GLFW key, action and modifier bits of a key for an open search.
    SearchKeyResult HandleKey(int key, int action, int mods);

private:
    void _Reset(bool open);

    std::string _query;
    std::vector<std::string> _matchIds;
    // Views, not copies: a query that matches every row of a big stage
    // would otherwise copy every id a second time per keystroke. Built on
    // the first lookup after the matches changed: a panel that only lists
    // the matches never pays for it on a keystroke.
    std::unordered_set<std::string_view> const& _MatchSet() const;
    mutable std::unordered_set<std::string_view> _matchSet;
    mutable bool _matchSetBuilt = false;
    // IsMatch's table: open addressing over indices into `_matchIds` (index
    // + 1, 0 for a free slot), a power of two at least twice their count. No
    // allocation per id, so a query matching every row stays cheap to look up.
    void _BuildMatchSlots() const;
    mutable std::vector<uint32_t> _matchSlots;
    mutable bool _matchSlotsBuilt = false;
    int _activeIndex = -1;
    bool _open = false;
    bool _needsRefresh = false;
};

// Case-insensitive (A-Z only) substring test; false for an empty query.
bool MatchesQuery(std::string_view text, std::string_view query);

} // namespace tavik::ui::functions
