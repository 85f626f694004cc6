#pragma once
// Which meshes are skinned on the GPU. A mesh record's skinning inputs
// (Entry.h) are taken by the GPU pass only while GPU skinning is on
// (HDTAVIK_GPU_SKINNING, default true, read once per process), the method
// is linear and the inputs have the shape the pass needs; the mesh prim
// skins the others on the CPU (MeshCpuSkinning.h), and inputs that cannot
// pose its points leave it drawn from its "points" primvar, without a
// message. Called by the mesh prim on any thread; no state besides the
// setting.

#include "MeshCpuSkinning.h"
#include "MeshGeometry.h"

#include "hdTavik/Entry.h"

namespace pxr {

// The value of HDTAVIK_GPU_SKINNING, read on the first call.
bool HdTavikGpuSkinningEnabled();

// The mesh's skinning inputs when they count (see above), else null: the
// pose's "skinningXforms" is a VtArray<GfMatrix4f>, the bind's
// "influences" a VtArray<GfVec2f>, and the primvar "skel:skinningMethod" is
// not the token "dualQuaternion".
HdTavikSkinningInput const* HdTavikClaimedSkinning(HdTavikMeshInput const& mesh);

// The mesh's primvar "skel:skinningMethod": the token "dualQuaternion" is
// DualQuaternion, anything else (none included) Linear.
HdTavikSkinningMethod HdTavikSkinningMethodOf(HdTavikMeshInput const& mesh);

// For a mesh with skinning inputs the GPU pass does not take: `primvars`'
// "points", and its "normals" per point or per face corner, posed on the
// CPU by the mesh's method. Other meshes, and inputs that cannot pose the
// points, leave `primvars` as they are.
void HdTavikSkinOnCpu(HdTavikMeshInput const& mesh, HdTavikPrimvarList* primvars);

// A change of a mesh's "skel:skinningMethod" primvar can claim or release
// the mesh, or change how the CPU skins it: a set that touches it gains
// "primvars" and "tavikSkinning", so the mesh re-reads both wholly.
void HdTavikExpandSkinningDirty(HdTavikLocatorSet* dirty);

} // namespace pxr
