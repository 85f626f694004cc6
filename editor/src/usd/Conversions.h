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
    { handle.GetPythonObject() } -> std::convertible_to<const TfPyObjWrapper&>;
};

bp::object TimeToPython(TimeCode time);

// Python hands back its own number and text types (float for a float
// attribute, str for a token): such values are cast to the attribute's
// declared type; every other value already arrives in its own type.
bool NeedsDeclaredTypeCast(const pxr::VtValue& value);
pxr::VtValue ToDeclaredType(pxr::VtValue value, const pxr::SdfValueTypeName& declared);

// A C++ argument as the binding expects it: handles pass their Python
// object, times become Usd.TimeCode, vectors become lists, everything else
// goes through the converters the pxr modules registered.
template <class T>
bp::object Arg(const T& value)
{
    if constexpr (PythonHandle<T>) {
        return value.GetPythonObject().Get();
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

// A Python result as R: handles wrap the object, vectors convert each item,
// void ignores it, anything else is extracted (Error on another type).
template <class R>
R Result(const bp::object& object, const char* what)
{
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_same_v<R, TfPyObjWrapper>) {
        return Hold(object);
    } else if constexpr (std::is_constructible_v<R, TfPyObjWrapper>) {
        return R(Hold(object));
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
R CallMethod(const TfPyObjWrapper& self, const char* method, const A&... args)
{
    return Call(method, [&]() -> R {
        if (!IsSet(self)) {
            throw Error(std::string(method) + ": called on an empty handle");
        }
        bp::object result = self.Get().attr(method)(Arg(args)...);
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
