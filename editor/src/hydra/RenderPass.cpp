/*
 * Asks the stage which candidates belong to the pass's "prune" collection and returns them as a
 * set. Empty input returns before the stage is read, and a usd::Error from the reads ends here as
 * a warning, so callers only ever handle a set.
 */
#include "hydra/RenderPass.h"

#include "usd/CollectionMembership.h"
#include "usd/Error.h"
#include "usd/Prim.h"

#include <pxr/tf/diagnostic.h>

namespace tavik::hydra {

using namespace pxr;

std::set<SdfPath> RenderPassPrunedPrims(const usd::Stage& stage, const SdfPath& pass,
                                        const VtArray<SdfPath>& candidates)
{
    std::set<SdfPath> pruned;
    if (pass.IsEmpty() || !stage || candidates.empty()) {
        return pruned;
    }
    try {
        const usd::Prim prim = stage.GetPrimAtPath(pass);
        // A missing prim or one of another type prunes nothing and, unlike a failed read, gives no
        // warning.
        if (!prim || !prim.IsA(TfToken("RenderPass"))) {
            return pruned;
        }
        const VtArray<SdfPath> members = usd::ComputeCollectionMembers(stage, pass, TfToken("prune"), candidates);
        pruned.insert(members.begin(), members.end());
    } catch (const usd::Error& error) {
        TF_WARN("Viewport: render pass %s: %s", pass.GetText(), error.what());
        pruned.clear();
    }
    return pruned;
}

} // namespace tavik::hydra
