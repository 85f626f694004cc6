/*
 * Mirrors a USD stage into a SceneInput as records per prim and sends again what has changed.
 * Stage edits, a new time and display setters leave marks in _pending that say which locators of a
 * prim are out of date; Update turns them into reads grouped by prim kind, and _Send passes on the
 * results. _entries keeps the last record as the stage gives it, while _Adjusted applies root
 * override, pruning and the light and material switches to the copy sent. Instancers are flushed
 * first, because prims below their prototypes are placed relative to them. SetSelection and
 * SetExcludedPaths reach the scene input without waiting for Update.
 */
#include "hydra/StageFeed.h"

#include "hydra/ChangeMapping.h"
#include "hydra/FeedRecords.h"
#include "hydra/RenderPass.h"
#include "usd/Error.h"

#include <pxr/tf/diagnostic.h>

#include <algorithm>
#include <optional>

namespace tavik::hydra {

namespace imaging = usd::imaging;
using imaging::PrimKind;
using pxr::SdfPath;
using pxr::TfToken;
namespace L = pxr::HdTavikLocators;

namespace {

// Locators a prim's record can be patched for without reading the stage.
bool IsPatchOnly(const pxr::HdTavikLocatorSet& locators)
{
    // True for an empty set too, which is why _FlushPatches tests for that separately.
    return std::all_of(locators.begin(), locators.end(), [](const TfToken& locator) {
        return locator == L::Transform || locator == L::InstancedBy || locator == L::Selection;
    });
}

bool IsUnderPrototype(const SdfPath& path)
{
    // Neither path has a first element whose name could be tested.
    if (path.IsAbsoluteRootPath() || path.IsEmpty()) {
        return false;
    }
    // USD places the shared prototypes of native instances at the root, as in /__Prototype_1, so
    // the first path element settles the question at any depth.
    const std::string& first = path.GetPrefixes().front().GetName();
    return first.rfind("__Prototype", 0) == 0;
}

// Which inherited locators a prim of `kind` has at all.
bool Inherits(PrimKind kind, const pxr::HdTavikLocatorSet& locators)
{
    // Keeps _MarkBelow from marking prims with nothing to inherit, such as materials. A subset
    // takes part when the material binding is among the locators and ignores, say, a lone
    // transform.
    switch (kind) {
    case PrimKind::Mesh:
    case PrimKind::BasisCurves:
    case PrimKind::PointInstancer:
    case PrimKind::Light:
    case PrimKind::Camera:
    case PrimKind::DrawMode: return true;
    case PrimKind::Subset: return LocatorsCover(locators, L::MaterialBinding);
    default: return false;
    }
}

// Properties that decide which models are drawn as stand-ins below their prim.
bool SwitchesDrawMode(const TfToken& name)
{
    return name == "model:drawMode" || name == "model:applyDrawMode";
}

// Locators that change where and whether a stand-in shows, not its shape.
bool PlacesOnly(const pxr::HdTavikLocatorSet& locators)
{
    return std::all_of(locators.begin(), locators.end(), [](const TfToken& locator) {
        return locator == L::Transform || locator == L::Visibility || locator == L::Purpose ||
               locator == L::Selection || locator == L::InstancedBy || locator == L::MaterialBinding;
    });
}

// Calls f with the record's transform if its type has one and does nothing otherwise. The requires
// test is settled at compile time for each alternative of the variant.
template <class F>
void WithTransform(pxr::HdTavikPrimInput& record, F&& f)
{
    std::visit([&](auto& r) {
        if constexpr (requires { r.transform; }) {
            f(r.transform);
        }
    }, record);
}

} // namespace

// The input pointer is kept without ownership; it must be valid from the first Update on, for as
// long as the feed is used.
StageFeed::StageFeed(usd::Stage stage, SceneInput* input) : _reader(stage), _changes(stage), _input(input) {}

void StageFeed::Update(usd::TimeCode time)
{
    try {
        _Run(time);
    } catch (const usd::Error& error) {
        // Drops the marks of the failed run, so the next Update does not start from a
        // half-processed set.
        _pending.clear();
        TF_WARN("Viewport: stage feed failed: %s", error.what());
    }
}

void StageFeed::_Run(usd::TimeCode time)
{
    // The first run lists the whole stage instead of asking for changes. The active render
    // settings are settled before _Flush, because a render-settings record states whether it is
    // the active one.
    if (!_populated) {
        _populated = true;
        _time = time;
        _reader.BeginFrame(time);
        _ResyncSubtree(SdfPath::AbsoluteRootPath());
        _stageRenderSettings = _reader.GetActiveRenderSettingsPath();
        ++_trips;
        _activeRenderSettings = _chosenRenderSettings.IsEmpty() ? _stageRenderSettings : _chosenRenderSettings;
        _input->SetActiveRenderSettings(_activeRenderSettings);
        _UpdatePruned();
        _Flush();
        return;
    }
    imaging::StageChanges changes;
    const bool changed = _changes.Take(&changes);
    // _trips counts requests to the stage; asking for changes is one even when there are none.
    ++_trips;
    const bool timeMoved = !(time == _time);
    // _pending can be non-empty here because setters such as SetRootOverrides mark prims between
    // updates.
    if (!changed && !timeMoved && !_prunedStale && _pending.empty()) {
        return;
    }
    _time = time;
    // Gives the reader the frame's time before anything below reads through it.
    _reader.BeginFrame(time);
    if (changed) {
        // Changes come first, since pruning and the time marks work on the prims in _entries,
        // which a resync may add or remove.
        _ApplyChanges(changes);
    }
    if (changed || _prunedStale) {
        // Any edit may change what the collection holds: its rules, the
        // prims, what an expression's predicates see.
        _UpdatePruned();
    }
    if (timeMoved) {
        _MarkTimeVarying();
    }
    _Flush();
}

void StageFeed::SetRenderPass(const SdfPath& pass)
{
    // The membership is worked out at the next Update, as it needs stage reads; _prunedStale gets
    // that update past its early return.
    if (pass != _renderPass) {
        _renderPass = pass;
        _prunedStale = true;
    }
}

// Recomputes which prims the render pass prunes and marks the visibility of those whose state
// changed. Nothing is sent here: _Send looks paths up in _pruned, so this must run before _Flush.
// With no pass the new set is empty, which brings back whatever was pruned before.
void StageFeed::_UpdatePruned()
{
    _prunedStale = false;
    std::set<SdfPath> pruned;
    if (!_renderPass.IsEmpty()) {
        pxr::VtArray<SdfPath> candidates;
        for (const auto& [path, entry] : _entries) {
            if (entry.kind == PrimKind::Mesh || entry.kind == PrimKind::BasisCurves ||
                entry.kind == PrimKind::PointInstancer || entry.kind == PrimKind::Light ||
                entry.kind == PrimKind::DrawMode) {
                candidates.push_back(path);
            }
        }
        pruned = RenderPassPrunedPrims(_reader.GetStage(), _renderPass, candidates);
        _trips += 3; // the pass prim, its type, the membership
    }
    // Marks what is in one set but not in the other; the two calls below cover both directions.
    // Going from {/A, /B} to {/B, /C} marks /A, now shown, and /C, now hidden, and leaves /B
    // alone. The _entries test passes over prims that have been removed in the meantime.
    const auto flip = [&](const std::set<SdfPath>& from, const std::set<SdfPath>& to) {
        for (const SdfPath& path : from) {
            if (!to.count(path) && _entries.count(path)) {
                _Mark(path, {TfToken(L::Visibility)});
            }
        }
    };
    flip(_pruned, pruned);
    flip(pruned, _pruned);
    _pruned.swap(pruned);
}

// ---- Changes -------------------------------------------------------------------

void StageFeed::_ApplyChanges(const imaging::StageChanges& changes)
{
    // Edits inside a native instance's prototype reach every instance; the
    // feed does not map prototypes to their instances, so it reads the
    // whole stage again.
    const auto underPrototype = [](const pxr::VtArray<SdfPath>& paths) {
        return std::any_of(paths.begin(), paths.end(), IsUnderPrototype);
    };
    if (underPrototype(changes.resynced) || underPrototype(changes.changedInfoOnly)) {
        _ResyncSubtree(SdfPath::AbsoluteRootPath());
        return;
    }

    // Resynced prims: their subtrees are listed and read again in full.
    std::vector<SdfPath> roots;
    for (const SdfPath& path : changes.resynced) {
        if (path.IsAbsoluteRootOrPrimPath()) {
            roots.push_back(path);
        }
    }
    // Once sorted, an ancestor comes before its descendants, so comparing with the last kept root
    // is enough: /A, /A/B, /C leaves /A and /C. HasPrefix works on whole path elements, so /AB is
    // not taken to lie below /A.
    std::sort(roots.begin(), roots.end());
    std::vector<SdfPath> topmost;
    for (const SdfPath& root : roots) {
        if (topmost.empty() || !root.HasPrefix(topmost.back())) {
            topmost.push_back(root);
        }
    }
    roots.swap(topmost);
    for (const SdfPath& root : roots) {
        _ResyncSubtree(root);
    }
    const auto insideResync = [&](const SdfPath& prim) {
        // Subtrees are contiguous in path order: the candidate is the last
        // root not after the prim.
        auto after = std::upper_bound(roots.begin(), roots.end(), prim);
        return after != roots.begin() && prim.HasPrefix(*std::prev(after));
    };

    // Properties added, removed or changed: dirty locators.
    bool stageMetadata = false;
    // Tells property changes from stage metadata changes, which USD reports at the absolute root.
    // Properties of prims inside a resynced subtree are skipped, as that subtree is already due to
    // be read in full.
    const auto property = [&](const SdfPath& path) {
        if (path.IsPropertyPath()) {
            const SdfPath prim = path.GetPrimPath();
            if (!insideResync(prim)) {
                _PropertyChanged(prim, path.GetNameToken());
            }
        } else if (path.IsAbsoluteRootPath()) {
            stageMetadata = true;
        }
    };
    // The resynced list holds added or removed properties as well as prims; the prims below the
    // root were handled above and fall through both tests.
    for (const SdfPath& path : changes.resynced) {
        property(path);
    }
    for (const SdfPath& path : changes.changedInfoOnly) {
        property(path);
    }
    if (stageMetadata) {
        // Root metadata can name the stage's render-settings prim, so it is asked for again. A
        // path set through ChooseRenderSettings still takes precedence.
        _stageRenderSettings = _reader.GetActiveRenderSettingsPath();
        ++_trips;
        _UpdateActiveRenderSettings();
    }
}

// An empty path goes back to the stage's own render settings. Before the first Update the choice
// is just remembered, and _Run takes it up when it populates.
void StageFeed::ChooseRenderSettings(const SdfPath& path)
{
    _chosenRenderSettings = path;
    if (_populated) {
        _UpdateActiveRenderSettings();
    }
}

void StageFeed::_UpdateActiveRenderSettings()
{
    const SdfPath active = _chosenRenderSettings.IsEmpty() ? _stageRenderSettings : _chosenRenderSettings;
    if (active == _activeRenderSettings) {
        return;
    }
    const SdfPath previous = _activeRenderSettings;
    _activeRenderSettings = active;
    _input->SetActiveRenderSettings(active);
    // Both prims are marked because their records carry whether they are active: the former one
    // has to give that up and the new one take it on. ToRenderSettingsInput gets the flag when
    // _FlushReads reads them.
    for (const SdfPath& path : {previous, active}) {
        auto found = _entries.find(path);
        if (found != _entries.end() && found->second.kind == PrimKind::RenderSettings) {
            _Mark(path, {TfToken(L::RenderSettings)});
        }
    }
}

void StageFeed::_PropertyChanged(const SdfPath& primPath, const TfToken& name)
{
    // Whatever changes inside a model drawn as a stand-in may change its
    // extent; the draw-mode switches decide which prims are drawn at all.
    const SdfPath standIn = _StandInAbove(primPath);
    // The change is charged to the model as a whole. The empty token is none of the locators
    // PlacesOnly accepts, so _SendStandIns treats the model as reshaped.
    if (!standIn.IsEmpty()) {
        _Mark(standIn, {TfToken()});
        return;
    }
    if (SwitchesDrawMode(name)) {
        _ResyncSubtree(primPath);
        return;
    }
    // A prim without an entry counts as Other, which lets the search for an enclosing material
    // further down cover shaders that are not listed.
    auto found = _entries.find(primPath);
    const PrimKind kind = found == _entries.end() ? PrimKind::Other : found->second.kind;
    const PropertyEffect effect = MapPropertyChange(kind, name);
    if (found != _entries.end() && !effect.own.empty()) {
        _Mark(primPath, effect.own);
    }
    // Goes to the descendants alone; the prim's own share is in effect.own.
    if (!effect.inherited.empty()) {
        _MarkBelow(primPath, effect.inherited, false);
    }
    // The feed keeps no map from skeletons to meshes, so all skinned meshes are marked. The
    // changed mesh is included even if it is not skinned yet, as this edit may be what binds it.
    if (effect.skinning) {
        for (auto& [path, entry] : _entries) {
            if (entry.skinned || (entry.kind == PrimKind::Mesh && path == primPath)) {
                _Mark(path, {TfToken(L::Skinning)});
            }
        }
    }
    if (kind == PrimKind::Other) {
        // A shader (or node graph) inside a material: the material's network.
        for (SdfPath parent = primPath.GetParentPath(); !parent.IsEmpty() && !parent.IsAbsoluteRootPath();
             parent = parent.GetParentPath()) {
            auto material = _entries.find(parent);
            if (material != _entries.end() && material->second.kind == PrimKind::Material) {
                _Mark(parent, {TfToken(L::MaterialNetwork)});
                break;
            }
        }
    }
}

void StageFeed::_ResyncSubtree(const SdfPath& root)
{
    // Prims still there with the same kind keep their entry (and primId)
    // and are sent again whole; the others are removed, new ones added.
    // Inside a model drawn as a stand-in, only the stand-in is read again.
    const SdfPath standIn = _StandInAbove(root);
    if (!standIn.IsEmpty()) {
        _Mark(standIn, {TfToken()});
        return;
    }
    const imaging::PrimListing listing = _reader.ListPrims(root);
    ++_trips;
    // Built without the excluded subtrees, so an excluded prim that still has an entry is treated
    // as gone.
    std::map<SdfPath, std::pair<PrimKind, bool>> listed;
    for (size_t i = 0; i < listing.paths.size(); ++i) {
        if (!_IsExcluded(listing.paths[i])) {
            listed.emplace(listing.paths[i], std::make_pair(listing.kinds[i], bool(listing.lights[i])));
        }
    }
    // In path order a subtree is one contiguous run starting at lower_bound(root). A prim that
    // changed kind is removed here and added afresh below, with a new entry and no primId.
    for (auto it = _entries.lower_bound(root); it != _entries.end() && it->first.HasPrefix(root);) {
        auto found = listed.find(it->first);
        it = found != listed.end() && found->second.first == it->second.kind ? std::next(it) : _RemoveEntry(it);
    }
    for (const auto& [path, listedAs] : listed) {
        Entry& entry = _entries[path];
        entry.kind = listedAs.first;
        // Compared first, so that _lightCount moves only when a prim starts or stops being a light
        // and a kept entry is not counted twice.
        if (entry.light != listedAs.second) {
            entry.light = listedAs.second;
            entry.light ? ++_lightCount : --_lightCount;
        }
        // Replaces earlier marks; added makes _Send pass a null dirty set, meaning a whole
        // replacement. This also restores kept prims whose ancestor was removed above, since
        // SceneInput::RemovePrim takes everything below a path with it.
        _pending[path] = Pending{true, {}};
    }
}

void StageFeed::_RemoveSubtree(const SdfPath& root)
{
    for (auto it = _entries.lower_bound(root); it != _entries.end() && it->first.HasPrefix(root);) {
        it = _RemoveEntry(it);
    }
}

// Takes one prim out of the bookkeeping and returns the iterator after it, so callers can erase
// while walking _entries. RemovePrim goes out just for prims the scene input has been given.
std::map<SdfPath, StageFeed::Entry>::iterator StageFeed::_RemoveEntry(std::map<SdfPath, Entry>::iterator it)
{
    Entry& entry = it->second;
    if (entry.sent) {
        _input->RemovePrim(it->first);
    }
    // The slot is blanked, not erased: primIds are indices into this vector, so later ones stay
    // valid, and the old id leads to an empty path instead of another prim.
    if (entry.primId >= 0) {
        _primIdPaths[static_cast<size_t>(entry.primId)] = SdfPath();
    }
    if (entry.light) {
        --_lightCount;
    }
    // Without this, _InstancedBy would go on naming an instancer that is gone.
    if (entry.kind == PrimKind::PointInstancer) {
        for (auto p = _prototypeRoots.begin(); p != _prototypeRoots.end();) {
            p = p->second == it->first ? _prototypeRoots.erase(p) : std::next(p);
        }
    }
    _pending.erase(it->first);
    return _entries.erase(it);
}

void StageFeed::_Mark(const SdfPath& path, const pxr::HdTavikLocatorSet& locators)
{
    Pending& pending = _pending[path];
    // An added prim is sent whole, so single locators would tell the scene input nothing more.
    if (!pending.added) {
        MergeLocators(&pending.locators, locators);
    }
}

// Relies on the path order of _entries, as _ResyncSubtree does. includeRoot is set for prototype
// roots, which may be drawable themselves, and not for inherited properties, whose effect on the
// prim itself is marked separately.
void StageFeed::_MarkBelow(const SdfPath& root, const pxr::HdTavikLocatorSet& locators, bool includeRoot)
{
    for (auto it = _entries.lower_bound(root); it != _entries.end() && it->first.HasPrefix(root); ++it) {
        if ((includeRoot || it->first != root) && Inherits(it->second.kind, locators)) {
            _Mark(it->first, locators);
        }
    }
}

// Goes by the property names that the last read reported as varying, so a new time costs no reads
// for static prims. The inherited locators are used when a name has no effect of its own on that
// kind.
void StageFeed::_MarkTimeVarying()
{
    for (const auto& [path, entry] : _entries) {
        for (const TfToken& name : entry.varying) {
            const PropertyEffect effect = MapPropertyChange(entry.kind, name);
            _Mark(path, effect.own.empty() ? effect.inherited : effect.own);
            if (effect.skinning) {
                // Marks the pose alone, where an edit in _PropertyChanged marks L::Skinning.
                _Mark(path, {TfToken(L::SkinningPose)});
            }
        }
    }
}

// ---- Reads and sends -----------------------------------------------------------

void StageFeed::_Flush()
{
    // The order matters. Instancers update _prototypeRoots and mark the prims below their
    // prototypes, which the later steps pick up; patches then take the prims that need no full
    // read and leave the rest to _FlushReads.
    _FlushInstancers();
    _FlushPatches();
    _FlushReads();
    _pending.clear();
}

// Returns a copy of the paths, so callers may change _pending while they work through them. Marks
// whose prim has no entry, or that hold no locators, are left out.
pxr::VtArray<SdfPath> StageFeed::_PendingOfKind(PrimKind kind) const
{
    pxr::VtArray<SdfPath> paths;
    for (const auto& [path, pending] : _pending) {
        auto found = _entries.find(path);
        if (found != _entries.end() && found->second.kind == kind &&
            (pending.added || !pending.locators.empty())) {
            paths.push_back(path);
        }
    }
    return paths;
}

void StageFeed::_FlushInstancers()
{
    const pxr::VtArray<SdfPath> paths = _PendingOfKind(PrimKind::PointInstancer);
    if (paths.empty()) {
        return;
    }
    const std::vector<imaging::InstancerRead> reads = _reader.ReadInstancers(paths);
    ++_trips;
    for (const imaging::InstancerRead& read : reads) {
        Entry& entry = _entries[read.path];
        const auto* old = std::get_if<pxr::HdTavikInstancerInput>(&entry.record);
        // Copied now because the record is overwritten further down, and the old prototypes are
        // needed to find prims that lose their instancer.
        const pxr::VtArray<SdfPath> before = old ? old->prototypes : pxr::VtArray<SdfPath>();
        pxr::HdTavikInstancerInput input = ToInstancerInput(read);
        input.instancedBy = _InstancedBy(read.path);
        // With the same prototypes the mapping still holds. Otherwise the roots mapped to this
        // instancer are dropped and the new list is entered.
        if (before != input.prototypes) {
            for (auto p = _prototypeRoots.begin(); p != _prototypeRoots.end();) {
                p = p->second == read.path ? _prototypeRoots.erase(p) : std::next(p);
            }
            for (const SdfPath& root : input.prototypes) {
                // A root maps to a single instancer: if two list the same prototype, the one
                // entered last holds it.
                _prototypeRoots[root] = read.path;
            }
            // Prims below the old and new prototypes change who instances them.
            const pxr::VtArray<SdfPath> after = input.prototypes;
            for (const pxr::VtArray<SdfPath>* list : {&before, &after}) {
                for (const SdfPath& root : *list) {
                    // The root is included as it may be a mesh itself. An unskinned mesh that was
                    // sent before and has no other mark but this can then be patched without a
                    // full read.
                    _MarkBelow(root, {TfToken(L::InstancedBy)}, true);
                }
            }
        }
        input.visible = read.visible;
        entry.record = std::move(input);
        entry.varying = read.varying;
        _Send(read.path, entry, _pending[read.path]);
        // Erased so that the patch step does not send the instancer a second time for the same
        // marks.
        _pending.erase(read.path);
    }
}

void StageFeed::_FlushPatches()
{
    // Prims already sent whose transform, instancing or selection alone
    // changed: one transform trip for all of them, no other read.
    pxr::VtArray<SdfPath> moved;
    std::vector<SdfPath> patched;
    for (const auto& [path, pending] : _pending) {
        auto found = _entries.find(path);
        if (pending.added || pending.locators.empty() || found == _entries.end() || !found->second.sent ||
            found->second.skinned || found->second.kind == PrimKind::DrawMode || !IsPatchOnly(pending.locators)) {
            continue;
        }
        patched.push_back(path);
        // A change of selection or instancing alone needs no new transform, so the prim is patched
        // without being part of the trip.
        if (LocatorsCover(pending.locators, L::Transform)) {
            moved.push_back(path);
        }
    }
    pxr::VtBoolArray varies;
    const pxr::VtMatrix4dArray transforms = _reader.ReadWorldTransforms(moved, &varies);
    if (!moved.empty()) {
        ++_trips;
    }
    // The results run parallel to moved; the bounds on all three arrays guard against a result
    // shorter than the request.
    for (size_t i = 0; i < moved.size() && i < transforms.size() && i < varies.size(); ++i) {
        Entry& entry = _entries[moved[i]];
        WithTransform(entry.record, [&](pxr::GfMatrix4d& transform) { transform = transforms[i]; });
        // An ancestor's ops may have started or stopped moving with time.
        const TfToken order("xformOpOrder");
        // The name is held at most once, as a marker: _MarkTimeVarying maps the names in varying
        // to locators at each new time. Adding it lets the prim follow an ancestor that has begun
        // to move, and erasing it withdraws that.
        auto held = std::find(entry.varying.begin(), entry.varying.end(), order);
        if (varies[i] && held == entry.varying.end()) {
            entry.varying.push_back(order);
        } else if (!varies[i] && held != entry.varying.end()) {
            entry.varying.erase(held);
        }
    }
    // Covers the patched prims whether they moved or not. instancedBy is looked up afresh in the
    // map that _FlushInstancers has just brought up to date.
    for (const SdfPath& path : patched) {
        Entry& entry = _entries[path];
        if (auto* mesh = std::get_if<pxr::HdTavikMeshInput>(&entry.record)) {
            mesh->instancedBy = _InstancedBy(path);
        }
        _Send(path, entry, _pending[path]);
        _pending.erase(path);
    }
}

void StageFeed::_FlushReads()
{
    // One trip per kind with marked prims: cameras and lights, materials,
    // render settings, then geometry, so a mesh's material is known when
    // the mesh arrives.
    const auto each = [&](PrimKind kind, auto read, auto apply) {
        // Prims patched earlier have left _pending and are not read here. For the others, apply
        // must store the new record before _Send, which takes it from the entry.
        const pxr::VtArray<SdfPath> paths = _PendingOfKind(kind);
        if (paths.empty()) {
            return;
        }
        ++_trips;
        for (const auto& record : (_reader.*read)(paths)) {
            Entry& entry = _entries[record.path];
            apply(record, entry);
            _Send(record.path, entry, _pending[record.path]);
        }
    };
    each(PrimKind::Camera, &imaging::ImagingReader::ReadCameras, [&](const imaging::CameraRead& read, Entry& entry) {
        entry.record = ToCameraInput(read);
        entry.varying = read.varying;
    });
    each(PrimKind::Light, &imaging::ImagingReader::ReadLights, [&](const imaging::LightRead& read, Entry& entry) {
        entry.record = ToLightInput(read);
        entry.varying = read.varying;
    });
    each(PrimKind::Material, &imaging::ImagingReader::ReadMaterials,
         [&](const imaging::MaterialRead& read, Entry& entry) {
             entry.record = ToMaterialInput(read);
             entry.varying = read.varying;
         });
    each(PrimKind::RenderSettings, &imaging::ImagingReader::ReadRenderSettings,
         [&](const imaging::RenderSettingsRead& read, Entry& entry) {
             entry.record = ToRenderSettingsInput(read, read.path == _activeRenderSettings);
         });
    each(PrimKind::Mesh, &imaging::ImagingReader::ReadMeshes, [&](const imaging::MeshRead& read, Entry& entry) {
        pxr::HdTavikMeshInput input = ToMeshInput(read);
        // A mesh gets its id at its first read and keeps it over later ones. The id is the index
        // of its path in _primIdPaths: with three paths stored, the next mesh gets 3.
        if (entry.primId < 0) {
            entry.primId = static_cast<int32_t>(_primIdPaths.size());
            _primIdPaths.push_back(read.path);
        }
        input.primId = entry.primId;
        input.visible = read.visible;
        // Selection and instancing come from the feed's own state, which ToMeshInput does not see,
        // so they are filled in after each read.
        input.selected = _IsSelected(read.path);
        input.instancedBy = _InstancedBy(read.path);
        // Remembered on the entry because skinning edits look for it in _PropertyChanged and
        // _FlushPatches passes over such meshes.
        entry.skinned = input.skinning != nullptr;
        entry.record = std::move(input);
        entry.varying = read.varying;
    });
    each(PrimKind::Subset, &imaging::ImagingReader::ReadSubsets, [&](const imaging::SubsetRead& read, Entry& entry) {
        entry.record = ToSubsetInput(read);
        entry.varying = read.varying;
    });
    each(PrimKind::BasisCurves, &imaging::ImagingReader::ReadCurves,
         [&](const imaging::CurvesRead& read, Entry& entry) {
             pxr::HdTavikBasisCurvesInput input = ToCurvesInput(read);
             input.visible = read.visible;
             entry.record = std::move(input);
             entry.varying = read.varying;
         });
    each(PrimKind::DrawMode, &imaging::ImagingReader::ReadDrawModes,
         [&](const imaging::DrawModeRead& read, Entry& entry) { _ApplyStandIns(read, entry); });
}

void StageFeed::_ApplyStandIns(const imaging::DrawModeRead& read, Entry& entry)
{
    entry.standIns = MakeDrawModeStandIns(read);
    entry.varying = read.varying;
    std::set<SdfPath> current;
    for (StandInPrim& prim : entry.standIns) {
        current.insert(prim.path);
        if (auto* mesh = std::get_if<pxr::HdTavikMeshInput>(&prim.record)) {
            // Picks and the selection name the model.
            if (entry.primId < 0) {
                entry.primId = static_cast<int32_t>(_primIdPaths.size());
                _primIdPaths.push_back(read.path);
            }
            mesh->primId = entry.primId;
            mesh->selected = _IsSelected(read.path);
            mesh->instancedBy = _InstancedBy(prim.path);
        }
    }
    for (auto it = entry.sentStandIns.begin(); it != entry.sentStandIns.end();) {
        if (current.count(*it) == 0) {
            _input->RemovePrim(*it);
            it = entry.sentStandIns.erase(it);
        } else {
            ++it;
        }
    }
}

void StageFeed::_SendStandIns(const SdfPath& model, Entry& entry, const Pending& pending)
{
    // A stand-in read again is sent again whole; one only moved, shown,
    // hidden or selected keeps its shape, its materials and, unless its
    // bindings changed, its subsets.
    const bool reshaped = pending.added || !entry.sent || !PlacesOnly(pending.locators);
    const pxr::HdTavikLocatorSet whole{TfToken()};
    const auto unchanged = [&](const pxr::HdTavikPrimInput& record) {
        return std::holds_alternative<pxr::HdTavikMaterialInput>(record) ||
               (std::holds_alternative<pxr::HdTavikSubsetInput>(record) &&
                !LocatorsCover(pending.locators, L::MaterialBinding));
    };
    for (const StandInPrim& prim : entry.standIns) {
        const bool known = entry.sentStandIns.count(prim.path) > 0;
        if (known && !reshaped && unchanged(prim.record)) {
            continue;
        }
        // The stand-ins are no stage prims: the model is what a pass prunes.
        _input->SetPrim(prim.path, _Adjusted(prim.path, prim.record, _pruned.count(model) > 0),
                        !known ? nullptr : reshaped ? &whole : &pending.locators);
        entry.sentStandIns.insert(prim.path);
    }
}

SdfPath StageFeed::_StandInAbove(const SdfPath& path) const
{
    for (SdfPath parent = path.GetParentPath(); !parent.IsEmpty() && !parent.IsAbsoluteRootPath();
         parent = parent.GetParentPath()) {
        auto found = _entries.find(parent);
        if (found != _entries.end() && found->second.kind == PrimKind::DrawMode) {
            return parent;
        }
    }
    return SdfPath();
}

void StageFeed::_Send(const SdfPath& path, Entry& entry, const Pending& pending)
{
    if (entry.kind == PrimKind::DrawMode) {
        _SendStandIns(path, entry, pending);
    } else {
        const bool first = pending.added || !entry.sent;
        _input->SetPrim(path, _Adjusted(path, entry.record, _pruned.count(path) > 0), first ? nullptr : &pending.locators);
    }
    entry.sent = true;
}

pxr::HdTavikPrimInput StageFeed::_Adjusted(const SdfPath& path, const pxr::HdTavikPrimInput& record,
                                           bool pruned) const
{
    // The kept record is the stage's; what the display options change is
    // applied to the copy sent.
    pxr::HdTavikPrimInput sent = record;
    // Kept transforms are world transforms, so the instancer's is taken out again: with
    // translations alone, a prim at x = 5 whose instancer is at x = 3 goes out at x = 2. The
    // instancer's kept record is used, which does not contain the root transform.
    const std::optional<pxr::GfMatrix4d> instancer = _InstancerTransform(path);
    std::visit([&](auto& r) {
        if constexpr (requires { r.transform; }) {
            // A prim a point instancer draws is placed by the instancer, whose
            // own transform (and the root's) the renderer puts on top of each
            // instance: the prim goes relative to the instancer.
            r.transform = instancer ? r.transform * instancer->GetInverse() : r.transform * _rootTransform;
        }
        if constexpr (requires { r.visible; }) {
            // Root override and pruning can hide a prim but cannot show one that the stage hides.
            r.visible = r.visible && _rootVisible && !pruned;
        }
        if constexpr (requires { r.materialBinding; }) {
            if (!_sceneMaterials) {
                // Emptied on the copy alone; the kept record retains the binding for when scene
                // materials are enabled again.
                r.materialBinding = SdfPath();
            }
        }
    }, sent);
    if (auto* light = std::get_if<pxr::HdTavikLightInput>(&sent)) {
        light->visible = light->visible && _sceneLights;
    }
    return sent;
}

// Empty when the prim lies under no known prototype, or when its instancer's entry holds no
// instancer record.
std::optional<pxr::GfMatrix4d> StageFeed::_InstancerTransform(const SdfPath& path) const
{
    const pxr::VtArray<SdfPath> instancers = _InstancedBy(path);
    const pxr::HdTavikInstancerInput* instancer = instancers.empty() ? nullptr : _InstancerRecord(instancers.front());
    return instancer ? std::optional<pxr::GfMatrix4d>(instancer->transform) : std::nullopt;
}

const pxr::HdTavikInstancerInput* StageFeed::_InstancerRecord(const SdfPath& path) const
{
    const auto found = _entries.find(path);
    return found == _entries.end() ? nullptr : std::get_if<pxr::HdTavikInstancerInput>(&found->second.record);
}

// Climbs from the path itself to the nearest enclosing prototype root, so the result holds at most
// one instancer. With /P mapped to /I, the path /P/a/b gives /I.
pxr::VtArray<SdfPath> StageFeed::_InstancedBy(const SdfPath& path) const
{
    pxr::VtArray<SdfPath> instancers;
    for (SdfPath prefix = path; !prefix.IsEmpty() && !prefix.IsAbsoluteRootPath(); prefix = prefix.GetParentPath()) {
        auto found = _prototypeRoots.find(prefix);
        if (found != _prototypeRoots.end()) {
            instancers.push_back(found->second);
            break;
        }
    }
    return instancers;
}

// Selecting a prim selects what is below it: /A covers /A/b but not /AB.
bool StageFeed::_IsSelected(const SdfPath& path) const
{
    return std::any_of(_selection.begin(), _selection.end(), [&](const SdfPath& selected) { return path.HasPrefix(selected); });
}

// ---- Selection, purposes, ids ------------------------------------------------------

void StageFeed::SetSelection(const pxr::SdfPathVector& paths)
{
    _selection = paths;
    std::sort(_selection.begin(), _selection.end());
    const pxr::HdTavikLocatorSet locators{TfToken(L::Selection)};
    // Works on the kept records and sends at once, with no stage read. Prims not sent yet are
    // skipped, since _IsSelected is asked when they are read.
    for (auto& [path, entry] : _entries) {
        if (!entry.sent || (entry.kind != PrimKind::Mesh && entry.kind != PrimKind::DrawMode)) {
            continue;
        }
        const bool selected = _IsSelected(path);
        bool changed = false;
        const auto select = [&](pxr::HdTavikPrimInput& record) {
            auto* mesh = std::get_if<pxr::HdTavikMeshInput>(&record);
            if (mesh != nullptr && mesh->selected != selected) {
                mesh->selected = selected;
                changed = true;
            }
        };
        select(entry.record);
        for (StandInPrim& prim : entry.standIns) {
            select(prim.record);
        }
        if (changed) {
            // Uses a mark of its own, so others waiting in _pending for this prim stay there and
            // are flushed at the next Update.
            _Send(path, entry, Pending{false, locators});
        }
    }
}

void StageFeed::SetSceneLightsEnabled(bool enabled)
{
    if (enabled != _sceneLights) {
        _sceneLights = enabled;
        // The switch does not touch the kept record; _Adjusted applies it when the mark makes the
        // next Update send the light again.
        _MarkKinds({PrimKind::Light}, L::Visibility);
    }
}

void StageFeed::SetSceneMaterialsEnabled(bool enabled)
{
    if (enabled != _sceneMaterials) {
        _sceneMaterials = enabled;
        _MarkKinds({PrimKind::Mesh, PrimKind::Subset, PrimKind::DrawMode}, L::MaterialBinding);
    }
}

void StageFeed::SetRootOverrides(const pxr::GfMatrix4d& transform, bool visible)
{
    if (transform != _rootTransform) {
        _rootTransform = transform;
        // Cameras follow the root transform but are not hidden with the root, so the second list
        // leaves them out.
        _MarkKinds({PrimKind::Mesh, PrimKind::BasisCurves, PrimKind::PointInstancer, PrimKind::Camera,
                    PrimKind::Light, PrimKind::DrawMode},
                   L::Transform);
    }
    if (visible != _rootVisible) {
        _rootVisible = visible;
        _MarkKinds({PrimKind::Mesh, PrimKind::BasisCurves, PrimKind::PointInstancer, PrimKind::Light,
                    PrimKind::DrawMode},
                   L::Visibility);
    }
}

void StageFeed::SetExcludedPaths(const pxr::SdfPathVector& paths)
{
    _excluded = paths;
    for (const SdfPath& path : _excluded) {
        // Removals go to the scene input at once; later listings leave these subtrees out through
        // _IsExcluded.
        _RemoveSubtree(path);
    }
}

bool StageFeed::_IsExcluded(const SdfPath& path) const
{
    return std::any_of(_excluded.begin(), _excluded.end(), [&](const SdfPath& root) { return path.HasPrefix(root); });
}

void StageFeed::_MarkKinds(std::initializer_list<PrimKind> kinds, const char* locator)
{
    for (const auto& [path, entry] : _entries) {
        // Prims not sent yet need no mark, as their first send goes through _Adjusted with the new
        // setting. The marks also get the next Update past its early return when stage and time
        // stand still.
        if (entry.sent && std::find(kinds.begin(), kinds.end(), entry.kind) != kinds.end()) {
            _Mark(path, {TfToken(locator)});
        }
    }
}

std::optional<InstancerContext> StageFeed::FindInstanceCopy(const SdfPath& path, int copy) const
{
    const pxr::VtArray<SdfPath> instancers = _InstancedBy(path);
    // Gives the free function access to the kept instancer records without handing it _entries.
    const InstancerLookup lookup = [this](const SdfPath& at) { return _InstancerRecord(at); };
    const pxr::HdTavikInstancerInput* instancer = instancers.empty() ? nullptr : lookup(instancers.front());
    if (!instancer) {
        return std::nullopt;
    }
    // The renderer draws the mesh from the first prototype holding it.
    const auto& roots = instancer->prototypes;
    const auto root = std::find_if(roots.begin(), roots.end(), [&](const SdfPath& r) { return path.HasPrefix(r); });
    if (root == roots.end()) {
        return std::nullopt;
    }
    // The prototype is passed by index: for /P/b/mesh and the prototypes /P/a and /P/b it is 1.
    // The qualified name is needed because this method hides the free function of the same name.
    return tavik::hydra::FindInstanceCopy(lookup, instancers.front(), static_cast<size_t>(root - roots.begin()), copy);
}

SdfPath StageFeed::GetPrimPath(int32_t primId) const
{
    // The id of a removed prim passes this check and returns the empty path left in its slot.
    if (primId < 0 || static_cast<size_t>(primId) >= _primIdPaths.size()) {
        return SdfPath();
    }
    return _primIdPaths[static_cast<size_t>(primId)];
}

int32_t StageFeed::GetPrimId(const SdfPath& path) const
{
    auto found = _entries.find(path);
    return found == _entries.end() ? -1 : found->second.primId;
}

} // namespace tavik::hydra
