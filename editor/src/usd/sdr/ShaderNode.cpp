/*
 * Reads shader definitions and their inputs and outputs through the Python Sdr objects that the
 * two handles hold. Most getters go straight to the Python method of the same name through
 * CallMethod, which gives the answer as the C++ return type. Metadata and the two Sdf type queries
 * have several values to unpack, so they run a lambda inside detail::Call instead. No result is
 * cached here, so asking twice calls Python twice. The usual path is to test a node handle, read
 * its port names, then fetch a ShaderProperty by name.
 */
#include "usd/sdr/ShaderNode.h"

#include "usd/Conversions.h"
#include "usd/sdr/PropertyHelpers.h"

namespace tavik::usd::sdr {

namespace bp = detail::bp;
using detail::CallMethod;
using pxr::TfToken;

namespace {

// Sdr metadata comes back as a dict of strings.
std::map<std::string, std::string> Metadata(const PythonObject& self, const char* what)
{
    // The fetch and the loop share one detail::Call, and the Python dict and list are locals of
    // the lambda, so just plain std strings leave it.
    return detail::Call(what, [&] {
        bp::dict dict(detail::Unwrap(self).attr("GetMetadata")());
        bp::list items = dict.items();
        std::map<std::string, std::string> metadata;
        for (Py_ssize_t i = 0, count = bp::len(items); i < count; ++i) {
            // Each item is a (key, value) pair. Dict keys are unique, so emplace drops nothing,
            // but the map sorts by key and the dict's own order is lost.
            metadata.emplace(detail::Extract<std::string>(items[i][0], what), detail::Extract<std::string>(items[i][1], what));
        }
        return metadata;
    });
}

} // namespace

ShaderProperty::operator bool() const { return detail::IsSet(_object); }
TfToken ShaderProperty::GetName() const { return CallMethod<TfToken>(_object, "GetName"); }
TfToken ShaderProperty::GetType() const { return CallMethod<TfToken>(_object, "GetType"); }
SdfTypeIndicator ShaderProperty::GetTypeAsSdfType() const
{
    return detail::Call("Sdr.ShaderProperty.GetTypeAsSdfType", [&] {
        // The helper's answer is read by position: Sdf type, Sdr type, then the exact-mapping
        // flag. The flag is taken by Python truthiness, while the first two must convert to their
        // C++ types. This order also matches the field order of SdfTypeIndicator, which the braces
        // below fill.
        bp::tuple indicator(detail::SdrHelper("_sdf_type")(detail::Unwrap(_object)));
        return SdfTypeIndicator{
            detail::Extract<pxr::SdfValueTypeName>(indicator[0], "GetTypeAsSdfType"),
            detail::Extract<TfToken>(indicator[1], "GetTypeAsSdfType"),
            bool(indicator[2]),
        };
    });
}
// No type name goes along with this request, unlike in GetDefaultValueAsSdfType, so the VtValue's
// type follows from the Python value alone.
pxr::VtValue ShaderProperty::GetDefaultValue() const { return CallMethod<pxr::VtValue>(_object, "GetDefaultValue"); }
pxr::VtValue ShaderProperty::GetDefaultValueAsSdfType() const
{
    return detail::Call("Sdr.ShaderProperty.GetDefaultValueAsSdfType", [&] {
        // The helper gives the value and its Sdf type name together, so the type needs no second
        // query.
        bp::tuple result(detail::SdrHelper("_sdf_default")(detail::Unwrap(_object)));
        const bp::object value = result[0];
        // A property without a default yields an empty VtValue. This test comes before the type
        // name is read, so result[1] need not convert in that case.
        if (value.is_none()) {
            return pxr::VtValue();
        }
        return detail::ExtractValue(value, detail::Extract<pxr::SdfValueTypeName>(result[1], "GetDefaultValueAsSdfType"),
                                    "GetDefaultValueAsSdfType");
    });
}
bool ShaderProperty::IsOutput() const { return CallMethod<bool>(_object, "IsOutput"); }
bool ShaderProperty::IsArray() const { return CallMethod<bool>(_object, "IsArray"); }
// Read this together with IsArray: for a dynamically sized array the number is not a dependable
// element count.
int ShaderProperty::GetArraySize() const { return CallMethod<int>(_object, "GetArraySize"); }
bool ShaderProperty::IsConnectable() const { return CallMethod<bool>(_object, "IsConnectable"); }
bool ShaderProperty::CanConnectTo(const ShaderProperty& other) const
{
    return CallMethod<bool>(_object, "CanConnectTo", other);
}
bool ShaderProperty::IsAssetIdentifier() const { return CallMethod<bool>(_object, "IsAssetIdentifier"); }
bool ShaderProperty::IsDefaultInput() const { return CallMethod<bool>(_object, "IsDefaultInput"); }
std::string ShaderProperty::GetHelp() const { return CallMethod<std::string>(_object, "GetHelp"); }
TfToken ShaderProperty::GetLabel() const { return CallMethod<TfToken>(_object, "GetLabel"); }
TfToken ShaderProperty::GetPage() const { return CallMethod<TfToken>(_object, "GetPage"); }
TfToken ShaderProperty::GetWidget() const { return CallMethod<TfToken>(_object, "GetWidget"); }
TfToken ShaderProperty::GetImplementationName() const { return CallMethod<TfToken>(_object, "GetImplementationName"); }
std::map<std::string, std::string> ShaderProperty::GetMetadata() const
{
    // The label is all that differs from ShaderNode::GetMetadata; both share the helper above.
    return Metadata(_object, "Sdr.ShaderProperty.GetMetadata");
}

// Tests just whether a Python object is held and does not ask the node about itself; IsValid does
// both.
ShaderNode::operator bool() const { return detail::IsSet(_object); }
// The handle test must come first: a null node, such as a failed lookup gives, answers false
// without a Python call. A held node can still answer false here while operator bool gives true.
bool ShaderNode::IsValid() const { return detail::IsSet(_object) && CallMethod<bool>(_object, "IsValid"); }
TfToken ShaderNode::GetIdentifier() const { return CallMethod<TfToken>(_object, "GetIdentifier"); }
std::string ShaderNode::GetName() const { return CallMethod<std::string>(_object, "GetName"); }
TfToken ShaderNode::GetFamily() const { return CallMethod<TfToken>(_object, "GetFamily"); }
TfToken ShaderNode::GetContext() const { return CallMethod<TfToken>(_object, "GetContext"); }
TfToken ShaderNode::GetSourceType() const { return CallMethod<TfToken>(_object, "GetSourceType"); }
std::string ShaderNode::GetResolvedDefinitionURI() const
{
    return CallMethod<std::string>(_object, "GetResolvedDefinitionURI");
}
std::string ShaderNode::GetResolvedImplementationURI() const
{
    return CallMethod<std::string>(_object, "GetResolvedImplementationURI");
}
std::string ShaderNode::GetHelp() const { return CallMethod<std::string>(_object, "GetHelp"); }
std::string ShaderNode::GetLabel() const { return CallMethod<std::string>(_object, "GetLabel"); }
TfToken ShaderNode::GetCategory() const { return CallMethod<TfToken>(_object, "GetCategory"); }
std::vector<TfToken> ShaderNode::GetPages() const { return CallMethod<std::vector<TfToken>>(_object, "GetPages"); }
std::vector<TfToken> ShaderNode::GetShaderInputNames() const
{
    return CallMethod<std::vector<TfToken>>(_object, "GetShaderInputNames");
}
std::vector<TfToken> ShaderNode::GetShaderOutputNames() const
{
    return CallMethod<std::vector<TfToken>>(_object, "GetShaderOutputNames");
}
// An unknown name gives a null property, so test the result before calling its getters. Names from
// GetShaderInputNames suit this call; those from GetShaderOutputNames belong to GetShaderOutput.
ShaderProperty ShaderNode::GetShaderInput(const TfToken& inputName) const
{
    return CallMethod<ShaderProperty>(_object, "GetShaderInput", inputName);
}
ShaderProperty ShaderNode::GetShaderOutput(const TfToken& outputName) const
{
    return CallMethod<ShaderProperty>(_object, "GetShaderOutput", outputName);
}
std::vector<TfToken> ShaderNode::GetAssetIdentifierInputNames() const
{
    return CallMethod<std::vector<TfToken>>(_object, "GetAssetIdentifierInputNames");
}
std::vector<TfToken> ShaderNode::GetPrimvars() const { return CallMethod<std::vector<TfToken>>(_object, "GetPrimvars"); }
std::map<std::string, std::string> ShaderNode::GetMetadata() const { return Metadata(_object, "Sdr.ShaderNode.GetMetadata"); }

} // namespace tavik::usd::sdr
