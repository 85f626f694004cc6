/*
 * Decides for a mesh record whether its skinning is left to the GPU or applied to its primvars on
 * the CPU. Both paths meet in HdTavikClaimedSkinning: a non-null result makes HdTavikSkinOnCpu
 * return at once, so a claimed mesh is not posed here as well. The CPU path poses the points first
 * and then the normals, with one skinning object built from the unposed points.
 */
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
    // A function-local static is initialised once even when several threads make the first call;
    // later changes to the environment have no effect.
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
    // IsHolding tests the exact type and converts nothing: an array of GfMatrix4d fails here and
    // leaves the mesh to the CPU path.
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
    // IsHolding must come before UncheckedGet, which does no type check. A plain string
    // "dualQuaternion" is not a TfToken and so counts as Linear.
    return method && method->IsHolding<TfToken>() && method->UncheckedGet<TfToken>() == dualQuaternion
               ? HdTavikSkinningMethod::DualQuaternion
               : HdTavikSkinningMethod::Linear;
}

void HdTavikSkinOnCpu(HdTavikMeshInput const& mesh, HdTavikPrimvarList* primvars)
{
    if (!mesh.skinning || HdTavikClaimedSkinning(mesh)) {
        return;
    }
    auto const find = [&](char const* name) {
        return std::find_if(primvars->begin(), primvars->end(),
                            [&](HdTavikPrimvar const& primvar) { return primvar.name == name; });
    };
    auto const points = find("points");
    if (points == primvars->end()) {
        return;
    }
    // The unposed points are read out before points->value is overwritten, and their count sizes
    // the skinning. If Make returns nothing, neither points nor normals have been touched.
    std::vector<glm::vec3> const rest = HdTavikReadVec3Array(points->value);
    std::optional<HdTavikCpuSkinning> const skinning =
        HdTavikCpuSkinning::Make(rest.size(), mesh.skinning->bind, mesh.skinning->pose, HdTavikSkinningMethodOf(mesh));
    if (!skinning) {
        return;
    }
    points->value = VtValue(skinning->PosePoints(rest));

    // Normals follow the points they belong to; uniform and constant ones
    // have no point to follow and stay as authored.
    auto const normals = find("normals");
    if (normals == primvars->end() || !normals->value.IsHolding<VtArray<GfVec3f>>()) {
        return;
    }
    VtArray<GfVec3f> posed = normals->value.UncheckedGet<VtArray<GfVec3f>>();
    TfToken const& interpolation = normals->interpolation;
    if (interpolation.IsEmpty() || interpolation == "vertex" || interpolation == "varying") {
        for (size_t i = 0; i < posed.size(); ++i) {
            posed[i] = skinning->PoseNormal(i, posed[i]);
        }
    } else if (interpolation == "faceVarying") {
        // Normal i belongs to point corners[i]: with corners 0, 1, 2, 2, 1, 3, normal 3 is posed
        // as point 2. The loop stops at the shorter array, and a negative index leaves its normal
        // as authored.
        VtIntArray const& corners = mesh.faceVertexIndices;
        for (size_t i = 0; i < posed.size() && i < corners.size(); ++i) {
            if (corners[i] >= 0) {
                posed[i] = skinning->PoseNormal(size_t(corners[i]), posed[i]);
            }
        }
    } else {
        return;
    }
    normals->value = VtValue(std::move(posed));
}

void HdTavikExpandSkinningDirty(HdTavikLocatorSet* dirty)
{
    static TfToken const method(HdTavikPrimvarLocator(TfToken("skel:skinningMethod")));
    if (HdTavikLocatorSetIntersects(*dirty, method)) {
        HdTavikLocatorSetMerge(dirty, {TfToken(HdTavikLocators::Primvars), TfToken(HdTavikLocators::Skinning)});
    }
}

} // namespace pxr
