/*
 * Recognises containers made by a MaterialX import from what their prim specs reference, and tells
 * whether material bindings still point into them. The container lookup climbs from a path to the
 * child of the given root, then tests that prim's specs one by one until a ".mtlx" reference turns
 * up. Both queries only read the stage and keep no state between calls.
 */
#include "scene/MaterialXContainers.h"

#include <pxr/sdf/primSpec.h>
#include <pxr/sdf/reference.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace tavik::scene {

namespace {

constexpr char kBindingPrefix[] = "material:binding";

// ".mtlx" for "a/b.MtlX", "" for "a.d/b": only the last path component.
std::string LowerExtension(const std::string& assetPath)
{
    const std::size_t slash = assetPath.find_last_of("/\\");
    const std::size_t dot = assetPath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string extension = assetPath.substr(dot);
    // std::tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool ReferencesMaterialX(const pxr::SdfPrimSpecHandle& spec)
{
    pxr::SdfReferenceVector references;
    spec->GetReferenceList().ApplyEditsToList(&references);
    return std::any_of(references.begin(), references.end(), [](const pxr::SdfReference& reference) {
        return LowerExtension(reference.GetAssetPath()) == ".mtlx";
    });
}

} // namespace

pxr::SdfPath FindMaterialXImportContainer(const usd::Stage& stage, const pxr::SdfPath& root,
                                          const pxr::SdfPath& path)
{
    if (path.IsEmpty() || path == root || !path.HasPrefix(root)) {
        return {};
    }
    pxr::SdfPath candidate = path;
    // Ends because the check above proved `path` lies strictly below `root`. With root
    // /World/Looks, /World/Looks/Brass/Mat climbs to /World/Looks/Brass.
    while (candidate.GetParentPath() != root) {
        candidate = candidate.GetParentPath();
    }
    const usd::Prim prim = stage.GetPrimAtPath(candidate);
    if (!prim.IsValid()) {
        return {};
    }
    for (const pxr::SdfPrimSpecHandle& spec : prim.GetPrimStack()) {
        if (spec && ReferencesMaterialX(spec)) {
            return candidate;
        }
    }
    return {};
}

bool IsTargetedByMaterialBinding(const usd::Stage& stage, const pxr::SdfPath& path)
{
    const auto targets = stage.GetRelationshipTargets(kBindingPrefix);
    return std::any_of(targets.begin(), targets.end(),
                       [&](const pxr::SdfPath& target) { return target.HasPrefix(path); });
}

} // namespace tavik::scene
