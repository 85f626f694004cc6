#pragma once

#include <pxr/sdf/path.h>

#include <vector>

namespace tavik::usd {

// The prims a masked stage composes (UsdStagePopulationMask): the paths and
// everything below and above them. A plain value; it crosses to Python when
// a stage is opened with it.
class StagePopulationMask {
public:
    StagePopulationMask() = default;
    explicit StagePopulationMask(std::vector<pxr::SdfPath> paths);

    static StagePopulationMask All();

    // Adds `path`; a path already covered by another is not kept twice.
    StagePopulationMask& Add(const pxr::SdfPath& path);
    bool IsEmpty() const { return _paths.empty(); }
    const std::vector<pxr::SdfPath>& GetPaths() const { return _paths; }
    bool Includes(const pxr::SdfPath& path) const;

private:
    std::vector<pxr::SdfPath> _paths;
};

} // namespace tavik::usd
