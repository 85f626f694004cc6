#pragma once

#include "usd/Stage.h"

#include <pxr/sdf/path.h>
#include <pxr/tf/token.h>

#include <string>

// How the editor brings a USD file into a stage: by reference, never by copy.
// Called on the main thread by stage opening, the start-up stage and import,
// inside the caller's undo step where there is one.
namespace tavik::scene {

// The asset path written into a reference: `path` made absolute against the
// working folder (nothing normalised, links not resolved, the file need not
// exist) in generic form; the given path's generic form when it cannot be
// made absolute. Never fails.
std::string MakeReferenceIdentifier(const std::string& path);

// References the source's default prim at parent/name (the default prim's own
// name when `name` is empty); without a valid default prim, each defined,
// non-abstract root prim that is inactive or loaded at parent/its own name.
// Each referencing prim is an over on the target's edit target with one
// reference (identifier, the source prim's path, identity offset) behind the
// prepended ones. Both stages must be set. OpenUSD's refusals are logged as
// warnings and the next root prim is still referenced.
void ReferenceStageContent(const usd::Stage& source, const usd::Stage& target, const pxr::SdfPath& parent,
                           const pxr::TfToken& name, const std::string& identifier);

} // namespace tavik::scene
