/*
 * Forwards visibility, purpose and transform queries to the held Python schema object and keeps no
 * results here, so a repeated query makes the call again.
 */
#include "usd/geom/Imageable.h"

#include "usd/Conversions.h"

namespace tavik::usd::geom {

using detail::CallMethod;

pxr::TfToken Imageable::ComputeVisibility(TimeCode time) const
{
    return CallMethod<pxr::TfToken>(_object, "ComputeVisibility", time);
}
pxr::TfToken Imageable::ComputePurpose() const { return CallMethod<pxr::TfToken>(_object, "ComputePurpose"); }
void Imageable::MakeVisible(TimeCode time) const { CallMethod<void>(_object, "MakeVisible", time); }
void Imageable::MakeInvisible(TimeCode time) const { CallMethod<void>(_object, "MakeInvisible", time); }
pxr::GfMatrix4d Imageable::ComputeLocalToWorldTransform(TimeCode time) const
{
    return CallMethod<pxr::GfMatrix4d>(_object, "ComputeLocalToWorldTransform", time);
}
// Leaves out the prim's own transform: under a parent at x = 5, a local translate of 2 gives 5
// here and 7 from ComputeLocalToWorldTransform.
pxr::GfMatrix4d Imageable::ComputeParentToWorldTransform(TimeCode time) const
{
    return CallMethod<pxr::GfMatrix4d>(_object, "ComputeParentToWorldTransform", time);
}

} // namespace tavik::usd::geom
