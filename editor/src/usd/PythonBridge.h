#pragma once

// Internal to the access layer: how a C++ call reaches Usd. Include only from
// the layer's own .cpp files.
//
// Each public call is one trip: take the GIL (PyGILState_Ensure, through
// TfPyLock), give back the references handles dropped since the last trip,
// call the pxr binding, convert the result to native values, give the GIL
// back. Python exceptions and Tf errors become tavik::usd::Error.

#include "usd/Error.h"
#include "usd/PythonObject.h"

#include <pxr/arch/demangle.h>
#include <pxr/boost/python.hpp>
#include <pxr/tf/errorMark.h>
#include <pxr/tf/pyLock.h>

#include <string>
#include <type_traits>

namespace tavik::usd::detail {

namespace bp = PXR_BOOST_NAMESPACE::python;

// Throws Error("Python is not available") when no interpreter runs.
void RequireInterpreter();

// The imported pxr module `name` ("Usd", "UsdGeom", ...), imported on first
// use and kept for the life of the process. GIL held.
const bp::object& Module(const char* name);

// A function of the layer's own Python helpers (bulk traversals, error
// texts), compiled once. GIL held.
const bp::object& Helper(const char* name);

// A function `name` of the Python helper `source` (a string with static
// storage; `file` names it in tracebacks), compiled on first use. GIL held.
const bp::object& HelperFrom(const char* source, const char* file, const char* name);

// The pending Python exception as OpenUSD's message: the commentary of the Tf
// errors it carries, else "<type>: <text>". `what` names the call only when
// there is no exception at all. Clears it. GIL held.
std::string TakePythonError(const char* what);

// Throws Error with the commentary of the Tf errors on `mark`, clearing them;
// does nothing when the mark is clean.
void ThrowIfErrors(pxr::TfErrorMark& mark, const char* what);

// "Python type name" of an object, for messages. GIL held.
std::string PythonTypeName(const bp::object& object);

// Runs `fn` with the GIL held and a Tf error mark open.
template <class F>
auto Call(const char* what, F&& fn) -> decltype(fn())
{
    RequireInterpreter();
    pxr::TfPyLock lock;
    ReleaseDeferredReferences();
    pxr::TfErrorMark mark;
    try {
        if constexpr (std::is_void_v<decltype(fn())>) {
            fn();
            ThrowIfErrors(mark, what);
        } else {
            auto result = fn();
            ThrowIfErrors(mark, what);
            return result;
        }
    } catch (const bp::error_already_set&) {
        const std::string text = TakePythonError(what);
        mark.Clear();
        throw Error(text);
    }
}

// The value of `object` as a T, or Error naming both types. GIL held.
template <class T>
T Extract(const bp::object& object, const char* what)
{
    bp::extract<T> value(object);
    if (!value.check()) {
        throw Error(std::string(what) + ": expected " + pxr::ArchGetDemangled<T>() + ", got Python " +
                    PythonTypeName(object));
    }
    return value();
}

// Holds a Python object for a C++ handle class. GIL held.
inline PythonObject Hold(const bp::object& object, PythonObject::Release release = PythonObject::Release::Deferred)
{
    return PythonObject::Adopt(bp::incref(object.ptr()), release);
}

// The held object (None when empty). GIL held.
inline bp::object Unwrap(const PythonObject& held)
{
    return held.Pointer() != nullptr ? bp::object(bp::handle<>(bp::borrowed(held.Pointer()))) : bp::object();
}

// True when the held object is set and not None.
inline bool IsSet(const PythonObject& held) { return held.Pointer() != nullptr && held.Pointer() != Py_None; }

} // namespace tavik::usd::detail
