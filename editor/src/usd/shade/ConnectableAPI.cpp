/*
 * Asks the Python schema object behind the handle about containment and encapsulation; port and
 * connection calls live in the header.
 */
#include "usd/shade/ConnectableAPI.h"

#include "usd/Conversions.h"

namespace tavik::usd::shade {

bool ConnectableAPI::IsContainer() const { return detail::CallMethod<bool>(_object, "IsContainer"); }
bool ConnectableAPI::RequiresEncapsulation() const { return detail::CallMethod<bool>(_object, "RequiresEncapsulation"); }

} // namespace tavik::usd::shade
