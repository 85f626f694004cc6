#pragma once
// The raised Python exception taken off the interpreter, on every CPython the
// editor builds with (3.11 has no PyErr_GetRaisedException). Needs the GIL.

#include <Python.h>

namespace tavik::scripting {

// The exception object (a new reference) with its traceback, or null when
// none was raised; the error indicator is cleared either way.
inline PyObject* TakeRaisedException()
{
#if PY_VERSION_HEX >= 0x030C0000
    return PyErr_GetRaisedException();
#else
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) {
        return nullptr;
    }
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr && traceback != nullptr) {
        PyException_SetTraceback(value, traceback);
    }
    Py_DECREF(type);
    Py_XDECREF(traceback);
    return value;
#endif
}

} // namespace tavik::scripting
