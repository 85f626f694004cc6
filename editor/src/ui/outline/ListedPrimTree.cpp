/*
 * Keeps the children read so far by parent path and walks them depth-first from the pseudo-root.
 * One traversal serves two uses: Walk hands out the prims, Unread gathers the open parents that
 * have no entry yet. Read then fills those entries in a single stage read, so a caller runs
 * Unread, Read and Walk in that order and with the same open rule.
 */
#include "ui/outline/ListedPrimTree.h"

#include "usd/geom/PrimStates.h"

namespace tavik::ui {

void ListedPrimTree::_Walk(IsOpen const& isOpen, std::function<void(Prim const&, int)> const& visit,
                           std::vector<pxr::SdfPath>* unread) const
{
    // An explicit stack: hierarchies may be deeper than the call stack.
    struct Level {
        std::vector<Prim> const* prims;
        std::size_t next;
    };
    std::vector<Level> stack;
    pxr::SdfPath const& root = pxr::SdfPath::AbsoluteRootPath();
    auto const open = [&](pxr::SdfPath const& parent) {
        auto const found = _children.find(parent);
        if (found == _children.end()) {
            if (unread)
                unread->push_back(parent);
        } else {
            // The stack holds pointers into _children; they stay good because the walk itself
            // inserts nothing.
            stack.push_back({&found->second, 0});
        }
    };
    open(root);
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.prims->size()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the prim's children are pushed, so the walk resumes at the
        // next sibling once they are done.
        Prim const& prim = (*level.prims)[level.next++];
        // For a root prim only the first level is on the stack: size 1 gives depth 0.
        int const depth = static_cast<int>(stack.size()) - 1;
        if (visit)
            visit(prim, depth);
        if ((prim.state & usd::geom::kPrimHasChildren) && isOpen(prim.path, depth))
            open(prim.path); // may grow the stack: `level` is not used after this
    }
}

void ListedPrimTree::Walk(IsOpen const& isOpen, std::function<void(Prim const&, int)> const& visit) const
{
    _Walk(isOpen, visit, nullptr);
}

std::vector<pxr::SdfPath> ListedPrimTree::Unread(IsOpen const& isOpen) const
{
    std::vector<pxr::SdfPath> unread;
    _Walk(isOpen, nullptr, &unread);
    return unread;
}

void ListedPrimTree::Read(usd::Stage const& stage, std::vector<pxr::SdfPath> const& unread,
                          std::vector<pxr::SdfPath> const& opened, std::vector<pxr::SdfPath> const& closed)
{
    if (unread.empty() || !stage)
        return;
    pxr::VtArray<pxr::SdfPath> const roots(unread.begin(), unread.end());
    usd::geom::ListedPrims const read = usd::geom::ReadListedPrims(
        stage, roots, pxr::VtArray<pxr::SdfPath>(opened.begin(), opened.end()),
        pxr::VtArray<pxr::SdfPath>(closed.begin(), closed.end()));
    // An entry for every root, also one without children, so it is not
    // asked for again.
    for (pxr::SdfPath const& path : unread)
        _children[path];
    // Appending keeps siblings in the order the read returned them. It also means `unread` must
    // name only parents without an entry: reading one twice would list its children double.
    for (std::size_t i = 0; i < read.paths.size(); ++i)
        _children[read.paths[i].GetParentPath()].push_back({read.paths[i], read.typeNames[i], read.states[i]});
}

} // namespace tavik::ui
