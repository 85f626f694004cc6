#pragma once

#include "ui/search/PanelSearch.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::ui::functions {

// One open search's candidates and its last matches. The candidates a panel
// collects are kept for the whole search, and a query that extends the last
// one is only tested against the last matches (a candidate that missed
// "ab" misses "abc" too). Reset when the search opens or closes and when
// the panel's content changed. Owned by the panel base; main thread.
class SearchNarrowing {
public:
    using Matcher = std::function<bool(SearchCandidate const&, std::string_view)>;
    using Collector = std::function<void(std::vector<SearchCandidate>&)>;

    void Reset();

    // The candidates of this search: `kept` when the panel keeps its own,
    // else what `collect` gives on the first call after a reset.
    std::vector<SearchCandidate> const& Candidates(std::vector<SearchCandidate> const* kept,
                                                   Collector const& collect);

    // Indices into `candidates` that match `query`, in candidate order.
    std::vector<uint32_t> const& Match(std::vector<SearchCandidate> const& candidates, std::string const& query,
                                       Matcher const& matches);

private:
    std::vector<SearchCandidate> _collected;
    bool _hasCollected = false;
    // What `_matches` holds the matches of: the query over that many candidates.
    std::string _query;
    std::size_t _candidateCount = 0;
    bool _hasMatches = false;
    std::vector<uint32_t> _matches;
};

} // namespace tavik::ui::functions
