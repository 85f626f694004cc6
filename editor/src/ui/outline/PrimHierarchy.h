#pragma once

#include "usd/Stage.h"

#include <pxr/sdf/path.h>
#include <pxr/tf/token.h>
#include <pxr/vt/array.h>

#include <cstddef>
#include <vector>

namespace tavik::ui {

// Every prim of a stage (all prims, no instance proxies) in depth-first
// pre-order, read in one trip, with the extent of each prim's subtree. The
// outline walks it to list the expanded part of the hierarchy without a
// trip per prim, and hands it to the search. Built by the outline when the
// stage or its contents change; main thread.
class PrimHierarchy {
public:
    void Read(usd::Stage const& stage); // an empty stage handle gives no prims
    void Clear();

    std::size_t Size() const { return _paths.size(); }
    pxr::SdfPath const& GetPath(std::size_t index) const { return _paths[index]; }
    pxr::TfToken const& GetTypeName(std::size_t index) const { return _typeNames[index]; }
    int GetDepth(std::size_t index) const { return _depths[index]; }
    bool HasChildren(std::size_t index) const { return _subtreeEnd[index] > index + 1; }
    // One past the prim's last descendant: where its next sibling (or its
    // parent's next sibling) starts.
    std::size_t GetSubtreeEnd(std::size_t index) const { return _subtreeEnd[index]; }

private:
    pxr::VtArray<pxr::SdfPath> _paths;
    pxr::VtArray<pxr::TfToken> _typeNames;
    std::vector<int> _depths;
    std::vector<std::size_t> _subtreeEnd;
};

} // namespace tavik::ui
