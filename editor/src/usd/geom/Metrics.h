#pragma once

#include "usd/Stage.h"

#include <pxr/tf/token.h>

// Stage-wide geometric metrics of UsdGeom (UsdGeomGetStageUpAxis and its
// siblings): the up axis ("Y" or "Z") and the length of one stage unit.
namespace tavik::usd::geom {

pxr::TfToken GetStageUpAxis(const Stage& stage);
bool SetStageUpAxis(const Stage& stage, const pxr::TfToken& axis);
double GetStageMetersPerUnit(const Stage& stage);
bool SetStageMetersPerUnit(const Stage& stage, double metersPerUnit);
bool StageHasAuthoredMetersPerUnit(const Stage& stage);

} // namespace tavik::usd::geom
