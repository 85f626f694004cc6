// The mesh prim's dirty classification, queueing, full sync and fast paths
// (MeshPrim.h).

#include "MeshPrim.h"

#include "MeshGeometry.h"
#include "MeshRefinerCache.h"
#include "MeshSkinning.h"
#include "SceneInput.h"
#include "SceneLocators.h"
#include "ScenePrimReading.h"
#include "Session.h"
#include "SkinningInput.h"

#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec3f.h>
#include <pxr/gf/vec4f.h>
#include <pxr/tf/diagnostic.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace pxr {

namespace {

// Holds the locators that _Dirty compares as ready-made tokens, so that classifying a change does
// not construct them on each call.
struct MeshLocators {
    TfToken transform{HdTavikLocators::Transform};
    TfToken skinning{HdTavikLocators::Skinning};
    TfToken skinningPose{HdTavikLocators::SkinningPose};
    TfToken topology{HdTavikLocators::Topology};
    TfToken primvars{HdTavikLocators::Primvars};
};

MeshLocators const& Locators()
{
    // A function-local static is built on first use and under the language's own lock, so it needs
    // no start-up order between source files.
    static MeshLocators const locators;
    return locators;
}

// A null record, or one that holds another kind of prim, reads as a default mesh, so callers need
// no null check. The reference points into the record, which therefore has to stay alive while the
// result is used.
HdTavikMeshInput const& MeshOf(std::shared_ptr<const HdTavikPrimInput> const& record)
{
    static HdTavikMeshInput const defaults;
    HdTavikMeshInput const* mesh = record ? std::get_if<HdTavikMeshInput>(record.get()) : nullptr;
    return mesh ? *mesh : defaults;
}

// Whether a primvar value makes a texture-coordinate or colour set of the
// geometry (MeshGeometry.h).
bool _FormsGeometrySet(VtValue const& value)
{
    // An array without elements forms no set, so a primvar that holds one does not cause a
    // rebuild.
    if (value.IsHolding<VtArray<GfVec2f>>()) {
        return !value.UncheckedGet<VtArray<GfVec2f>>().empty();
    }
    if (value.IsHolding<VtArray<GfVec3f>>()) {
        return !value.UncheckedGet<VtArray<GfVec3f>>().empty();
    }
    return value.IsHolding<VtArray<GfVec4f>>() && !value.UncheckedGet<VtArray<GfVec4f>>().empty();
}

// Order counts: the same paths in another sequence compare as different. The size test comes first
// because std::equal with three iterators would otherwise read past the end of a shorter b.
bool SamePaths(VtArray<SdfPath> const& a, VtArray<SdfPath> const& b)
{
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin());
}

} // namespace

HdTavikMesh::HdTavikMesh(std::shared_ptr<const HdTavikPrimInput> record, SdfPath const& path,
                         HdTavikSceneInput const* input, HdTavikSession* session)
    : HdTavikPrimBase(std::move(record), path, session)
{
    // With pointsOnly false the merged request can only end in a full build, which a mesh without
    // earlier geometry needs.
    _Queue(input, _Scope::Geometry, false, false);
}

HdTavikMesh::~HdTavikMesh()
{
    try {
        // The queued function holds a plain pointer to this object, so it is cancelled before
        // anything else is torn down.
        _session->CancelSync(this);
        _session->RemoveMesh(_path, _generation);
        _session->GetMeshRefiner().Erase(_path);
    } catch (...) {
        // A destructor must not throw; the record then stays until replaced.
    }
}

// Sorts a change into one of three outcomes: a fast path, a geometry run (points only or full), or
// an attribute sync that reuses the geometry. An empty set matches none of the tests and ends as
// an attribute sync.
void HdTavikMesh::_Dirty(HdTavikLocatorSet const& dirty, HdTavikSceneInput const* input)
{
    MeshLocators const& loc = Locators();

    // Transform and pose only: the fast paths.
    bool const onlyTransformOrPose =
        !dirty.empty() && std::all_of(dirty.begin(), dirty.end(), [&](TfToken const& locator) {
            return HdTavikLocatorHasPrefix(locator, loc.transform) || HdTavikLocatorHasPrefix(locator, loc.skinningPose);
        });
    // When both a transform and a pose changed, Pose is enough, since _SyncPose applies the
    // transform before it builds the pose.
    if (onlyTransformOrPose) {
        _Queue(input, HdTavikLocatorSetIntersects(dirty, loc.skinningPose) ? _Scope::Pose : _Scope::Transform, false,
               false);
        return;
    }

    bool geom = HdTavikLocatorSetIntersects(dirty, loc.topology);
    bool skinInputs = false;
    for (TfToken const& locator : dirty) {
        if (HdTavikLocatorHasPrefix(locator, loc.skinning)) {
            // A pose locator alone leaves the skin inputs clean, while anything else under
            // skinning means that the skin data must be rebuilt.
            skinInputs |= !HdTavikLocatorHasPrefix(locator, loc.skinningPose);
        } else {
            // The test also runs the other way round: a locator above skinning covers everything
            // below it, the skin inputs included.
            skinInputs |= HdTavikLocatorHasPrefix(loc.skinning, locator);
        }
    }
    geom |= skinInputs;
    bool pointsOnly = !geom;
    bool normals = false;
    std::vector<TfToken> names;
    for (TfToken const& locator : dirty) {
        // The primvars container itself, or a parent of it, does not say which primvar changed, so
        // it has to count as more than points.
        if (HdTavikLocatorHasPrefix(loc.primvars, locator)) {
            geom = true;
            pointsOnly = false;
        } else if (HdTavikLocatorHasPrefix(locator, loc.primvars)) {
            std::string_view const name = HdTavikLocatorElement(locator, 1);
            if (name == "points" || name == "normals") {
                // pointsOnly is left as it is here. A change to points and normals alone can then
                // go through HdTavikUpdateMeshPoints, while a topology change found earlier still
                // forces the full build.
                geom = true;
                normals |= name == "normals";
            } else if (_data.geometry && (_data.geometry->texcoordSets.count(std::string(name)) ||
                                          _data.geometry->colorSets.count(std::string(name)) ||
                                          (name == "displayOpacity" && !_data.geometry->colorSets.empty()))) {
                // displayOpacity is the alpha of the rgb colour sets.
                geom = true;
                // Texture coordinates and colours are expanded per corner in the full build, so a
                // set that the current geometry already carries rules out the points update, also
                // when the primvar has just been removed.
                pointsOnly = false;
            } else {
                // The geometry has no set of this name, so whether it matters depends on the new
                // value, which is looked at below.
                names.emplace_back(std::string(name));
            }
        }
    }
    if (geom) {
        _Queue(input, _Scope::Geometry, pointsOnly && !skinInputs, normals);
        return;
    }

    // A primvar that may now form a texture-coordinate or colour set rebuilds the geometry.
    if (!names.empty()) {
        HdTavikMeshInput const& mesh = MeshOf(_Fetch(input));
        for (TfToken const& name : names) {
            // A null result means that the primvar is gone; as it was in no set of the geometry,
            // nothing has to be rebuilt for it.
            VtValue const* value = HdTavikFindPrimvar(mesh.primvars, name);
            if (value && _FormsGeometrySet(*value)) {
                _Queue(input, _Scope::Geometry, false, normals);
                return;
            }
        }
    }

    // Nothing that touches the geometry; a queued run keeps the order of work.
    if (_syncQueued) {
        // Attributes ranks above Transform and Pose, so the waiting run becomes a _Sync that
        // covers them too; a waiting Geometry run stays one.
        _Queue(input, _Scope::Attributes, false, false);
    } else {
        _Sync(input, false, false, false);
    }
}

// Merges requests until the run starts. Scopes take the maximum, pointsOnly holds only if each
// geometry request allows it, and normals holds if one asks for it. Example: a points change
// (true, false) followed by a topology change (false, false) leaves pointsOnly false, so the run
// does a full build.
void HdTavikMesh::_Queue(HdTavikSceneInput const* input, _Scope scope, bool pointsOnly, bool normals)
{
    _pendingScope = std::max(_pendingScope, scope);
    // Other scopes pass pointsOnly as false without meaning it; merging that value would turn a
    // waiting points update into a full build.
    if (scope == _Scope::Geometry) {
        _pendingPointsOnly = _pendingPointsOnly && pointsOnly;
        _pendingNormals = _pendingNormals || normals;
    }
    // One queued run serves all requests made before it starts, because it reads the pending
    // fields when it runs and not when it is queued.
    if (_syncQueued) {
        return;
    }
    _syncQueued = true;
    _session->QueueSync(this, [this, input] {
        _Scope const runScope = _pendingScope;
        bool const runPointsOnly = _pendingPointsOnly;
        bool const runNormals = _pendingNormals;
        // Reset first: a failed run must not keep the prim from queueing again.
        _pendingScope = _Scope::Transform;
        _syncQueued = false;
        // These are the neutral values for the merge in _Queue: true for the "and", false for the
        // "or", and Transform as the smallest scope.
        _pendingPointsOnly = true;
        _pendingNormals = false;
        switch (runScope) {
        case _Scope::Transform:
            _SyncTransform(input);
            break;
        case _Scope::Pose:
            _SyncPose(input);
            break;
        default:
            _Sync(input, runScope == _Scope::Geometry, runPointsOnly, runNormals);
            break;
        }
    });
}

// Assembles a complete new record, settles geometry first, then skin and pose, which depend on it,
// and finally compares the result with _data to pick the cheapest store call.
void HdTavikMesh::_Sync(HdTavikSceneInput const* input, bool geometryDirty, bool pointsOnly, bool normalsDirty)
{
    HdTavikMeshInput const& mesh = MeshOf(_Fetch(input));

    HdTavikMeshData record;
    record.primId = mesh.primId;
    record.instancedBy = mesh.instancedBy;
    record.transform = HdTavikToFloatMatrix(mesh.transform);
    record.doubleSided = mesh.doubleSided;
    record.visible = mesh.visible;
    record.purpose = mesh.purpose;
    record.selected = mesh.selected;
    // Only the first element becomes the record's single colour. A missing, empty or differently
    // typed primvar leaves the record's default.
    if (VtValue const* color = HdTavikFindPrimvar(mesh.primvars, TfToken("displayColor"))) {
        if (color->IsHolding<VtArray<GfVec3f>>() && !color->UncheckedGet<VtArray<GfVec3f>>().empty()) {
            GfVec3f const& first = color->UncheckedGet<VtArray<GfVec3f>>()[0];
            record.displayColor = glm::vec3(first[0], first[1], first[2]);
        }
    }
    HdTavikSkinningInput const* skinning = HdTavikClaimedSkinning(mesh);

    // Geometry: reuse, points update or full build.
    std::shared_ptr<const HdTavikSceneGeometry> const& old = _data.geometry;
    HdTavikPrimvarList primvars = HdTavikToPrimvarList(mesh.primvars);
    if (geometryDirty || !old) {
        // Only a geometry built or updated below reads the posed points.
        HdTavikSkinOnCpu(mesh, &primvars);
    }
    // Subdivision surfaces at a refine level above 0 are triangulated from
    // their refined mesh (GPU-skinned ones stay as authored: their points
    // come from the pose), and always wholly, as the refined points are new.
    HdTavikSubdivScheme const scheme =
        skinning ? HdTavikSubdivScheme::None : HdTavikSubdivSchemeFromToken(mesh.subdivisionScheme);
    bool const refine = scheme != HdTavikSubdivScheme::None && _session->GetMeshRefiner().GetRefineLevel() > 0;
    // This takes the authored scheme, not the local one, which skinning sets to None; skinned
    // meshes get smooth normals through the second argument.
    HdTavikGeneratedNormals const generated = HdTavikGeneratedNormalsFor(mesh.subdivisionScheme, skinning != nullptr);
    auto fullBuild = [&] {
        HdTavikMeshTopology const topology{mesh.faceVertexCounts, mesh.faceVertexIndices, mesh.orientation,
                                            mesh.subdivTags};
        std::string refineError;
        std::optional<HdTavikRefinedMesh> const refined =
            refine ? _session->GetMeshRefiner().Refine(_path, topology, primvars, scheme, &refineError) : std::nullopt;
        if (refine && !refined) {
            TF_WARN("HdTavik mesh %s cannot be subdivided: %s; it is drawn as authored", _path.GetText(),
                    refineError.c_str());
        }
        std::shared_ptr<const HdTavikSceneGeometry> geometry =
            refined ? HdTavikBuildRefinedMeshGeometry(*refined, generated)
                    : HdTavikBuildMeshGeometry(topology, primvars, generated);
        // A mesh that has no faces at all is legitimately empty and gives no warning.
        if (geometry->indices.empty() && !mesh.faceVertexCounts.empty()) {
            _WarnNothingDrawn(mesh);
        }
        return geometry;
    };
    bool kept = false;
    // Keeping the geometry also requires existing skin data, as that is what the pose is applied
    // to.
    if (skinning && geometryDirty && pointsOnly && old && _data.skin) {
        record.geometry = old; // the skinned points come from the pose on the GPU
        kept = true;
    } else if (!geometryDirty && old) {
        record.geometry = old;
        kept = true;
    } else if (!old || !pointsOnly || refine) {
        record.geometry = fullBuild();
    } else {
        record.geometry = HdTavikUpdateMeshPoints(*old, primvars, normalsDirty, generated);
        if (!record.geometry) {
            record.geometry = fullBuild();
        }
    }

    if (skinning && record.geometry) {
        // Skin data is built for a given number of positions, so it is reused only together with
        // the geometry it was built for.
        record.skin = kept && _data.skin
                          ? _data.skin
                          : HdTavikBuildSkinData(HdTavikSkinBindInputs::FromValues(skinning->bind),
                                                 record.geometry->positions.size());
        record.pose = HdTavikBuildScenePose(HdTavikSkinPoseInputs::FromValues(skinning->pose), *record.skin);
        // Taking over the old pointer for an equal pose lets the pointer comparison below see it
        // as unchanged.
        if (HdTavikPosesEqual(record.pose, _data.pose)) {
            record.pose = _data.pose;
        }
    }
    record.materialPath = mesh.materialBinding;

    // Unchanged but for transform or pose: the fast paths, or no call at all.
    bool const sameRest = _generation != 0 && record.geometry == _data.geometry && record.primId == _data.primId &&
                          SamePaths(record.instancedBy, _data.instancedBy) &&
                          record.materialPath == _data.materialPath && record.displayColor == _data.displayColor &&
                          record.purpose == _data.purpose && record.doubleSided == _data.doubleSided &&
                          record.visible == _data.visible && record.selected == _data.selected &&
                          record.skin == _data.skin;
    // Geometry and skin were compared by pointer, so a rebuilt geometry counts as changed even
    // when its contents are equal. A generation of 0 also leads to the upsert.
    if (sameRest) {
        bool applied = true;
        if (record.transform != _data.transform) {
            applied = _session->UpdateMeshTransform(_path, record.transform);
            // _data follows the store step by step: a value is noted only once the store has
            // accepted it. If an update is refused, control falls through to the upsert, whose
            // record holds both transform and pose.
            if (applied) {
                _data.transform = record.transform;
            }
        }
        if (applied && record.pose != _data.pose) {
            applied = _session->UpdateMeshPose(_path, record.pose);
            if (applied) {
                _data.pose = record.pose;
            }
        }
        if (applied) {
            return;
        }
    }
    // The copy has to come before the move, which may empty the record. The returned generation is
    // what the destructor later passes to RemoveMesh.
    _data = record;
    _generation = _session->UpsertMesh(_path, std::move(record));
}

// Rules out the causes in order, so topology is blamed only when points are present and readable.
void HdTavikMesh::_WarnNothingDrawn(HdTavikMeshInput const& mesh) const
{
    // The record is stored all the same; the user learns why nothing shows.
    VtValue const* points = HdTavikFindPrimvar(mesh.primvars, TfToken("points"));
    if (!points || points->IsEmpty()) {
        TF_WARN("HdTavik mesh %s has no points; it draws nothing", _path.GetText());
    } else if (HdTavikReadVec3Array(*points).empty()) {
        TF_WARN("HdTavik mesh %s: points hold %s, not an array of 3-vectors; it draws nothing", _path.GetText(),
                points->GetTypeName().c_str());
    } else {
        TF_WARN("HdTavik mesh %s has malformed topology; it draws nothing", _path.GetText());
    }
}

void HdTavikMesh::_SyncTransform(HdTavikSceneInput const* input)
{
    glm::mat4 const transform = HdTavikToFloatMatrix(MeshOf(_Fetch(input)).transform);
    // The comparison is made in float, so a change too small for float precision makes no store
    // call.
    if (transform == _data.transform) {
        return;
    }
    if (_session->UpdateMeshTransform(_path, transform)) {
        _data.transform = transform;
    } else {
        // If the store refuses the update, _Sync goes over the whole record and ends in an upsert
        // when the fast path does not work there either.
        _Sync(input, false, false, false);
    }
}

void HdTavikMesh::_SyncPose(HdTavikSceneInput const* input)
{
    HdTavikMeshInput const& mesh = MeshOf(_Fetch(input));
    HdTavikSkinningInput const* skinning = HdTavikClaimedSkinning(mesh);
    if (!skinning || !_data.skin) {
        // Skinned on the CPU, a pose moves the points alone.
        _Sync(input, true, mesh.skinning != nullptr && !skinning, false);
        return;
    }
    glm::mat4 const transform = HdTavikToFloatMatrix(mesh.transform);
    // A transform request may have been merged into this run, so it is handled here and not lost.
    if (transform != _data.transform) {
        if (!_session->UpdateMeshTransform(_path, transform)) {
            // _Sync builds the pose as well, so nothing is left to do after it.
            _Sync(input, false, false, false);
            return;
        }
        _data.transform = transform;
    }
    // The pose is built against the skin data already in _data, because a change to the bind
    // inputs arrives as a Geometry run instead.
    std::shared_ptr<const HdTavikScenePose> pose =
        HdTavikBuildScenePose(HdTavikSkinPoseInputs::FromValues(skinning->pose), *_data.skin);
    if (HdTavikPosesEqual(pose, _data.pose)) {
        return;
    }
    if (_session->UpdateMeshPose(_path, pose)) {
        _data.pose = std::move(pose);
    } else {
        _Sync(input, false, false, false);
    }
}

} // namespace pxr
