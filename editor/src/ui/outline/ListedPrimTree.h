#pragma once

#include "usd/Stage.h"

#include <pxr/sdf/path.h>
#include <pxr/tf/token.h>

#include <functional>
#include <unordered_map>
#include <vector>

namespace tavik::ui {

// The part of a stage's hierarchy the outline has listed: the children of
// every prim it opened, with their type names and state bits
// (usd::geom::PrimStateBits), read only below open prims and kept until the
// outline drops it for a change the rows may show. Opening a prim whose
// children were read costs no trip; everything still unread is read in one.
// Main thread.
class ListedPrimTree {
public:
    struct Prim {
        pxr::SdfPath path;
        pxr::TfToken typeName;
        int state = 0;
    };
    // Whether the walk descends into a prim that has children; `depth` is 0
    // for a root prim.
    using IsOpen = std::function<bool(pxr::SdfPath const& path, int depth)>;

    void Clear() { _children.clear(); }
    // The open prims the walk reaches whose children were not read yet (the
    // pseudo-root before the first read).
    std::vector<pxr::SdfPath> Unread(IsOpen const& isOpen) const;
    // Reads, in one trip, what lies open below `unread` (as Unread gave it):
    // `opened` and `closed` are the paths the read walks into and past
    // against the rule for root prims (open unless closed), agreeing with
    // the `isOpen` that Unread was given.
    void Read(usd::Stage const& stage, std::vector<pxr::SdfPath> const& unread,
              std::vector<pxr::SdfPath> const& opened, std::vector<pxr::SdfPath> const& closed);
    // Every read prim the open prims reach, in depth-first pre-order.
    void Walk(IsOpen const& isOpen, std::function<void(Prim const& prim, int depth)> const& visit) const;

private:
    // Pre-order over what is read; `unread` collects the open prims (and
    // the pseudo-root) whose children are still unknown.
    void _Walk(IsOpen const& isOpen, std::function<void(Prim const&, int)> const& visit,
               std::vector<pxr::SdfPath>* unread) const;

    // By parent path, the pseudo-root's included; a prim has an entry once
    // its children were read.
    std::unordered_map<pxr::SdfPath, std::vector<Prim>, pxr::SdfPath::Hash> _children;
};

} // namespace tavik::ui
