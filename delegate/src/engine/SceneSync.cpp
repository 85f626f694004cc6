// Renderer::Impl::Sync: brings the resident state in line with a new scene.
//
// Order: shader-source watch, finished material generations, curves, then
// either the fast path (transforms, poses, lights) or the light step and the
// full synchronisation F1..F16 (used materials, generations, texture
// prefetch, per-mesh reuse or rebuild of groups, geometry preparation,
// skinned bounds, batches, stale shaders, records, geometry cache,
// statistics, the scene copy).

#include "RendererImpl.h"
#include "SurfaceBatching.h"
#include "SurfaceGeometry.h"

#include "Context.h"
#include "Texture.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace vynengine {

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The owner of a subset: its path up to, not including, the last "/".
std::string ParentPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(0, slash);
}

const std::string& OwnerPath(const std::string& key, const SceneMesh& mesh)
{
    return mesh.sourcePath.empty() ? key : mesh.sourcePath;
}

bool Drawable(const SceneMesh& mesh)
{
    return mesh.geometry && !mesh.geometry->triangles.empty();
}

bool Counts(const SceneSubset& subset)
{
    return subset.faces && !subset.materialPath.empty();
}

using SubsetsByOwner = std::map<std::string, std::vector<std::pair<std::string, const SceneSubset*>>>;

// Corner lists per material path for a mesh with the counting subsets S.
std::map<std::string, std::vector<uint32_t>> CornerLists(
    const SceneMesh& mesh, const std::vector<std::pair<std::string, const SceneSubset*>>& s)
{
    std::map<std::string, std::vector<uint32_t>> lists;
    if (!mesh.geometry) {
        return lists;
    }
    const SceneGeometry& geometry = *mesh.geometry;
    const uint32_t cornerCount = static_cast<uint32_t>(geometry.triangles.size());
    if (cornerCount == 0) {
        return lists;
    }
    if (s.empty()) {
        std::vector<uint32_t>& all = lists[mesh.materialPath];
        all.resize(cornerCount);
        for (uint32_t c = 0; c < cornerCount; ++c) {
            all[c] = c;
        }
        return lists;
    }
    std::map<int32_t, const std::string*> faceMaterial;
    for (const auto& [path, subset] : s) {
        for (int32_t face : *subset->faces) {
            faceMaterial[face] = &subset->materialPath;
        }
    }
    for (uint32_t c = 0; c < cornerCount; ++c) {
        const size_t triangle = c / 3;
        const int32_t face = triangle < geometry.triangleFaces.size() ? geometry.triangleFaces[triangle] : -1;
        auto found = faceMaterial.find(face);
        lists[found != faceMaterial.end() ? *found->second : mesh.materialPath].push_back(c);
    }
    return lists;
}

// One mesh of a full sync: reused as it is, or rebuilt from its corner
// lists (per material path, in path order) and their hashes.
struct MeshPlan {
    const std::string* path = nullptr;
    const SceneMesh* mesh = nullptr;
    const MeshRecord* reused = nullptr;
    std::vector<std::pair<std::string, const SceneSubset*>> counting;
    std::map<std::string, uint64_t> subsetVersions;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> cornerLists;
    std::vector<uint64_t> cornerHashes;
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
                if (Counts(*entry.second)) {
                    plan.counting.push_back(entry);
                    plan.subsetVersions[entry.first] = entry.second->version;
                }
            }
        }

        auto record = meshRecords.find(path);
        bool reuse = record != meshRecords.end() && record->second.geometry == mesh.geometry &&
                     record->second.subsetVersions == plan.subsetVersions &&
                     record->second.materialPath == mesh.materialPath && record->second.version == mesh.version &&
                     materialsUnchanged && regenerated.count(mesh.materialPath) == 0;
        for (size_t i = 0; reuse && i < plan.counting.size(); ++i) {
            reuse = regenerated.count(plan.counting[i].second->materialPath) == 0;
        }
        if (reuse)
            plan.reused = &record->second;
    }
    return plans;
}

// Fills the corner lists and hashes of the rebuilt meshes, one mesh per
// work item.
void MakeCornerLists(std::vector<MeshPlan>& plans, GeometryWorkers& workers)
{
    std::vector<MeshPlan*> rebuilt;
    uint64_t corners = 0;
    for (MeshPlan& plan : plans) {
        if (!plan.reused) {
            rebuilt.push_back(&plan);
            corners += plan.mesh->geometry ? plan.mesh->geometry->triangles.size() : 0;
        }
    }
    workers.Run(rebuilt.size(), corners, [&](uint64_t index) {
        MeshPlan& plan = *rebuilt[index];
        for (auto& [materialPath, list] : CornerLists(*plan.mesh, plan.counting)) {
            plan.cornerHashes.push_back(CornerHash(list.data(), list.size()));
            plan.cornerLists.emplace_back(materialPath, std::move(list));
        }
    });
}

} // namespace

void Renderer::Sync(const Scene& scene, const ImageProvider& provider)
{
    _impl->Sync(scene, provider);
}

void Renderer::Impl::Sync(const Scene& scene, const ImageProvider& provider)
{
    const Clock::time_point t0 = Clock::now();
    _WatchShaderSources(t0);
    std::set<std::string> regenerated = CollectMaterialGenerations(scene);
    if (scene.curvesVersion != previousScene.curvesVersion) {
        SyncCurves(scene);
    }
    // Materials collected by a full sync that failed still need their meshes
    // rebuilt: they are never reported again by the queue.
    regenerated.insert(unappliedRegeneratedMaterials.begin(), unappliedRegeneratedMaterials.end());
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
    if (scene.lightsVersion != syncedLightsVersion) {
        _LightStep(scene, provider);
    }
    _FullSync(scene, provider, std::move(regenerated), t0);
}

void Renderer::Impl::_WatchShaderSources(Clock::time_point now)
{
    if (!createInfo.watchShaders || !materialShaderCache
        || now - lastShaderScan <= std::chrono::nanoseconds(499999999)) {
        return;
    }
    lastShaderScan = now;
    namespace fs = std::filesystem;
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
        const uintmax_t size = fs::file_size(path, sizeError);
        const fs::file_time_type time = fs::last_write_time(path, timeError);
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
        while (record != meshRecords.end() && record->first < path) {
            ++record;
        }
        if (record != meshRecords.end() && record->first == path) {
            for (const std::shared_ptr<Group>& group : record->second.groups) {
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
            previous->second.pose = mesh.pose;
        }
        auto record = meshRecords.find(path);
        if (record == meshRecords.end()) {
            continue;
        }
        for (const std::shared_ptr<Group>& group : record->second.groups) {
            if (group->skinSet && group->skin && group->surfaceGeometry) {
                group->UpdateSkinnedBounds(mesh);
            }
        }
    }
    syncedPosesVersion = scene.posesVersion;
    sceneGeneration += 1;
    poseVersion += 1;
    stats["poseUpdates"] += 1.0;
}

void Renderer::Impl::_LightStep(const Scene& scene, const ImageProvider& provider)
{
    LoadEnvironments(scene.lights, provider);
    previousScene.lights = scene.lights;
    stats["lightingUploads"] += 1.0;
    syncedLightsVersion = scene.lightsVersion;
}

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
        if (owners.count(ParentPath(path)) != 0) {
            used.insert(subset.materialPath);
        }
    }
    return used;
}

void Renderer::Impl::_FullSync(const Scene& scene, const ImageProvider& provider, std::set<std::string> regenerated,
                               Clock::time_point t0)
{
    unappliedRegeneratedMaterials = regenerated;

    // F1 - F3: materials in use, their generations, texture decoding.
    const std::set<std::string> usedMaterials = CollectUsedMaterials(scene);
    StartMaterialGenerations(scene, usedMaterials);
    Prefetch(scene, provider, usedMaterials);

    // F4: subsets under their owner path.
    SubsetsByOwner subsetsByOwner;
    for (const auto& [path, subset] : scene.subsets) {
        subsetsByOwner[ParentPath(path)].emplace_back(path, &subset);
    }

    // F5: reuse or rebuild every mesh's groups. The corner lists and their
    // hashes of the rebuilt meshes are made on the workers first: they are
    // a pass over every corner into fresh memory.
    std::vector<MeshPlan> plans = PlanMeshes(scene, subsetsByOwner, meshRecords,
                                             scene.materialsVersion == syncedMaterialsVersion, regenerated);
    MakeCornerLists(plans, geometryWorkers);
    std::map<std::string, MeshRecord> newRecords;
    std::vector<std::shared_ptr<Group>> newGroups;
    std::map<GeometryKey, GeometryJob> jobs;
    uint64_t groupsBuilt = 0;
    uint64_t workSize = 0;
    const SceneMaterial defaultMaterial;
    for (MeshPlan& plan : plans) {
        const std::string& path = *plan.path;
        const SceneMesh& mesh = *plan.mesh;
        if (plan.reused) {
            for (const std::shared_ptr<Group>& group : plan.reused->groups) {
                group->transform = mesh.transform;
                newGroups.push_back(group);
            }
            continue;
        }

        MeshRecord rebuilt{mesh.geometry, mesh.materialPath, mesh.version, std::move(plan.subsetVersions), {}};
        for (size_t list = 0; list < plan.cornerLists.size(); ++list) {
            const std::string& materialPath = plan.cornerLists[list].first;
            std::vector<uint32_t>& corners = plan.cornerLists[list].second;
            auto sceneMaterial = scene.materials.find(materialPath);
            const bool known = sceneMaterial != scene.materials.end();
            const SceneMaterial material = known ? NormalizeMaterialBindings(sceneMaterial->second) : defaultMaterial;
            auto group = std::make_shared<Group>();
            group->meshPath = path;
            group->materialPath = materialPath;
            group->materialVersion = material.version;
            group->materialHasSurface = material.hasSurface;
            group->materialInstance =
                !materialPath.empty() && known ? FindMaterialInstance(sceneMaterial->second) : nullptr;

            std::array<std::string, 2> texcoords{material.textures[0].primvar, material.textures[1].primvar};
            if (group->materialInstance) {
                texcoords = {SelectTexcoordPrimvar(*group->materialInstance, mesh.geometry.get()), ""};
            }
            GeometryKey key{plan.cornerHashes[list], texcoords, mesh.geometry.get()};
            auto cached = geometryCache.find(key);
            std::shared_ptr<SurfaceGeometry> prepared = cached != geometryCache.end() ? cached->second.lock() : nullptr;
            if (prepared) {
                group->surfaceGeometry = std::move(prepared);
            } else {
                auto [job, created] = jobs.try_emplace(key);
                if (created) {
                    job->second.key = key;
                    job->second.geometry = mesh.geometry;
                    job->second.texcoordNames = texcoords;
                    workSize += corners.size();
                    job->second.corners = std::move(corners);
                }
                job->second.waitingGroups.push_back(group.get());
            }

            group->transform = mesh.transform;
            group->selected = mesh.selected;
            group->visible = mesh.visible;
            group->doubleSided = mesh.doubleSided;
            group->instanceId = mesh.instanceId;
            group->primId = mesh.primId;

            if (group->materialInstance) {
                group->materialBlock = SyncMaterialBindings(material, *group->materialInstance, mesh.displayColor,
                                                            group->materialTextures, provider);
            } else {
                for (size_t s = 0; s < material.textures.size(); ++s) {
                    if (!material.textures[s].file.empty()) {
                        group->slotTextures[s] = EnsureTexture(material.textures[s], static_cast<int>(s), provider);
                    }
                }
                static constexpr size_t kPackedSlots[4] = {0, 1, 3, 4};
                std::array<uint64_t, 4> textureIds{};
                std::array<uint32_t, 4> words{};
                for (size_t k = 0; k < 4; ++k) {
                    const SceneTextureBinding& binding = material.textures[kPackedSlots[k]];
                    words[k] = 8 * WrapCode(binding.wrapS) + 2 * WrapCode(binding.wrapT);
                    const std::shared_ptr<vyncore::Texture>& texture = group->slotTextures[kPackedSlots[k]];
                    if (texture) {
                        textureIds[k] = reinterpret_cast<uint64_t>(texture->defaultView());
                        group->materialTextures.push_back(texture);
                    }
                }
                const glm::vec3 colour = material.hasSurface ? material.baseColor : mesh.displayColor;
                group->materialBlock =
                    BuildConstantMaterialBlock(textureIds, words, colour, material.metallic, material.roughness);
            }
            rebuilt.groups.push_back(group);
            groupsBuilt += 1;
        }
        // Lists of geometry found in the cache are not needed any more.
        plan.cornerLists.clear();
        newGroups.insert(newGroups.end(), rebuilt.groups.begin(), rebuilt.groups.end());
        newRecords[path] = std::move(rebuilt);
    }

    // F6: prepare the new geometry on the workers.
    if (!jobs.empty()) {
        const Clock::time_point t = Clock::now();
        const GeometryLimits geometryLimits = GeometryLimitsFrom(limits);
        std::vector<GeometryJob*> ordered;
        ordered.reserve(jobs.size());
        for (auto& [key, job] : jobs) {
            ordered.push_back(&job);
        }
        geometryWorkers.Run(ordered.size(), workSize, [&](uint64_t index) {
            GeometryJob& job = *ordered[index];
            job.result = PrepareSurfaceGeometry(job.geometry, job.texcoordNames[0], job.corners.data(),
                                                job.corners.size(), geometryLimits);
            std::vector<uint32_t>().swap(job.corners);
        });
        stats["geometryPrepareMs"] += MillisecondsSince(t);
        for (GeometryJob* job : ordered) {
            if (job->result->skippedTriangles != 0) {
                stats["geometrySkippedTriangles"] += static_cast<double>(job->result->skippedTriangles);
            }
            for (Group* group : job->waitingGroups) {
                group->surfaceGeometry = job->result;
            }
        }
    }

    // F7: skin uploads of the skinned groups that do not hold this mesh's
    // skin record yet (reused groups keep theirs).
    for (const std::shared_ptr<Group>& group : newGroups) {
        const SceneMesh& mesh = scene.meshes.at(group->meshPath);
        if (mesh.skin && group->surfaceGeometry && group->skin != mesh.skin) {
            UploadSkins(*group, mesh);
        }
    }

    // F8: skinned bounds of every group that has a skinning set.
    for (const std::shared_ptr<Group>& group : newGroups) {
        if (group->skinSet && group->skin && group->surfaceGeometry) {
            group->UpdateSkinnedBounds(scene.meshes.at(group->meshPath));
        }
    }

    // F9, F10: order for batching; rebuild or patch the batches unless the
    // list is the same objects in the same order.
    SortGroups(newGroups);
    if (!HasBatches() || newGroups != groups) {
        if (!newGroups.empty() && !fallbackTexture) {
            fallbackTexture = EnsureTexture(SceneTextureBinding{}, 0, provider);
        }
        const BufferUploads::Checkpoint checkpoint = uploads->MakeCheckpoint();
        try {
            if (!PatchBatches(newGroups)) {
                BuildBindlessBatches(newGroups);
            }
        } catch (...) {
            // No copy queued by the failed step may reach the GPU; the old
            // batch list stays.
            uploads->Rollback(checkpoint);
            throw;
        }
        batchVersion += 1;
    }

    // F11, F12: publish the group list; drop shaders no group uses.
    groups = std::move(newGroups);
    if (materialShaderCache) {
        std::set<uint64_t> keys;
        for (const std::shared_ptr<Group>& group : groups) {
            if (group->materialBlock.shaderKey != 0) {
                keys.insert(group->materialBlock.shaderKey);
            }
        }
        materialShaderCache->Retain(keys);
    }

    // F13, F14: mesh records and the geometry cache.
    for (auto it = meshRecords.begin(); it != meshRecords.end();) {
        const bool gone = scene.meshes.count(it->first) == 0 || newRecords.count(it->first) != 0;
        it = gone ? meshRecords.erase(it) : std::next(it);
    }
    for (auto& [path, record] : newRecords) {
        meshRecords[path] = std::move(record);
    }
    for (auto it = geometryCache.begin(); it != geometryCache.end();) {
        it = it->second.expired() ? geometryCache.erase(it) : std::next(it);
    }
    for (auto& [key, job] : jobs) {
        geometryCache[key] = job.result;
    }

    // F15, F16: statistics and the scene copy.
    stats["surfaceVertexUploads"] += static_cast<double>(jobs.size());
    stats["surfaceParameterUploads"] += static_cast<double>(groupsBuilt);
    stats["bindingUpdates"] += static_cast<double>(groupsBuilt);
    previousScene = scene;
    syncedMeshesVersion = scene.meshesVersion;
    syncedMaterialsVersion = scene.materialsVersion;
    syncedSubsetsVersion = scene.subsetsVersion;
    syncedTransformsVersion = scene.transformsVersion;
    syncedPosesVersion = scene.posesVersion;
    sceneGeneration += 1;
    poseVersion += 1;
    unappliedRegeneratedMaterials.clear();
    stats["surfaceMeshes"] = static_cast<double>(scene.meshes.size());
    stats["resourceSyncMs"] = MillisecondsSince(t0);
}

} // namespace vynengine
