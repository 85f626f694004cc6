#pragma once

#include "usd/EditTarget.h"
#include "usd/Prim.h"
#include "usd/StagePopulationMask.h"
#include "usd/TimeCode.h"

#include <pxr/sdf/layer.h>
#include <pxr/sdf/path.h>
#include "usd/PythonObject.h"
#include <pxr/vt/array.h>

#include <string>
#include <vector>

namespace tavik::usd {

// A composed stage (UsdStage), shared like UsdStageRefPtr: copies are the
// same stage; a default handle is null. Layers come back as native Sdf
// handles, so C++ edits them directly (and Usd sees those edits).
class Stage {
public:
    // Which payloads Open loads (UsdStage::InitialLoadSet).
    enum InitialLoadSet { LoadAll, LoadNone };

    // Creation and opening throw Error with OpenUSD's message when the file
    // is missing, unreadable or not USD, or the path is a folder.
    static Stage CreateNew(const std::string& identifier);
    static Stage CreateInMemory();
    static Stage CreateInMemory(const std::string& identifier);
    static Stage Open(const std::string& filePath, InitialLoadSet load = LoadAll);
    static Stage Open(const pxr::SdfLayerHandle& rootLayer, InitialLoadSet load = LoadAll);
    static Stage Open(const pxr::SdfLayerHandle& rootLayer, const pxr::SdfLayerHandle& sessionLayer,
                      InitialLoadSet load = LoadAll);
    // With a default resolver context whose search path is `searchPaths`.
    static Stage Open(const pxr::SdfLayerHandle& rootLayer, const std::vector<std::string>& searchPaths,
                      InitialLoadSet load = LoadAll);
    static Stage OpenMasked(const std::string& filePath, const StagePopulationMask& mask,
                            InitialLoadSet load = LoadAll);
    static Stage OpenMasked(const pxr::SdfLayerHandle& rootLayer, const StagePopulationMask& mask,
                            InitialLoadSet load = LoadAll);

    // A stage owns its layers: its last handle gives it back at once.
    static constexpr PythonObject::Release kRelease = PythonObject::Release::AtOnce;

    Stage() = default;
    explicit Stage(PythonObject object);

    explicit operator bool() const;
    friend bool operator==(const Stage& a, const Stage& b);

    void Save() const;
    void SaveSessionLayer() const;
    bool Export(const std::string& fileName, bool addSourceFileComment = true) const;
    bool ExportToString(std::string* result, bool addSourceFileComment = true) const;
    pxr::SdfLayerRefPtr Flatten(bool addSourceFileComment = true) const;
    void Reload() const;

    pxr::SdfLayerHandle GetRootLayer() const;
    pxr::SdfLayerHandle GetSessionLayer() const;
    std::vector<pxr::SdfLayerHandle> GetLayerStack(bool includeSessionLayers = true) const;
    std::vector<pxr::SdfLayerHandle> GetUsedLayers(bool includeClipLayers = true) const;
    bool HasLocalLayer(const pxr::SdfLayerHandle& layer) const;
    void MuteLayer(const std::string& layerIdentifier) const;
    void UnmuteLayer(const std::string& layerIdentifier) const;
    bool IsLayerMuted(const std::string& layerIdentifier) const;

    EditTarget GetEditTarget() const;
    void SetEditTarget(const EditTarget& editTarget) const;
    EditTarget GetEditTargetForLocalLayer(const pxr::SdfLayerHandle& layer) const;

    StagePopulationMask GetPopulationMask() const;
    void Load(const pxr::SdfPath& path = pxr::SdfPath::AbsoluteRootPath()) const;
    void Unload(const pxr::SdfPath& path = pxr::SdfPath::AbsoluteRootPath()) const;

    Prim GetPseudoRoot() const;
    Prim GetDefaultPrim() const;
    void SetDefaultPrim(const Prim& prim) const;
    void ClearDefaultPrim() const;
    bool HasDefaultPrim() const;
    Prim GetPrimAtPath(const pxr::SdfPath& path) const;
    // GetPrimAtPath(path).IsValid() in one trip, for lookups in loops.
    bool HasPrimAtPath(const pxr::SdfPath& path) const;
    Attribute GetAttributeAtPath(const pxr::SdfPath& path) const;
    Relationship GetRelationshipAtPath(const pxr::SdfPath& path) const;
    Prim DefinePrim(const pxr::SdfPath& path, const pxr::TfToken& typeName = pxr::TfToken()) const;
    Prim OverridePrim(const pxr::SdfPath& path) const;
    Prim CreateClassPrim(const pxr::SdfPath& rootPrimPath) const;
    bool RemovePrim(const pxr::SdfPath& path) const;

    // Every prim the default predicate admits, depth first (UsdStage's
    // Traverse), as handles; and, for bulk readers, as paths and type names
    // only (below `root`, or the whole stage when empty; all prims instead
    // of the default predicate when `allPrims`). One trip each.
    std::vector<Prim> Traverse() const;
    struct PathsAndTypes {
        pxr::VtArray<pxr::SdfPath> paths;
        pxr::VtArray<pxr::TfToken> typeNames;
    };
    PathsAndTypes TraversePathsAndTypes(const pxr::SdfPath& root = pxr::SdfPath(), bool allPrims = false) const;
    std::vector<Prim> GetPrototypes() const;
    // The targets of every relationship whose name begins with `namePrefix`,
    // on every prim of the stage including inactive prims and instance
    // proxies; for "is anything still bound to this" scans. One trip.
    pxr::VtArray<pxr::SdfPath> GetRelationshipTargets(const std::string& namePrefix) const;
    // The lowest and highest finite time sample of the attributes of the
    // prims Traverse visits (GetAttributes, GetTimeSamples on each); false
    // when there is none. One trip for the whole stage, none when no layer
    // it uses holds samples or value clips.
    bool TraverseTimeSampleBounds(double* lowest, double* highest) const;

    double GetStartTimeCode() const;
    double GetEndTimeCode() const;
    void SetStartTimeCode(double time) const;
    void SetEndTimeCode(double time) const;
    bool HasAuthoredTimeCodeRange() const;
    double GetTimeCodesPerSecond() const;
    void SetTimeCodesPerSecond(double timeCodesPerSecond) const;
    double GetFramesPerSecond() const;
    void SetFramesPerSecond(double framesPerSecond) const;

    bool GetMetadata(const pxr::TfToken& key, pxr::VtValue* value) const;
    bool SetMetadata(const pxr::TfToken& key, const pxr::VtValue& value) const;
    bool HasAuthoredMetadata(const pxr::TfToken& key) const;
    bool ClearMetadata(const pxr::TfToken& key) const;

    // The messages of the composition errors met while composing the stage.
    std::vector<std::string> GetCompositionErrors() const;

    const PythonObject& GetPythonObject() const { return _object; }

private:
    PythonObject _object;
    // What this handle's prims and attributes learnt of their declared types.
    std::shared_ptr<detail::DeclaredTypes> _types;
};

// Whether the schema registry has a concrete prim definition for the type
// (UsdSchemaRegistry::FindConcretePrimDefinition).
bool HasConcretePrimDefinition(const pxr::TfToken& typeName);

} // namespace tavik::usd
