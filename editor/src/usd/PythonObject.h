#pragma once

// The handles' reference to a Python object of the bindings, without
// Python's or Boost.Python's headers: the widely included handle headers stay
// light, and only the layer's own .cpp files see the interpreter.

#include <memory>

struct _object; // CPython's PyObject

namespace tavik::usd {

// One strong reference shared by every copy. Copies and destruction take no
// lock: when the last copy goes, the reference is given back at once if this
// thread holds the GIL (inside a call of the layer), otherwise at the start
// of the layer's next call. Handles whose release must be seen at once (a
// stage, which owns its layers) are made with `Release::AtOnce` and take the
// GIL for that one release.
class PythonObject {
public:
    enum class Release { Deferred, AtOnce };

    PythonObject() = default;

    // Takes over `reference` (a new reference, GIL held). Null gives an empty object.
    static PythonObject Adopt(_object* reference, Release release = Release::Deferred);

    // The object, borrowed; null when empty.
    _object* Pointer() const { return _reference.get(); }

private:
    std::shared_ptr<_object> _reference;
};

namespace detail {

// Gives back the references whose release was deferred. GIL held.
void ReleaseDeferredReferences();

} // namespace detail

} // namespace tavik::usd
