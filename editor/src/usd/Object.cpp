/*
 * Implements the calls shared by prims and properties as forwards to the Python object in
 * `_object`. Most go through CallMethod, which takes the Python method's name and converts the
 * result to the requested C++ type. Nothing is cached here, so a repeated query asks the binding
 * again.
 */
#include "usd/Object.h"

#include "usd/Conversions.h"
#include "usd/Prim.h"
#include "usd/Stage.h"

namespace tavik::usd {

using detail::CallMethod;

bool Object::IsValid() const
{
    // A default handle has no Python object to ask, so it is answered before Unwrap.
    if (!detail::IsSet(_object)) {
        return false;
    }
    return detail::Call("Usd.Object.IsValid", [&] { return bool(detail::Unwrap(_object).attr("IsValid")()); });
}

pxr::SdfPath Object::GetPath() const { return CallMethod<pxr::SdfPath>(_object, "GetPath"); }
pxr::TfToken Object::GetName() const { return CallMethod<pxr::TfToken>(_object, "GetName"); }
Prim Object::GetPrim() const { return CallMethod<Prim>(_object, "GetPrim"); }
Stage Object::GetStage() const { return CallMethod<Stage>(_object, "GetStage"); }

bool Object::GetMetadata(const pxr::TfToken& key, pxr::VtValue* value) const
{
    return detail::Call("Usd.Object.GetMetadata", [&] {
        // Asking first lets absence be reported as false with `*value` left untouched. When the
        // field exists, `value` must not be null.
        if (!bool(detail::Unwrap(_object).attr("HasMetadata")(key))) {
            return false;
        }
        *value = detail::Extract<pxr::VtValue>(detail::Unwrap(_object).attr("GetMetadata")(key), "Usd.Object.GetMetadata");
        return true;
    });
}

bool Object::SetMetadata(const pxr::TfToken& key, const pxr::VtValue& value) const
{
    return CallMethod<bool>(_object, "SetMetadata", key, value);
}
bool Object::ClearMetadata(const pxr::TfToken& key) const { return CallMethod<bool>(_object, "ClearMetadata", key); }
bool Object::HasMetadata(const pxr::TfToken& key) const { return CallMethod<bool>(_object, "HasMetadata", key); }
bool Object::HasAuthoredMetadata(const pxr::TfToken& key) const
{
    return CallMethod<bool>(_object, "HasAuthoredMetadata", key);
}
pxr::VtDictionary Object::GetCustomData() const { return CallMethod<pxr::VtDictionary>(_object, "GetCustomData"); }
pxr::VtValue Object::GetCustomDataByKey(const pxr::TfToken& keyPath) const
{
    // `keyPath` may reach into nested dictionaries with colons: "a:b" names entry "b" of
    // dictionary "a".
    return CallMethod<pxr::VtValue>(_object, "GetCustomDataByKey", keyPath);
}
void Object::SetCustomDataByKey(const pxr::TfToken& keyPath, const pxr::VtValue& value) const
{
    CallMethod<void>(_object, "SetCustomDataByKey", keyPath, value);
}
void Object::ClearCustomDataByKey(const pxr::TfToken& keyPath) const
{
    // Removes the opinion at the current edit target only, so a value from another layer can still
    // show through afterwards.
    CallMethod<void>(_object, "ClearCustomDataByKey", keyPath);
}
std::string Object::GetDocumentation() const { return CallMethod<std::string>(_object, "GetDocumentation"); }

} // namespace tavik::usd
