/*
 * Host calls append changes to a mutex-guarded batch, and Update swaps that batch out and replays
 * it on the renderer's thread. The replay first brings the record map up to date and reduces the
 * batch to removals, adds and dirty sets, then destroys, creates and dirties prim objects from
 * those. Prim objects read their data back through GetPrim, so the records have to be final before
 * any object is made or dirtied. Work that prims queue in the session runs after the flush and the
 * refine-level step, within the same Update.
 */
#include "SceneInput.h"

#include "MeshPrim.h"
#include "ScenePrims.h"
#include "SceneLocators.h"
#include "Session.h"
#include "SkinningInput.h"

#include <pxr/tf/diagnostic.h>

#include <algorithm>
#include <exception>
#include <tuple>
#include <utility>

namespace pxr {

namespace {

// The light types the delegate draws; other lights get no prim object.
bool IsDrawnLightType(TfToken const& type)
{
    // Built once, on the first call. A type outside this list makes _CreatePrim return null, so
    // the light keeps its record but has no object.
    static TfToken const types[] = {TfToken("sphereLight"), TfToken("diskLight"), TfToken("rectLight"),
                                    TfToken("distantLight"), TfToken("domeLight")};
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

bool IsAtOrBelow(SdfPath const& path, SdfPath const& root)
{
    return path.HasPrefix(root);
}

// Whether a change keeps the prim's type (a light's type is part of it);
// another type replaces the prim object, as an add does.
bool SamePrimType(HdTavikPrimInput const& a, HdTavikPrimInput const& b)
{
    // Equal indices mean both hold the same alternative, so lightB is non-null whenever lightA is.
    // A sphereLight that becomes a rectLight passes this test but fails the type comparison below.
    if (a.index() != b.index()) {
        return false;
    }
    auto const* lightA = std::get_if<HdTavikLightInput>(&a);
    auto const* lightB = std::get_if<HdTavikLightInput>(&b);
    return !lightA || lightA->type == lightB->type;
}

// Erases `root` and every path below it from a map keyed by path; in path
// order they are contiguous.
template <typename Map>
void EraseAtOrBelow(Map& container, SdfPath const& root)
{
    // The root itself need not be in the map. With /A, /A/B and /AB stored, erasing /A drops the
    // first two and stops at /AB, because HasPrefix compares whole path elements.
    auto it = container.lower_bound(root);
    while (it != container.end() && IsAtOrBelow(it->first, root)) {
        it = container.erase(it);
    }
}

} // namespace

int HdTavikPrimPriority(HdTavikPrimInput const& record)
{
    // There is no catch-all overload, so a new record kind does not compile until it gets a
    // priority here. Values must stay below HdTavikPrimPriorityCount.
    struct Priority {
        int operator()(HdTavikRenderSettingsInput const&) const { return 0; }
        int operator()(HdTavikCameraInput const&) const { return 1; }
        int operator()(HdTavikMaterialInput const&) const { return 2; }
        int operator()(HdTavikMeshInput const&) const { return 3; }
        int operator()(HdTavikBasisCurvesInput const&) const { return 3; }
        int operator()(HdTavikInstancerInput const&) const { return 3; }
        int operator()(HdTavikLightInput const&) const { return 4; }
        int operator()(HdTavikSubsetInput const&) const { return 4; }
    };
    return std::visit(Priority{}, record);
}

// Holding the record in _record keeps it alive after the scene input replaces its own pointer. The
// returned reference is to that member, so the next _Fetch changes what it refers to; it is null
// when the path has no record.
std::shared_ptr<const HdTavikPrimInput> const& HdTavikPrimBase::_Fetch(HdTavikSceneInput const* input)
{
    _record = input->GetPrim(_path);
    return _record;
}

HdTavikSceneInput::HdTavikSceneInput(HdTavikSession* session) : _session(session) {}

HdTavikSceneInput::~HdTavikSceneInput()
{
    // Objects first: their destructors remove their records from the session.
    _prims.clear();
}

void HdTavikSceneInput::SetPrim(SdfPath const& path, HdTavikPrimInput record, HdTavikLocatorSet const* dirty)
{
    // The record is moved into shared storage before the lock is taken, which keeps the locked
    // section to one push. A disengaged dirty set marks an add, while an engaged but empty set
    // still counts as a change.
    _Change change{_Change::Kind::Set, path, std::make_shared<const HdTavikPrimInput>(std::move(record)), nullptr,
                   dirty ? std::optional<HdTavikLocatorSet>(*dirty) : std::nullopt};
    std::lock_guard<std::mutex> lock(_batchMutex);
    _batch.push_back(std::move(change));
}

void HdTavikSceneInput::SetSkinning(SdfPath const& meshPath, std::shared_ptr<const HdTavikSkinningInput> skinning,
                                    HdTavikLocatorSet const* dirty)
{
    // The set is filled in here in every case, so _Flush can dereference the dirty set of a
    // Skinning change without a check.
    HdTavikLocatorSet locators = dirty ? *dirty : HdTavikLocatorSet{TfToken(HdTavikLocators::Skinning)};
    _Change change{_Change::Kind::Skinning, meshPath, nullptr, std::move(skinning), std::move(locators)};
    std::lock_guard<std::mutex> lock(_batchMutex);
    _batch.push_back(std::move(change));
}

void HdTavikSceneInput::RemovePrim(SdfPath const& path)
{
    std::lock_guard<std::mutex> lock(_batchMutex);
    _batch.push_back(_Change{_Change::Kind::Remove, path, nullptr, nullptr, std::nullopt});
}

void HdTavikSceneInput::SetActiveRenderSettings(SdfPath const& path)
{
    // This is a single value outside the batch: only the last path set before Update counts, and
    // it has no order relative to prim changes.
    std::lock_guard<std::mutex> lock(_batchMutex);
    _activeRenderSettings = path;
}

std::shared_ptr<const HdTavikPrimInput> HdTavikSceneInput::GetPrim(SdfPath const& path) const
{
    // No lock is needed, since host calls touch only the batch members and the map is written only
    // in _Flush. The returned pointer keeps the record valid even if a later flush replaces it.
    auto const found = _records.find(path);
    return found == _records.end() ? nullptr : found->second;
}

bool HdTavikSceneInput::Update()
{
    std::vector<_Change> changes;
    SdfPath activeRenderSettings;
    int refineLevel = 0;
    {
        std::lock_guard<std::mutex> lock(_batchMutex);
        // The swap leaves an empty batch behind, so changes that arrive while this one is applied
        // wait for the next Update and the host is not blocked during syncs.
        changes.swap(_batch);
        activeRenderSettings = _activeRenderSettings;
        // Hulls override the level without overwriting it: with level 3 stored, turning hulls on
        // yields 0 and turning them off yields 3 again.
        refineLevel = _unrefinedHulls ? 0 : _refineLevel;
    }
    // The order matters. Refinement walks the records and objects the flush leaves behind, and
    // both steps may queue syncs, so the queue runs after them.
    _Flush(std::move(changes));
    _ApplyRefineLevel(refineLevel);
    _session->RunQueuedSyncs();
    _session->SetActiveRenderSettingsPath(activeRenderSettings.IsEmpty() ? std::nullopt
                                                                         : std::optional<SdfPath>(activeRenderSettings));
    // Reading and clearing the flag makes each call report only its own changes. Dirtying an
    // existing prim does not set it.
    bool const changed = _changed;
    _changed = false;
    return changed;
}

// Runs the work before returning, so callers may capture locals by reference. Only exceptions
// thrown during the call are caught here; syncs that the work merely queues run later, outside
// this try block.
void HdTavikSceneInput::_Guarded(SdfPath const& path, char const* what, std::function<void()> const& work)
{
    // A bad record must not stop the rest of the batch.
    try {
        work();
    } catch (std::exception const& error) {
        TF_WARN("HdTavik prim sync failed: %s %s: %s", what, path.GetText(), error.what());
    } catch (...) {
        TF_WARN("HdTavik prim sync failed: %s %s: unknown exception", what, path.GetText());
    }
}

void HdTavikSceneInput::_RemoveObjectsBelow(SdfPath const& root)
{
    // Each destructor removes its record; none throws.
    size_t const before = _prims.size();
    EraseAtOrBelow(_prims, root);
    // Comparing sizes detects whether an object really went. Removing a path with no objects
    // leaves the flag as it was, and an earlier true is kept.
    _changed = _changed || _prims.size() != before;
}

void HdTavikSceneInput::_Flush(std::vector<_Change> changes)
{
    if (changes.empty()) {
        return;
    }
    // Replay the batch in order into the current records and three notice
    // sets, so that later changes of a path win and an add absorbs changes.
    std::vector<SdfPath> removedRoots;
    // Added paths with the position of their add in the batch: within one
    // priority prims are made in the order they came, so the first camera
    // the host sends is the first one stored (the session's active camera).
    std::map<SdfPath, size_t> added;
    size_t arrival = 0;
    std::map<SdfPath, HdTavikLocatorSet> dirtied;
    for (_Change& change : changes) {
        SdfPath const& path = change.path;
        switch (change.kind) {
        case _Change::Kind::Remove:
            // Pending adds and dirty sets below the path go together with the records. This keeps
            // the rule that every key in `added` and `dirtied` has a record, on which the at()
            // lookups further down rely.
            EraseAtOrBelow(_records, path);
            EraseAtOrBelow(added, path);
            EraseAtOrBelow(dirtied, path);
            removedRoots.push_back(path);
            break;
        case _Change::Kind::Set: {
            auto const current = _records.find(path);
            // Has to be worked out before the next line overwrites the old record. After a Remove
            // of the same path in this batch there is no old record, so even a change with
            // locators becomes an add.
            bool const sameKind = current != _records.end() && SamePrimType(*current->second, *change.record);
            _records[path] = change.record;
            if (!change.dirty || !sameKind) {
                // emplace keeps the first position of a path already added, though the counter
                // still advances. Adding cameras A, B and A again gives A 0 and B 1; the unused 2
                // is harmless because only the order counts. Pending locators are dropped because
                // a new object will be built from the whole record.
                added.emplace(path, arrival++);
                dirtied.erase(path);
            } else if (!added.count(path)) {
                HdTavikLocatorSetMerge(&dirtied[path], *change.dirty);
            }
            break;
        }
        case _Change::Kind::Skinning: {
            auto const current = _records.find(path);
            HdTavikMeshInput const* mesh =
                current == _records.end() ? nullptr : std::get_if<HdTavikMeshInput>(current->second.get());
            if (!mesh) {
                TF_WARN("HdTavik skinning of %s ignored: the path holds no mesh", path.GetText());
                break;
            }
            // Records are shared and const, and a prim may still hold the old one, so the mesh
            // input is copied, altered and stored under a new pointer. A later Set of this path
            // replaces the whole record, its skinning included.
            HdTavikMeshInput skinned = *mesh;
            skinned.skinning = change.skinning;
            current->second = std::make_shared<const HdTavikPrimInput>(std::move(skinned));
            if (!added.count(path)) {
                HdTavikLocatorSetMerge(&dirtied[path], *change.dirty);
            }
            break;
        }
        }
    }

    // Objects go before any are created. If /A is removed and added again in one batch, the old
    // object and everything below it are destroyed first, and the new object is not touched by the
    // removal.
    for (SdfPath const& root : removedRoots) {
        _RemoveObjectsBelow(root);
    }

    // Adds in priority order, in arrival order within one priority; changes
    // in priority order, paths in order within one priority.
    std::vector<std::tuple<int, size_t, SdfPath>> order;
    // Tuples compare priority first, then position. A light, a camera and a mesh added in that
    // order become (4,0), (1,1) and (3,2), so they are created as camera, mesh, light.
    for (auto const& [path, position] : added) {
        order.emplace_back(HdTavikPrimPriority(*_records.at(path)), position, path);
    }
    // Positions are unique, so the path never decides.
    std::sort(order.begin(), order.end());
    for (auto const& [priority, position, path] : order) {
        std::shared_ptr<const HdTavikPrimInput> const record = _records.at(path);
        std::shared_ptr<HdTavikPrimBase> object;
        // If creation throws, `object` stays null and the path is handled like an unsupported
        // prim: any old object is erased, so none stays behind with outdated data.
        _Guarded(path, "adding", [&] { object = _CreatePrim(path, record); });
        // The new object has stored (or queued) its record before the old one
        // goes; the old one's stale generation then removes nothing.
        if (object) {
            _prims[path] = std::move(object);
        } else {
            _prims.erase(path);
        }
        // Set even when no object was made, since the old one may have been erased.
        _changed = true;
    }

    std::vector<std::pair<int, SdfPath>> dirtyOrder;
    for (auto const& [path, locators] : dirtied) {
        dirtyOrder.emplace_back(HdTavikPrimPriority(*_records.at(path)), path);
    }
    // The comparison looks at priority alone; the stable sort preserves the path order in which
    // the map delivered the entries.
    std::stable_sort(dirtyOrder.begin(), dirtyOrder.end(),
                     [](auto const& a, auto const& b) { return a.first < b.first; });
    for (auto const& [priority, path] : dirtyOrder) {
        auto const object = _prims.find(path);
        if (object == _prims.end()) {
            continue; // an unsupported prim: its notices are ignored
        }
        HdTavikPrimBase* prim = object->second.get();
        // A mutable reference into the local map, so the skinning expansion below edits the set in
        // place before the prim sees it.
        HdTavikLocatorSet& locators = dirtied.at(path);
        if (std::holds_alternative<HdTavikMeshInput>(*_records.at(path))) {
            HdTavikExpandSkinningDirty(&locators);
        }
        _Guarded(path, "syncing", [&] { prim->_Dirty(locators, this); });
    }
}

std::shared_ptr<HdTavikPrimBase> HdTavikSceneInput::_CreatePrim(SdfPath const& path,
                                                                std::shared_ptr<const HdTavikPrimInput> const& record)
{
    HdTavikSession* const session = _session;
    // The visitor picks the prim class from the record's alternative. It holds references to the
    // arguments, which is enough because it lives only for the visit call below.
    struct Factory {
        SdfPath const& path;
        std::shared_ptr<const HdTavikPrimInput> const& record;
        HdTavikSceneInput const* input;
        HdTavikSession* session;

        std::shared_ptr<HdTavikPrimBase> operator()(HdTavikMeshInput const&) const
        {
            return std::make_shared<HdTavikMesh>(record, path, input, session);
        }
        std::shared_ptr<HdTavikPrimBase> operator()(HdTavikSubsetInput const&) const
        {
            return std::make_shared<HdTavikGeomSubset>(record, path, input, session);
        }
        std::shared_ptr<HdTavikPrimBase> operator()(HdTavikBasisCurvesInput const&) const
        {
            return std::make_shared<HdTavikBasisCurves>(record, path, input, session);
        }
        std::shared_ptr<HdTavikPrimBase> operator()(HdTavikInstancerInput const&) const
        {
            return std::make_shared<HdTavikInstancer>(record, path, input, session);
        }
        std::shared_ptr<HdTavikPrimBase> operator()(HdTavikCameraInput const&) const
        {
            return std::make_shared<HdTavikCamera>(record, path, input, session);
        }
        std::shared_ptr<HdTavikPrimBase> operator()(HdTavikLightInput const& light) const
        {
            // Null is a normal result here, not an error: _Flush then drops any object at the path
            // and posts no warning.
            if (!IsDrawnLightType(light.type)) {
                return nullptr;
            }
            return std::make_shared<HdTavikLight>(record, path, light.type, input, session);
        }
        std::shared_ptr<HdTavikPrimBase> operator()(HdTavikMaterialInput const&) const
        {
            return std::make_shared<HdTavikMaterial>(record, path, input, session);
        }
        std::shared_ptr<HdTavikPrimBase> operator()(HdTavikRenderSettingsInput const&) const
        {
            return std::make_shared<HdTavikRenderSettings>(record, path, input, session);
        }
    };
    // The record is dereferenced unchecked, so callers must pass a non-null one; _Flush takes it
    // from the current records.
    return std::visit(Factory{path, record, this, session}, *record);
}

} // namespace pxr
