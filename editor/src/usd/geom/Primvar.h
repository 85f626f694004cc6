#pragma once

#include "usd/Property.h"
#include "usd/TimeCode.h"

#include <pxr/sdf/valueTypeName.h>
#include "usd/PythonObject.h"
#include <pxr/tf/token.h>
#include <pxr/vt/types.h>
#include <pxr/vt/value.h>

namespace tavik::usd::geom {

// A primvar (UsdGeomPrimvar): an attribute in the "primvars:" namespace with
// an interpolation, an element size and optional indices. Made by
// PrimvarsAPI or from an attribute; a default handle is not defined.
class Primvar {
public:
    Primvar() = default;
    explicit Primvar(PythonObject object) : _object(std::move(object)) {}
    // As OpenUSD: any attribute; IsDefined tells whether it is a primvar.
    explicit Primvar(const Attribute& attr);

    bool IsDefined() const;
    explicit operator bool() const { return IsDefined(); }
    static bool IsPrimvar(const Attribute& attr);
    static bool IsValidPrimvarName(const pxr::TfToken& name);

    Attribute GetAttr() const;
    // "primvars:st", "st" (namespaces kept) and the last name component.
    pxr::TfToken GetName() const;
    pxr::TfToken GetPrimvarName() const;
    pxr::TfToken GetBaseName() const;
    pxr::SdfValueTypeName GetTypeName() const;

    pxr::TfToken GetInterpolation() const;
    bool SetInterpolation(const pxr::TfToken& interpolation) const;
    bool HasAuthoredInterpolation() const;
    int GetElementSize() const;
    bool SetElementSize(int elementSize) const;
    bool HasAuthoredElementSize() const;

    bool IsIndexed() const;
    bool GetIndices(pxr::VtIntArray* indices, TimeCode time = TimeCode::Default()) const;
    bool SetIndices(const pxr::VtIntArray& indices, TimeCode time = TimeCode::Default()) const;
    void BlockIndices() const;
    Attribute GetIndicesAttr() const;

    // The authored values (not expanded by the indices); values of the
    // wrong type throw Error with OpenUSD's message.
    bool Get(pxr::VtValue* value, TimeCode time = TimeCode::Default()) const;
    bool Set(const pxr::VtValue& value, TimeCode time = TimeCode::Default()) const;
    bool HasValue() const;
    bool HasAuthoredValue() const;
    bool ValueMightBeTimeVarying() const;

    // The values expanded by the indices (the values themselves when not
    // indexed), in one trip; false when there is no value or an index is
    // out of range.
    bool ComputeFlattened(pxr::VtValue* value, TimeCode time = TimeCode::Default()) const;

    const PythonObject& GetPythonObject() const { return _object; }

private:
    PythonObject _object;
};

} // namespace tavik::usd::geom
