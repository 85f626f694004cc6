/*
 * Turns a VtValue into the short text a port row shows. ValueDisplayText tries the held types in
 * turn and passes a match on to a formatter, ending in "" when none fits. AttributeDisplayText
 * builds on it and takes that "" as the cue to show the type name.
 */
#include "ui/materialgraph/ValueText.h"

#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec3f.h>
#include <pxr/gf/vec4f.h>
#include <pxr/sdf/assetPath.h>
#include <pxr/tf/token.h>

#include <sstream>

namespace tavik::ui::materialgraph {

namespace {

template <class V>
std::string Components(const V& vector)
{
    std::ostringstream text;
    // The separator goes before each component but the first, so (1, 0.5, 0.25) gives "1, 0.5,
    // 0.25".
    for (std::size_t i = 0; i < V::dimension; ++i) {
        text << (i ? ", " : "") << vector[i];
    }
    return text.str();
}

template <class T>
std::string Streamed(const T& value)
{
    // Default stream precision drops trailing zeros: 0.1f gives "0.1", where std::to_string would
    // give "0.100000".
    std::ostringstream text;
    text << value;
    return text.str();
}

} // namespace

std::string ValueDisplayText(const pxr::VtValue& value)
{
    // IsHolding matches the exact type without casting, which is what makes each UncheckedGet
    // below valid.
    if (value.IsHolding<bool>()) {
        return value.UncheckedGet<bool>() ? "true" : "false";
    }
    if (value.IsHolding<int>()) {
        return std::to_string(value.UncheckedGet<int>());
    }
    if (value.IsHolding<float>()) {
        return Streamed(value.UncheckedGet<float>());
    }
    if (value.IsHolding<double>()) {
        return Streamed(value.UncheckedGet<double>());
    }
    if (value.IsHolding<std::string>()) {
        return value.UncheckedGet<std::string>();
    }
    if (value.IsHolding<pxr::TfToken>()) {
        return value.UncheckedGet<pxr::TfToken>().GetString();
    }
    if (value.IsHolding<pxr::GfVec2f>()) {
        return Components(value.UncheckedGet<pxr::GfVec2f>());
    }
    if (value.IsHolding<pxr::GfVec3f>()) {
        return Components(value.UncheckedGet<pxr::GfVec3f>());
    }
    if (value.IsHolding<pxr::GfVec4f>()) {
        return Components(value.UncheckedGet<pxr::GfVec4f>());
    }
    if (value.IsHolding<pxr::SdfAssetPath>()) {
        return value.UncheckedGet<pxr::SdfAssetPath>().GetAssetPath();
    }
    return std::string();
}

std::string AttributeDisplayText(const pxr::VtValue& value, const pxr::SdfValueTypeName& typeName)
{
    // Tested first, or a port without a value would show its type name.
    if (value.IsEmpty()) {
        return std::string();
    }
    std::string text = ValueDisplayText(value);
    // An authored empty string also ends up here and shows its type name.
    return text.empty() ? typeName.GetAsToken().GetString() : text;
}

} // namespace tavik::ui::materialgraph
