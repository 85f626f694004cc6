#pragma once
// Dirty-locator arithmetic over the entry's locator sets (HdTavikLocatorSet,
// Entry.h): a locator is a slash-separated list of names, and a locator
// covers every locator below it, as Hydra's data-source locators do. Called
// by the scene input when it merges notices and by the prims when they
// classify what changed; pure functions, any thread.

#include "hdTavik/Entry.h"

#include <pxr/tf/token.h>

#include <string_view>

namespace pxr {

// True when `locator` equals `prefix` or lies below it; the empty prefix
// covers everything.
bool HdTavikLocatorHasPrefix(TfToken const& locator, TfToken const& prefix);

// True when one of the two covers the other.
bool HdTavikLocatorsIntersect(TfToken const& a, TfToken const& b);

// True when some locator of `set` intersects `locator`.
bool HdTavikLocatorSetIntersects(HdTavikLocatorSet const& set, TfToken const& locator);

// Name number `index` of `locator` ("primvars/st" has "primvars" at 0 and
// "st" at 1); empty past the end.
std::string_view HdTavikLocatorElement(TfToken const& locator, size_t index);

// `into` with the locators of `more` added (duplicates skipped).
void HdTavikLocatorSetMerge(HdTavikLocatorSet* into, HdTavikLocatorSet const& more);

} // namespace pxr
