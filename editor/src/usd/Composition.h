/*
 * Declares thin handles through which a prim's references, payloads and variant sets are read and
 * edited. Each holds one PythonObject and the work happens in the Python object behind it, so the
 * methods are const although many of them edit the stage. VariantSets hands out a VariantSet by
 * name, and a VariantSet in turn gives an EditTarget for authoring inside a variant.
 */
#pragma once

#include "usd/EditTarget.h"

#include <pxr/sdf/layerOffset.h>
#include <pxr/sdf/path.h>
#include <pxr/sdf/payload.h>
#include <pxr/sdf/reference.h>
#include "usd/PythonObject.h"

#include <string>
#include <vector>

namespace tavik::usd {

// Where a new item goes in a list edit (UsdListPosition).
enum class ListPosition { FrontOfPrependList, BackOfPrependList, FrontOfAppendList, BackOfAppendList };

// The composition arcs a prim authors in the stage's edit target, handed
// out by Prim (UsdReferences, UsdPayloads, UsdVariantSets, UsdVariantSet).
class References {
public:
    explicit References(PythonObject object) : _object(std::move(object)) {}

    bool AddReference(const pxr::SdfReference& reference) const;
    bool AddReference(const std::string& assetPath, const pxr::SdfPath& primPath = pxr::SdfPath(),
                      const pxr::SdfLayerOffset& layerOffset = pxr::SdfLayerOffset()) const;
    // The position has no default: with one, a call giving three arguments would match this
    // overload and the one above equally well.
    bool AddReference(const std::string& assetPath, const pxr::SdfPath& primPath, const pxr::SdfLayerOffset& layerOffset,
                      ListPosition position) const;
    // An internal reference targets a prim in the same layer stack, so there is no asset path to
    // give.
    bool AddInternalReference(const pxr::SdfPath& primPath) const;
    bool RemoveReference(const pxr::SdfReference& reference) const;
    bool ClearReferences() const;
    bool SetReferences(const std::vector<pxr::SdfReference>& items) const;

private:
    PythonObject _object;
};

class Payloads {
public:
    explicit Payloads(PythonObject object) : _object(std::move(object)) {}

    bool AddPayload(const pxr::SdfPayload& payload) const;
    // Takes no layer offset; a payload that needs one goes in as an SdfPayload.
    bool AddPayload(const std::string& assetPath, const pxr::SdfPath& primPath = pxr::SdfPath()) const;
    bool RemovePayload(const pxr::SdfPayload& payload) const;
    bool ClearPayloads() const;
    bool SetPayloads(const std::vector<pxr::SdfPayload>& items) const;

private:
    PythonObject _object;
};

class VariantSet {
public:
    // Result in Conversions.h detects this constructor and wraps a returned Python object in a
    // VariantSet; without it the object would be extracted as a value.
    explicit VariantSet(PythonObject object) : _object(std::move(object)) {}

    // False for an empty handle, on which the other methods throw Error.
    bool IsValid() const;
    std::string GetName() const;
    std::vector<std::string> GetVariantNames() const;
    bool HasAuthoredVariant(const std::string& variantName) const;
    bool AddVariant(const std::string& variantName) const;
    std::string GetVariantSelection() const;
    bool SetVariantSelection(const std::string& variantName) const;
    bool ClearVariantSelection() const;
    // The edit target that authors inside the selected variant of `layer`
    // (the stage's edit target layer when null).
    EditTarget GetVariantEditTarget(const pxr::SdfLayerHandle& layer = pxr::SdfLayerHandle()) const;

private:
    PythonObject _object;
};

class VariantSets {
public:
    explicit VariantSets(PythonObject object) : _object(std::move(object)) {}

    VariantSet AddVariantSet(const std::string& name) const;
    std::vector<std::string> GetNames() const;
    bool HasVariantSet(const std::string& name) const;
    VariantSet GetVariantSet(const std::string& name) const;
    std::string GetVariantSelection(const std::string& variantSetName) const;
    bool SetSelection(const std::string& variantSetName, const std::string& variant) const;

private:
    PythonObject _object;
};

} // namespace tavik::usd
