#include "SkinningInput.h"

#include "SceneLocators.h"
#include "ScenePrimReading.h"

#include <pxr/gf/matrix4f.h>
#include <pxr/gf/vec2f.h>
#include <pxr/tf/envSetting.h>

#include <algorithm>

namespace pxr {

TF_DEFINE_ENV_SETTING(HDTAVIK_GPU_SKINNING, true,
                      "Skin UsdSkel meshes on the GPU in TAVIK instead of evaluating their ext computations on the CPU.");

bool HdTavikGpuSkinningEnabled()
{
    static bool const enabled = TfGetEnvSetting(HDTAVIK_GPU_SKINNING);
    return enabled;
}

HdTavikSkinningInput const* HdTavikClaimedSkinning(HdTavikMeshInput const& mesh)
{
    HdTavikSkinningInput const* skinning = mesh.skinning.get();
    if (!skinning || !HdTavikGpuSkinningEnabled()) {
        return nullptr;
    }
    if (HdTavikSkinningMethodOf(mesh) != HdTavikSkinningMethod::Linear) {
        return nullptr;
    }
    auto const xforms = skinning->pose.find("skinningXforms");
    if (xforms == skinning->pose.end() || !xforms->second.IsHolding<VtArray<GfMatrix4f>>()) {
        return nullptr;
    }
    auto const influences = skinning->bind.find("influences");
    if (influences == skinning->bind.end() || !influences->second.IsHolding<VtArray<GfVec2f>>()) {
        return nullptr;
    }
    return skinning;
}

HdTavikSkinningMethod HdTavikSkinningMethodOf(HdTavikMeshInput const& mesh)
{
    static TfToken const methodName("skel:skinningMethod");
    static TfToken const dualQuaternion("dualQuaternion");
    VtValue const* method = HdTavikFindPrimvar(mesh.primvars, methodName);
    return method && method->IsHolding<TfToken>() && method->UncheckedGet<TfToken>() == dualQuaternion
               ? HdTavikSkinningMethod::DualQuaternion
               : HdTavikSkinningMethod::Linear;
}

void HdTavikSkinOnCpu(HdTavikMeshInput const& mesh, HdTavikPrimvarList* primvars)
{
    if (!mesh.skinning || HdTavikClaimedSkinning(mesh)) {
        return;
    }
    static TfToken const pointsName("points");
    auto const points = std::find_if(primvars->begin(), primvars->end(),
                                     [](HdTavikPrimvar const& primvar) { return primvar.name == pointsName; });
    if (points == primvars->end()) {
        return;
    }
    if (std::optional<VtArray<GfVec3f>> posed = HdTavikSkinPointsOnCpu(
            points->value, mesh.skinning->bind, mesh.skinning->pose, HdTavikSkinningMethodOf(mesh))) {
        points->value = VtValue(std::move(*posed));
    }
}

void HdTavikExpandSkinningDirty(HdTavikLocatorSet* dirty)
{
    static TfToken const method(HdTavikPrimvarLocator(TfToken("skel:skinningMethod")));
    if (HdTavikLocatorSetIntersects(*dirty, method)) {
        HdTavikLocatorSetMerge(dirty, {TfToken(HdTavikLocators::Primvars), TfToken(HdTavikLocators::Skinning)});
    }
}

} // namespace pxr
