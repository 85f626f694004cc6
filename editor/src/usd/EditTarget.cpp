/*
 * Forwards edit target queries to the Python binding and switches a stage's target for the length
 * of a scope.
 */
#include "usd/EditTarget.h"

#include "usd/Conversions.h"
#include "usd/Stage.h"

namespace tavik::usd {

EditTarget::EditTarget(const pxr::SdfLayerHandle& layer)
    : _object(detail::CallModule<PythonObject>("Usd", "EditTarget", layer))
{
}

bool EditTarget::IsValid() const { return detail::IsSet(_object) && detail::CallMethod<bool>(_object, "IsValid"); }
pxr::SdfLayerHandle EditTarget::GetLayer() const { return detail::CallMethod<pxr::SdfLayerHandle>(_object, "GetLayer"); }
pxr::SdfPath EditTarget::MapToSpecPath(const pxr::SdfPath& scenePath) const
{
    return detail::CallMethod<pxr::SdfPath>(_object, "MapToSpecPath", scenePath);
}

// The old target is read here, before the body replaces it. The stage is held by reference and
// must outlive the context.
EditContext::EditContext(const Stage& stage, const EditTarget& target) : _stage(stage), _previous(stage.GetEditTarget())
{
    _stage.SetEditTarget(target);
}

EditContext::~EditContext()
{
    // An exception leaving a destructor would end the process, so Error stops here.
    try {
        _stage.SetEditTarget(_previous);
    } catch (const Error&) {
        // The stage is gone or refuses its old target; nothing to restore.
    }
}

} // namespace tavik::usd
