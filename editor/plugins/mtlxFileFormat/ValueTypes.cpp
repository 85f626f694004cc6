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
#include <string_view>
#include <unordered_map>

namespace mx = MaterialX;
using namespace pxr;

namespace tavik::usd::mtlx {
namespace {

const std::unordered_map<std::string, SdfValueTypeName>& _TypeTable()
{
    static const std::unordered_map<std::string, SdfValueTypeName> table = {
        {"boolean", SdfValueTypeNames->Bool},
        {"integer", SdfValueTypeNames->Int},
        {"float", SdfValueTypeNames->Float},
        {"color3", SdfValueTypeNames->Color3f},
        {"color4", SdfValueTypeNames->Color4f},
        {"vector2", SdfValueTypeNames->Float2},
        {"vector3", SdfValueTypeNames->Float3},
        {"vector4", SdfValueTypeNames->Float4},
        {"matrix33", SdfValueTypeNames->Matrix3d},
        {"matrix44", SdfValueTypeNames->Matrix4d},
        {"string", SdfValueTypeNames->String},
        {"filename", SdfValueTypeNames->Asset},
        {"integerarray", SdfValueTypeNames->IntArray},
        {"booleanarray", SdfValueTypeNames->BoolArray},
        {"floatarray", SdfValueTypeNames->FloatArray},
        {"stringarray", SdfValueTypeNames->StringArray},
    };
    return table;
}

template <class T>
const T& _As(const mx::Value& value)
{
    // A value of another type than its element declares means the document
    // and the libraries disagree; say which.
    if (!value.isA<T>()) {
        throw std::runtime_error("value \"" + value.getValueString() + "\" is not of type " + value.getTypeString());
    }
    return value.asA<T>();
}

template <class Gf, class Mx>
Gf _Vector(const Mx& v)
{
    Gf out;
    for (size_t i = 0; i < Mx::numElements(); ++i) {
        out[i] = v[i];
    }
    return out;
}

template <class Gf, class Mx>
Gf _Matrix(const Mx& m)
{
    // Both store rows first: MaterialX multiplies row vectors, as Gf does.
    Gf out;
    for (size_t r = 0; r < Mx::numRows(); ++r) {
        for (size_t c = 0; c < Mx::numColumns(); ++c) {
            out[r][c] = m[r][c];
        }
    }
    return out;
}

template <class T, class Mx = T>
VtValue _Array(const mx::Value& value)
{
    const std::vector<Mx>& items = _As<std::vector<Mx>>(value);
    VtArray<T> out;
    out.reserve(items.size());
    for (const Mx& item : items) {
        out.push_back(static_cast<T>(item));
    }
    return VtValue(out);
}

} // namespace

SdfValueTypeName ToSdfType(const std::string& mxType)
{
    const auto found = _TypeTable().find(mxType);
    return found == _TypeTable().end() ? SdfValueTypeNames->Token : found->second;
}

bool IsColorManaged(const std::string& mxType)
{
    return mxType == "color3" || mxType == "color4" || mxType == "filename";
}

VtValue ToSdfValue(const mx::ValueElement& element)
{
    if (!element.hasValue() || !_TypeTable().count(element.getType())) {
        return VtValue();
    }
    const std::string& type = element.getType();
    if (type == "filename") {
        return VtValue(SdfAssetPath(element.getValueString()));
    }
    mx::ValuePtr value;
    try {
        value = element.getValue();
    } catch (const mx::Exception& error) {
        throw std::runtime_error("input \"" + element.getNamePath() + "\": " + error.what());
    }
    if (!value) {
        return VtValue();
    }
    const mx::Value& v = *value;
    if (type == "boolean") return VtValue(_As<bool>(v));
    if (type == "integer") return VtValue(_As<int>(v));
    if (type == "float") return VtValue(_As<float>(v));
    if (type == "color3") return VtValue(_Vector<GfVec3f>(_As<mx::Color3>(v)));
    if (type == "color4") return VtValue(_Vector<GfVec4f>(_As<mx::Color4>(v)));
    if (type == "vector2") return VtValue(_Vector<GfVec2f>(_As<mx::Vector2>(v)));
    if (type == "vector3") return VtValue(_Vector<GfVec3f>(_As<mx::Vector3>(v)));
    if (type == "vector4") return VtValue(_Vector<GfVec4f>(_As<mx::Vector4>(v)));
    if (type == "matrix33") return VtValue(_Matrix<GfMatrix3d>(_As<mx::Matrix33>(v)));
    if (type == "matrix44") return VtValue(_Matrix<GfMatrix4d>(_As<mx::Matrix44>(v)));
    if (type == "string") return VtValue(_As<std::string>(v));
    if (type == "integerarray") return _Array<int>(v);
    if (type == "booleanarray") return _Array<bool>(v);
    if (type == "floatarray") return _Array<float>(v);
    if (type == "stringarray") return _Array<std::string>(v);
    return VtValue();
}

} // namespace tavik::usd::mtlx
