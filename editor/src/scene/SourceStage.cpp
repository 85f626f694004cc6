#include "scene/SourceStage.h"

#include "usd/Error.h"
#include "usd/StagePopulationMask.h"

#include <pxr/sdf/primSpec.h>

namespace tavik::scene {

namespace {

// A child name no prim has: a mask path ending in it composes its parent and
// the parent's ancestors, but nothing below the parent.
const pxr::TfToken kProbe("__tavikNoSuchChild");

} // namespace

usd::Stage OpenSourceStage(const std::string& path)
{
    // Nothing but the pseudo-root, to learn the root prims' names from the
    // layer stack; it keeps the layers loaded for the second open.
    const usd::Stage names = usd::Stage::OpenMasked(path, usd::StagePopulationMask(), usd::Stage::LoadAll);
    if (!names) {
        throw usd::Error("Usd.Stage.OpenMasked: OpenUSD returned no stage for " + path);
    }
    std::vector<pxr::SdfPath> probes;
    for (const pxr::SdfPrimSpecHandle& pseudoRoot : names.GetPseudoRoot().GetPrimStack()) {
        for (const pxr::SdfPrimSpecHandle& root : pseudoRoot->GetNameChildren()) {
            probes.push_back(root->GetPath().AppendChild(kProbe));
        }
    }
    const pxr::SdfPath defaultPrim = names.GetRootLayer()->GetDefaultPrimAsPath();
    if (defaultPrim.IsPrimPath()) {
        probes.push_back(defaultPrim.AppendChild(kProbe));
    }
    return usd::Stage::OpenMasked(path, usd::StagePopulationMask(std::move(probes)), usd::Stage::LoadAll);
}

} // namespace tavik::scene
