#include "scene/StageImport.h"

#include "scene/PrimEditing.h"
#include "scene/ScenePaths.h"
#include "scene/StageOpening.h"
#include "scene/SourceStage.h"
#include "scene/StageReferencing.h"
#include "usd/Error.h"
#include "usd/geom/Xformable.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/tf/diagnostic.h>

#include <filesystem>

namespace tavik::scene {

namespace {

constexpr double kIdentityTolerance = 1e-9;

// The parent-to-world transform of /World at the default time; the identity
// when /World is not transformable.
pxr::GfMatrix4d WorldTransform(const usd::Stage& stage)
{
    const usd::geom::Xformable world(stage.GetPrimAtPath(kWorldPath));
    if (world.IsValid()) {
        return world.GetLocalTransformation(usd::TimeCode::Default());
    }
    pxr::GfMatrix4d identity;
    identity.SetDiagonal(1.0);
    return identity;
}

bool IsIdentity(const pxr::GfMatrix4d& matrix)
{
    pxr::GfMatrix4d identity;
    identity.SetDiagonal(1.0);
    return pxr::GfIsClose(matrix, identity, kIdentityTolerance);
}

} // namespace

pxr::SdfPath ImportIntoStage(const usd::Stage& stage, const std::string& filePath)
{
    if (!stage) {
        return {};
    }
    usd::Stage source;
    try {
        source = OpenSourceStage(filePath);
    } catch (const usd::Error& error) {
        // The reason goes on as an OpenUSD error, for the caller's TfErrorMark.
        using namespace pxr; // the macro names Tf's types unqualified
        TF_RUNTIME_ERROR("%s", error.what());
        return {};
    }
    if (!stage.GetPrimAtPath(kWorldPath).IsValid()) {
        const usd::geom::Xform world = usd::geom::Xform::Define(stage, kWorldPath);
        if (!stage.GetDefaultPrim().IsValid()) {
            stage.SetDefaultPrim(world.GetPrim());
        }
    }
    const pxr::SdfPath path =
        MakeUniqueChildPath(stage, kWorldPath, std::filesystem::path(filePath).stem().string());
    usd::geom::Xform imported;
    try {
        imported = usd::geom::Xform::Define(stage, path);
    } catch (const usd::Error&) {
        return {};
    }
    if (!imported.IsValid()) {
        return {};
    }
    // Row vectors: content below the new prim ends at correction * P^-1 * P.
    const pxr::GfMatrix4d placement = GetUpAxisCorrection(source) * WorldTransform(stage).GetInverse();
    if (!IsIdentity(placement)) {
        imported.MakeMatrixXform().Set(pxr::VtValue(placement));
    }
    ReferenceStageContent(source, stage, path, pxr::TfToken(), MakeReferenceIdentifier(filePath));
    return path;
}

} // namespace tavik::scene
