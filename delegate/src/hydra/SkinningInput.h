#pragma once
// Which meshes are skinned on the GPU. A mesh record's skinning inputs
// (Entry.h) count only while GPU skinning is on (HDTAVIK_GPU_SKINNING,
// default true, read once per process) and the inputs have the shape the
// GPU pass needs; anything else leaves the mesh unskinned, drawn from its
// "points" primvar, without a message. Called by the mesh prim on any
// thread; no state besides the setting.

#include "hdTavik/Entry.h"

namespace pxr {

// The value of HDTAVIK_GPU_SKINNING, read on the first call.
bool HdTavikGpuSkinningEnabled();

// The mesh's skinning inputs when they count (see above), else null: the
// pose's "skinningXforms" is a VtArray<GfMatrix4f>, the bind's
// "influences" a VtArray<GfVec2f>, and the primvar "skel:skinningMethod" is
// not the token "dualQuaternion".
HdTavikSkinningInput const* HdTavikClaimedSkinning(HdTavikMeshInput const& mesh);

// A change of a mesh's "skel:skinningMethod" primvar can claim or release
// the mesh: while GPU skinning is on, a set that touches it gains
// "primvars" and "tavikSkinning", so the mesh re-reads both wholly.
void HdTavikExpandSkinningDirty(HdTavikLocatorSet* dirty);

} // namespace pxr
