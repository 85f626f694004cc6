/*
 * Turns a file path into a reference identifier and authors the references that bring a source
 * stage's prims into a target. A valid default prim is referenced alone; otherwise the root prims
 * are filtered and referenced one by one. Each reference catches its own usd::Error, so one
 * refusal does not end the loop.
 */
#include "scene/StageReferencing.h"

#include "logging/Logger.h"
#include "usd/Error.h"

#include <pxr/sdf/layerOffset.h>

#include <filesystem>
#include <system_error>

namespace tavik::scene {

namespace {

// Components joined by single slashes: repeated separators collapse, a
// trailing one stays as a final slash.
std::string GenericForm(const std::filesystem::path& path)
{
    const std::string native = path.generic_string();
    std::string joined;
    joined.reserve(native.size());
    for (char c : native) {
        // Skips a slash that follows a slash: "/a//b/" becomes "/a/b/".
        if (c == '/' && !joined.empty() && joined.back() == '/') {
            continue;
        }
        joined.push_back(c);
    }
    return joined;
}

void ReferenceAt(const usd::Stage& target, const pxr::SdfPath& at, const pxr::SdfPath& sourcePath,
                 const std::string& identifier)
{
    try {
        // An over is enough, because the referenced prim supplies the defining specifier and the
        // type.
        target.OverridePrim(at).GetReferences().AddReference(identifier, sourcePath, pxr::SdfLayerOffset(),
                                                             usd::ListPosition::BackOfPrependList);
    } catch (const usd::Error& error) {
        logging::Logger::Log(std::string("Reference: ") + error.what(), logging::LogLevel::Warning);
    }
}

} // namespace

std::string MakeReferenceIdentifier(const std::string& path)
{
    std::error_code failed;
    // The error_code overload reports failure through `failed` instead of throwing.
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    return GenericForm(failed || absolute.empty() ? std::filesystem::path(path) : absolute);
}

void ReferenceStageContent(const usd::Stage& source, const usd::Stage& target, const pxr::SdfPath& parent,
                           const pxr::TfToken& name, const std::string& identifier)
{
    const usd::Prim defaultPrim = source.GetDefaultPrim();
    if (defaultPrim.IsValid()) {
        const pxr::TfToken childName = name.IsEmpty() ? defaultPrim.GetName() : name;
        ReferenceAt(target, parent.AppendChild(childName), defaultPrim.GetPath(), identifier);
        return;
    }
    for (const usd::Prim& root : source.GetPseudoRoot().GetAllChildren()) {
        // GetAllChildren also yields undefined, abstract and inactive prims, hence the filter. An
        // inactive prim never counts as loaded, so the load state is tested on active prims only;
        // otherwise inactive roots would be dropped too.
        if (!root.IsDefined() || root.IsAbstract() || (root.IsActive() && !root.IsLoaded())) {
            continue;
        }
        ReferenceAt(target, parent.AppendChild(root.GetName()), root.GetPath(), identifier);
    }
}

} // namespace tavik::scene
