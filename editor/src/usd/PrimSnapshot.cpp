/*
 * Copies the prims below a given prim into plain C++ records with one call to a Python helper,
 * instead of one call per attribute. The helper returns a pair: nested prim records, and a
 * dictionary from type name to the attributes that type declares. ReadChildSnapshots converts the
 * dictionary first, then ReadRecord walks the records and merges authored attributes with the
 * declared ones. Prims of one type share a single definition. Attribute lists are kept sorted by
 * name, which the merge and both lookups depend on.
 */
#include "usd/PrimSnapshot.h"

#include "usd/Conversions.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace tavik::usd {

namespace bp = detail::bp;
using pxr::TfToken;

namespace {

constexpr const char* kWhat = "Usd.Prim snapshot";

// Each entry is a (name, type, fallback) triple.
std::shared_ptr<const PrimDefinitionSnapshot> ReadDefinition(const bp::object& entries)
{
    auto definition = std::make_shared<PrimDefinitionSnapshot>();
    const Py_ssize_t count = bp::len(entries);
    definition->attributes.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        bp::object entry = entries[i];
        PrimDefinitionSnapshot::Attribute attribute;
        attribute.name = detail::Extract<TfToken>(entry[0], kWhat);
        attribute.typeName = detail::Extract<pxr::SdfValueTypeName>(entry[1], kWhat);
        bp::object fallback = entry[2];
        // An attribute without a fallback keeps an empty VtValue.
        if (!fallback.is_none()) {
            // Python has a single float type, so the value is brought back to the type the schema
            // declares.
            attribute.fallback = detail::AsDeclaredType(detail::Extract<pxr::VtValue>(fallback, kWhat), attribute.typeName);
        }
        definition->attributes.push_back(std::move(attribute));
    }
    // ReadRecord's merge and Find's binary search both need this order.
    std::sort(definition->attributes.begin(), definition->attributes.end(),
              [](const auto& a, const auto& b) { return a.name.GetString() < b.name.GetString(); });
    return definition;
}

using Definitions = std::map<TfToken, std::shared_ptr<const PrimDefinitionSnapshot>>;

// A record holds path, name, type name, authored attributes and child records, in that order.
// Children have the same form, so the function calls itself and its depth follows the depth of the
// prim tree.
PrimSnapshot ReadRecord(const bp::object& record, const Definitions& definitions)
{
    PrimSnapshot prim;
    prim.path = detail::Extract<pxr::SdfPath>(record[0], kWhat);
    prim.name = detail::Extract<TfToken>(record[1], kWhat);
    prim.typeName = detail::Extract<TfToken>(record[2], kWhat);
    // The type name must be among the definitions, the empty name of an untyped prim included;
    // `at` throws std::out_of_range otherwise.
    prim.definition = definitions.at(prim.typeName);
    // Authored attributes come with their values; every other attribute the
    // schema declares has its fallback as its value. Both lists are by name.
    bp::object authored = record[3];
    const Py_ssize_t authoredCount = bp::len(authored);
    std::vector<AttributeSnapshot> own;
    own.reserve(static_cast<std::size_t>(authoredCount));
    for (Py_ssize_t i = 0; i < authoredCount; ++i) {
        bp::object entry = authored[i];
        AttributeSnapshot attribute;
        attribute.name = detail::Extract<TfToken>(entry[0], kWhat);
        attribute.typeName = detail::Extract<pxr::SdfValueTypeName>(entry[1], kWhat);
        bp::object value = entry[2];
        // An authored attribute without a value stays empty and still counts as authored, so the
        // merge does not put the schema's fallback in its place.
        if (!value.is_none()) {
            attribute.value = detail::AsDeclaredType(detail::Extract<pxr::VtValue>(value, kWhat), attribute.typeName);
        }
        attribute.authored = true;
        own.push_back(std::move(attribute));
    }
    // Generic parameters let one ordering serve both the sort of authored entries and the
    // comparison of an authored entry with a schema entry.
    auto byName = [](const auto& a, const auto& b) { return a.name.GetString() < b.name.GetString(); };
    std::sort(own.begin(), own.end(), byName);
    const auto& declared = prim.definition->attributes;
    // An upper bound, since a name in both lists yields one entry.
    prim.attributes.reserve(own.size() + declared.size());
    auto next = own.begin();
    // Merges two sorted lists. With authored a, c, x and declared b, c: b first lets a through and
    // is added as a fallback, c takes the authored entry, and x is left for the move after the
    // loop. The result a, b, c, x is sorted again.
    for (const PrimDefinitionSnapshot::Attribute& schema : declared) {
        for (; next != own.end() && byName(*next, schema); ++next) {
            prim.attributes.push_back(std::move(*next));
        }
        if (next != own.end() && next->name == schema.name) {
            // The authored entry wins and is consumed, so the name does not appear twice.
            prim.attributes.push_back(std::move(*next++));
        } else {
            prim.attributes.push_back({schema.name, schema.typeName, schema.fallback, false});
        }
    }
    std::move(next, own.end(), std::back_inserter(prim.attributes));
    bp::object children = record[4];
    const Py_ssize_t childCount = bp::len(children);
    prim.children.reserve(static_cast<std::size_t>(childCount));
    for (Py_ssize_t i = 0; i < childCount; ++i) {
        prim.children.push_back(ReadRecord(children[i], definitions));
    }
    return prim;
}

} // namespace

const PrimDefinitionSnapshot::Attribute* PrimDefinitionSnapshot::Find(const TfToken& name) const
{
    // Finds the first name not less than `name`, which may be a different one, hence the equality
    // check. The pointer refers into `attributes` and lasts only while that vector is unchanged.
    auto found = std::lower_bound(attributes.begin(), attributes.end(), name.GetString(),
                                  [](const Attribute& a, const std::string& n) { return a.name.GetString() < n; });
    return found != attributes.end() && found->name == name ? &*found : nullptr;
}

const AttributeSnapshot* PrimSnapshot::FindAttribute(const TfToken& name) const
{
    // Works on the merged list, so it also finds attributes that have only a fallback; `authored`
    // tells them apart.
    auto found = std::lower_bound(attributes.begin(), attributes.end(), name.GetString(),
                                  [](const AttributeSnapshot& a, const std::string& n) { return a.name.GetString() < n; });
    return found != attributes.end() && found->name == name ? &*found : nullptr;
}

std::vector<PrimSnapshot> ReadChildSnapshots(const Prim& prim)
{
    // An unset handle gives an empty list, not an Error.
    if (!detail::IsSet(prim.GetPythonObject())) {
        return {};
    }
    return detail::Call(kWhat, [&] {
        bp::object result = detail::Helper("_snapshot_children")(detail::Unwrap(prim.GetPythonObject()));
        Definitions definitions;
        bp::dict declared(result[1]);
        bp::list keys = declared.keys();
        // All definitions have to be read before the first record, because ReadRecord looks its
        // type up in the finished map.
        for (Py_ssize_t i = 0; i < bp::len(keys); ++i) {
            definitions[detail::Extract<TfToken>(keys[i], kWhat)] = ReadDefinition(declared[keys[i]]);
        }
        std::vector<PrimSnapshot> snapshots;
        bp::object records = result[0];
        const Py_ssize_t count = bp::len(records);
        snapshots.reserve(static_cast<std::size_t>(count));
        for (Py_ssize_t i = 0; i < count; ++i) {
            snapshots.push_back(ReadRecord(records[i], definitions));
        }
        return snapshots;
    });
}

} // namespace tavik::usd
