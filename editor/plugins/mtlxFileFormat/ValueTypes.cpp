/*
 * Maps MaterialX type names and values to their Sdf counterparts through one table. A type lookup
 * reads the row's Sdf type, and a value conversion lets MaterialX parse the string and then hands
 * the result to the row's converter. Both go through the same row, so an attribute's type and its
 * default value agree. Names outside the table become tokens without a value.
 */
#include "ValueTypes.h"

#include <MaterialXCore/Value.h>
#include <pxr/gf/matrix3d.h>
#include <pxr/gf/matrix4d.h>
#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec3f.h>
#include <pxr/gf/vec4f.h>
#include <pxr/sdf/assetPath.h>
#include <pxr/sdf/types.h>
#include <pxr/vt/array.h>

#include <stdexcept>
#include <unordered_map>

namespace mx = MaterialX;
using namespace pxr;

namespace tavik::usd::mtlx {
namespace {

// For types that MaterialX and USD hold in the same C++ type. Asking a value for a type it does
// not hold makes MaterialX throw, so each row must pair a type name with the type its parser
// yields.
template <class T>
VtValue _Scalar(const mx::Value& value)
{
    return VtValue(value.asA<T>());
}

template <class Gf, class Mx>
VtValue _Vector(const mx::Value& value)
{
    const Mx& v = value.asA<Mx>();
    Gf out;
    // The count comes from the MaterialX type, so the Gf vector must have as many components or
    // some would be missed or overrun.
    for (size_t i = 0; i < Mx::numElements(); ++i) {
        out[i] = v[i];
    }
    return VtValue(out);
}

template <class Gf, class Mx>
VtValue _Matrix(const mx::Value& value)
{
    // Both store rows first: MaterialX multiplies row vectors, as Gf does.
    const Mx& m = value.asA<Mx>();
    Gf out;
    for (size_t r = 0; r < Mx::numRows(); ++r) {
        for (size_t c = 0; c < Mx::numColumns(); ++c) {
            out[r][c] = m[r][c];
        }
    }
    return VtValue(out);
}

template <class T>
VtValue _Array(const mx::Value& value)
{
    const std::vector<T>& items = value.asA<std::vector<T>>();
    return VtValue(VtArray<T>(items.begin(), items.end()));
}

// One row per MaterialX type with a USD counterpart: its Sdf type and how a
// parsed MaterialX value becomes a value of that type.
struct TypeRow {
    // A null converter means that the value string is used as it stands.
    SdfValueTypeName type;
    VtValue (*convert)(const mx::Value&);
};

const std::unordered_map<std::string, TypeRow>& _TypeTable()
{
    // Built on first use, so the Sdf type names are looked up only when needed. Initialisation of
    // a local static is thread safe, and the table is not changed afterwards.
    static const std::unordered_map<std::string, TypeRow> table = {
        {"boolean", {SdfValueTypeNames->Bool, _Scalar<bool>}},
        {"integer", {SdfValueTypeNames->Int, _Scalar<int>}},
        {"float", {SdfValueTypeNames->Float, _Scalar<float>}},
        {"color3", {SdfValueTypeNames->Color3f, _Vector<GfVec3f, mx::Color3>}},
        {"color4", {SdfValueTypeNames->Color4f, _Vector<GfVec4f, mx::Color4>}},
        {"vector2", {SdfValueTypeNames->Float2, _Vector<GfVec2f, mx::Vector2>}},
        {"vector3", {SdfValueTypeNames->Float3, _Vector<GfVec3f, mx::Vector3>}},
        {"vector4", {SdfValueTypeNames->Float4, _Vector<GfVec4f, mx::Vector4>}},
        {"matrix33", {SdfValueTypeNames->Matrix3d, _Matrix<GfMatrix3d, mx::Matrix33>}},
        {"matrix44", {SdfValueTypeNames->Matrix4d, _Matrix<GfMatrix4d, mx::Matrix44>}},
        {"string", {SdfValueTypeNames->String, _Scalar<std::string>}},
        // File names are taken as written (after resolution), never parsed.
        {"filename", {SdfValueTypeNames->Asset, nullptr}},
        {"integerarray", {SdfValueTypeNames->IntArray, _Array<int>}},
        {"booleanarray", {SdfValueTypeNames->BoolArray, _Array<bool>}},
        {"floatarray", {SdfValueTypeNames->FloatArray, _Array<float>}},
        {"stringarray", {SdfValueTypeNames->StringArray, _Array<std::string>}},
    };
    return table;
}

} // namespace

SdfValueTypeName ToSdfType(const std::string& mxType)
{
    const auto found = _TypeTable().find(mxType);
    return found == _TypeTable().end() ? SdfValueTypeNames->Token : found->second.type;
}

// Kept apart from the table, so a further colour type has to be added here as well as there.
bool IsColorManaged(const std::string& mxType)
{
    return mxType == "color3" || mxType == "color4" || mxType == "filename";
}

VtValue ToSdfValue(const mx::ValueElement& element)
{
    const auto found = _TypeTable().find(element.getType());
    // An empty result is no error: callers then leave the attribute without a default.
    if (!element.hasValue() || found == _TypeTable().end()) {
        return VtValue();
    }
    if (!found->second.convert) {
        return VtValue(SdfAssetPath(element.getValueString()));
    }
    // A color3 string "0.8, 0.2, 0.1" is parsed to a Color3 here and leaves as a GfVec3f with the
    // same three numbers. The parse error is rethrown with the element's path, since MaterialX's
    // message alone may not say which input was at fault.
    try {
        const mx::ValuePtr value = element.getValue();
        return value ? found->second.convert(*value) : VtValue();
    } catch (const mx::Exception& error) {
        throw std::runtime_error("input \"" + element.getNamePath() + "\": " + error.what());
    }
}

} // namespace tavik::usd::mtlx
