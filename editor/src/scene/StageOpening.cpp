/*
 * Builds new in-memory stages that show a file through references beneath /World. Both builders
 * make the target, set its up axis and define /World before ReferenceStageContent authors the
 * references. The source stage is opened just to read its metadata and root prims. A usd::Error
 * thrown while a stage is opened or made becomes a null stage here, so each step tests for null
 * before going on.
 */
#include "scene/StageOpening.h"

#include "services/FileLocations.h"
#include "scene/ScenePaths.h"
#include "scene/SourceStage.h"
#include "scene/StageReferencing.h"
#include "usd/Error.h"
#include "usd/geom/Metrics.h"
#include "usd/geom/Xformable.h"

#include <pxr/gf/rotation.h>
#include <pxr/gf/vec3d.h>
#include <pxr/sdf/layer.h>
#include <pxr/tf/diagnostic.h>

namespace tavik::scene {

namespace {

const pxr::TfToken kYUp("Y");
const pxr::TfToken kZUp("Z");
// Gives the default prim of an opened file a fixed place: /Robot in the file appears as
// /World/Content. Without a valid default prim the root prims keep their own names.
const pxr::TfToken kContentName("Content");
constexpr double kDefaultFramesPerSecond = 30.0;

// The wrapper of what is opened or imported: a group, so that the models of
// a file referenced below it stay models (draw modes apply to models only).
usd::geom::Xform DefineWorld(const usd::Stage& stage)
{
    const usd::geom::Xform world = usd::geom::Xform::Define(stage, kWorldPath);
    world.GetPrim().SetMetadata(pxr::TfToken("kind"), pxr::VtValue(pxr::TfToken("group")));
    return world;
}

// The reason goes on as an OpenUSD error, for a caller's TfErrorMark or the log.
usd::Stage OpenSourceOrNull(const std::string& path)
{
    try {
        return OpenSourceStage(path);
    } catch (const usd::Error& error) {
        using namespace pxr; // the macro names Tf's types unqualified
        // The "%s" keeps a percent sign in the message, such as one from a file name, from being
        // read as a format directive.
        TF_RUNTIME_ERROR("%s", error.what());
        return {};
    }
}

// Unlike the file case, the reason is not posted; the caller sees just a null stage.
usd::Stage CreateInMemoryOrNull()
{
    try {
        return usd::Stage::CreateInMemory();
    } catch (const usd::Error&) {
        return {};
    }
}

// The session layer first, then the root layer: an opinion in either counts.
template <class Has>
bool AuthoredInSessionOrRoot(const usd::Stage& stage, Has has)
{
    const pxr::SdfLayerHandle session = stage.GetSessionLayer();
    if (session && has(session)) {
        return true;
    }
    const pxr::SdfLayerHandle root = stage.GetRootLayer();
    return root && has(root);
}

void CopyTimeline(const usd::Stage& source, const usd::Stage& target)
{
    // A source without an authored range leaves the target without one, instead of writing
    // fallback numbers as if the file had set them.
    if (source.HasAuthoredTimeCodeRange()) {
        target.SetStartTimeCode(source.GetStartTimeCode());
        target.SetEndTimeCode(source.GetEndTimeCode());
    }
    // The rate's getter gives a fallback when nothing is authored, so authorship is tested first:
    // a file that states 24 keeps 24, a file that states nothing gets 30.
    const bool hasFps = AuthoredInSessionOrRoot(source, [](const pxr::SdfLayerHandle& l) { return l->HasFramesPerSecond(); });
    target.SetFramesPerSecond(hasFps ? source.GetFramesPerSecond() : kDefaultFramesPerSecond);
    if (AuthoredInSessionOrRoot(source, [](const pxr::SdfLayerHandle& l) { return l->HasTimeCodesPerSecond(); })) {
        target.SetTimeCodesPerSecond(source.GetTimeCodesPerSecond());
    }
}

} // namespace

usd::Stage CreateDefaultStage() { return CreateDefaultStage(app::AssetDirectory() / kDefaultMeshFileName); }

usd::Stage CreateDefaultStage(const std::filesystem::path& assetFile)
{
    usd::Stage stage = CreateInMemoryOrNull();
    if (!stage) {
        return {};
    }
    usd::geom::SetStageUpAxis(stage, kYUp);
    DefineWorld(stage);

    const std::string identifier = MakeReferenceIdentifier(assetFile.generic_string());
    const usd::Stage asset = OpenSourceOrNull(identifier);
    if (!asset) {
        return stage;
    }
    // OpenUSD does not rescale referenced content between units, so the new stage takes over the
    // asset's own scale.
    usd::geom::SetStageMetersPerUnit(stage, usd::geom::GetStageMetersPerUnit(asset));
    ReferenceStageContent(asset, stage, kWorldPath, pxr::TfToken(), identifier);
    return stage;
}

usd::Stage OpenStageForYUpViewport(const std::string& path)
{
    const usd::Stage source = OpenSourceOrNull(path);
    if (!source) {
        return {};
    }
    usd::Stage target = CreateInMemoryOrNull();
    if (!target) {
        return {};
    }
    CopyTimeline(source, target);
    usd::geom::SetStageUpAxis(target, kYUp);
    const usd::geom::Xform world = DefineWorld(target);
    target.SetDefaultPrim(world.GetPrim());
    // The rotation sits on /World, above the referenced prims, so it turns all of them at once. At
    // -90 degrees about X, the file's up vector (0, 0, 1) becomes (0, 1, 0), and (0, 1, 0) becomes
    // (0, 0, -1).
    if (IsZUpStage(source)) {
        world.AddRotateXOp(usd::geom::XformOp::PrecisionDouble).Set(pxr::VtValue(kZUpToYUpRotateXDegrees));
    }
    ReferenceStageContent(source, target, kWorldPath, kContentName, MakeReferenceIdentifier(path));
    return target;
}

bool IsZUpStage(const usd::Stage& stage) { return stage && usd::geom::GetStageUpAxis(stage) == kZUp; }

// The same turn as the rotate op on /World, as a matrix that import can multiply with the inverse
// of /World's transform. Both read one angle constant, so opened and imported Z-up files are
// turned alike.
pxr::GfMatrix4d GetUpAxisCorrection(const usd::Stage& stage)
{
    pxr::GfMatrix4d correction;
    correction.SetDiagonal(1.0);
    if (IsZUpStage(stage)) {
        correction.SetRotate(pxr::GfRotation(pxr::GfVec3d(1, 0, 0), kZUpToYUpRotateXDegrees));
    }
    return correction;
}

} // namespace tavik::scene
