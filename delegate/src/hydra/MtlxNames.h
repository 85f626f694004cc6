#pragma once
// The small MaterialX naming and value-text rules the network conversion
// needs, in place of OpenUSD's HdMtlx helpers (not available here). Pure
// functions; any thread.

#include "PxrNamespace.h"

#include <pxr/vt/value.h>
#include <pxr/sdf/path.h>

#include <string>

HDTAVIK_NAMESPACE_OPEN_SCOPE

// A valid MaterialX element name for a network node: the path text without
// its leading '/', '/' turned into '_', then any character MaterialX does not
// allow replaced by '_'. /Looks/Red/Tex becomes Looks_Red_Tex; distinct
// paths can meet (/a_b and /a/b).
std::string HdTavikMtlxNameFromPath(const SdfPath& path);

// Base name of a terminal node of the given MaterialX type ("Surface" for
// "surfaceshader", "Displacement", "Volume"); other types give themselves.
std::string HdTavikMtlxTerminalName(const std::string& type);

// MaterialX value text of a parameter value: booleans "true"/"false",
// numbers, vectors and matrices as comma-separated components, tokens and
// strings as they are, asset paths as their resolved path (else the authored
// one), arrays comma-separated. Values of other types give the empty text.
std::string HdTavikMtlxValueString(const VtValue& value);

HDTAVIK_NAMESPACE_CLOSE_SCOPE
