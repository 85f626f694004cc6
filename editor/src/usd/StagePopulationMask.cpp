/*
 * Keeps the mask as a sorted list in which no path lies at or below another, so one prefix test
 * per kept path decides coverage.
 */
#include "usd/StagePopulationMask.h"

#include <algorithm>

namespace tavik::usd {

StagePopulationMask::StagePopulationMask(std::vector<pxr::SdfPath> paths)
{
    for (const pxr::SdfPath& path : paths) {
        Add(path);
    }
}

StagePopulationMask StagePopulationMask::All()
{
    return StagePopulationMask({pxr::SdfPath::AbsoluteRootPath()});
}

StagePopulationMask& StagePopulationMask::Add(const pxr::SdfPath& path)
{
    if (path.IsEmpty() || Includes(path)) {
        return *this;
    }
    // Adding /A drops a kept /A/B, which it now covers; /AB stays, as prefixes match whole path
    // elements.
    std::erase_if(_paths, [&](const pxr::SdfPath& kept) { return kept.HasPrefix(path); });
    _paths.insert(std::lower_bound(_paths.begin(), _paths.end(), path), path);
    return *this;
}

bool StagePopulationMask::Includes(const pxr::SdfPath& path) const
{
    return std::any_of(_paths.begin(), _paths.end(), [&](const pxr::SdfPath& kept) { return path.HasPrefix(kept); });
}

} // namespace tavik::usd
