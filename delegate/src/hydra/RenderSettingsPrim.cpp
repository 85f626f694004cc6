// The render-settings prim (ScenePrims.h).

#include "ScenePrims.h"
#include "Session.h"

namespace pxr {

HdTavikRenderSettings::HdTavikRenderSettings(std::shared_ptr<const HdTavikPrimInput> record, SdfPath const& path,
                                             HdTavikSceneInput const* input, HdTavikSession* session)
    : HdTavikPrimBase(std::move(record), path, session)
{
    // The base constructor takes the path and session that _Sync needs, so the record is published
    // before construction ends.
    _Sync(input);
}

HdTavikRenderSettings::~HdTavikRenderSettings()
{
    _RemoveQuietly([this] { _session->RemoveRenderSettings(_path, _generation); });
}

// The changed locators are ignored: any change rebuilds the whole record.
void HdTavikRenderSettings::_Dirty(HdTavikLocatorSet const&, HdTavikSceneInput const* input)
{
    _Sync(input);
}

void HdTavikRenderSettings::_Sync(HdTavikSceneInput const* input)
{
    HdTavikRenderSettingsInput const& settings = _FetchAs<HdTavikRenderSettingsInput>(input);
    // Starts from defaults at every sync, so a product size such as 1920 x 0 leaves the default
    // resolution and not an earlier one.
    HdTavikRenderSettingsData record;
    record.active = settings.active;
    record.namespacedSettings = settings.namespacedSettings;
    // Only a full product size counts.
    if (settings.resolution[0] > 0 && settings.resolution[1] > 0) {
        record.resolution = settings.resolution;
    }
    record.cameraPath = settings.cameraPath;
    // Each upsert renews _generation, and the destructor removes by the newest one.
    _generation = _session->UpsertRenderSettings(_path, std::move(record));
}

} // namespace pxr
