#include "scene/MaterialXImport.h"

#include "scene/MaterialXContainers.h"
#include "scene/PrimEditing.h"
#include "scene/ScenePaths.h"
#include "scene/StageReferencing.h"
#include "usd/EditTarget.h"
#include "usd/Error.h"
#include "usd/FailureReason.h"
#include "usd/geom/Imageable.h"
#include "usd/geom/Xformable.h"
#include "usd/shade/MaterialBindingAPI.h"

#include <pxr/sdf/layer.h>
#include <pxr/sdf/layerOffset.h>
#include <pxr/sdf/primSpec.h>
#include <pxr/vt/value.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace tavik::scene {

namespace {

using pxr::SdfPath;
using pxr::TfToken;
using usd::shade::MaterialBindingAPI;
using usd::shade::Tokens;

const TfToken kMeshType("Mesh");
const TfToken kMaterialType("Material");
const TfToken kBindingAPI("MaterialBindingAPI");
const TfToken kApiSchemasKey("apiSchemas");

const TfToken kDefaultPrimKey("defaultPrim");

SdfPath LooksPath() { return kWorldPath.AppendChild(TfToken("Looks")); }

// An authoring call whose failure the caller reports in its own words: a
// Tf error counts like an invalid result.
template <typename Fn>
auto OrEmpty(Fn&& fn) -> decltype(fn())
{
    try {
        return fn();
    } catch (const usd::Error&) {
        return {};
    }
}

bool IsMaterial(const usd::Prim& prim) { return prim.IsValid() && prim.IsA(kMaterialType); }

// The top-level ancestor of `path` (a root prim is its own).
SdfPath RootOf(SdfPath path)
{
    while (path.GetParentPath() != SdfPath::AbsoluteRootPath()) {
        path = path.GetParentPath();
    }
    return path;
}

// Everything the import authors on the open stage, so a refusal past the
// checks can take it back.
class ImportEdits {
public:
    explicit ImportEdits(const usd::Stage& stage) : _stage(stage) {}

    void Created(const SdfPath& path) { _created.push_back(path); }

    // The default prim as authored before the import changes it.
    void DefaultPrimChanging()
    {
        pxr::VtValue value;
        _defaultPrim = _stage.HasAuthoredMetadata(kDefaultPrimKey) && _stage.GetMetadata(kDefaultPrimKey, &value)
                           ? value
                           : pxr::VtValue();
        _defaultPrimChanged = true;
    }

    // Called before the binding API is applied to a prim that lacks it: what
    // the edit layer holds for the prim's applied schemas now.
    void BindingAPIApplying(const usd::Prim& prim)
    {
        const usd::EditTarget target = _stage.GetEditTarget();
        AppliedSchemas before{target.GetLayer(), target.MapToSpecPath(prim.GetPath())};
        const pxr::SdfPrimSpecHandle spec =
            before.layer ? before.layer->GetPrimAtPath(before.specPath) : pxr::SdfPrimSpecHandle();
        if (spec) {
            before.specExisted = true;
            if (spec->HasInfo(kApiSchemasKey)) {
                before.value = spec->GetInfo(kApiSchemasKey);
            }
        }
        _appliedSchemas.push_back(std::move(before));
    }

    // Newest first, so children go before the parents they were made in.
    void RollBack() const
    {
        for (auto it = _appliedSchemas.rbegin(); it != _appliedSchemas.rend(); ++it) {
            it->Restore();
        }
        for (auto it = _created.rbegin(); it != _created.rend(); ++it) {
            Attempt([&] { _stage.RemovePrim(*it); });
        }
        if (_defaultPrimChanged) {
            Attempt([&] {
                if (_defaultPrim.IsEmpty()) {
                    _stage.ClearMetadata(kDefaultPrimKey);
                } else {
                    _stage.SetMetadata(kDefaultPrimKey, _defaultPrim);
                }
            });
        }
    }

private:
    // A rollback step that fails must not stop the others.
    template <typename Fn>
    static void Attempt(Fn&& fn)
    {
        try {
            fn();
        } catch (const usd::Error&) {
        }
    }

    // Restored natively: RemoveAPI would leave a "delete" entry behind.
    struct AppliedSchemas {
        pxr::SdfLayerHandle layer;
        SdfPath specPath;
        bool specExisted = false;
        pxr::VtValue value;

        void Restore() const
        {
            const pxr::SdfPrimSpecHandle spec = layer ? layer->GetPrimAtPath(specPath) : pxr::SdfPrimSpecHandle();
            if (!spec) {
                return;
            }
            if (value.IsEmpty()) {
                spec->ClearInfo(kApiSchemasKey);
            } else {
                spec->SetInfo(kApiSchemasKey, value);
            }
            if (!specExisted) {
                layer->RemovePrimIfInert(spec);
            }
        }
    };

    const usd::Stage& _stage;
    std::vector<SdfPath> _created;
    std::vector<AppliedSchemas> _appliedSchemas;
    pxr::VtValue _defaultPrim;
    bool _defaultPrimChanged = false;
};

// The refusal of steps 1 to 5: the target and the binding that wins for it.
// Fills `previous` with the material bound now.
std::optional<std::string> CheckTarget(const usd::Stage& stage, const SdfPath& targetPath, usd::Prim& mesh,
                                       usd::shade::Material& previous)
{
    if (!stage) {
        return "no stage";
    }
    if (!targetPath.IsEmpty() && targetPath.IsAbsoluteRootOrPrimPath()) {
        mesh = stage.GetPrimAtPath(targetPath);
    }
    if (!mesh.IsValid()) {
        return "no prim selected";
    }
    const std::string target = targetPath.GetString();
    if (!mesh.IsA(kMeshType)) {
        return target + " is not a mesh (only meshes are supported)";
    }
    if (mesh.IsInstanceProxy()) {
        return target + " is part of an instance and cannot be edited";
    }
    usd::Relationship winning;
    previous = MaterialBindingAPI(mesh).ComputeBoundMaterial(Tokens->allPurpose, &winning, true);
    if (previous.IsValid() && winning.IsValid()) {
        const SdfPath holder = winning.GetPath().GetPrimPath();
        if (holder != targetPath &&
            MaterialBindingAPI::GetMaterialBindingStrength(winning) == Tokens->strongerThanDescendants) {
            return "the material of " + target + " is forced by a stronger binding on " + holder.GetString();
        }
    }
    return std::nullopt;
}

// The document's materials in traversal order; nullopt, with OpenUSD's
// reason when it gave one, when it cannot be read.
std::optional<std::vector<SdfPath>> ReadDocumentMaterials(const std::string& mtlxPath, std::string& reason)
{
    usd::Stage document;
    try {
        document = usd::Stage::Open(mtlxPath, usd::Stage::LoadAll);
    } catch (const usd::Error& error) {
        reason = usd::FailureReason(error.what());
        return std::nullopt;
    }
    if (!document) {
        return std::nullopt;
    }
    std::vector<SdfPath> materials;
    for (const usd::Prim& prim : document.Traverse()) {
        if (IsMaterial(prim)) {
            materials.push_back(prim.GetPath());
        }
    }
    return materials;
}

bool BindMaterial(const usd::Prim& prim, const usd::shade::Material& material, ImportEdits& edits)
{
    if (!prim.HasAPI(kBindingAPI)) {
        edits.BindingAPIApplying(prim);
    }
    const MaterialBindingAPI binding = MaterialBindingAPI::Apply(prim);
    return binding.IsValid() && binding.Bind(material, Tokens->fallbackStrength, Tokens->allPurpose);
}

// Steps past the checks: everything authored, in order; the text of the
// first refusal, with `edits` knowing what to take back.
std::optional<std::string> AuthorImport(const usd::Stage& stage, const std::string& mtlxPath, const usd::Prim& mesh,
                                        const SdfPath& firstMaterial, ImportEdits& edits,
                                        MaterialXImportResult& result, SdfPath& container)
{
    if (!stage.GetPrimAtPath(kWorldPath).IsValid()) {
        const auto world = OrEmpty([&] { return usd::geom::Xform::Define(stage, kWorldPath); });
        if (!world.IsValid()) {
            return "failed to create " + kWorldPath.GetString();
        }
        edits.Created(kWorldPath);
        if (!stage.GetDefaultPrim().IsValid()) {
            edits.DefaultPrimChanging();
            stage.SetDefaultPrim(world.GetPrim());
        }
    }
    const SdfPath looksPath = LooksPath();
    if (!stage.GetPrimAtPath(looksPath).IsValid()) {
        const auto looks = OrEmpty([&] { return usd::geom::Scope::Define(stage, looksPath); });
        if (!looks.IsValid()) {
            return "failed to create " + looksPath.GetString();
        }
        edits.Created(looksPath);
    }
    container = MakeUniqueChildPath(stage, looksPath, std::filesystem::path(mtlxPath).stem().string());
    const auto containerPrim = OrEmpty([&] { return stage.DefinePrim(container, TfToken()); });
    if (!containerPrim.IsValid()) {
        return "failed to create " + container.GetString();
    }
    edits.Created(container);

    const SdfPath root = RootOf(firstMaterial);
    const bool referenced = OrEmpty([&] {
        return containerPrim.GetReferences().AddReference(MakeReferenceIdentifier(mtlxPath), root,
                                                          pxr::SdfLayerOffset(), usd::ListPosition::BackOfPrependList);
    });
    if (!referenced) {
        return "failed to reference " + mtlxPath;
    }
    const SdfPath materialPath = firstMaterial.ReplacePrefix(root, container);
    const usd::Prim materialPrim = stage.GetPrimAtPath(materialPath);
    if (!IsMaterial(materialPrim)) {
        return "referenced material not found at " + materialPath.GetString();
    }
    const usd::shade::Material material(materialPrim);

    // Every subset is checked before anything is bound.
    const std::vector<usd::geom::Subset> subsets = MaterialBindingAPI(mesh).GetMaterialBindSubsets();
    for (const usd::geom::Subset& subset : subsets) {
        if (subset.GetPrim().IsInstanceProxy()) {
            return subset.GetPath().GetString() + " is part of an instance and cannot be edited";
        }
    }
    if (!OrEmpty([&] { return BindMaterial(mesh, material, edits); })) {
        return "failed to bind " + materialPath.GetString() + " to " + mesh.GetPath().GetString();
    }
    for (const usd::geom::Subset& subset : subsets) {
        // One subset that cannot be bound does not undo the rest.
        if (OrEmpty([&] { return BindMaterial(subset.GetPrim(), material, edits); })) {
            ++result.boundSubsetCount;
        }
    }
    result.materialPath = materialPath;
    return std::nullopt;
}

} // namespace

bool ImportMaterialXAndBind(const usd::Stage& stage, const std::string& mtlxPath, const SdfPath& targetPath,
                            MaterialXImportResult& result)
{
    result = MaterialXImportResult{};
    auto refuse = [&](std::string error) {
        result.materialPath = SdfPath();
        result.error = std::move(error);
        return false;
    };

    usd::Prim mesh;
    usd::shade::Material previous;
    try {
        if (auto refusal = CheckTarget(stage, targetPath, mesh, previous)) {
            return refuse(std::move(*refusal));
        }
    } catch (const usd::Error& error) {
        return refuse(targetPath.GetString() + ": " + error.what());
    }
    std::string reason;
    const auto materials = ReadDocumentMaterials(mtlxPath, reason);
    if (!materials) {
        return refuse("failed to read MaterialX file: " + mtlxPath + (reason.empty() ? "" : ": " + reason));
    }
    result.materialCount = materials->size();
    if (materials->empty()) {
        return refuse("no materials found in " + mtlxPath);
    }

    ImportEdits edits(stage);
    SdfPath container;
    std::optional<std::string> refusal;
    try {
        refusal = AuthorImport(stage, mtlxPath, mesh, materials->front(), edits, result, container);
    } catch (const usd::Error& error) {
        refusal = "failed to import " + mtlxPath + ": " + error.what();
    }
    if (refusal) {
        edits.RollBack();
        result.boundSubsetCount = 0;
        return refuse(std::move(*refusal));
    }

    // The mesh no longer uses the earlier import; drop its container once
    // nothing else does either.
    try {
        if (previous.IsValid()) {
            const SdfPath old = FindMaterialXImportContainer(stage, LooksPath(), previous.GetPath());
            if (!old.IsEmpty() && old != container && !IsTargetedByMaterialBinding(stage, old) &&
                stage.RemovePrim(old)) {
                result.replacedMaterialPath = old;
            }
        }
    } catch (const usd::Error&) {
        // The import itself stands; the old container just stays.
    }
    return true;
}

} // namespace tavik::scene
