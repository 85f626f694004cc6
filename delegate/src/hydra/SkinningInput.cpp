#include "SkinningInput.h"

#include "SceneLocators.h"

#include <pxr/gf/matrix4f.h>
#include <pxr/gf/vec2f.h>
#include <pxr/tf/envSetting.h>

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
    static TfToken const methodName("skel:skinningMethod");
    static TfToken const dualQuaternion("dualQuaternion");
    for (HdTavikPrimvarInput const& primvar : mesh.primvars) {
        if (primvar.name == methodName) {
            if (primvar.value.IsHolding<TfToken>() && primvar.value.UncheckedGet<TfToken>() == dualQuaternion) {
                return nullptr;
            }
            break;
        }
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

void HdTavikExpandSkinningDirty(HdTavikLocatorSet* dirty)
{
    static TfToken const method(HdTavikPrimvarLocator(TfToken("skel:skinningMethod")));
    if (HdTavikGpuSkinningEnabled() && HdTavikLocatorSetIntersects(*dirty, method)) {
        HdTavikLocatorSetMerge(dirty, {TfToken(HdTavikLocators::Primvars), TfToken(HdTavikLocators::Skinning)});
    }
}

} // namespace pxr
