#pragma once

// The stage feed: reads the stage through the USD access layer and sends
// records and dirty sets to the plug-in's scene input. It stands where
// OpenUSD's stage scene index would.
//
// Phases of one Update (main thread, once per frame, by the engine):
// 1. Changes: the Usd.Notice.ObjectsChanged collected since the last frame
//    are taken in one trip; resynced subtrees are listed again (prims gone
//    are removed, those still there sent again whole, new ones added),
//    changed properties become dirty locators of their prim (and, for
//    inherited values, of every sent prim below it).
// 2. Time: when the time moved, prims with time-varying properties are
//    marked with those properties' locators.
// 3. Reads: one trip per prim kind for every marked prim of that kind (one
//    transform-only trip for prims whose transform alone changed), sharing
//    one XformCache for the frame.
// 4. Sends: every read record goes to the scene input with its dirty set
//    (none for a prim sent the first time).
// Nothing is read or sent when nothing changed and the time stayed.
//
// The feed keeps the last record it sent of every prim, so a selection or
// instancing change resends a record without reading the stage.

#include "hydra/DrawModeStandIns.h"
#include "hydra/InstanceCopies.h"
#include "hydra/SceneInput.h"
#include "usd/Stage.h"
#include "usd/TimeCode.h"
#include "usd/imaging/ChangeQueue.h"
#include "usd/imaging/ImagingReads.h"

#include <pxr/sdf/path.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tavik::hydra {

class StageFeed final {
public:
    // Starts listening to the stage at once; the first Update sends the
    // whole stage. `input` outlives the feed. Throws usd::Error when the
    // stage cannot be listened to.
    StageFeed(usd::Stage stage, SceneInput* input);
    StageFeed(const StageFeed&) = delete;
    StageFeed& operator=(const StageFeed&) = delete;

    // Sends what changed since the last call (everything on the first), at
    // `time`. Never throws: a failed read is an OpenUSD warning beginning
    // "Viewport: " and the prims it would have updated keep their records.
    void Update(usd::TimeCode time);

    // Meshes at or below any of `paths` draw selected; the changed ones are
    // resent at once with the selection locator.
    void SetSelection(const pxr::SdfPathVector& paths);

    // Display options of the engine's render parameters; a change marks the
    // prims it affects, sent on the next Update. Scene lights off: lights
    // are sent invisible. Scene materials off: meshes and subsets are sent
    // without a material binding.
    void SetSceneLightsEnabled(bool enabled);
    void SetSceneMaterialsEnabled(bool enabled);
    // Applied to every record sent: the root transform after each prim's
    // world transform, the root visibility over each prim's.
    void SetRootOverrides(const pxr::GfMatrix4d& transform, bool visible);
    // Prims at or below these paths are never sent (those sent are removed).
    void SetExcludedPaths(const pxr::SdfPathVector& paths);
    // The render pass whose "prune" collection's members are sent invisible
    // (empty: none), each prim as the collection's membership query answers
    // for it; asked at the next Update and at every Update that takes stage
    // changes, and a prim whose answer changed is resent.
    void SetRenderPass(const pxr::SdfPath& pass);

    // What the renderer consumes (from its entry's description): material
    // render contexts in order of preference and the binding purpose.
    // Before the first Update.
    void SetMaterialOptions(std::vector<pxr::TfToken> renderContexts, pxr::TfToken bindingPurpose)
    {
        _reader.SetMaterialOptions(std::move(renderContexts), std::move(bindingPurpose));
    }

    // Whether models that apply a draw mode are drawn as its stand-in
    // (DrawModeStandIns.h; on by default). Before the first Update.
    void SetDrawModesEnabled(bool enabled) { _reader.SetDrawModesEnabled(enabled); }

    // The render-settings prim in use: `path` when not empty, else the
    // stage's "renderSettingsPrimPath"; a change resends both records.
    void ChooseRenderSettings(const pxr::SdfPath& path);
    pxr::SdfPath GetActiveRenderSettingsPath() const { return _activeRenderSettings; }

    // The mesh that draws `primId` into the primId output; empty for an
    // unknown id.
    pxr::SdfPath GetPrimPath(int32_t primId) const;
    // The primId of a sent mesh, -1 for any other path.
    int32_t GetPrimId(const pxr::SdfPath& path) const;
    // The instancer context of copy `copy` of the mesh at `path` (its value
    // in the instanceId output): every point instancer around it with its
    // instance number there, outermost first, as the records sent say.
    // Nothing for a mesh no instancer draws or a copy it does not have.
    std::optional<InstancerContext> FindInstanceCopy(const pxr::SdfPath& path, int copy) const;

    // Whether a prim listed so far has UsdLux's light API, built in or
    // applied (mesh lights too): known right after the Update that lists it.
    bool HasSceneLights() const { return _lightCount > 0; }
    // Number of prims sent so far, and of interpreter trips the feed made
    // (listing, reads, change takes), for tests and the benchmark.
    size_t GetSentPrimCount() const { return _entries.size(); }
    uint64_t GetTripCount() const { return _trips; }

private:
    struct Entry {
        usd::imaging::PrimKind kind = usd::imaging::PrimKind::Other;
        pxr::HdTavikPrimInput record;
        std::vector<pxr::TfToken> varying;
        bool sent = false;
        bool skinned = false;
        bool light = false;                 // has the light API
        int32_t primId = -1;
        // A model drawn in its draw mode: the prims that stand in for it (as
        // the stage gives them), and the paths of those the input holds.
        std::vector<StandInPrim> standIns;
        std::set<pxr::SdfPath> sentStandIns;
    };
    struct Pending {
        bool added = false;                 // first send: no dirty set
        pxr::HdTavikLocatorSet locators;
    };

    void _Run(usd::TimeCode time);
    void _ApplyChanges(const usd::imaging::StageChanges& changes);
    void _PropertyChanged(const pxr::SdfPath& primPath, const pxr::TfToken& name);
    void _ResyncSubtree(const pxr::SdfPath& root);
    void _RemoveSubtree(const pxr::SdfPath& root);
    std::map<pxr::SdfPath, Entry>::iterator _RemoveEntry(std::map<pxr::SdfPath, Entry>::iterator it);
    void _Mark(const pxr::SdfPath& path, const pxr::HdTavikLocatorSet& locators);
    void _MarkBelow(const pxr::SdfPath& root, const pxr::HdTavikLocatorSet& locators, bool includeRoot);
    void _MarkTimeVarying();
    void _Flush();
    void _FlushInstancers();
    void _FlushPatches();
    void _FlushReads();
    void _Send(const pxr::SdfPath& path, Entry& entry, const Pending& pending);
    // The stand-ins of the model at `model`.
    void _SendStandIns(const pxr::SdfPath& model, Entry& entry, const Pending& pending);
    // The record as sent: the display options applied to the stage's, and
    // invisible when the render pass prunes the prim it is sent for.
    pxr::HdTavikPrimInput _Adjusted(const pxr::SdfPath& path, const pxr::HdTavikPrimInput& record,
                                    bool pruned) const;
    void _ApplyStandIns(const usd::imaging::DrawModeRead& read, Entry& entry);
    // The model drawn as a stand-in strictly above `path`; empty when none.
    pxr::SdfPath _StandInAbove(const pxr::SdfPath& path) const;
    pxr::VtArray<pxr::SdfPath> _PendingOfKind(usd::imaging::PrimKind kind) const;
    pxr::VtArray<pxr::SdfPath> _InstancedBy(const pxr::SdfPath& path) const;
    // The stage transform of the instancer that draws the prim at `path`.
    std::optional<pxr::GfMatrix4d> _InstancerTransform(const pxr::SdfPath& path) const;
    // The instancer record kept for `path`; null when it holds none.
    const pxr::HdTavikInstancerInput* _InstancerRecord(const pxr::SdfPath& path) const;
    bool _IsSelected(const pxr::SdfPath& path) const;
    bool _IsExcluded(const pxr::SdfPath& path) const;
    void _MarkKinds(std::initializer_list<usd::imaging::PrimKind> kinds, const char* locator);
    void _UpdateActiveRenderSettings();
    void _UpdatePruned();

    usd::imaging::ImagingReader _reader;
    usd::imaging::ChangeQueue _changes;
    SceneInput* _input;

    std::map<pxr::SdfPath, Entry> _entries;          // every sent prim, by path (subtrees are contiguous)
    std::map<pxr::SdfPath, Pending> _pending;        // marked this frame
    std::map<pxr::SdfPath, pxr::SdfPath> _prototypeRoots; // prototype root -> its instancer
    std::vector<pxr::SdfPath> _primIdPaths;          // primId -> mesh path (empty once removed)
    pxr::SdfPathVector _selection;                   // sorted
    pxr::SdfPath _activeRenderSettings;             // in use: chosen, else the stage's
    pxr::SdfPath _stageRenderSettings;              // the stage's metadatum
    pxr::SdfPath _chosenRenderSettings;             // the engine's choice; empty: none
    usd::TimeCode _time;
    bool _populated = false;
    bool _sceneLights = true;
    bool _sceneMaterials = true;
    pxr::GfMatrix4d _rootTransform{1.0};
    bool _rootVisible = true;
    pxr::SdfPathVector _excluded;
    pxr::SdfPath _renderPass;                        // empty: none
    std::set<pxr::SdfPath> _pruned;                  // of the render pass, sent invisible
    bool _prunedStale = false;                       // asked again at the next Update
    size_t _lightCount = 0;                         // entries with the light API
    uint64_t _trips = 0;
};

} // namespace tavik::hydra
