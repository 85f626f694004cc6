/*
 * Reads and writes the stage's up axis and unit length, each in one call to a UsdGeom module
 * function that takes the stage as its first argument. Nothing is kept here between calls, so
 * every read asks the stage again.
 */
#include "usd/geom/Metrics.h"

#include "usd/Conversions.h"

namespace tavik::usd::geom {

using detail::CallModule;

pxr::TfToken GetStageUpAxis(const Stage& stage) { return CallModule<pxr::TfToken>("UsdGeom", "GetStageUpAxis", stage); }
bool SetStageUpAxis(const Stage& stage, const pxr::TfToken& axis)
{
    return CallModule<bool>("UsdGeom", "SetStageUpAxis", stage, axis);
}
double GetStageMetersPerUnit(const Stage& stage) { return CallModule<double>("UsdGeom", "GetStageMetersPerUnit", stage); }
bool SetStageMetersPerUnit(const Stage& stage, double metersPerUnit)
{
    return CallModule<bool>("UsdGeom", "SetStageMetersPerUnit", stage, metersPerUnit);
}
bool StageHasAuthoredMetersPerUnit(const Stage& stage)
{
    return CallModule<bool>("UsdGeom", "StageHasAuthoredMetersPerUnit", stage);
}

} // namespace tavik::usd::geom
