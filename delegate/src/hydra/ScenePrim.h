#pragma once
// HdTavikPrimBase: the base of every delegate prim object. The scene input
// (SceneInput.h) creates one per supported prim when it is added, calls
// _Dirty for every change notice, and destroys it when the prim is removed
// or replaced; each derived destructor removes the prim's record from the
// session with the generation of its last upsert, so an older object never
// removes a newer one's record.
//
// Threads: constructors, _Dirty and destructors run on the renderer's thread
// during the scene input's flush; only the mesh's deferred syncs run on work
// threads, each touching its own prim.

#include "hdTavik/Entry.h"

#include <pxr/sdf/path.h>

#include <cstdint>
#include <memory>

namespace pxr {

class HdTavikSceneInput;
class HdTavikSession;

class HdTavikPrimBase {
public:
    virtual ~HdTavikPrimBase() = default;
    HdTavikPrimBase(HdTavikPrimBase const&) = delete;
    HdTavikPrimBase& operator=(HdTavikPrimBase const&) = delete;

    // `dirty` names what changed (empty: nothing named); `input` is the scene
    // input the prim reads its record from.
    virtual void _Dirty(HdTavikLocatorSet const& dirty, HdTavikSceneInput const* input) = 0;

    SdfPath const& GetPath() const { return _path; }
    uint64_t GetGeneration() const { return _generation; }

protected:
    HdTavikPrimBase(std::shared_ptr<const HdTavikPrimInput> record, SdfPath const& path, HdTavikSession* session)
        : _record(std::move(record)), _path(path), _session(session)
    {
    }

    // Fetches the prim's current record afresh (null when the path holds
    // none) and keeps it as the base's record.
    std::shared_ptr<const HdTavikPrimInput> const& _Fetch(HdTavikSceneInput const* input);

    // Fetches the record as kind T; the defaults of T when the path holds
    // none or one of another kind (a missing prim reads as defaults).
    template <typename T>
    T const& _FetchAs(HdTavikSceneInput const* input)
    {
        static T const defaults;
        _Fetch(input);
        T const* record = _record ? std::get_if<T>(_record.get()) : nullptr;
        return record ? *record : defaults;
    }

    // Runs a record removal for a destructor, which must not throw.
    template <typename Remove>
    static void _RemoveQuietly(Remove&& remove) noexcept
    {
        try {
            remove();
        } catch (...) {
            // Nothing sensible is left to do; the record stays until replaced.
        }
    }

    uint64_t _generation = 0;                        // of the last upsert; 0: never stored
    std::shared_ptr<const HdTavikPrimInput> _record; // as of the last fetch
    SdfPath _path;
    HdTavikSession* _session;                        // not owned
};

} // namespace pxr
