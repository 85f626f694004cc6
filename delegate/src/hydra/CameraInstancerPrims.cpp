// The camera and instancer prims (ScenePrims.h): whole records rebuilt on
// every notice, no comparison with the previous one.

#include "InstancerRecord.h"
#include "ScenePrims.h"
#include "Session.h"

namespace pxr {

HdTavikCamera::HdTavikCamera(std::shared_ptr<const HdTavikPrimInput> record, SdfPath const& path,
                             HdTavikSceneInput const* input, HdTavikSession* session)
    : HdTavikPrimBase(std::move(record), path, session)
{
    // The constructor publishes the camera itself, so the session has a record, and _generation a
    // value, as soon as the prim exists.
    _Sync(input);
}

HdTavikCamera::~HdTavikCamera()
{
    _RemoveQuietly([this] { _session->RemoveCamera(_path, _generation); });
}

void HdTavikCamera::_Dirty(HdTavikLocatorSet const&, HdTavikSceneInput const* input)
{
    // The locators are ignored: whichever part of the camera changed, each field is read and sent
    // again.
    _Sync(input);
}

void HdTavikCamera::_Sync(HdTavikSceneInput const* input)
{
    HdTavikCameraInput const& camera = _FetchAs<HdTavikCameraInput>(input);
    HdTavikCameraData record;
    record.transform = HdTavikToFloatMatrix(camera.transform);
    // An empty projection token is replaced here, so the session's record never carries an empty
    // one.
    record.projection = camera.projection.IsEmpty() ? TfToken("perspective") : camera.projection;
    record.horizontalAperture = camera.horizontalAperture;
    record.verticalAperture = camera.verticalAperture;
    record.focalLength = camera.focalLength;
    record.clippingRange = glm::vec2(camera.clippingRange[0], camera.clippingRange[1]);
    // Each upsert replaces _generation, and the destructor passes the latest value. Dropping this
    // assignment would make the removal name an outdated record.
    _generation = _session->UpsertCamera(_path, std::move(record));
}

HdTavikInstancer::HdTavikInstancer(std::shared_ptr<const HdTavikPrimInput> record, SdfPath const& path,
                                   HdTavikSceneInput const* input, HdTavikSession* session)
    : HdTavikPrimBase(std::move(record), path, session)
{
    _Sync(input);
}

HdTavikInstancer::~HdTavikInstancer()
{
    // Same pairing as for the camera: the removal carries the generation of the last upsert made
    // by _Sync.
    _RemoveQuietly([this] { _session->RemoveInstancer(_path, _generation); });
}

void HdTavikInstancer::_Dirty(HdTavikLocatorSet const&, HdTavikSceneInput const* input)
{
    _Sync(input);
}

// Gathers the raw inputs and leaves it to HdTavikBuildInstancerData to derive the session's
// record. Nothing is kept in the prim except the generation, so every notice repeats the whole
// build.
void HdTavikInstancer::_Sync(HdTavikSceneInput const* input)
{
    HdTavikInstancerInput const& instancer = _FetchAs<HdTavikInstancerInput>(input);
    HdTavikInstancerInputs inputs;
    inputs.instancedBy = instancer.instancedBy;
    inputs.visible = instancer.visible;
    // Handed on as it was read, unlike the camera's transform, which is converted to a float
    // matrix before it is stored.
    inputs.transform = instancer.transform;
    inputs.prototypes = instancer.prototypes;
    inputs.instanceIndices = instancer.instanceIndices;
    inputs.mask = instancer.mask;
    // Filled by position, so the order here must follow the member order of
    // HdTavikInstancePrimvars. Reordering that struct could swap arrays of the same type without a
    // compile error.
    inputs.primvars = HdTavikInstancePrimvars{instancer.translations, instancer.rotations, instancer.scales,
                                              instancer.matrices};
    _generation = _session->UpsertInstancer(_path, HdTavikBuildInstancerData(inputs));
}

} // namespace pxr
