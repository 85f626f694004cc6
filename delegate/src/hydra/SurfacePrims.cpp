// The material, geometry-subset and light prims (ScenePrims.h).

#include "LightRecord.h"
#include "MaterialConversion.h"
#include "ScenePrims.h"
#include "Session.h"

#include <pxr/tf/diagnostic.h>

namespace pxr {

HdTavikMaterial::HdTavikMaterial(std::shared_ptr<const HdTavikPrimInput> record, SdfPath const& path,
                                 HdTavikSceneInput const* input, HdTavikSession* session)
    : HdTavikPrimBase(std::move(record), path, session)
{
    // Syncing in the constructor gives the session a record, and this prim a generation, before
    // any change arrives.
    _Sync(input);
}

HdTavikMaterial::~HdTavikMaterial()
{
    // The removal carries the generation from this prim's last upsert as well as the path.
    _RemoveQuietly([this] { _session->RemoveMaterial(_path, _generation); });
}

// The locator set is ignored, so a change of any kind fetches and converts the whole material
// again.
void HdTavikMaterial::_Dirty(HdTavikLocatorSet const&, HdTavikSceneInput const* input)
{
    _Sync(input);
}

void HdTavikMaterial::_Sync(HdTavikSceneInput const* input)
{
    HdTavikMaterialInput const& material = _FetchAs<HdTavikMaterialInput>(input);
    // A material without a network is passed as null instead of being skipped, so the session
    // still receives a record for this path. The missing surface below only warns, once per sync,
    // and does not stop the upsert.
    HdTavikMaterialData record = HdTavikConvertMaterial(_path, material.hasNetwork ? &material : nullptr);
    if (!record.hasSurface) {
        TF_WARN("HdTavik material %s has no surface shader; using displayColor", _path.GetText());
    }
    _generation = _session->UpsertMaterial(_path, std::move(record));
}

HdTavikGeomSubset::HdTavikGeomSubset(std::shared_ptr<const HdTavikPrimInput> record, SdfPath const& path,
                                     HdTavikSceneInput const* input, HdTavikSession* session)
    : HdTavikPrimBase(std::move(record), path, session)
{
    _Sync(input);
}

HdTavikGeomSubset::~HdTavikGeomSubset()
{
    _RemoveQuietly([this] { _session->RemoveSubset(_path, _generation); });
}

void HdTavikGeomSubset::_Dirty(HdTavikLocatorSet const&, HdTavikSceneInput const* input)
{
    _Sync(input);
}

void HdTavikGeomSubset::_Sync(HdTavikSceneInput const* input)
{
    static TfToken const faceSet("face");
    HdTavikSubsetInput const& subset = _FetchAs<HdTavikSubsetInput>(input);
    HdTavikSubsetData record;
    // For an element type other than "face" the record stays empty but is still sent. A subset
    // that changes from faces to points therefore stops supplying its old indices and material.
    if (subset.elementType == faceSet) {
        // A new vector every sync: snapshots taken earlier keep theirs.
        record.indices = std::make_shared<const std::vector<int32_t>>(subset.indices.cbegin(), subset.indices.cend());
        record.materialPath = subset.materialBinding;
    }
    // Each upsert returns a generation that must be kept, because the destructor hands it back on
    // removal.
    _generation = _session->UpsertSubset(_path, std::move(record));
}

HdTavikLight::HdTavikLight(std::shared_ptr<const HdTavikPrimInput> record, SdfPath const& path, TfToken const& type,
                           HdTavikSceneInput const* input, HdTavikSession* session)
    : HdTavikPrimBase(std::move(record), path, session), _type(type)
{
    _Sync(input);
}

HdTavikLight::~HdTavikLight()
{
    _RemoveQuietly([this] { _session->RemoveLight(_path, _generation); });
}

void HdTavikLight::_Dirty(HdTavikLocatorSet const&, HdTavikSceneInput const* input)
{
    _Sync(input);
}

void HdTavikLight::_Sync(HdTavikSceneInput const* input)
{
    HdTavikLightInput const& light = _FetchAs<HdTavikLightInput>(input);
    HdTavikLightInputs inputs;
    inputs.type = _type;
    inputs.transform = light.transform;
    inputs.visible = light.visible;
    inputs.parameters = light.parameters;
    // The light data is rebuilt from the full set of inputs each time; nothing is carried over
    // from the previous sync.
    _generation = _session->UpsertLight(_path, HdTavikBuildLightData(_path, inputs));
}

} // namespace pxr
