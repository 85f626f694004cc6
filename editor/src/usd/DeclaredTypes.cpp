#include "usd/DeclaredTypes.h"

#include "usd/PythonBridge.h"

#include <atomic>

namespace tavik::usd::detail {
namespace {

// Bumped by every Usd.Notice.ObjectsChanged of any stage: a type name can
// change with an edit of any layer, a load, a mute or a new population mask,
// and each of those sends one.
std::atomic<std::uint64_t> g_changes{1};

void CountChange(bp::object, bp::object) { g_changes.fetch_add(1, std::memory_order_relaxed); }

// Registers the listener once; 0 until it is registered (or when it could
// not be), so nothing is remembered meanwhile. GIL held, which also guards
// the state: no static-initialisation lock is held while Python runs (its
// evaluation loop may hand the GIL to a thread that would wait for it).
std::uint64_t ChangeGeneration()
{
    enum class Listener { None, Registering, Listening, Failed };
    static Listener state = Listener::None;
    if (state == Listener::None) {
        state = Listener::Registering;
        try {
            const bp::object notice = Module("Tf").attr("Notice");
            const bp::object objectsChanged = Module("Usd").attr("Notice").attr("ObjectsChanged");
            // Kept for the life of the process (never released after the
            // interpreter is gone).
            new bp::object(notice.attr("RegisterGlobally")(objectsChanged, bp::make_function(&CountChange)));
            state = Listener::Listening;
        } catch (const bp::error_already_set&) {
            PyErr_Clear();
            state = Listener::Failed;
        }
    }
    return state == Listener::Listening ? g_changes.load(std::memory_order_relaxed) : 0;
}

} // namespace

bool DeclaredTypes::_Current()
{
    const std::uint64_t generation = ChangeGeneration();
    if (generation != _generation) {
        _types.clear();
        _generation = generation;
    }
    return generation != 0;
}

std::optional<pxr::SdfValueTypeName> DeclaredTypes::Find(const pxr::SdfPath& attribute)
{
    if (!_Current()) {
        return std::nullopt;
    }
    const auto found = _types.find(attribute);
    return found != _types.end() ? std::optional(found->second) : std::nullopt;
}

void DeclaredTypes::Remember(const pxr::SdfPath& attribute, const pxr::SdfValueTypeName& type)
{
    if (_Current()) {
        _types.insert_or_assign(attribute, type);
    }
}

Origin Origin::Property(const pxr::TfToken& name) const
{
    if (!*this || !path.IsPrimPath() || !pxr::SdfPath::IsValidNamespacedIdentifier(name.GetString())) {
        return {};
    }
    return {types, path.AppendProperty(name)};
}

} // namespace tavik::usd::detail
