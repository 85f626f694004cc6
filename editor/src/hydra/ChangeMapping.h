#pragma once

// Which dirty locators a changed property means, by the kind of the prim
// that holds it. The stage feed calls it for every property path of an
// ObjectsChanged notice; main thread, no state.

#include "usd/imaging/PrimReads.h"

#include <hdTavik/Entry.h>

#include <pxr/tf/token.h>

namespace tavik::hydra {

struct PropertyEffect {
    // Locators of the prim that holds the property (empty: it means
    // nothing to that prim).
    pxr::HdTavikLocatorSet own;
    // Locators of every sent prim below it too, for values that are
    // inherited (transform, visibility, purpose, material binding).
    pxr::HdTavikLocatorSet inherited;
    // The property feeds skinning: skinned meshes re-read their skinning.
    bool skinning = false;
};

// `kind` is the kind of the holding prim, Other when the feed sends no
// record for it (an Xform, a Scope, a shader inside a material).
PropertyEffect MapPropertyChange(usd::imaging::PrimKind kind, const pxr::TfToken& property);

// Whether a locator set holds `locator` itself or a locator covering it.
bool LocatorsCover(const pxr::HdTavikLocatorSet& set, const char* locator);

// Adds what `more` holds that `set` lacks, keeping the first order.
void MergeLocators(pxr::HdTavikLocatorSet* set, const pxr::HdTavikLocatorSet& more);

} // namespace tavik::hydra
