// The basis-curves prim (ScenePrims.h): points, colours and vertex counts
// into one shared curve geometry, reused while only the transform,
// visibility or purpose change.

#include "SceneLocators.h"
#include "ScenePrimReading.h"
#include "ScenePrims.h"
#include "Session.h"

#include <pxr/gf/vec3f.h>
#include <pxr/vt/types.h>

namespace pxr {

namespace {

// A null value, or one holding anything but a GfVec3f array, gives an empty vector, so a missing
// primvar and one of the wrong type look the same to _Sync.
std::vector<glm::vec3> ReadVec3f(VtValue const* value)
{
    std::vector<glm::vec3> out;
    if (value && value->IsHolding<VtArray<GfVec3f>>()) {
        VtArray<GfVec3f> const& array = value->UncheckedGet<VtArray<GfVec3f>>();
        out.reserve(array.size());
        for (GfVec3f const& v : array) {
            out.emplace_back(v[0], v[1], v[2]);
        }
    }
    return out;
}

} // namespace

HdTavikBasisCurves::HdTavikBasisCurves(std::shared_ptr<const HdTavikPrimInput> record, SdfPath const& path,
                                       HdTavikSceneInput const* input, HdTavikSession* session)
    : HdTavikPrimBase(std::move(record), path, session)
{
    _Sync(input, true);
}

HdTavikBasisCurves::~HdTavikBasisCurves()
{
    // Passes the generation that the latest upsert returned, so the removal names the record this
    // prim last wrote and not just its path.
    _RemoveQuietly([this] { _session->RemoveCurve(_path, _generation); });
}

void HdTavikBasisCurves::_Dirty(HdTavikLocatorSet const& dirty, HdTavikSceneInput const* input)
{
    static TfToken const curves(HdTavikLocators::CurvesTopology);
    static TfToken const primvars(HdTavikLocators::Primvars);
    // Points, displayColor and widths are all read from the primvars, so these two locators cover
    // everything the geometry branch of _Sync reads. Any other notice still re-sends the record,
    // but with the cached geometry.
    _Sync(input, HdTavikLocatorSetIntersects(dirty, curves) || HdTavikLocatorSetIntersects(dirty, primvars));
}

void HdTavikBasisCurves::_Sync(HdTavikSceneInput const* input, bool rebuildGeometry)
{
    HdTavikBasisCurvesInput const& curves = _FetchAs<HdTavikBasisCurvesInput>(input);
    HdTavikCurveData record;
    record.transform = HdTavikToFloatMatrix(curves.transform);
    record.visible = curves.visible;
    record.purpose = curves.purpose;
    // Starts from the cached geometry and width, so a notice that only moves or hides the curves
    // sends the same shared pointer again.
    record.geometry = _cachedData.geometry;
    record.width = _cachedData.width;
    // A rebuild fills a new object and leaves the old one alone, because records already handed to
    // the session may still share it.
    if (rebuildGeometry || !record.geometry) {
        auto geometry = std::make_shared<HdTavikSceneCurveGeometry>();
        geometry->curveVertexCounts.assign(curves.curveVertexCounts.cbegin(), curves.curveVertexCounts.cend());
        geometry->points = ReadVec3f(HdTavikFindPrimvar(curves.primvars, TfToken("points")));
        geometry->colors = ReadVec3f(HdTavikFindPrimvar(curves.primvars, TfToken("displayColor")));
        VtValue const* widths = HdTavikFindPrimvar(curves.primvars, TfToken("widths"));
        // One width serves the whole prim, taken from the first element: widths of {0.2, 0.5} give
        // 0.2. The empty test guards the [0] below.
        if (widths && widths->IsHolding<VtFloatArray>() && !widths->UncheckedGet<VtFloatArray>().empty()) {
            record.width = widths->UncheckedGet<VtFloatArray>()[0];
        }
        record.geometry = std::move(geometry);
    }
    // The copy has to come before the next line, which moves the record away. Swapped, the cache
    // would lose its geometry pointer.
    _cachedData = record;
    _generation = _session->UpsertCurve(_path, std::move(record));
}

} // namespace pxr
