#pragma once
// Picking by one CPU ray: the ray and the frustum matrix of a host pick
// (view and projection in the host's row-vector convention, OpenGL depth),
// the collection filter shared with rendering, and the reduction of the
// engine's hits by resolve mode. Called by the renderer on its thread.

#include "SceneSnapshot.h"

#include <hdTavik/Entry.h>

#include <vynengine/Frame.h>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <glm/vec3.hpp>

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/vec3d.h>
#include <pxr/gf/vec3f.h>
#include <pxr/gf/vec4d.h>
#include <pxr/sdf/path.h>
#include <pxr/tf/token.h>

#include <set>
#include <string>
#include <vector>

namespace pxr {

// HdTavikCollection, HdTavikPickRequest and HdTavikPickHit cross the entry
// as they are (hdTavik/Entry.h).
bool HdTavikCollectionIncludes(HdTavikCollection const& collection, SdfPath const& path);

struct HdTavikPickRay {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, -1.0f};
};

// Through the centre of the frustum, from the near plane towards the far one.
HdTavikPickRay HdTavikComputePickRay(GfMatrix4d const& view, GfMatrix4d const& projection);

// view x projection as a glm matrix whose clip depth runs from 1 at the near
// plane to 0 at the far plane (the engine's reversed range).
glm::mat4 HdTavikComputePickMatrix(GfMatrix4d const& view, GfMatrix4d const& projection);

// Camera-space clip planes of the view matrix (row-vector order) in world
// space, as the engine's picks take them.
std::vector<glm::vec4> HdTavikWorldClipPlanes(std::vector<GfVec4d> const& cameraPlanes, GfMatrix4d const& view);

// Only the frustum-wide modes hand the pick matrix to the engine.
bool HdTavikPickUsesFrustum(TfToken const& mode);

// Hydra's render tag of a prim of `purpose`: "geometry" for the default (or
// empty) purpose, else the purpose itself.
TfToken HdTavikRenderTagOf(TfToken const& purpose);

// Whether a prim of `purpose` is drawn under `renderTags` (empty: all).
bool HdTavikRenderTagsInclude(HdTavikRenderTags const& renderTags, TfToken const& purpose);

// Visible meshes whose prim path passes the collection and whose purpose the
// render tags list; curves never.
std::set<std::string> HdTavikPickCandidates(HdTavikSceneSnapshot const& snapshot, HdTavikCollection const& collection,
                                            HdTavikRenderTags const& renderTags);

// Engine hits (any order) to host hits, sorted by distance and reduced by the
// request's resolve mode.
std::vector<HdTavikPickHit> HdTavikResolvePickHits(std::vector<vynengine::PickHit> const& hits,
                                                   HdTavikSceneSnapshot const& snapshot,
                                                   HdTavikPickRequest const& request);

} // namespace pxr
