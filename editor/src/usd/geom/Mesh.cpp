/*
 * Forwards the face count query to the Python object behind the handle.
 */
#include "usd/geom/Mesh.h"

#include "usd/Conversions.h"

namespace tavik::usd::geom {

std::size_t Mesh::GetFaceCount(TimeCode time) const
{
    return detail::CallMethod<std::size_t>(_object, "GetFaceCount", time);
}

} // namespace tavik::usd::geom
