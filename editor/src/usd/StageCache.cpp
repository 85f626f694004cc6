/*
 * Wraps a Python Usd.StageCache, which keeps stages open and finds them again by Id. Calls that
 * pass a Stage go through the general conversions, while Ids cross as integers through the two
 * functions below. Insert and GetId give the Id that Find, Contains and Erase accept.
 */
#include "usd/StageCache.h"

#include "usd/Conversions.h"

namespace tavik::usd {

namespace bp = detail::bp;
using detail::CallMethod;

namespace {

// Python's Id is rebuilt from the integer, so the C++ Id needs to store nothing but a number.
bp::object IdToPython(StageCache::Id id)
{
    return detail::Module("Usd").attr("StageCache").attr("Id").attr("FromLongInt")(id.ToLongInt());
}

StageCache::Id IdFromPython(const bp::object& id)
{
    return StageCache::Id::FromLongInt(detail::Extract<long>(id.attr("ToLongInt")(), "Usd.StageCache.Id"));
}

// cache.method(id) for the calls keyed by an Id.
template <class R>
R CallWithId(const PythonObject& cache, const char* method, StageCache::Id id)
{
    // The method name also serves as the error label, so failures here read "Find" rather than
    // "Usd.StageCache.Find".
    return detail::Call(method, [&] { return detail::Result<R>(detail::Unwrap(cache).attr(method)(IdToPython(id)), method); });
}

} // namespace

// Default construction makes a new, empty cache in Python; copying a handle is the way to share
// one.
StageCache::StageCache()
    // Its stages go with its last handle, as a stage's layers go with it.
    : _object(detail::Call("Usd.StageCache", [] {
        return detail::Hold(detail::Module("Usd").attr("StageCache")(), PythonObject::Release::AtOnce);
    }))
{
}

StageCache::Id StageCache::Insert(const Stage& stage) const
{
    return detail::Call("Usd.StageCache.Insert", [&] { return IdFromPython(detail::Unwrap(_object).attr("Insert")(detail::Arg(stage))); });
}

Stage StageCache::Find(Id id) const
{
    return CallWithId<Stage>(_object, "Find", id);
}

bool StageCache::Contains(const Stage& stage) const { return CallMethod<bool>(_object, "Contains", stage); }
bool StageCache::Contains(Id id) const { return CallWithId<bool>(_object, "Contains", id); }

StageCache::Id StageCache::GetId(const Stage& stage) const
{
    return detail::Call("Usd.StageCache.GetId", [&] { return IdFromPython(detail::Unwrap(_object).attr("GetId")(detail::Arg(stage))); });
}

bool StageCache::Erase(Id id) const { return CallWithId<bool>(_object, "Erase", id); }
bool StageCache::Erase(const Stage& stage) const { return CallMethod<bool>(_object, "Erase", stage); }
void StageCache::Clear() const { CallMethod<void>(_object, "Clear"); }
std::size_t StageCache::Size() const { return CallMethod<std::size_t>(_object, "Size"); }
std::vector<Stage> StageCache::GetAllStages() const { return CallMethod<std::vector<Stage>>(_object, "GetAllStages"); }

// Wraps the process-wide cache of UsdUtils instead of making one, so stages inserted through it
// are visible to other users of that cache.
usd::StageCache utils::StageCache::Get()
{
    return detail::CallModule<usd::StageCache>("UsdUtils", "StageCache.Get");
}

} // namespace tavik::usd
