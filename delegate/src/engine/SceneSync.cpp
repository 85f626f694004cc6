// Renderer::Impl::Sync: brings the resident state in line with a new scene.
//
// Order: shader-source watch, finished material generations, curves, then
// either the fast path (transforms, poses, lights) or the light step and the
// full synchronisation (used materials, generations, texture
// prefetch, per-mesh reuse or rebuild of groups, geometry preparation,
// skinned bounds, batches, stale shaders, records, geometry cache,
// statistics, the scene copy).

#include "RendererImpl.h"
#include "ElapsedTime.h"
#include "SurfaceBatching.h"
#include "SurfaceGeometry.h"

#include "Context.h"
#include "Texture.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace vynengine {

// The corners one group of a mesh draws. A mesh without counting subsets
// draws all of its corners in order: that list is never made.
struct Renderer::Impl::PlannedCorners {
    // May be empty, for corners without a bound material.
    std::string materialPath;
    // Stays empty when `all` is set; readers must test that first.
    std::vector<uint32_t> corners;
    bool all = false;
    // Part of the geometry key, and made by AllCornersHash instead of CornerHash when `all` is
    // set.
    uint64_t hash = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

// The owner of a subset: its path up to, not including, the last "/".
std::string ParentPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "/World/Mesh/part" gives "/World/Mesh"; a path without a slash is its own owner.
    return slash == std::string::npos ? path : path.substr(0, slash);
}

// Subsets are looked up under the source path when the mesh names one, otherwise under its scene
// key. The result refers to one of the arguments, so both must outlive it.
const std::string& OwnerPath(const std::string& key, const SceneMesh& mesh)
{
    return mesh.sourcePath.empty() ? key : mesh.sourcePath;
}

bool Drawable(const SceneMesh& mesh)
{
    return mesh.geometry && !mesh.geometry->triangles.empty();
}

// A subset needs faces and a material to split its mesh. When none of a mesh's subsets passes, the
// mesh is drawn whole with its own material.
bool Counts(const SceneSubset& subset)
{
    return subset.faces && !subset.materialPath.empty();
}

using SubsetsByOwner = std::map<std::string, std::vector<std::pair<std::string, const SceneSubset*>>>;

using PlannedList = Renderer::Impl::PlannedCorners;

// Corner lists per material path (in path order) for a mesh with the
// counting subsets S.
std::vector<PlannedList> CornerLists(const SceneMesh& mesh,
                                     const std::vector<std::pair<std::string, const SceneSubset*>>& s)
{
    std::vector<PlannedList> planned;
    if (!mesh.geometry) {
        return planned;
    }
    const SceneGeometry& geometry = *mesh.geometry;
    const uint32_t cornerCount = static_cast<uint32_t>(geometry.triangles.size());
    if (cornerCount == 0) {
        return planned;
    }
    // The whole-mesh case: one entry with a flag and a hash, without a pass over the corners.
    if (s.empty()) {
        PlannedList& all = planned.emplace_back();
        all.materialPath = mesh.materialPath;
        all.all = true;
        all.hash = AllCornersHash(cornerCount);
        return planned;
    }
    std::map<int32_t, const std::string*> faceMaterial;
    for (const auto& [path, subset] : s) {
        for (int32_t face : *subset->faces) {
            // A face named by several subsets goes to the last one in the list, as the later
            // assignment overwrites the earlier. The pointer refers to the scene's string, which
            // outlives this call.
            faceMaterial[face] = &subset->materialPath;
        }
    }
    std::map<std::string, std::vector<uint32_t>> lists;
    for (uint32_t c = 0; c < cornerCount; ++c) {
        // Corner 7 lies in triangle 2 (7 / 3), whose face is triangleFaces[2]. A triangle without
        // an entry gets face -1 and, unless a subset lists -1, the mesh's own material.
        const size_t triangle = c / 3;
        const int32_t face = triangle < geometry.triangleFaces.size() ? geometry.triangleFaces[triangle] : -1;
        auto found = faceMaterial.find(face);
        // Faces outside the subsets join the list of the mesh's material; a subset bound to that
        // same material lands in the same list and makes no second group.
        lists[found != faceMaterial.end() ? *found->second : mesh.materialPath].push_back(c);
    }
    for (auto& [materialPath, corners] : lists) {
        PlannedList& list = planned.emplace_back();
        list.materialPath = materialPath;
        // Has to come before the move below, which empties the list.
        list.hash = CornerHash(corners.data(), corners.size());
        list.corners = std::move(corners);
    }
    return planned;
}

// One mesh of a full sync: reused as it is, or rebuilt from its corner
// lists.
struct MeshPlan {
    const std::string* path = nullptr;
    const SceneMesh* mesh = nullptr;
    // Null means rebuild. Points into meshRecords, so it is good only until _StoreRecords changes
    // that map.
    const MeshRecord* reused = nullptr;
    std::vector<std::pair<std::string, const SceneSubset*>> counting;
    // Becomes part of the new mesh record and is what the next full sync compares with.
    std::map<std::string, uint64_t> subsetVersions;
    // Filled by MakeCornerLists for rebuilt meshes; one group is made per entry.
    std::vector<PlannedList> cornerLists;
};

// Decides per mesh, in scene order, whether its resident groups stay.
std::vector<MeshPlan> PlanMeshes(const Scene& scene, const SubsetsByOwner& subsetsByOwner,
                                 const std::map<std::string, MeshRecord>& meshRecords, bool materialsUnchanged,
                                 const std::set<std::string>& regenerated)
{
    std::vector<MeshPlan> plans;
    plans.reserve(scene.meshes.size());
    for (const auto& [path, mesh] : scene.meshes) {
        MeshPlan& plan = plans.emplace_back();
        plan.path = &path;
        plan.mesh = &mesh;
        auto owned = subsetsByOwner.find(OwnerPath(path, mesh));
        if (owned != subsetsByOwner.end()) {
            for (const auto& entry : owned->second) {
                // Subsets that do not count are left out of the versions too, so a change to one
                // of them does not rebuild the mesh.
                if (Counts(*entry.second)) {
                    plan.counting.push_back(entry);
                    plan.subsetVersions[entry.first] = entry.second->version;
                }
            }
        }

        auto record = meshRecords.find(path);
        // Geometry is compared by pointer, so new geometry has to come as a new object. The
        // transform is not compared, because _BuildGroups hands it to reused groups. A changed
        // materials version rebuilds every mesh, whichever material it was.
        bool reuse = record != meshRecords.end() && record->second.geometry == mesh.geometry &&
                     record->second.subsetVersions == plan.subsetVersions &&
                     record->second.materialPath == mesh.materialPath && record->second.version == mesh.version &&
                     materialsUnchanged && regenerated.count(mesh.materialPath) == 0;
        // A regenerated material can also reach the mesh through a subset, so those bindings are
        // checked as well.
        for (size_t i = 0; reuse && i < plan.counting.size(); ++i) {
            reuse = regenerated.count(plan.counting[i].second->materialPath) == 0;
        }
        if (reuse)
            plan.reused = &record->second;
    }
    return plans;
}

// Fills the corner lists of the rebuilt meshes; only meshes with counting
// subsets make lists, one mesh per work item.
void MakeCornerLists(std::vector<MeshPlan>& plans, GeometryWorkers& workers)
{
    std::vector<MeshPlan*> rebuilt;
    // A measure of the work for the workers. Whole-mesh entries cost next to nothing and are not
    // counted.
    uint64_t corners = 0;
    for (MeshPlan& plan : plans) {
        if (plan.reused) {
            continue;
        }
        rebuilt.push_back(&plan);
        if (!plan.counting.empty() && plan.mesh->geometry) {
            corners += plan.mesh->geometry->triangles.size();
        }
    }
    // Each work item writes only to its own plan, so the items need no lock between them.
    workers.Run(rebuilt.size(), corners, [&](uint64_t index) {
        MeshPlan& plan = *rebuilt[index];
        plan.cornerLists = CornerLists(*plan.mesh, plan.counting);
    });
}

// Whether the group's material reads vertex tangents: a normal map of the
// constant path, a generated shader (its tangent frame), or a skin, whose
// pass poses the tangents.
bool ReadsTangents(const SceneMaterial& material, const Group& group, const SceneMesh& mesh)
{
    return group.materialInstance != nullptr || !material.textures[3].file.empty() || mesh.skin != nullptr;
}

} // namespace

// What the group step of a full sync hands to the later steps.
struct Renderer::Impl::FullSyncBuild {
    // Holds rebuilt meshes only; the records of reused meshes stay where they are in meshRecords.
    std::map<std::string, MeshRecord> newRecords;
    // The complete list for the scene, with reused and rebuilt groups in mesh order until
    // _SyncBatches sorts it.
    std::vector<std::shared_ptr<Group>> newGroups;
    // Keyed so that groups with equal keys share one job. Map nodes do not move, so pointers to
    // the jobs stay good while others are added.
    std::map<GeometryKey, GeometryJob> jobs;
    uint64_t groupsBuilt = 0;
    uint64_t workSize = 0; // corners of the jobs
};

void Renderer::Sync(const Scene& scene, const ImageProvider& provider)
{
    _impl->Sync(scene, provider);
}

void Renderer::Impl::Sync(const Scene& scene, const ImageProvider& provider)
{
    const Clock::time_point t0 = Clock::now();
    frames.Collect();
    _WatchShaderSources(t0);
    // Has to run before the fast path is chosen, because a finished generation needs the groups of
    // its material rebuilt even if the scene itself did not change.
    std::set<std::string> regenerated = CollectMaterialGenerations(scene);
    if (scene.curvesVersion != previousScene.curvesVersion) {
        SyncCurves(scene);
    }
    // Materials collected by a full sync that failed still need their meshes
    // rebuilt: they are never reported again by the queue.
    regenerated.insert(unappliedRegeneratedMaterials.begin(), unappliedRegeneratedMaterials.end());
    // Transforms, poses and lights are left out on purpose. If only the transforms version went
    // from 4 to 5, the groups and batches stay and just the matrices are replaced.
    const bool structureUnchanged = scene.meshesVersion == syncedMeshesVersion &&
                                    scene.materialsVersion == syncedMaterialsVersion &&
                                    scene.subsetsVersion == syncedSubsetsVersion && regenerated.empty();
    if (structureUnchanged) {
        if (scene.transformsVersion != syncedTransformsVersion) {
            UpdateTransforms(scene);
        }
        if (scene.posesVersion != syncedPosesVersion) {
            UpdatePoses(scene);
        }
        if (scene.lightsVersion != syncedLightsVersion) {
            _LightStep(scene, provider);
        }
        return;
    }
    // The full synchronisation brings the transform and pose versions up to date itself but not
    // the lights version, so lights get their own step first.
    if (scene.lightsVersion != syncedLightsVersion) {
        _LightStep(scene, provider);
    }
    _FullSync(scene, provider, std::move(regenerated), t0);
}

void Renderer::Impl::_WatchShaderSources(Clock::time_point now)
{
    // Limits the scan to about two a second: after 499999999 ns or less nothing happens, from
    // 500000000 ns on the folder is read again.
    if (!createInfo.watchShaders || !materialShaderCache
        || now - lastShaderScan <= std::chrono::nanoseconds(499999999)) {
        return;
    }
    // Set before the listing, so a scan that throws also waits for the interval before the next
    // try.
    lastShaderScan = now;
    namespace fs = std::filesystem;
    // Sorted by file name, so the signature does not depend on the order in which the folder is
    // listed.
    std::map<std::string, std::string> files;
    std::error_code error;
    fs::directory_iterator it(createInfo.shaderDirectory, error);
    // A folder that cannot be opened gives an empty listing; a failure while
    // advancing through it propagates.
    if (error) {
        it = fs::directory_iterator();
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            throw fs::filesystem_error("Engine: listing the shader folder failed", createInfo.shaderDirectory, error);
        }
        const fs::path& path = it->path();
        if (path.extension() != ".slang") {
            continue;
        }
        std::error_code sizeError;
        std::error_code timeError;
        // These overloads report through an error code and do not throw, so a file that vanishes
        // during the scan leaves an odd entry in the signature and does not end the sync.
        const uintmax_t size = fs::file_size(path, sizeError);
        const fs::file_time_type time = fs::last_write_time(path, timeError);
        // A file a.slang of 120 bytes with time count 7 adds "a.slang:120:7;" to the signature.
        files[path.filename().string()] =
            std::to_string(size) + ":" + std::to_string(static_cast<long long>(time.time_since_epoch().count()));
    }
    if (error) {
        throw fs::filesystem_error("Engine: listing the shader folder failed", createInfo.shaderDirectory, error);
    }
    std::string signature;
    for (const auto& [name, value] : files) {
        signature += name + ":" + value + ";";
    }
    if (signature != shaderSourceSignature) {
        // Stored before the poll, so one change of the files leads to one poll and not to another
        // at the next scan.
        shaderSourceSignature = std::move(signature);
        materialShaderCache->Poll();
    }
}

void Renderer::Impl::UpdateTransforms(const Scene& scene)
{
    // All three maps are ordered by path: walk them side by side instead of
    // looking every mesh up twice.
    auto record = meshRecords.begin();
    auto previous = previousScene.meshes.begin();
    for (const auto& [path, mesh] : scene.meshes) {
        // Skips records whose path sorts before the mesh's. With records /a and /c and the mesh /c
        // the walk passes /a and stops at /c; as paths only ascend, it never has to go back.
        while (record != meshRecords.end() && record->first < path) {
            ++record;
        }
        if (record != meshRecords.end() && record->first == path) {
            for (const std::shared_ptr<Group>& group : record->second.groups) {
                // The batching list holds these same group objects, so the new matrix reaches it
                // without a rebuild and batchVersion stays as it is.
                group->transform = mesh.transform;
            }
        }
        while (previous != previousScene.meshes.end() && previous->first < path) {
            ++previous;
        }
        if (previous != previousScene.meshes.end() && previous->first == path) {
            previous->second.transform = mesh.transform;
        }
    }
    syncedTransformsVersion = scene.transformsVersion;
    sceneGeneration += 1;
    stats["transformUpdates"] += 1.0;
}

void Renderer::Impl::UpdatePoses(const Scene& scene)
{
    for (const auto& [path, mesh] : scene.meshes) {
        if (!mesh.skin) {
            continue;
        }
        auto previous = previousScene.meshes.find(path);
        if (previous != previousScene.meshes.end()) {
            // RecordSkinning takes its poses from previousScene, so without this copy the frame
            // would be skinned with the old pose.
            previous->second.pose = mesh.pose;
        }
        auto record = meshRecords.find(path);
        if (record == meshRecords.end()) {
            continue;
        }
        for (const std::shared_ptr<Group>& group : record->second.groups) {
            // A group whose skin was too large to upload may have no set; it is passed over and
            // gets no skinned bounds.
            if (group->skinSet && group->skin && group->surfaceGeometry) {
                group->UpdateSkinnedBounds(mesh);
            }
        }
    }
    syncedPosesVersion = scene.posesVersion;
    sceneGeneration += 1;
    // The difference from skinnedPoseVersion is what makes the next RecordSkinning do its work.
    poseVersion += 1;
    stats["poseUpdates"] += 1.0;
}

void Renderer::Impl::_LightStep(const Scene& scene, const ImageProvider& provider)
{
    LoadEnvironments(scene.lights, provider);
    previousScene.lights = scene.lights;
    stats["lightingUploads"] += 1.0;
    // Comes last: if loading the environments throws, the version stays behind and the next Sync
    // repeats the step.
    syncedLightsVersion = scene.lightsVersion;
}

// Gathers the material paths that meshes with triangles can reach, directly or through subsets.
// The set may contain the empty path, from meshes or subsets without a material.
std::set<std::string> Renderer::Impl::CollectUsedMaterials(const Scene& scene) const
{
    std::set<std::string> used;
    std::set<std::string> owners;
    for (const auto& [path, mesh] : scene.meshes) {
        if (Drawable(mesh)) {
            used.insert(mesh.materialPath);
            owners.insert(OwnerPath(path, mesh));
        }
    }
    for (const auto& [path, subset] : scene.subsets) {
        // Wider than Counts: a subset without faces still brings in its material as long as its
        // owner is drawable.
        if (owners.count(ParentPath(path)) != 0) {
            used.insert(subset.materialPath);
        }
    }
    return used;
}

void Renderer::Impl::_FullSync(const Scene& scene, const ImageProvider& provider, std::set<std::string> regenerated,
                               Clock::time_point t0)
{
    // Remembered before anything can fail and cleared in _FinishFullSync. If a step in between
    // throws, the next Sync adds these paths to its own set and rebuilds their meshes.
    unappliedRegeneratedMaterials = regenerated;

    // materials in use, their generations, texture decoding.
    const std::set<std::string> usedMaterials = CollectUsedMaterials(scene);
    StartMaterialGenerations(scene, usedMaterials);
    Prefetch(scene, provider, usedMaterials);

    // reuse or rebuild every mesh's groups.
    FullSyncBuild build;
    // A group whose geometry is not in the cache leaves this step without surfaceGeometry and gets
    // it from _PrepareGeometry. Skins, bounds and batches depend on it, so the order of these
    // calls is fixed.
    _BuildGroups(scene, provider, regenerated, build);
    // prepare the new geometry on the workers.
    _PrepareGeometry(build);
    // skins and skinned bounds.
    _SyncSkins(scene, build.newGroups);
    // batches.
    _SyncBatches(build.newGroups, provider);
    // publish the group list; drop shaders no group uses.
    _PublishGroups(std::move(build.newGroups));
    // mesh records and the geometry cache.
    _StoreRecords(scene, build);
    // statistics and the scene copy.
    _FinishFullSync(scene, build, t0);
}

void Renderer::Impl::_BuildGroups(const Scene& scene, const ImageProvider& provider,
                                  const std::set<std::string>& regenerated, FullSyncBuild& build)
{
    SubsetsByOwner subsetsByOwner;
    for (const auto& [path, subset] : scene.subsets) {
        subsetsByOwner[ParentPath(path)].emplace_back(path, &subset);
    }
    // The corner lists of the rebuilt meshes are made on the workers first:
    // they are a pass over every corner into fresh memory.
    std::vector<MeshPlan> plans = PlanMeshes(scene, subsetsByOwner, meshRecords,
                                             scene.materialsVersion == syncedMaterialsVersion, regenerated);
    MakeCornerLists(plans, geometryWorkers);
    for (MeshPlan& plan : plans) {
        const std::string& path = *plan.path;
        const SceneMesh& mesh = *plan.mesh;
        if (plan.reused) {
            for (const std::shared_ptr<Group>& group : plan.reused->groups) {
                // The transform takes no part in the reuse decision, so a mesh that moved during a
                // full sync has to get its matrix here.
                group->transform = mesh.transform;
                build.newGroups.push_back(group);
            }
            continue;
        }
        MeshRecord rebuilt{mesh.geometry, mesh.materialPath, mesh.version, std::move(plan.subsetVersions), {}};
        for (PlannedList& list : plan.cornerLists) {
            rebuilt.groups.push_back(_BuildGroup(scene, path, mesh, list, provider, build));
        }
        build.groupsBuilt += rebuilt.groups.size();
        // Lists of geometry found in the cache are not needed any more.
        plan.cornerLists.clear();
        // Copies the pointers before the record is moved away below; the list and the record then
        // own the same groups.
        build.newGroups.insert(build.newGroups.end(), rebuilt.groups.begin(), rebuilt.groups.end());
        build.newRecords[path] = std::move(rebuilt);
    }
}

std::shared_ptr<Group> Renderer::Impl::_BuildGroup(const Scene& scene, const std::string& path, const SceneMesh& mesh,
                                                   PlannedList& list, const ImageProvider& provider,
                                                   FullSyncBuild& build)
{
    // Stands in for a path the scene has no material for. It is static, so one instance serves all
    // calls.
    static const SceneMaterial defaultMaterial;
    auto sceneMaterial = scene.materials.find(list.materialPath);
    const bool known = sceneMaterial != scene.materials.end();
    const SceneMaterial material = known ? NormalizeMaterialBindings(sceneMaterial->second) : defaultMaterial;
    auto group = std::make_shared<Group>();
    group->meshPath = path;
    group->materialPath = list.materialPath;
    group->materialVersion = material.version;
    group->materialHasSurface = material.hasSurface;
    // Null for an empty path, an unknown material or one without a generated instance; the group
    // then takes the constant material path below.
    group->materialInstance =
        !list.materialPath.empty() && known ? FindMaterialInstance(sceneMaterial->second) : nullptr;
    group->transform = mesh.transform;
    group->selected = mesh.selected;
    group->visible = mesh.visible;
    group->doubleSided = mesh.doubleSided;
    group->instanceId = mesh.instanceId;
    group->primId = mesh.primId;

    std::array<std::string, 2> texcoords{material.textures[0].primvar, material.textures[1].primvar};
    VertexExtrasChoice extras;
    // Three cases: a generated material chooses its own texcoord sets and extras, a material
    // without a surface may take the mesh's display colour, and a constant material with a surface
    // gets no extras.
    if (group->materialInstance) {
        extras = SelectVertexExtras(*group->materialInstance, mesh.geometry.get());
        texcoords = {SelectTexcoordPrimvar(*group->materialInstance, mesh.geometry.get()), extras.secondTexcoord};
    } else if (!material.hasSurface) {
        extras = SelectDisplayColourExtras(mesh.geometry.get());
    }
    // Has to be set before _BindGroupMaterial, which picks the colour and the block's flag by it.
    group->vertexColour = extras.used && !group->materialInstance;
    const bool tangents = ReadsTangents(material, *group, mesh);
    _RequestGeometry(GeometryKey{list.hash, texcoords, mesh.geometry.get(), tangents, extras.used, extras.color}, mesh,
                     list, *group, build);
    _BindGroupMaterial(*group, material, mesh, provider);
    return group;
}

void Renderer::Impl::_RequestGeometry(const GeometryKey& key, const SceneMesh& mesh, PlannedList& list, Group& group,
                                      FullSyncBuild& build)
{
    auto cached = geometryCache.find(key);
    // The cache holds weak references, so lock() gives null once nobody uses the geometry any
    // more, and that is treated like a missing entry.
    std::shared_ptr<SurfaceGeometry> prepared = cached != geometryCache.end() ? cached->second.lock() : nullptr;
    if (prepared) {
        group.surfaceGeometry = std::move(prepared);
        return;
    }
    // The first group with a key creates the job. Later ones in the same sync find it and merely
    // join the waiting list, so equal geometry is prepared once.
    auto [job, created] = build.jobs.try_emplace(key);
    if (created) {
        job->second.key = key;
        job->second.geometry = mesh.geometry;
        job->second.texcoordNames = key.texcoordNames;
        job->second.options.tangents = key.tangents;
        job->second.options.extras = key.extras;
        if (key.extras) {
            job->second.options.secondTexcoord = key.texcoordNames[1];
            job->second.options.color = key.colorName;
        }
        job->second.options.direct = createInfo.directGeometry;
        job->second.options.packOnWrite = true;
        job->second.allCorners = list.all;
        // The size must be read before the corners are moved out on the next line.
        build.workSize += list.all ? mesh.geometry->triangles.size() : list.corners.size();
        job->second.corners = std::move(list.corners);
    }
    // A plain pointer is enough, because the sync's group list keeps the group alive until the job
    // has handed over its result.
    job->second.waitingGroups.push_back(&group);
}

void Renderer::Impl::_BindGroupMaterial(Group& group, const SceneMaterial& material, const SceneMesh& mesh,
                                        const ImageProvider& provider)
{
    if (group.materialInstance) {
        group.materialBlock = SyncMaterialBindings(material, *group.materialInstance, mesh.displayColor,
                                                   group.materialTextures, provider);
        return;
    }
    for (size_t s = 0; s < material.textures.size(); ++s) {
        if (!material.textures[s].file.empty()) {
            group.slotTextures[s] = EnsureTexture(material.textures[s], static_cast<int>(s), provider);
        }
    }
    // Maps the block's four entries to material slots, so entry 2 is slot 3. Slots 2 and 5 have no
    // entry, though a texture they name was loaded above.
    static constexpr size_t kPackedSlots[4] = {0, 1, 3, 4};
    std::array<uint64_t, 4> textureIds{};
    std::array<uint32_t, 4> words{};
    for (size_t k = 0; k < 4; ++k) {
        const SceneTextureBinding& binding = material.textures[kPackedSlots[k]];
        // Wrap codes 1 for S and 2 for T give 8 * 1 + 2 * 2 = 12. The lowest bit is never set.
        words[k] = 8 * WrapCode(binding.wrapS) + 2 * WrapCode(binding.wrapT);
        const std::shared_ptr<vyncore::Texture>& texture = group.slotTextures[kPackedSlots[k]];
        if (texture) {
            // The id is the view's handle value and owns nothing, so the group also keeps the
            // texture itself. An entry without a texture keeps id 0.
            textureIds[k] = reinterpret_cast<uint64_t>(texture->defaultView());
            group.materialTextures.push_back(texture);
        }
    }
    // A varying display colour reaches the constant material per vertex.
    const glm::vec3 colour =
        group.vertexColour ? glm::vec3(1.0f) : material.hasSurface ? material.baseColor : mesh.displayColor;
    group.materialBlock = BuildConstantMaterialBlock(textureIds, words, colour, material.metallic, material.roughness);
    // Follows the block's creation, since the assignment above replaces the whole block and would
    // drop a flag set earlier.
    if (group.vertexColour) {
        group.materialBlock.flags |= MaterialBlock::kVertexColour;
    }
}

void Renderer::Impl::_PrepareGeometry(FullSyncBuild& build)
{
    if (build.jobs.empty()) {
        return;
    }
    const Clock::time_point t = Clock::now();
    const GeometryLimits geometryLimits = GeometryLimitsFrom(limits);
    // Gives the workers access by index, which the map lacks.
    std::vector<GeometryJob*> ordered;
    ordered.reserve(build.jobs.size());
    for (auto& [key, job] : build.jobs) {
        ordered.push_back(&job);
    }
    geometryWorkers.Run(ordered.size(), build.workSize, [&](uint64_t index) {
        GeometryJob& job = *ordered[index];
        // A null pointer together with the full count stands for every corner in order, so
        // whole-mesh jobs need no list here either.
        const uint32_t* corners = job.allCorners ? nullptr : job.corners.data();
        const size_t count = job.allCorners ? job.geometry->triangles.size() : job.corners.size();
        job.result =
            PrepareSurfaceGeometry(job.geometry, job.texcoordNames[0], corners, count, geometryLimits, job.options);
        // Swapping with an empty vector gives the memory back at once; clear() would keep the
        // capacity.
        std::vector<uint32_t>().swap(job.corners);
    });
    stats["geometryPrepareMs"] += MillisecondsSince(t);
    // Done after the workers have run, on the calling thread: the statistics and the waiting
    // groups are not divided by job, so the workers leave them alone.
    for (GeometryJob* job : ordered) {
        if (job->result->direct) {
            stats["geometryDirect"] += 1.0;
        }
        if (job->result->skippedTriangles != 0) {
            stats["geometrySkippedTriangles"] += static_cast<double>(job->result->skippedTriangles);
        }
        for (Group* group : job->waitingGroups) {
            group->surfaceGeometry = job->result;
        }
    }
}

void Renderer::Impl::_SyncSkins(const Scene& scene, const std::vector<std::shared_ptr<Group>>& newGroups)
{
    // Skin uploads of the skinned groups that do not hold this mesh's skin
    // record yet (reused groups keep theirs).
    for (const std::shared_ptr<Group>& group : newGroups) {
        const SceneMesh& mesh = scene.meshes.at(group->meshPath);
        // Compares skin pointers. A rebuilt group has none yet and is uploaded; a reused one is
        // uploaded only if the mesh brought another skin object.
        if (mesh.skin && group->surfaceGeometry && group->skin != mesh.skin) {
            UploadSkins(*group, mesh);
        }
    }
    // Skinned bounds of every group that has a skinning set.
    for (const std::shared_ptr<Group>& group : newGroups) {
        // A separate pass after the uploads, because those set skinSet and skin. Reused groups are
        // included, as a full sync may bring a new pose as well.
        if (group->skinSet && group->skin && group->surfaceGeometry) {
            group->UpdateSkinnedBounds(scene.meshes.at(group->meshPath));
        }
    }
}

void Renderer::Impl::_SyncBatches(std::vector<std::shared_ptr<Group>>& newGroups, const ImageProvider& provider)
{
    // Order for batching; rebuild or patch the batches unless the list is
    // the same objects in the same order.
    SortGroups(newGroups);
    // Equality here means the same group objects. A rebuilt mesh has new ones, so it differs even
    // if its content came out the same.
    if (HasBatches() && newGroups == groups) {
        return;
    }
    // Made before the checkpoint, so a rollback of the batch step does not reach back to it. Once
    // made, it is kept.
    if (!newGroups.empty() && !fallbackTexture) {
        fallbackTexture = EnsureTexture(SceneTextureBinding{}, 0, provider);
    }
    const BufferUploads::Checkpoint checkpoint = uploads->MakeCheckpoint();
    try {
        // Patching the present batches is tried first; a refusal leads to a full build.
        if (!PatchBatches(newGroups)) {
            BuildBindlessBatches(newGroups);
        }
    } catch (...) {
        // No copy queued by the failed step may reach the GPU; the old
        // batch list stays.
        uploads->Rollback(checkpoint);
        throw;
    }
    // Reached only after success. The ray tracing scene is given this number along with the batch
    // list.
    batchVersion += 1;
}

void Renderer::Impl::_PublishGroups(std::vector<std::shared_ptr<Group>> newGroups)
{
    // Published after the batches succeeded, because batch items refer to groups by their position
    // in this list.
    groups = std::move(newGroups);
    if (materialShaderCache) {
        std::set<uint64_t> keys;
        for (const std::shared_ptr<Group>& group : groups) {
            // Key 0 is not handed to the cache as a shader in use.
            if (group->materialBlock.shaderKey != 0) {
                keys.insert(group->materialBlock.shaderKey);
            }
        }
        materialShaderCache->Retain(keys);
    }
}

void Renderer::Impl::_StoreRecords(const Scene& scene, FullSyncBuild& build)
{
    for (auto it = meshRecords.begin(); it != meshRecords.end();) {
        // Drops records of meshes that left the scene and of those about to be replaced; reused
        // meshes keep theirs.
        const bool gone = scene.meshes.count(it->first) == 0 || build.newRecords.count(it->first) != 0;
        it = gone ? meshRecords.erase(it) : std::next(it);
    }
    for (auto& [path, record] : build.newRecords) {
        meshRecords[path] = std::move(record);
    }
    for (auto it = geometryCache.begin(); it != geometryCache.end();) {
        // Entries expire when the last owner lets go. Geometry still held elsewhere stays cached
        // until a later full sync finds it expired.
        it = it->second.expired() ? geometryCache.erase(it) : std::next(it);
    }
    for (auto& [key, job] : build.jobs) {
        // Only a weak reference is stored, so the groups alone decide how long the geometry lives
        // after this sync.
        geometryCache[key] = job.result;
    }
}

void Renderer::Impl::_FinishFullSync(const Scene& scene, const FullSyncBuild& build, Clock::time_point t0)
{
    stats["surfaceVertexUploads"] += static_cast<double>(build.jobs.size());
    stats["surfaceParameterUploads"] += static_cast<double>(build.groupsBuilt);
    stats["bindingUpdates"] += static_cast<double>(build.groupsBuilt);
    // From here on this copy is what transforms, poses and curves of the next Sync are compared
    // with or written to.
    previousScene = scene;
    syncedMeshesVersion = scene.meshesVersion;
    syncedMaterialsVersion = scene.materialsVersion;
    syncedSubsetsVersion = scene.subsetsVersion;
    syncedTransformsVersion = scene.transformsVersion;
    syncedPosesVersion = scene.posesVersion;
    sceneGeneration += 1;
    // Raised even if no pose changed, so that vertex buffers the batch step may have rebuilt are
    // skinned again.
    poseVersion += 1;
    // Reaching this line means the regenerated materials have been applied, so they need no
    // repeat.
    unappliedRegeneratedMaterials.clear();
    // The last two values are replaced at each full sync, while the counters above keep adding up.
    stats["surfaceMeshes"] = static_cast<double>(scene.meshes.size());
    stats["resourceSyncMs"] = MillisecondsSince(t0);
}

} // namespace vynengine
