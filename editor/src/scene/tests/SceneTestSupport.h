#pragma once

// Shared by the scene tests: the interpreter started as the editor starts it,
// small fixture files and native looks at what a stage's layers hold.

#include "usd/Stage.h"
#include "usd/tests/UsdTestEnvironment.h"

#include "testsupport/ReadFile.h"

#include <pxr/sdf/layer.h>
#include <pxr/sdf/primSpec.h>
#include <pxr/sdf/reference.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tavik::scene::testing {

// A .usda file with `body` after the header line and `metadata` inside the
// layer's parentheses.
inline std::filesystem::path WriteUsda(const std::filesystem::path& path, const std::string& body,
                                       const std::string& metadata = "")
{
    tavik::testing::WriteFile(path, "#usda 1.0\n(\n" + metadata + "\n)\n" + body);
    return path;
}

// The references a layer's prim spec prepends, in order.
inline std::vector<pxr::SdfReference> PrependedReferences(const pxr::SdfLayerHandle& layer, const pxr::SdfPath& path)
{
    const pxr::SdfPrimSpecHandle spec = layer->GetPrimAtPath(path);
    if (!spec) {
        return {};
    }
    return spec->GetReferenceList().GetPrependedItems();
}

inline std::string LayerText(const pxr::SdfLayerHandle& layer)
{
    std::string text;
    layer->ExportToString(&text);
    return text;
}

} // namespace tavik::scene::testing
