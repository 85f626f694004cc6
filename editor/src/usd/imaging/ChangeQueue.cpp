#include "usd/imaging/ChangeQueue.h"

#include "usd/imaging/ImagingHelpers.h"

namespace tavik::usd::imaging {

namespace bp = detail::bp;

ChangeQueue::ChangeQueue(const Stage& stage)
    : _queue(detail::Call("ChangeQueue", [&] { return detail::Hold(detail::ImagingHelper("_change_queue")(detail::Arg(stage))); }))
{
}

ChangeQueue::~ChangeQueue()
{
    try {
        detail::Call("ChangeQueue.Revoke", [&] { detail::ImagingHelper("_revoke_changes")(detail::Unwrap(_queue)); });
    } catch (const Error&) {
        // The interpreter is never finalised while a feed lives; a failed
        // revoke leaves a listener on a stage that is going away anyway.
    }
}

bool ChangeQueue::Take(StageChanges* changes)
{
    return detail::Call("ChangeQueue.Take", [&] {
        bp::object taken = detail::ImagingHelper("_take_changes")(detail::Unwrap(_queue));
        if (taken.is_none()) {
            return false;
        }
        changes->resynced = detail::Extract<pxr::VtArray<pxr::SdfPath>>(taken[0], "ChangeQueue.Take");
        changes->changedInfoOnly = detail::Extract<pxr::VtArray<pxr::SdfPath>>(taken[1], "ChangeQueue.Take");
        return true;
    });
}

} // namespace tavik::usd::imaging
