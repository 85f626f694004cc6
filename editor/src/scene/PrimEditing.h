#pragma once

#include "usd/Stage.h"

#include <pxr/sdf/layer.h>
#include <pxr/sdf/path.h>

#include <cstddef>
#include <string>
#include <vector>

// Copy, paste and delete of prims, and the naming rule for prims the editor
// adds under a parent. The workspace calls them on the main thread for its
// Copy, Paste and Delete commands (paste and delete inside one undo step
// each); import uses MakeUniqueChildPath. None of them touches the selection.
namespace tavik::scene {

// Prims copied for pasting: the flattened composition of the copied
// subtrees, detached from the stage they came from. The record holds the
// only strong reference to the layer; pasting never changes it, so one copy
// can be pasted any number of times. `rootPaths` never nest, never hold "/"
// and never repeat, and each has a prim spec in `layer`; it is empty when
// `layer` is null.
struct CopiedPrims {
    pxr::SdfLayerRefPtr layer;
    std::vector<pxr::SdfPath> rootPaths;
};

// A child of `parent` at which the stage has no prim: `baseName` made a valid
// identifier ("Imported" when empty), then "_1", "_2", ... appended to that
// identifier while the name is taken. Authors nothing. `stage` must be set.
pxr::SdfPath MakeUniqueChildPath(const usd::Stage& stage, const pxr::SdfPath& parent, const std::string& baseName);

// The prim paths of `paths` not below another listed path, in input order,
// without repeats; empty paths, non-prim paths and "/" are dropped, and "/"
// covers nothing (it is never itself a prim to delete or copy).
std::vector<pxr::SdfPath> ReduceToTopLevelPaths(const std::vector<pxr::SdfPath>& paths);

// Removes each top-level listed prim's spec from the edit target's layer and
// deactivates it there when it still composes from elsewhere and is active.
// Returns the number of listed prims found, each logged "Delete: removed
// <path>", whether or not anything changed (an already inactive prim from
// another layer counts); a path without a prim is skipped silently.
std::size_t DeleteStagePrims(const usd::Stage& stage, const std::vector<pxr::SdfPath>& paths);

// The composed content of the top-level listed prims (and their ancestors'
// namespace), flattened from the stage's root layer stack through a
// population mask; session-layer opinions are not copied. Empty when no
// listed path has a prim.
CopiedPrims CopyStagePrims(const usd::Stage& stage, const std::vector<pxr::SdfPath>& paths);

// Copies each root of `copied` into the edit target's layer under its source
// parent (or /World when that parent has no prim; /World is defined when
// missing), with a unique name; each root sees the roots pasted before it.
// Arcs and targets inside a copied subtree are rewritten to the pasted copy;
// others stay. Returns the pasted paths in the order of `rootPaths`, each
// logged "Paste: <source> -> <target>"; a failed copy is logged as a warning
// and skipped. The stage recomposes once, after the last copy.
std::vector<pxr::SdfPath> PasteStagePrims(const usd::Stage& stage, const CopiedPrims& copied);

} // namespace tavik::scene
