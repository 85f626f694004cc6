#pragma once

#include "usd/Stage.h"

#include <pxr/sdf/path.h>

#include <cstddef>
#include <string>

namespace tavik::scene {

// What one MaterialX import did, for the material graph panel's report.
// Owned by the caller; every field is reset at the start of each import.
struct MaterialXImportResult {
    pxr::SdfPath materialPath;         // the bound material; empty unless the import succeeded
    std::size_t materialCount = 0;     // materials in the document; 0 until it was read
    std::size_t boundSubsetCount = 0;  // material subsets of the mesh bound as well
    pxr::SdfPath replacedMaterialPath; // earlier import container this import removed
    std::string error;                 // why it failed; empty on success
};

// References a MaterialX document under a new child of /World/Looks (named
// after the file's stem) and binds its first material to the mesh at
// `targetPath` and to the mesh's material subsets. The container of an
// earlier import that bound the mesh is removed once nothing binds to it any
// more. Returns false with `result.error` set on failure; whatever the call
// had authored by then is taken back (prims, a default prim it set, the
// binding API it applied). The material graph panel calls it on the main
// thread inside its "Import MaterialX" step, recorded only on true.
bool ImportMaterialXAndBind(const usd::Stage& stage, const std::string& mtlxPath, const pxr::SdfPath& targetPath,
                            MaterialXImportResult& result);

} // namespace tavik::scene
