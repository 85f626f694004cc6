/*
 * Forwards the methods of the composition handles to the Python objects they wrap, under the same
 * method names. CallMethod does the shared work: it throws Error on an empty handle, converts the
 * arguments, calls the method and converts the result to the return type. The bool results of the
 * edits are Python's own, so a caller has both a false result and an Error to handle. A few
 * methods deal with an empty handle, a list position or a null layer themselves.
 */
#include "usd/Composition.h"

#include "usd/Conversions.h"

namespace tavik::usd {

using detail::CallMethod;

namespace {

detail::bp::object PositionToPython(ListPosition position)
{
    // Indexed by the enum's value, so the names must stay in the order ListPosition declares:
    // BackOfPrependList is 1 and gives "ListPositionBackOfPrependList".
    static constexpr const char* kNames[] = {"ListPositionFrontOfPrependList", "ListPositionBackOfPrependList",
                                             "ListPositionFrontOfAppendList", "ListPositionBackOfAppendList"};
    return detail::Module("Usd").attr(kNames[static_cast<int>(position)]);
}

} // namespace

bool References::AddReference(const pxr::SdfReference& reference) const
{
    return CallMethod<bool>(_object, "AddReference", reference);
}
bool References::AddReference(const std::string& assetPath, const pxr::SdfPath& primPath,
                              const pxr::SdfLayerOffset& layerOffset) const
{
    // The position is left out, so the Python method's own default applies.
    return CallMethod<bool>(_object, "AddReference", assetPath, primPath, layerOffset);
}
bool References::AddReference(const std::string& assetPath, const pxr::SdfPath& primPath,
                              const pxr::SdfLayerOffset& layerOffset, ListPosition position) const
{
    // PositionToPython looks up a Python attribute, so it runs inside Call; as an argument to
    // CallMethod it would run before Call starts.
    return detail::Call("AddReference", [&] {
        // Going past CallMethod also skips its check for an empty handle, so the check is repeated
        // here.
        if (!detail::IsSet(_object)) {
            throw Error("AddReference: called on an empty handle");
        }
        return detail::Extract<bool>(detail::Unwrap(_object).attr("AddReference")(assetPath, primPath, layerOffset,
                                                                           PositionToPython(position)),
                                     "AddReference");
    });
}
bool References::AddInternalReference(const pxr::SdfPath& primPath) const
{
    return CallMethod<bool>(_object, "AddInternalReference", primPath);
}
bool References::RemoveReference(const pxr::SdfReference& reference) const
{
    return CallMethod<bool>(_object, "RemoveReference", reference);
}
bool References::ClearReferences() const { return CallMethod<bool>(_object, "ClearReferences"); }
bool References::SetReferences(const std::vector<pxr::SdfReference>& items) const
{
    // The vector becomes a Python list, converted item by item, and is set as the whole list
    // rather than added to it.
    return CallMethod<bool>(_object, "SetReferences", items);
}

bool Payloads::AddPayload(const pxr::SdfPayload& payload) const { return CallMethod<bool>(_object, "AddPayload", payload); }
bool Payloads::AddPayload(const std::string& assetPath, const pxr::SdfPath& primPath) const
{
    return CallMethod<bool>(_object, "AddPayload", assetPath, primPath);
}
bool Payloads::RemovePayload(const pxr::SdfPayload& payload) const
{
    return CallMethod<bool>(_object, "RemovePayload", payload);
}
bool Payloads::ClearPayloads() const { return CallMethod<bool>(_object, "ClearPayloads"); }
bool Payloads::SetPayloads(const std::vector<pxr::SdfPayload>& items) const
{
    return CallMethod<bool>(_object, "SetPayloads", items);
}

// An empty handle gives false here instead of the Error the other methods throw, so this can be
// asked first.
bool VariantSet::IsValid() const { return detail::IsSet(_object) && CallMethod<bool>(_object, "IsValid"); }
std::string VariantSet::GetName() const { return CallMethod<std::string>(_object, "GetName"); }
std::vector<std::string> VariantSet::GetVariantNames() const
{
    // The names are copied out one by one, so variants added later do not appear in a vector
    // already returned.
    return CallMethod<std::vector<std::string>>(_object, "GetVariantNames");
}
bool VariantSet::HasAuthoredVariant(const std::string& variantName) const
{
    return CallMethod<bool>(_object, "HasAuthoredVariant", variantName);
}
bool VariantSet::AddVariant(const std::string& variantName) const
{
    return CallMethod<bool>(_object, "AddVariant", variantName);
}
std::string VariantSet::GetVariantSelection() const { return CallMethod<std::string>(_object, "GetVariantSelection"); }
bool VariantSet::SetVariantSelection(const std::string& variantName) const
{
    return CallMethod<bool>(_object, "SetVariantSelection", variantName);
}
bool VariantSet::ClearVariantSelection() const { return CallMethod<bool>(_object, "ClearVariantSelection"); }
EditTarget VariantSet::GetVariantEditTarget(const pxr::SdfLayerHandle& layer) const
{
    // A null layer is not passed on; leaving the argument out lets Python use its default, the
    // stage's edit target layer.
    if (!layer) {
        return CallMethod<EditTarget>(_object, "GetVariantEditTarget");
    }
    return CallMethod<EditTarget>(_object, "GetVariantEditTarget", layer);
}

VariantSet VariantSets::AddVariantSet(const std::string& name) const
{
    // VariantSet can be built from a PythonObject, so the result is wrapped in a new handle, not
    // extracted as a value.
    return CallMethod<VariantSet>(_object, "AddVariantSet", name);
}
std::vector<std::string> VariantSets::GetNames() const { return CallMethod<std::vector<std::string>>(_object, "GetNames"); }
bool VariantSets::HasVariantSet(const std::string& name) const { return CallMethod<bool>(_object, "HasVariantSet", name); }
VariantSet VariantSets::GetVariantSet(const std::string& name) const
{
    return CallMethod<VariantSet>(_object, "GetVariantSet", name);
}
// This and SetSelection take the set's name, so no VariantSet handle has to be fetched first.
std::string VariantSets::GetVariantSelection(const std::string& variantSetName) const
{
    return CallMethod<std::string>(_object, "GetVariantSelection", variantSetName);
}
bool VariantSets::SetSelection(const std::string& variantSetName, const std::string& variant) const
{
    return CallMethod<bool>(_object, "SetSelection", variantSetName, variant);
}

} // namespace tavik::usd
