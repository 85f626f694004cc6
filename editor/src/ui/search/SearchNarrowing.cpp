/*
 * Saves work while a query is being typed: Candidates collects once per Reset, and Match filters
 * either the full list or its own last result. Match compares only the candidate count, so content
 * that changes at the same size needs a Reset first.
 */
#include "ui/search/SearchNarrowing.h"

namespace tavik::ui::functions {

void SearchNarrowing::Reset()
{
    _collected.clear();
    _hasCollected = false;
    _query.clear();
    _candidateCount = 0;
    _hasMatches = false;
    _matches.clear();
}

std::vector<SearchCandidate> const& SearchNarrowing::Candidates(std::vector<SearchCandidate> const* kept,
                                                                Collector const& collect)
{
    if (kept)
        return *kept;
    if (!_hasCollected) {
        _collected.clear();
        collect(_collected);
        _hasCollected = true;
    }
    return _collected;
}

std::vector<uint32_t> const& SearchNarrowing::Match(std::vector<SearchCandidate> const& candidates,
                                                    std::string const& query, Matcher const& matches)
{
    // Going from "a" to "ab" narrows, from "ab" to "b" rescans. An empty last query is excluded
    // because a matcher may reject everything for it, as MatchesQuery does.
    bool const narrows = _hasMatches && _candidateCount == candidates.size() && !_query.empty() &&
                         query.size() >= _query.size() && query.compare(0, _query.size(), _query) == 0;
    if (narrows) {
        // Compacts in place: the write position never passes the read position, so candidate order
        // survives.
        std::size_t kept = 0;
        for (uint32_t index : _matches)
            if (matches(candidates[index], query))
                _matches[kept++] = index;
        _matches.resize(kept);
    } else {
        _matches.clear();
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (matches(candidates[i], query))
                _matches.push_back(uint32_t(i));
    }
    _query = query;
    _candidateCount = candidates.size();
    _hasMatches = true;
    return _matches;
}

} // namespace tavik::ui::functions
