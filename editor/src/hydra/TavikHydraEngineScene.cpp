// The engine's selection, picking and the prims it adds to the render
// scene itself (viewport guide, camera light), and the root overrides.
#include "hydra/TavikHydraEngine.h"

#include "hydra/EntrySceneInput.h"
#include "hydra/RenderScenePaths.h"
#include "hydra/StageFeed.h"

#include <pxr/tf/diagnostic.h>

#include <cmath>
#include <cstring>

namespace tavik::hydra {

using namespace pxr;

// ---- Selection -------------------------------------------------------------------------

void TavikHydraEngine::SetSelected(const SdfPathVector& paths)
{
    // Without a renderer the call is dropped, not queued: `_selection` keeps its earlier paths,
    // and the caller has to set the selection again once a renderer exists.
    if (!_HasRenderer()) {
        return;
    }
    // Reaches the feed with the next frame that highlights the selection.
    _selection = paths;
}

// Sends an empty list through `SetSelected`, so clearing is also ignored while there is no
// renderer.
void TavikHydraEngine::ClearSelected() { SetSelected({}); }

// Appends to a copy of the current selection and hands the whole list to `SetSelected`, which
// stays the one place here that writes `_selection`. Duplicates are not filtered: adding `/A`
// twice leaves two entries for `/A`.
void TavikHydraEngine::AddSelected(const SdfPath& path, int /*instanceIndex: the whole prim is highlighted*/)
{
    if (!_HasRenderer()) {
        return;
    }
    SdfPathVector paths = _selection;
    paths.push_back(path);
    SetSelected(paths);
}

void TavikHydraEngine::SetSelectionColor(const GfVec4f& color)
{
    // Kept across renderer switches; reaches the plug-in before the next frame.
    _framing.SetSelectionColor(color);
}

// ---- Picking -----------------------------------------------------------------------------

bool TavikHydraEngine::_Pick(const HdTavikPickRequest& request, std::vector<HdTavikPickHit>* hits)
{
    return _table->Pick(_renderer, &request, hits);
}

// Builds one pick request from the cameras, the root and the render parameters, runs it through
// the plug-in's table, and translates each hit into an `IntersectionResult`. It returns true when
// there is at least one hit. New results are appended to `results`, which is not cleared first, so
// a caller that counts them should pass an empty vector.
bool TavikHydraEngine::TestIntersection(const PickParams& params, const GfMatrix4d& viewMatrix,
                                        const GfMatrix4d& projectionMatrix, const usd::Prim& root,
                                        const TavikHydraRenderParams& renderParams,
                                        IntersectionResultVector* results)
{
    if (!_HasRenderer()) {
        return false;
    }
    // The scene is prepared for this root and these parameters before the request is built, so a
    // pick does not depend on a frame having been drawn with them first.
    PrepareBatch(root, renderParams);
    HdTavikPickRequest request;
    request.viewMatrix = viewMatrix;
    request.projectionMatrix = projectionMatrix;
    request.resolveMode = params.resolveMode;
    // An invalid root leaves `rootPaths` at its default, and the request then names no root of its
    // own.
    if (root) {
        request.collection.rootPaths = {root.GetPath()};
    }
    request.collection.excludePaths = _excludedPrimPaths;
    // Only what a frame with these parameters draws can be hit.
    request.renderTags = _ComputeRenderTags(renderParams);
    // The frame parameters have to go out before `_Pick`, as the request itself carries no more of
    // `renderParams` than the render tags.
    _SendFrameParams(renderParams);
    std::vector<HdTavikPickHit> hits;
    if (!_Pick(request, &hits) || hits.empty()) {
        return false;
    }
    for (const HdTavikPickHit& hit : hits) {
        // A null `results` is allowed: the caller then learns from the return value whether
        // something was hit, and no hit is translated.
        if (results == nullptr) {
            break;
        }
        IntersectionResult result;
        result.hitPoint = hit.worldSpaceHitPoint;
        result.hitNormal = GfVec3d(hit.worldSpaceHitNormal);
        result.hitPrimPath = hit.objectId;
        result.instancerContext = hit.instancerContext;
        // The instancer path is taken from the last entry of the context. With a context of (`/A`,
        // 2), (`/B`, 0) it becomes `/B`; for a hit without instancers the context is empty and the
        // path stays empty.
        if (!result.instancerContext.empty()) {
            result.hitInstancerPath = result.instancerContext.back().first;
        }
        result.hitInstanceIndex = hit.instanceIndex;
        results->push_back(std::move(result));
    }
    return true;
}

// Single-hit form: runs the list form with a fixed resolve mode and accepts the outcome if exactly
// one result came back. On false none of the outputs is written. Each output pointer may be null
// when the caller does not need that value.
bool TavikHydraEngine::TestIntersection(const GfMatrix4d& viewMatrix, const GfMatrix4d& projectionMatrix,
                                        const usd::Prim& root, const TavikHydraRenderParams& renderParams,
                                        GfVec3d* hitPoint, GfVec3d* hitNormal, SdfPath* hitPrimPath,
                                        SdfPath* hitInstancerPath, int* hitInstanceIndex,
                                        std::vector<std::pair<SdfPath, int>>* instancerContext)
{
    IntersectionResultVector results;
    if (!TestIntersection(PickParams{TfToken("resolveNearestToCenter")}, viewMatrix, projectionMatrix, root,
                          renderParams, &results) ||
        results.size() != 1) {
        return false;
    }
    const IntersectionResult& hit = results.front();
    if (hitPoint) {
        *hitPoint = hit.hitPoint;
    }
    if (hitNormal) {
        *hitNormal = hit.hitNormal;
    }
    if (hitPrimPath) {
        *hitPrimPath = hit.hitPrimPath;
    }
    if (hitInstancerPath) {
        *hitInstancerPath = hit.hitInstancerPath;
    }
    if (hitInstanceIndex) {
        *hitInstanceIndex = hit.hitInstanceIndex;
    }
    if (instancerContext) {
        *instancerContext = hit.instancerContext;
    }
    return true;
}

// Turns the ids of a rendered pixel back into paths by asking the feed, without running a pick. A
// negative `primIndex`, no renderer, no feed or an index the feed has no path for gives false with
// all outputs untouched.
bool TavikHydraEngine::DecodeIntersection(int primIndex, int instanceIndex, SdfPath* primPath,
                                          SdfPath* instancerPath, int* outInstanceIndex,
                                          std::vector<std::pair<SdfPath, int>>* instancerContext)
{
    if (primIndex < 0 || !_HasRenderer() || !_feed) {
        return false;
    }
    const SdfPath path = _feed->GetPrimPath(primIndex);
    if (path.IsEmpty()) {
        return false;
    }
    if (primPath) {
        *primPath = path;
    }
    // An instance id of a prototype's copy is the copy's number among its
    // mesh's copies (the index picks report); the records sent say which
    // instancers, and which instance of each, drew it, as a pick's hit does.
    const InstancerContext context =
        instanceIndex >= 0 ? _feed->FindInstanceCopy(path, instanceIndex).value_or(InstancerContext())
                           : InstancerContext();
    if (instancerContext) {
        *instancerContext = context;
    }
    // `instancerPath` is left as the caller set it when the prim has no instancer context, so it
    // should be initialised before the call.
    if (instancerPath && !context.empty()) {
        *instancerPath = context.back().first;
    }
    // Passed through as given, so a negative index, meaning no instance here, reaches the caller
    // unchanged.
    if (outInstanceIndex) {
        *outInstanceIndex = instanceIndex;
    }
    return true;
}

// Reads each four-byte colour as a signed 32-bit id, lowest byte first, and forwards to the form
// above. Bytes {1, 2, 0, 0} give 1 + 2 * 256 = 513. Four bytes of 255 give -1, which is rejected
// as a prim id and taken as no instance as an instance id.
bool TavikHydraEngine::DecodeIntersection(const unsigned char primIdColor[4], const unsigned char instanceIdColor[4],
                                          SdfPath* primPath, SdfPath* instancerPath, int* outInstanceIndex,
                                          std::vector<std::pair<SdfPath, int>>* instancerContext)
{
    const auto little = [](const unsigned char bytes[4]) {
        // The bytes are widened to unsigned before shifting, since a byte of 128 or more shifted
        // by 24 would not fit a signed int.
        const uint32_t value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                               uint32_t(bytes[3]) << 24;
        int32_t number;
        // Copies the bit pattern, so values with the top bit set become negative ids without a
        // narrowing conversion.
        std::memcpy(&number, &value, sizeof(number));
        return number;
    };
    return DecodeIntersection(little(primIdColor), little(instanceIdColor), primPath, instancerPath,
                              outInstanceIndex, instancerContext);
}

// ---- Viewport guide and camera light --------------------------------------------------------

void TavikHydraEngine::SetViewportGuide(double size, bool visible) { _overlays.SetViewportGuide(size, visible); }
void TavikHydraEngine::SetViewportGuideVisible(bool visible) { _overlays.SetViewportGuideVisible(visible); }
void TavikHydraEngine::SetCameraLight(const TavikHydraCameraLight& light, bool visible)
{
    _overlays.SetCameraLight(light, visible);
}
void TavikHydraEngine::SetCameraLightVisible(bool visible) { _overlays.SetCameraLightVisible(visible); }

// ---- Root overrides ----------------------------------------------------------------------

void TavikHydraEngine::SetRootTransform(const GfMatrix4d& transform)
{
    if (!_HasRenderer()) {
        return;
    }
    _rootTransform = transform;
    // The overlays get the transform as well as the feed; the root's visibility goes to the feed
    // alone.
    _overlays.SetRootTransform(transform);
    if (_feed) {
        // The feed takes both overrides in one call, so the stored visibility is sent along
        // unchanged. Without a feed the values just stay in the members.
        _feed->SetRootOverrides(_rootTransform, _rootVisible);
    }
}

void TavikHydraEngine::SetRootVisibility(bool visible)
{
    // As with the transform, a change made without a renderer is dropped and the earlier
    // visibility stays.
    if (!_HasRenderer()) {
        return;
    }
    _rootVisible = visible;
    if (_feed) {
        _feed->SetRootOverrides(_rootTransform, _rootVisible);
    }
}

} // namespace tavik::hydra
