#include "ui/outline/PrimHierarchy.h"

namespace tavik::ui {

void PrimHierarchy::Clear()
{
    _paths = {};
    _typeNames = {};
    _depths.clear();
    _subtreeEnd.clear();
}

void PrimHierarchy::Read(usd::Stage const& stage)
{
    Clear();
    if (!stage)
        return;
    usd::Stage::PathsAndTypes all = stage.TraversePathsAndTypes(pxr::SdfPath(), /*allPrims=*/true);
    _paths = std::move(all.paths);
    _typeNames = std::move(all.typeNames);
    std::size_t const count = _paths.size();
    _depths.resize(count);
    _subtreeEnd.assign(count, count);
    // Pre-order: a prim's subtree ends at the first later prim that is not
    // below it. The open ancestors are kept on a stack.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < count; ++i) {
        pxr::SdfPath const& path = _paths[i];
        while (!open.empty() && !path.HasPrefix(_paths[open.back()])) {
            _subtreeEnd[open.back()] = i;
            open.pop_back();
        }
        _depths[i] = static_cast<int>(open.size());
        open.push_back(i);
    }
}

} // namespace tavik::ui
