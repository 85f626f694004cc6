/*
 * Holds one panel's search: the typed query, the ordered match ids and the active index. Editing
 * the query does not compute matches. HandleKey reports QueryChanged, and the new ids come back
 * through SetMatches, which also clears the stale flag that Invalidate raises. The two lookup
 * structures over the ids are built from const lookups on first use and marked unbuilt wherever
 * the ids change.
 */
#include "ui/search/PanelSearch.h"

#include <algorithm>
#include <functional>

namespace tavik::ui::functions {

namespace {

// GLFW values.
constexpr int kPress = 1;
constexpr int kRepeat = 2;
constexpr int kShift = 1;
constexpr int kKeyEscape = 256;
constexpr int kKeyEnter = 257;
constexpr int kKeyBackspace = 259;
constexpr int kKeyDown = 264;
constexpr int kKeyUp = 265;
constexpr int kKeyKeypadEnter = 335;

// Bytes outside A-Z, including those of multi-byte UTF-8 text, pass through unchanged and so must
// match exactly.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

} // namespace

void PanelSearch::_Reset(bool open)
{
    _open = open;
    _query.clear();
    _matchIds.clear();
    _matchSet.clear();
    _matchSetBuilt = false;
    // The slot table keeps its old contents; this flag alone makes IsMatch rebuild it before
    // reading.
    _matchSlotsBuilt = false;
    _activeIndex = -1;
    _needsRefresh = false;
}

void PanelSearch::Open() { _Reset(true); }
void PanelSearch::Close() { _Reset(false); }

bool PanelSearch::AppendCodepoint(unsigned int codepoint)
{
    // Each accepted codepoint is one byte, which is why Backspace can drop a whole character with
    // pop_back.
    if (!_open || codepoint < 32 || codepoint > 126)
        return false;
    _query.push_back(char(codepoint));
    return true;
}

bool PanelSearch::Backspace()
{
    if (!_open || _query.empty())
        return false;
    _query.pop_back();
    return true;
}

bool PanelSearch::SetMatches(std::vector<std::string> ids)
{
    // Copied, because the assignment below destroys the string it comes from. Empty stands for no
    // active match.
    std::string const previous = _activeIndex >= 0 ? _matchIds[std::size_t(_activeIndex)] : std::string();
    _needsRefresh = false;
    _matchSet.clear(); // its views point into the ids about to be replaced
    _matchSetBuilt = false;
    _matchSlotsBuilt = false;
    _matchIds = std::move(ids);
    if (_matchIds.empty()) {
        _activeIndex = -1;
        return !previous.empty();
    }
    _activeIndex = 0;
    if (!previous.empty()) {
        auto const it = std::find(_matchIds.begin(), _matchIds.end(), previous);
        if (it != _matchIds.end())
            _activeIndex = int(it - _matchIds.begin());
    }
    // Compares ids, not positions: with b active in a, b, c, new matches b, d move the index from
    // 1 to 0 but return false.
    return _matchIds[std::size_t(_activeIndex)] != previous;
}

bool PanelSearch::Next()
{
    if (_matchIds.empty())
        return false;
    int const count = int(_matchIds.size());
    _activeIndex = (_activeIndex + 1) % count;
    return true;
}

bool PanelSearch::Previous()
{
    if (_matchIds.empty())
        return false;
    int const count = int(_matchIds.size());
    // Adding count keeps the left side from going negative: at index 0 of 3, (0 + 3 - 1) % 3 wraps
    // to 2.
    _activeIndex = (_activeIndex + count - 1) % count;
    return true;
}

std::string const* PanelSearch::ActiveId() const
{
    if (_activeIndex < 0 || std::size_t(_activeIndex) >= _matchIds.size())
        return nullptr;
    return &_matchIds[std::size_t(_activeIndex)];
}

bool PanelSearch::IsMatch(std::string const& id) const
{
    if (_matchIds.empty())
        return false;
    if (!_matchSlotsBuilt)
        _BuildMatchSlots();
    std::size_t const mask = _matchSlots.size() - 1;
    // The table size is a power of two, so masking equals modulo. At least half the slots are
    // free, so probing for an absent id reaches a 0 and the loop ends.
    for (std::size_t slot = std::hash<std::string_view>()(id) & mask;; slot = (slot + 1) & mask) {
        uint32_t const entry = _matchSlots[slot];
        if (entry == 0)
            return false;
        if (_matchIds[entry - 1] == id)
            return true;
    }
}

void PanelSearch::_BuildMatchSlots() const
{
    std::size_t size = 16;
    // 8 ids stay at 16 slots, 9 ids need 18 and get 32.
    while (size < 2 * _matchIds.size())
        size *= 2;
    _matchSlots.assign(size, 0);
    std::size_t const mask = size - 1;
    for (std::size_t i = 0; i < _matchIds.size(); ++i) {
        // Must hash as string_view, exactly as IsMatch does, or lookups would start at another
        // slot.
        std::size_t slot = std::hash<std::string_view>()(_matchIds[i]) & mask;
        while (_matchSlots[slot] != 0)
            slot = (slot + 1) & mask;
        _matchSlots[slot] = uint32_t(i + 1);
    }
    _matchSlotsBuilt = true;
}

std::unordered_set<std::string_view> const& PanelSearch::MatchIds() const { return _MatchSet(); }

std::unordered_set<std::string_view> const& PanelSearch::_MatchSet() const
{
    if (!_matchSetBuilt) {
        _matchSet.reserve(_matchIds.size());
        // Duplicate ids collapse here, so the set can be smaller than MatchCount.
        _matchSet.insert(_matchIds.begin(), _matchIds.end());
        _matchSetBuilt = true;
    }
    return _matchSet;
}

bool PanelSearch::IsActive(std::string const& id) const
{
    std::string const* active = ActiveId();
    return active && *active == id;
}

void PanelSearch::Invalidate()
{
    if (_open)
        _needsRefresh = true;
}

SearchKeyResult PanelSearch::HandleKey(int key, int action, int mods)
{
    if (!_open)
        return SearchKeyResult::Ignored;
    // Releases are used up too, so the panel does not see half of a key stroke.
    if (action != kPress && action != kRepeat)
        return SearchKeyResult::Handled;
    bool const hasMatches = !_matchIds.empty();
    switch (key) {
    case kKeyEscape:
        // A held Escape does not close the search; that takes a fresh press.
        if (action != kPress)
            return SearchKeyResult::Handled;
        Close();
        return SearchKeyResult::Closed;
    case kKeyEnter:
    case kKeyKeypadEnter:
        if (!hasMatches)
            return SearchKeyResult::Handled;
        (mods & kShift) ? Previous() : Next();
        return SearchKeyResult::ActiveChanged;
    case kKeyDown:
        return Next() ? SearchKeyResult::ActiveChanged : SearchKeyResult::Handled;
    case kKeyUp:
        return Previous() ? SearchKeyResult::ActiveChanged : SearchKeyResult::Handled;
    case kKeyBackspace:
        return Backspace() ? SearchKeyResult::QueryChanged : SearchKeyResult::Handled;
    default:
        return SearchKeyResult::Handled;
    }
}

bool MatchesQuery(std::string_view text, std::string_view query)
{
    // std::search finds an empty query at the start of the text, so without this test it would
    // match every non-empty text.
    if (query.empty() || query.size() > text.size())
        return false;
    auto const it = std::search(text.begin(), text.end(), query.begin(), query.end(),
                                [](char a, char b) { return FoldAscii(a) == FoldAscii(b); });
    return it != text.end();
}

} // namespace tavik::ui::functions
