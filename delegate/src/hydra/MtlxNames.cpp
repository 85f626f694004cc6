/*
 * Turns USD paths, type names and values into the text MaterialX elements carry. For a value, the
 * array types are tried first and ScalarText handles the rest; arrays also pass each element
 * through ScalarText, so both forms share the same rules. Nothing is kept between calls.
 */
#include "MtlxNames.h"

#include <MaterialXCore/Types.h>
#include <MaterialXCore/Util.h>
#include <MaterialXCore/Value.h>

#include <pxr/gf/matrix3d.h>
#include <pxr/gf/matrix4d.h>
#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec3f.h>
#include <pxr/gf/vec4f.h>
#include <pxr/gf/vec2d.h>
#include <pxr/gf/vec3d.h>
#include <pxr/gf/vec4d.h>
#include <pxr/gf/vec2i.h>
#include <pxr/gf/vec3i.h>
#include <pxr/gf/vec4i.h>
#include <pxr/tf/token.h>
#include <pxr/vt/array.h>
#include <pxr/sdf/assetPath.h>

HDTAVIK_NAMESPACE_OPEN_SCOPE

namespace mx = MaterialX;

namespace {

// Doubles are narrowed to float first, so a double and a float of the same value give the same
// text.
std::string Number(double value)
{
    return mx::toValueString(float(value));
}

template <class Vec>
std::string VectorText(const Vec& vec)
{
    std::string text;
    for (size_t i = 0; i < Vec::dimension; ++i) {
        text += (i ? ", " : "") + Number(double(vec[i]));
    }
    return text;
}

// Components are written row by row, so the translation of a GfMatrix4d, kept in its last row,
// comes last in the text.
template <class Matrix>
std::string MatrixText(const Matrix& matrix)
{
    std::string text;
    for (size_t row = 0; row < Matrix::numRows; ++row) {
        for (size_t column = 0; column < Matrix::numColumns; ++column) {
            text += (row || column ? ", " : "") + Number(matrix[row][column]);
        }
    }
    return text;
}

// The text of the first of the vector types that `value` holds.
template <class... Vecs>
bool VectorTextOf(const VtValue& value, std::string& text)
{
    // The fold over || stops at the first type held; the comma expression makes the assignment
    // count as true. If none matches, the text is left untouched.
    return ((value.IsHolding<Vecs>() ? (text = VectorText(value.UncheckedGet<Vecs>()), true) : false) || ...);
}

std::string AssetText(const SdfAssetPath& asset)
{
    return asset.GetResolvedPath().empty() ? asset.GetAssetPath() : asset.GetResolvedPath();
}

std::string ScalarText(const VtValue& value)
{
    if (value.IsHolding<bool>()) {
        return value.UncheckedGet<bool>() ? "true" : "false";
    }
    if (value.IsHolding<int>()) {
        // Written directly rather than through Number, because a float cannot hold every int:
        // 16777217 would become 16777216.
        return std::to_string(value.UncheckedGet<int>());
    }
    if (value.IsHolding<float>()) {
        return Number(value.UncheckedGet<float>());
    }
    if (value.IsHolding<double>()) {
        return Number(value.UncheckedGet<double>());
    }
    if (value.IsHolding<TfToken>()) {
        return value.UncheckedGet<TfToken>().GetString();
    }
    if (value.IsHolding<std::string>()) {
        return value.UncheckedGet<std::string>();
    }
    if (value.IsHolding<SdfAssetPath>()) {
        return AssetText(value.UncheckedGet<SdfAssetPath>());
    }
    std::string text;
    if (VectorTextOf<GfVec2f, GfVec3f, GfVec4f, GfVec2d, GfVec3d, GfVec4d, GfVec2i, GfVec3i, GfVec4i>(value, text)) {
        return text;
    }
    if (value.IsHolding<GfMatrix3d>()) {
        return MatrixText(value.UncheckedGet<GfMatrix3d>());
    }
    if (value.IsHolding<GfMatrix4d>()) {
        return MatrixText(value.UncheckedGet<GfMatrix4d>());
    }
    // An unsupported type gives the same result as an empty string, so callers cannot tell the two
    // apart.
    return {};
}

template <class T>
bool ArrayText(const VtValue& value, std::string& text)
{
    // Returning before the text is touched lets the caller try one element type after another on
    // the same string.
    if (!value.IsHolding<VtArray<T>>()) {
        return false;
    }
    const VtArray<T>& array = value.UncheckedGet<VtArray<T>>();
    for (size_t i = 0; i < array.size(); ++i) {
        // Vector elements are flattened without grouping: the GfVec2f values (1, 2) and (3, 4)
        // become "1, 2, 3, 4".
        text += (i ? ", " : "") + ScalarText(VtValue(array[i]));
    }
    // An empty array also returns true, which ends the search with empty text.
    return true;
}

} // namespace

std::string HdTavikMtlxNameFromPath(const SdfPath& path)
{
    std::string text = path.GetString();
    if (!text.empty() && text.front() == '/') {
        text.erase(0, 1);
    }
    for (char& c : text) {
        if (c == '/') {
            c = '_';
        }
    }
    // Property paths are covered as well: the dot in /Looks/Red.out is not allowed in a name, so
    // the result is Looks_Red_out.
    return mx::createValidName(text);
}

std::string HdTavikMtlxTerminalName(const std::string& type)
{
    if (type == mx::SURFACE_SHADER_TYPE_STRING) {
        return "Surface";
    }
    if (type == mx::DISPLACEMENT_SHADER_TYPE_STRING) {
        return "Displacement";
    }
    if (type == mx::VOLUME_SHADER_TYPE_STRING) {
        return "Volume";
    }
    return type;
}

std::string HdTavikMtlxValueString(const VtValue& value)
{
    std::string text;
    // The || chain stops at the first array type that matches. Arrays of types not listed here
    // fall through to ScalarText and give empty text.
    if (ArrayText<bool>(value, text) || ArrayText<int>(value, text) || ArrayText<float>(value, text) ||
        ArrayText<double>(value, text) || ArrayText<std::string>(value, text) || ArrayText<TfToken>(value, text) ||
        ArrayText<GfVec2f>(value, text) || ArrayText<GfVec3f>(value, text) || ArrayText<GfVec4f>(value, text)) {
        return text;
    }
    return ScalarText(value);
}

HDTAVIK_NAMESPACE_CLOSE_SCOPE
