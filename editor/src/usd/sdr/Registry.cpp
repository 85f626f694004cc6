/*
 * Forwards shader registry queries to the Python Sdr.Registry object and converts the answers to
 * C++ values. One process-wide instance holds that object, and each query calls the method of the
 * same name on it. Queries without a version filter go through CallMethod; those with one spell
 * out the call inside detail::Call, because the filter must first become a Python enum value.
 */
#include "usd/sdr/Registry.h"

#include "usd/SchemaConversions.h"

namespace tavik::usd::sdr {

namespace bp = detail::bp;
using detail::CallMethod;
using pxr::TfToken;

namespace {

// Looks up an attribute of a Python module, so the GIL must be held. Any value other than
// VersionFilterAllVersions selects default versions only.
bp::object FilterToPython(Registry::VersionFilter filter)
{
    return detail::Module("Sdr").attr(filter == Registry::VersionFilterAllVersions ? "VersionFilterAllVersions"
                                                                                    : "VersionFilterDefaultOnly");
}

} // namespace

// Sdr.Registry() hands back the singleton; it is held for the process.
Registry::Registry() : _object(detail::CallModule<PythonObject>("Sdr", "Registry")) {}

Registry& Registry::GetInstance()
{
    // Allocated once and not deleted, so no destructor releases the Python object during static
    // destruction, when the interpreter may already be gone. If the constructor throws, the static
    // stays uninitialised and the next call tries again.
    static auto* instance = new Registry();
    return *instance;
}

std::vector<TfToken> Registry::GetShaderNodeIdentifiers(const TfToken& family, VersionFilter filter) const
{
    // FilterToPython runs inside the lambda, so its Python lookup is part of the guarded call
    // rather than an argument evaluated before it.
    return detail::Call("Sdr.Registry.GetShaderNodeIdentifiers", [&] {
        return detail::Result<std::vector<TfToken>>(
            detail::Unwrap(_object).attr("GetShaderNodeIdentifiers")(family, FilterToPython(filter)), "GetShaderNodeIdentifiers");
    });
}
std::vector<std::string> Registry::GetShaderNodeNames(const TfToken& family) const
{
    return CallMethod<std::vector<std::string>>(_object, "GetShaderNodeNames", family);
}
std::vector<TfToken> Registry::GetAllShaderNodeSourceTypes() const
{
    return CallMethod<std::vector<TfToken>>(_object, "GetAllShaderNodeSourceTypes");
}
std::vector<std::string> Registry::GetSearchURIs() const
{
    return CallMethod<std::vector<std::string>>(_object, "GetSearchURIs");
}

ShaderNode Registry::GetShaderNodeByIdentifier(const TfToken& identifier,
                                               const std::vector<TfToken>& sourceTypePriority) const
{
    return CallMethod<ShaderNode>(_object, "GetShaderNodeByIdentifier", identifier, sourceTypePriority);
}
ShaderNode Registry::GetShaderNodeByIdentifierAndType(const TfToken& identifier, const TfToken& sourceType) const
{
    return CallMethod<ShaderNode>(_object, "GetShaderNodeByIdentifierAndType", identifier, sourceType);
}
ShaderNode Registry::GetShaderNodeByName(const std::string& name, const std::vector<TfToken>& sourceTypePriority,
                                         VersionFilter filter) const
{
    return detail::Call("Sdr.Registry.GetShaderNodeByName", [&] {
        // The returned Python object is wrapped by detail::Hold and becomes the ShaderNode's own
        // handle; no fields are copied out here. The priority list goes through detail::Arg, while
        // the name is passed directly.
        return ShaderNode(detail::Hold(detail::Unwrap(_object).attr("GetShaderNodeByName")(name, detail::Arg(sourceTypePriority),
                                                                                  FilterToPython(filter))));
    });
}
ShaderNode Registry::GetShaderNodeByNameAndType(const std::string& name, const TfToken& sourceType,
                                                VersionFilter filter) const
{
    return detail::Call("Sdr.Registry.GetShaderNodeByNameAndType", [&] {
        return ShaderNode(
            detail::Hold(detail::Unwrap(_object).attr("GetShaderNodeByNameAndType")(name, sourceType, FilterToPython(filter))));
    });
}
std::vector<ShaderNode> Registry::GetShaderNodesByIdentifier(const TfToken& identifier) const
{
    return CallMethod<std::vector<ShaderNode>>(_object, "GetShaderNodesByIdentifier", identifier);
}
std::vector<ShaderNode> Registry::GetShaderNodesByFamily(const TfToken& family, VersionFilter filter) const
{
    // Same pattern as GetShaderNodeIdentifiers, but detail::Result converts the returned sequence
    // into ShaderNode elements.
    return detail::Call("Sdr.Registry.GetShaderNodesByFamily", [&] {
        return detail::Result<std::vector<ShaderNode>>(
            detail::Unwrap(_object).attr("GetShaderNodesByFamily")(family, FilterToPython(filter)), "GetShaderNodesByFamily");
    });
}

} // namespace tavik::usd::sdr
