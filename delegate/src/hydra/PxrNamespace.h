#pragma once
// OpenUSD's namespace, which the delegate's Hydra-facing types and functions
// live in. The modular OpenUSD packages used here open `pxr` directly (a
// monolithic build would use HDTAVIK_NAMESPACE_OPEN_SCOPE): the one place to
// change when the OpenUSD layout changes.

#include <pxr/sdf/pxr.h>

#define HDTAVIK_NAMESPACE_OPEN_SCOPE namespace pxr {
#define HDTAVIK_NAMESPACE_CLOSE_SCOPE }
