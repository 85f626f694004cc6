#include "hydra/RenderPass.h"

#include "usd/Error.h"
#include "usd/Prim.h"
#include "usd/Property.h"

#include <pxr/tf/diagnostic.h>

#include <algorithm>

namespace tavik::hydra {

using namespace pxr;

SdfPathVector RenderPassPrunedPaths(const usd::Stage& stage, const SdfPath& pass)
{
    SdfPathVector pruned;
    if (pass.IsEmpty() || !stage) {
        return pruned;
    }
    try {
        const usd::Prim prim = stage.GetPrimAtPath(pass);
        if (!prim || !prim.IsA(TfToken("RenderPass"))) {
            return pruned;
        }
        bool includeRoot = false;
        const usd::Attribute root = prim.GetAttribute(TfToken("collection:prune:includeRoot"));
        if (root && root.HasValue()) {
            root.Get(&includeRoot);
        }
        SdfPathVector excludes;
        if (const usd::Relationship rel = prim.GetRelationship(TfToken("collection:prune:excludes"))) {
            rel.GetTargets(&excludes);
        }
        if (includeRoot) {
            pruned.push_back(SdfPath::AbsoluteRootPath());
        } else if (const usd::Relationship rel = prim.GetRelationship(TfToken("collection:prune:includes"))) {
            rel.GetTargets(&pruned);
        }
        // The most specific rule decides a path: an exclusion of an included
        // path itself takes it back; one deeper inside an included subtree
        // would leave a hole the frame's exclude list cannot hold, so the
        // whole subtree stays pruned and the author is told.
        std::erase_if(pruned, [&](const SdfPath& path) {
            return std::find(excludes.begin(), excludes.end(), path) != excludes.end();
        });
        for (const SdfPath& exclude : excludes) {
            if (std::any_of(pruned.begin(), pruned.end(), [&](const SdfPath& path) {
                    return exclude != path && exclude.HasPrefix(path);
                })) {
                TF_WARN("Viewport: render pass %s: the exclusion of %s inside a pruned subtree is not applied",
                        pass.GetText(), exclude.GetText());
            }
        }
    } catch (const usd::Error& error) {
        TF_WARN("Viewport: render pass %s: %s", pass.GetText(), error.what());
        pruned.clear();
    }
    return pruned;
}

} // namespace tavik::hydra
