#pragma once

// Bulk reads for the viewport feed: one trip through the interpreter per
// prim kind and call, never one per attribute or prim. The feed owns one
// reader per stage and calls it on the main thread: ListPrims when it
// (re)populates a subtree, BeginFrame once per frame that reads anything,
// then one Read* per kind with every path of that kind to read.

#include "usd/Stage.h"
#include "usd/TimeCode.h"
#include "usd/imaging/PrimReads.h"

#include "usd/PythonObject.h"

#include <vector>

namespace tavik::usd::imaging {

class ImagingReader final {
public:
    explicit ImagingReader(Stage stage);
    ImagingReader(const ImagingReader&) = delete;
    ImagingReader& operator=(const ImagingReader&) = delete;

    const Stage& GetStage() const { return _stage; }

    // Every prim of a sent kind at and below `root` (default predicate,
    // instance proxies included). An absent root gives an empty listing.
    // With draw modes on (the default), a model that applies a draw mode
    // other than "default" is listed as a DrawMode prim and its descendants
    // are not listed.
    PrimListing ListPrims(const pxr::SdfPath& root) const;
    void SetDrawModesEnabled(bool enabled) { _drawModes = enabled; }

    // What the renderer consumes: material render contexts in order of
    // preference (default {"mtlx"}; the universal context is always the
    // last resort) and the material binding purpose (empty: all purposes).
    void SetMaterialOptions(std::vector<pxr::TfToken> renderContexts, pxr::TfToken bindingPurpose);

    // Starts the reads of one frame at `time`: the next read makes one
    // UsdGeom.XformCache that every read of the frame shares.
    void BeginFrame(TimeCode time);
    TimeCode GetTime() const { return _time; }

    // Records of the prims at `paths`, in order; paths without a prim are
    // skipped. Throw Error with OpenUSD's message when Usd fails.
    std::vector<MeshRead> ReadMeshes(const pxr::VtArray<pxr::SdfPath>& paths);
    std::vector<SubsetRead> ReadSubsets(const pxr::VtArray<pxr::SdfPath>& paths);
    std::vector<CurvesRead> ReadCurves(const pxr::VtArray<pxr::SdfPath>& paths);
    std::vector<InstancerRead> ReadInstancers(const pxr::VtArray<pxr::SdfPath>& paths);
    std::vector<CameraRead> ReadCameras(const pxr::VtArray<pxr::SdfPath>& paths);
    std::vector<LightRead> ReadLights(const pxr::VtArray<pxr::SdfPath>& paths);
    // The network of each material's terminals, from the first render
    // context with an output of its own.
    std::vector<MaterialRead> ReadMaterials(const pxr::VtArray<pxr::SdfPath>& paths);
    std::vector<RenderSettingsRead> ReadRenderSettings(const pxr::VtArray<pxr::SdfPath>& paths);
    std::vector<DrawModeRead> ReadDrawModes(const pxr::VtArray<pxr::SdfPath>& paths);
    // World transforms only, aligned with `paths` (identity where no prim
    // is), for prims whose transform alone changed; `varying` (may be null)
    // receives whether each transform may now change with time.
    pxr::VtMatrix4dArray ReadWorldTransforms(const pxr::VtArray<pxr::SdfPath>& paths, pxr::VtBoolArray* varying);

    // The stage's "renderSettingsPrimPath" metadatum; empty when unauthored.
    pxr::SdfPath GetActiveRenderSettingsPath() const;

private:
    const PythonObject& _Cache();
    PythonObject _Options() const; // the material options as the helpers take them

    Stage _stage;
    TimeCode _time;
    PythonObject _cache; // this frame's UsdGeom.XformCache; empty until the frame's first read
    std::vector<pxr::TfToken> _renderContexts{pxr::TfToken("mtlx")};
    pxr::TfToken _bindingPurpose;
    bool _drawModes = true;
};

} // namespace tavik::usd::imaging
