#include "usd/PythonObject.h"

#include <pxr/tf/pySafePython.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace tavik::usd {

namespace {

struct DeferredReferences {
    std::mutex mutex;
    std::vector<PyObject*> references;
    std::atomic<bool> pending{false};
};

DeferredReferences& Deferred()
{
    // Never destroyed: handles may go after static destruction started.
    static auto* deferred = new DeferredReferences();
    return *deferred;
}

bool ThisThreadHoldsTheGil() { return Py_IsInitialized() && PyGILState_Check() == 1; }

void ReleaseDeferred(PyObject* reference)
{
    if (ThisThreadHoldsTheGil()) {
        Py_DECREF(reference);
        return;
    }
    DeferredReferences& deferred = Deferred();
    const std::lock_guard lock(deferred.mutex);
    deferred.references.push_back(reference);
    deferred.pending.store(true, std::memory_order_release);
}

void ReleaseAtOnce(PyObject* reference)
{
    if (!Py_IsInitialized()) {
        return; // the interpreter is gone, and its objects with it
    }
    const PyGILState_STATE state = PyGILState_Ensure();
    Py_DECREF(reference);
    detail::ReleaseDeferredReferences();
    PyGILState_Release(state);
}

} // namespace

PythonObject PythonObject::Adopt(PyObject* reference, Release release)
{
    PythonObject object;
    if (reference != nullptr) {
        if (release == Release::AtOnce) {
            object._reference = std::shared_ptr<PyObject>(reference, ReleaseAtOnce);
        } else {
            object._reference = std::shared_ptr<PyObject>(reference, ReleaseDeferred);
        }
    }
    return object;
}

namespace detail {

void ReleaseDeferredReferences()
{
    DeferredReferences& deferred = Deferred();
    if (!deferred.pending.load(std::memory_order_acquire)) {
        return;
    }
    std::vector<PyObject*> taken;
    {
        const std::lock_guard lock(deferred.mutex);
        taken.swap(deferred.references);
        deferred.pending.store(false, std::memory_order_relaxed);
    }
    // A release may run Python code that drops further handles; they arrive
    // here directly (this thread holds the GIL), not in the list.
    for (PyObject* reference : taken) {
        Py_DECREF(reference);
    }
}

} // namespace detail

} // namespace tavik::usd
