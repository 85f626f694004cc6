#pragma once
// One material prim's network into the delegate's material record
// (HdTavikMaterialData, SceneRecords.h), as the session stores it. Called
// by the material prim's sync on the renderer's thread; conversions of
// different materials may run at the same time. Never fails outwards: every
// problem is an OpenUSD warning and a record that still draws with its
// fallback constants. Owns the process's delegate MaterialX library (loaded
// on the first conversion, never retried) and the optional dumps of
// converted documents.

#include "MaterialNetworkInterface.h"
#include "SceneRecords.h"

#include "MaterialSource.h"

#include <memory>
#include <string>

namespace vynengine::material {
struct MaterialLibrary;
}

HDTAVIK_NAMESPACE_OPEN_SCOPE

// `network` is the prim's MaterialX-context network as the scene feed
// resolved it; null when the prim has none (the defaults are returned without
// a message).
HdTavikMaterialData HdTavikConvertMaterial(const SdfPath& path, const HdTavikMaterialInput* network);

// The conversion with a given library (null: constants only, no warning),
// as HdTavikConvertMaterial runs it with the process's library.
HdTavikMaterialData HdTavikConvertMaterialWithLibrary(
    const SdfPath& path, const HdTavikMaterialInput* network,
    const std::shared_ptr<const vynengine::material::MaterialLibrary>& library);

// File name of the dump of a material: the path text with '.', '/' and ':'
// turned into '_' and ".mtlx" appended; a path that has any of '_', '.' or
// ':' of its own gets "-" and the 16-digit hash of its text before the
// extension, so that /a_b and /a/b never share a file.
std::string HdTavikMaterialDumpFileName(const SdfPath& path);

HDTAVIK_NAMESPACE_CLOSE_SCOPE
