#pragma once

// Usd.Notice.ObjectsChanged of one stage, collected on the Python side as
// they are sent (on the thread of the edit) and taken by the viewport feed
// once per frame in one trip. Made and destroyed on the main thread.

#include "usd/Stage.h"

#include <pxr/sdf/path.h>
#include "usd/PythonObject.h"
#include <pxr/vt/array.h>

namespace tavik::usd::imaging {

struct StageChanges {
    // Prims whose subtree must be read again, and properties added or
    // removed (property paths).
    pxr::VtArray<pxr::SdfPath> resynced;
    // Prims and properties whose values or metadata changed.
    pxr::VtArray<pxr::SdfPath> changedInfoOnly;
};

class ChangeQueue final {
public:
    // Starts listening; throws Error when Usd refuses.
    explicit ChangeQueue(const Stage& stage);
    // Stops listening.
    ~ChangeQueue();
    ChangeQueue(const ChangeQueue&) = delete;
    ChangeQueue& operator=(const ChangeQueue&) = delete;

    // Moves what arrived since the last call into `changes`; false (and
    // `changes` left alone) when nothing did.
    bool Take(StageChanges* changes);

private:
    PythonObject _queue;
};

} // namespace tavik::usd::imaging
