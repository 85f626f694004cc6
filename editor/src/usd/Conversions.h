#pragma once

// Internal to the access layer: arguments to Python and results back, for
// the one-line methods of the handle classes.

#include "usd/PythonBridge.h"
#include "usd/TimeCode.h"

#include <pxr/sdf/valueTypeName.h>
#include <pxr/vt/value.h>

#include <string>
#include <type_traits>
#include <vector>

namespace tavik::usd::detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
concept PythonHandle = requires(const T& handle) {
    { handle.GetPythonObject() } -> std::convertible_to<const PythonObject&>;
};

bp::object TimeToPython(TimeCode time);

// A value from Python as the attribute's declared type: Python hands back
// its own number and text types (float for a float attribute, str for a
// token). Values that do not cast stay as they are.
pxr::VtValue AsDeclaredType(pxr::VtValue value, const pxr::SdfValueTypeName& declared);

// True for the values Python hands back in its own number and text types
// (float for a float attribute, str for a token), which need the declared
// type; every other value arrives as the attribute's own type.
bool HoldsPythonNativeType(const pxr::VtValue& value);

// The value of `object` (not None), GIL held, as a VtValue of the declared type.
pxr::VtValue ExtractValue(const bp::object& object, const pxr::SdfValueTypeName& declared, const char* what);

// A C++ argument as the binding expects it: handles pass their Python
// object, times become Usd.TimeCode, vectors become lists, everything else
// goes through the converters the pxr modules registered.
template <class T>
bp::object Arg(const T& value)
{
    if constexpr (PythonHandle<T>) {
        return detail::Unwrap(value.GetPythonObject());
    } else if constexpr (std::is_same_v<T, TimeCode>) {
        return TimeToPython(value);
    } else if constexpr (IsVector<T>::value) {
        bp::list list;
        for (const auto& item : value) {
            list.append(Arg(item));
        }
        return list;
    } else {
        return bp::object(value);
    }
}

// How a handle type gives its reference back: its own `kRelease`, else deferred.
template <class R>
constexpr PythonObject::Release ReleaseOf()
{
    if constexpr (requires { R::kRelease; }) {
        return R::kRelease;
    } else {
        return PythonObject::Release::Deferred;
    }
}

// A Python result as R: handles wrap the object (a VtValue is a value, not a
// handle: it is extracted), vectors convert each item,
// void ignores it, anything else is extracted (Error on another type).
template <class R>
R Result(const bp::object& object, const char* what)
{
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_same_v<R, PythonObject>) {
        return Hold(object);
    } else if constexpr (std::is_constructible_v<R, PythonObject> && !std::is_same_v<R, pxr::VtValue>) {
        return R(Hold(object, ReleaseOf<R>()));
    } else if constexpr (IsVector<R>::value && !std::is_same_v<R, std::vector<bool>>) {
        R items;
        const Py_ssize_t count = bp::len(object);
        items.reserve(static_cast<std::size_t>(count));
        for (Py_ssize_t i = 0; i < count; ++i) {
            items.push_back(Result<typename R::value_type>(object[i], what));
        }
        return items;
    } else {
        return Extract<R>(object, what);
    }
}

// self.method(args...) as R, in one trip.
template <class R, class... A>
R CallMethod(const PythonObject& self, const char* method, const A&... args)
{
    return Call(method, [&]() -> R {
        if (!IsSet(self)) {
            throw Error(std::string(method) + ": called on an empty handle");
        }
        bp::object result = detail::Unwrap(self).attr(method)(Arg(args)...);
        return Result<R>(result, method);
    });
}

// module.function(args...) as R, in one trip ("Usd", "Stage.Open", ...):
// `path` is a dotted attribute path inside the module.
template <class R, class... A>
R CallModule(const char* module, const char* path, const A&... args)
{
    return Call(path, [&]() -> R {
        bp::object target = Module(module);
        std::string rest = path;
        for (std::size_t dot; (dot = rest.find('.')) != std::string::npos; rest.erase(0, dot + 1)) {
            target = target.attr(rest.substr(0, dot).c_str());
        }
        bp::object result = target.attr(rest.c_str())(Arg(args)...);
        return Result<R>(result, path);
    });
}

} // namespace tavik::usd::detail
