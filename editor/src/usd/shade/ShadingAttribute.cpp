/*
 * Carries attribute and connection calls from C++ handles to the UsdShade input or output object
 * in `_object`. Simple calls forward by name, while those that exchange ConnectionSourceInfo go
 * through shared Python helpers, with each source packed into or unpacked from a record. Input and
 * Output add only their own constructors, tests and metadata to this common part.
 */
#include "usd/shade/ShadingAttribute.h"

#include "usd/SchemaConversions.h"
#include "usd/shade/SourceRecords.h"

namespace tavik::usd::shade {

namespace bp = detail::bp;
using detail::CallMethod;
using pxr::TfToken;


bool ShadingAttribute::IsDefined() const
{
    // The order matters: an empty handle answers false without entering Python, and only a held
    // object is asked for its own truth value. An object can therefore be held and still not be
    // defined.
    return detail::IsSet(_object) && detail::Call("UsdShade.IsDefined", [&] { return bool(detail::Unwrap(_object)); });
}

TfToken ShadingAttribute::GetFullName() const { return CallMethod<TfToken>(_object, "GetFullName"); }
TfToken ShadingAttribute::GetBaseName() const { return CallMethod<TfToken>(_object, "GetBaseName"); }
pxr::SdfValueTypeName ShadingAttribute::GetTypeName() const
{
    return CallMethod<pxr::SdfValueTypeName>(_object, "GetTypeName");
}
Prim ShadingAttribute::GetPrim() const { return CallMethod<Prim>(_object, "GetPrim"); }
Attribute ShadingAttribute::GetAttr() const { return CallMethod<Attribute>(_object, "GetAttr"); }

// Reads through the attribute, so the conversion rules are those of Attribute::Get, whereas Set
// calls the input's or output's own Python method.
bool ShadingAttribute::Get(pxr::VtValue* value, TimeCode time) const { return GetAttr().Get(value, time); }
bool ShadingAttribute::Set(const pxr::VtValue& value, TimeCode time) const
{
    return CallMethod<bool>(_object, "Set", value, time);
}

TfToken ShadingAttribute::GetRenderType() const { return CallMethod<TfToken>(_object, "GetRenderType"); }
bool ShadingAttribute::SetRenderType(const TfToken& renderType) const
{
    return CallMethod<bool>(_object, "SetRenderType", renderType);
}
bool ShadingAttribute::HasRenderType() const { return CallMethod<bool>(_object, "HasRenderType"); }

bool ShadingAttribute::CanConnect(const ShadingAttribute& source) const
{
    return CallMethod<bool>(_object, "CanConnect", source);
}
bool ShadingAttribute::ConnectToSource(const ConnectionSourceInfo& source, ConnectionModification mod) const
{
    // The struct form needs the helper to rebuild a source from its record. The modification
    // crosses as a plain integer, so renumbering ConnectionModification would change what the
    // helper receives. The other two overloads pass their argument directly to the Python method.
    return detail::Call("UsdShade.ConnectToSource", [&] {
        return bool(detail::SchemaHelper("_connect_to_source")(detail::Unwrap(_object), detail::ConnectionSourceRecord(source), int(mod)));
    });
}
bool ShadingAttribute::ConnectToSource(const pxr::SdfPath& sourcePath) const
{
    return CallMethod<bool>(_object, "ConnectToSource", sourcePath);
}
bool ShadingAttribute::ConnectToSource(const ShadingAttribute& source) const
{
    return CallMethod<bool>(_object, "ConnectToSource", source);
}
bool ShadingAttribute::SetConnectedSources(const std::vector<ConnectionSourceInfo>& sources) const
{
    return detail::Call("UsdShade.SetConnectedSources", [&] {
        // Records are appended in the caller's order and handed over in a single call, so the
        // sources are set as one list and not connected one at a time.
        bp::list records;
        for (const ConnectionSourceInfo& source : sources) {
            records.append(detail::ConnectionSourceRecord(source));
        }
        return bool(detail::SchemaHelper("_set_connected_sources")(detail::Unwrap(_object), records));
    });
}
bool ShadingAttribute::DisconnectSource(const ShadingAttribute& source) const
{
    return detail::Call("UsdShade.DisconnectSource", [&] {
        // An unset source removes every connection (OpenUSD's default argument).
        if (!detail::IsSet(source._object)) {
            return bool(detail::Unwrap(_object).attr("DisconnectSource")());
        }
        // Passes the attribute behind the source, not the input or output object itself.
        return bool(detail::Unwrap(_object).attr("DisconnectSource")(detail::Unwrap(source._object).attr("GetAttr")()));
    });
}
bool ShadingAttribute::ClearSources() const { return CallMethod<bool>(_object, "ClearSources"); }

std::vector<ConnectionSourceInfo> ShadingAttribute::GetConnectedSources(pxr::SdfPathVector* invalidSourcePaths) const
{
    return detail::Call("UsdShade.GetConnectedSources", [&] {
        // This path unwraps the handle for a helper instead of using CallMethod, so the empty case
        // is checked here to give a clear message.
        if (!detail::IsSet(_object)) {
            throw Error("UsdShade.GetConnectedSources: called on an empty handle");
        }
        // The helper returns a pair: slot 0 holds the records of valid sources, slot 1 the paths
        // that gave none.
        bp::object both = detail::SchemaHelper("_connected_sources")(detail::Unwrap(_object));
        std::vector<ConnectionSourceInfo> sources;
        const bp::object records = both[0];
        for (Py_ssize_t i = 0, count = bp::len(records); i < count; ++i) {
            sources.push_back(detail::ConnectionSourceFromRecord(records[i]));
        }
        // The invalid paths are converted only on request. When given, the caller's vector is
        // replaced, not appended to.
        if (invalidSourcePaths != nullptr) {
            *invalidSourcePaths = detail::Result<pxr::SdfPathVector>(both[1], "UsdShade.GetConnectedSources");
        }
        return sources;
    });
}
// Reads the full list and keeps the first entry, so with sources A and B the result is A. `source`
// stays untouched when there are none, and connections that are all invalid count as none.
bool ShadingAttribute::GetConnectedSource(ConnectionSourceInfo* source) const
{
    const std::vector<ConnectionSourceInfo> sources = GetConnectedSources();
    if (sources.empty()) {
        return false;
    }
    *source = sources.front();
    return true;
}
bool ShadingAttribute::GetRawConnectedSourcePaths(pxr::SdfPathVector* sourcePaths) const
{
    *sourcePaths = CallMethod<pxr::SdfPathVector>(_object, "GetRawConnectedSourcePaths");
    // True even when the list is empty; to learn whether there are connections, look at the
    // vector.
    return true;
}
bool ShadingAttribute::HasConnectedSource() const { return CallMethod<bool>(_object, "HasConnectedSource"); }
bool ShadingAttribute::IsSourceConnectionFromBaseMaterial() const
{
    return CallMethod<bool>(_object, "IsSourceConnectionFromBaseMaterial");
}
std::vector<Attribute> ShadingAttribute::GetValueProducingAttributes(bool shaderOutputsOnly) const
{
    return CallMethod<std::vector<Attribute>>(_object, "GetValueProducingAttributes", shaderOutputsOnly);
}

// Builds the Python object from the attribute without testing it first, so an attribute outside
// "inputs:" still yields a handle. Call IsInput beforehand or IsDefined afterwards.
Input::Input(const Attribute& attr) : ShadingAttribute(detail::CallModule<PythonObject>("UsdShade", "Input", attr)) {}
// The dotted name reaches a static method of the Python class, so no Input object has to be built
// for the test.
bool Input::IsInput(const Attribute& attr) { return detail::CallModule<bool>("UsdShade", "Input.IsInput", attr); }
TfToken Input::GetConnectability() const { return CallMethod<TfToken>(_object, "GetConnectability"); }
bool Input::SetConnectability(const TfToken& connectability) const
{
    return CallMethod<bool>(_object, "SetConnectability", connectability);
}
bool Input::ClearConnectability() const { return CallMethod<bool>(_object, "ClearConnectability"); }
std::string Input::GetDocumentation() const { return CallMethod<std::string>(_object, "GetDocumentation"); }
bool Input::SetDocumentation(const std::string& documentation) const
{
    return CallMethod<bool>(_object, "SetDocumentation", documentation);
}
std::string Input::GetDisplayGroup() const { return CallMethod<std::string>(_object, "GetDisplayGroup"); }
bool Input::SetDisplayGroup(const std::string& displayGroup) const
{
    return CallMethod<bool>(_object, "SetDisplayGroup", displayGroup);
}

// Works as Input's constructor does: the Python object is built from the attribute, then held by
// the shared base.
Output::Output(const Attribute& attr)
    : ShadingAttribute(detail::CallModule<PythonObject>("UsdShade", "Output", attr))
{
}
bool Output::IsOutput(const Attribute& attr) { return detail::CallModule<bool>("UsdShade", "Output.IsOutput", attr); }

} // namespace tavik::usd::shade
