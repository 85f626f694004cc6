#pragma once

#include "usd/DeclaredTypes.h"
#include "usd/Error.h"

#include <pxr/sdf/path.h>
#include "usd/PythonObject.h"
#include <pxr/tf/token.h>
#include <pxr/vt/dictionary.h>
#include <pxr/vt/value.h>

#include <string>

namespace tavik::usd {

class Prim;
class Stage;

// Base of prims and properties (UsdObject): a handle on the Python object of
// the binding. Copies share the object; copying and destruction take the GIL
// themselves. A default-constructed handle is invalid. Every call is one trip
// through the interpreter and throws Error for OpenUSD's failures (an
// invalid object included, with OpenUSD's "invalid ... prim" message).
class Object {
public:
    Object() = default;
    explicit Object(PythonObject object) : _object(std::move(object)) {}
    Object(PythonObject object, detail::Origin origin) : _object(std::move(object)), _origin(std::move(origin)) {}

    // False for a default handle, None, or an object OpenUSD reports invalid
    // (an expired prim, a property that does not exist).
    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }

    pxr::SdfPath GetPath() const;
    pxr::TfToken GetName() const;
    Prim GetPrim() const;
    Stage GetStage() const;

    // Metadata by field name, resolved through composition.
    bool GetMetadata(const pxr::TfToken& key, pxr::VtValue* value) const;
    bool SetMetadata(const pxr::TfToken& key, const pxr::VtValue& value) const;
    bool ClearMetadata(const pxr::TfToken& key) const;
    bool HasMetadata(const pxr::TfToken& key) const;
    bool HasAuthoredMetadata(const pxr::TfToken& key) const;
    pxr::VtDictionary GetCustomData() const;
    pxr::VtValue GetCustomDataByKey(const pxr::TfToken& keyPath) const;
    void SetCustomDataByKey(const pxr::TfToken& keyPath, const pxr::VtValue& value) const;
    void ClearCustomDataByKey(const pxr::TfToken& keyPath) const;
    std::string GetDocumentation() const;

    // The binding's Python object, for code that hands it to Python itself.
    const PythonObject& GetPythonObject() const { return _object; }

protected:
    PythonObject _object;
    detail::Origin _origin;
};

} // namespace tavik::usd
