#pragma once
// vynengine::Renderer::Impl: the engine's whole state.
//
// Made by the Renderer constructor (Renderer.cpp), used by
// Sync (SceneSync.cpp), the material steps (EngineMaterials.cpp), the curve
// step (CurveResources.cpp) and GetStats (RendererStats.cpp), all on the one
// rendering thread. Worker threads (geometry, texture decode, material
// generation and compiles) never touch it; their results are applied here.
//
// Member order is destruction order (reverse): the statistics map and the
// context outlive every object that writes to or was made on them; the
// material shader cache is stopped explicitly first by ~Impl, because its
// compile threads call back into the engine.

#include "BindlessBatches.h"
#include "BufferUploads.h"
#include "CurveResources.h"
#include "EngineMaterials.h"
#include "EnginePipelines.h"
#include "EnvironmentPass.h"
#include "FrameRetirement.h"
#include "FrameSlot.h"
#include "FrameTargets.h"
#include "MaterialSamplers.h"
#include "GeometryWorkers.h"
#include "RayTracingScene.h"
#include "SceneRecords.h"
#include "SkinningPass.h"
#include "StagingPool.h"
#include "TaaAccumulation.h"
#include "TextureResidency.h"
#include "vynengine/Renderer.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vyncore {
class Context;
class Sampler;
class Texture;
} // namespace vyncore

namespace vynengine {

struct BindlessDescriptors;
struct FrameContext;
struct FrameInProgress;
struct FrameRollback;
struct FrameUniforms;
struct ShadowMapKey;

// What PrepareFrameData settles before any command is recorded.
struct FrameSetup {
    int mode = 0; // shadow mode after fallbacks
    uint32_t shadowLayers = 0;
    uint32_t lightCount = 0;
    std::shared_ptr<EnvironmentPass::Environment> environment;
};

// What the surface and lighting step did, committed with the frame.
struct SurfacePassResult {
    std::shared_ptr<const ShadowMapKey> shadowKey;
    bool shadowsRedrawn = false;
    bool ssaoDispatched = false;
};

class Renderer::Impl final {
public:
    // Runs every construction check and step; throws with the messages of
    // Renderer.cpp and then leaves nothing behind.
    explicit Impl(RendererCreateInfo createInfo);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // --- Scene synchronisation (SceneSync.cpp) ------------------------------
    void Sync(const Scene& scene, const ImageProvider& provider);
    void UpdateTransforms(const Scene& scene);
    void UpdatePoses(const Scene& scene);
    std::set<std::string> CollectUsedMaterials(const Scene& scene) const;
    // The corners one group of a mesh draws (SceneSync.cpp).
    struct PlannedCorners;

    // --- Materials (EngineMaterials.cpp) ------------------------------------
    // The generated instance of the material's source; null without one.
    std::shared_ptr<const material::GeneratedMaterial> FindMaterialInstance(const SceneMaterial& material) const;
    void StartMaterialGenerations(const Scene& scene, const std::set<std::string>& usedMaterials);
    std::set<std::string> CollectMaterialGenerations(const Scene& scene);
    void ApplyMaterialGeneration(MaterialEntry& entry, const GeneratedMaterialResult& result);
    MaterialBlock SyncMaterialBindings(const SceneMaterial& material, const material::GeneratedMaterial& instance,
                                       const glm::vec3& displayColor,
                                       std::vector<std::shared_ptr<vyncore::Texture>>& textures,
                                       const ImageProvider& provider);
    // Created on the first call; throws when no material system is set.
    MaterialPipelineCache& MaterialShaders();

    // --- Steps of the data-path units (DataPathSteps.cpp) --------------------
    std::shared_ptr<vyncore::Texture> EnsureTexture(const SceneTextureBinding& binding, int slot,
                                                    const ImageProvider& provider);
    void Prefetch(const Scene& scene, const ImageProvider& provider, const std::set<std::string>& materialPaths);
    bool HasBatches() const;
    // True when the existing batches are valid for the list (patched or
    // unchanged); false when they must be rebuilt.
    bool PatchBatches(const std::vector<std::shared_ptr<Group>>& groups);
    void BuildBindlessBatches(const std::vector<std::shared_ptr<Group>>& groups);

    // CPU pick against previousScene (Picking.h); counts skipped triangles.
    std::vector<PickHit> Pick(const glm::vec3& origin, const glm::vec3& direction,
                              const std::set<std::string>& primPaths, const glm::mat4* frustum, CullStyle cullStyle,
                              const std::vector<glm::vec4>& clipPlanes);

    // --- Curves (CurveResources.cpp) -----------------------------------------
    void SyncCurves(const Scene& scene);

    // --- Dome environments (RendererEnvironment.cpp) -------------------------
    // Sync, when the lights changed: loads the environment of every visible
    // dome light's texture and drops those no light uses any more.
    void LoadEnvironments(const std::map<std::string, SceneLight>& lights, const ImageProvider& provider);
    // The environment loaded for the light's texture, else the white
    // default; the pass is made on first need.
    std::shared_ptr<EnvironmentPass::Environment> EnvironmentFor(const SceneLight* light);
    EnvironmentPass& Environments();

    // --- Skinning (RendererSkinning.cpp) -------------------------------------
    // Full sync: packs and uploads one skinned group's static skin data.
    void UploadSkins(Group& group, const SceneMesh& mesh);
    // Record, after the deferred copies: poses every skinned draw range into
    // the batch vertex buffers when the poses moved since the last run.
    void RecordSkinning(VkCommandBuffer commandBuffer, FrameSlot& slot);

    // --- Engine pipelines (EnginePipelines.cpp) -------------------------------
    // Builds every pass and engine pipeline and publishes them together;
    // throws (publishing nothing) when any part fails, so the next call
    // tries again. Rendering thread; first frame or first material sync.
    void CreatePipelines();
    // Makes sure the passes exist and "Display" fits `format`; a failure
    // keeps the previous display pipeline and format.
    void CreateDisplayPipeline(VkFormat format);

    // --- Frame recording (FrameRecording.cpp) ---------------------------------
    // Records the frame after Renderer::Record checked the slot and the
    // outputs. State that outlives the frame (BRDF table and environment
    // recorded, deferred copies emptied, pose versions, TAA accumulation,
    // slot targets and bindless sets, camera history) is committed only
    // once everything was recorded; an exception leaves all of it as it was.
    RecordResult RecordFrame(VkCommandBuffer commandBuffer, const FrameRequest& request, uint32_t frameIndex);
    // RecordFrame's steps, in order (FrameInProgress holds one frame's
    // inputs, local copies and results). Before any command: the display
    // pipeline, applied shader compiles, the scale checks and the look.
    void PrepareFrameRequest(const FrameRequest& request);
    // Frame data: camera, lights, shadow mode and the dome's environment.
    FrameSetup PrepareFrameData(const FrameRequest& request, FrameUniforms& data);
    // The keep-alive record's frame token, context, slot and groups.
    void BeginFrameKeepAlive(FrameInProgress& work);
    // What the frame's commands change before it commits, and putting it
    // back after a throw.
    FrameRollback SaveFrameState(const FrameInProgress& work) const;
    void RollBackFrame(const FrameRollback& saved, const FrameInProgress& work);
    // Every command of the frame: the steps below, in order.
    void RecordFrameCommands(FrameInProgress& work);
    // Environment, BRDF table, deferred copies and skinning; the objects
    // they use join `buffers` (reserving `reserve` more).
    void RecordFrameInputs(VkCommandBuffer commandBuffer, FrameSlot& slot,
                           const std::shared_ptr<EnvironmentPass::Environment>& environment,
                           std::vector<std::shared_ptr<const void>>& buffers, bool hadCopies, size_t reserve);
    // The slot's bindless sets while they fit the batches, else new ones;
    // null without batches.
    std::shared_ptr<BindlessDescriptors> PrepareBindless(const FrameSlot& slot);
    TaaSceneState FrameSceneState() const;
    // Per-draw transforms and visibility, then the culling dispatches;
    // returns the transform bytes written.
    uint64_t RecordCulling(const FrameContext& frame);
    // Shadow maps, G-buffer, ray-traced trace, direct light, SSAO, composite.
    SurfacePassResult RecordSurfacesAndLighting(const FrameContext& frame, const FrameUniforms& data,
                                                const TaaSceneState& scene);
    // Selection outline, curves and bounding boxes over the scene colour.
    void RecordOverlays(const FrameContext& frame);
    // TAA history, the slot's targets, output layouts, bindless sets and
    // the timers' read-back.
    void PrepareFrameTargets(FrameInProgress& work);
    void MakeFrameContext(FrameInProgress& work);
    // Frame data fields of the frame, the previous camera, the TAA plan and
    // jitter, then the camera block and the frame block written.
    void WriteFrameBlocks(FrameInProgress& work);
    // sceneColor read-only, the TAA resolve and the display.
    void RecordResolveAndDisplay(FrameInProgress& work);
    // After the last command: everything that outlives the frame.
    void CommitFrame(FrameInProgress& work);
    void RecordFrameStatistics(const FrameInProgress& work, std::chrono::steady_clock::time_point t0);
    // Calls frameFailureHook with the step just recorded.
    void FrameStep(const char* name) const;
    // The slot's target set when it still fits the frame, else a new one
    // (which the slot takes only when the frame commits).
    std::shared_ptr<TargetSet> CreateTargets(const FrameRequest& request, FrameSlot& slot, uint32_t shadowLayers,
                                             int mode, uint32_t lightCount,
                                             const std::shared_ptr<EnvironmentPass::Environment>& environment,
                                             const std::shared_ptr<TaaHistory>& taaHistory);

    // --- Ray-traced shadows (RendererRayTracing.cpp) -------------------------
    // Frame step "shadow mode": 3 without a ray-traced pass warns once
    // (rayTracedShadowsWarned) and gives 1; sets "rayTracedShadows"; in mode 3
    // prepares the ray-tracing scene.
    int32_t PrepareShadowMode(int32_t requestedMode);
    void PrepareRayTracingScene();
    // Mode 3, after culling and before the shadow maps: bottom-level builds
    // and refits, the slot's top level of the visible drawn groups. The
    // frame hands the result to CommitRayTracingFrame when it commits, or to
    // RollBackRayTracingFrame when it throws after this.
    RayTracingFrameCommit RecordRayTracingStructures(VkCommandBuffer commandBuffer, FrameSlot& slot,
                                                     const FrameRequest& request);
    // After the G-buffer, every mode: in mode 3 rayTracedShadows to GENERAL
    // and the trace, cut by the request's clip planes; then to
    // SHADER_READ_ONLY_OPTIMAL.
    void RecordRayTracedShadows(VkCommandBuffer commandBuffer, FrameSlot& slot, vyncore::Texture& rayTracedShadows,
                                VkDescriptorSet frameSet, int32_t mode, uint32_t width, uint32_t height,
                                const FrameRequest& request);

    // --- Statistics (RendererStats.cpp) --------------------------------------
    std::map<std::string, double> GetStats() const;

    // --- State, in declaration (construction) order --------------------------
    // The statistics map; declared first so that every writer holding a
    // reference to it goes before it.
    std::map<std::string, double> stats;
    RendererCreateInfo createInfo;
    GeometryWorkers geometryWorkers;
    std::shared_ptr<vyncore::Context> context;
    DeviceLimits limits;
    uint32_t bindlessCapacity = 0;
    std::vector<std::shared_ptr<FrameSlot>> frameSlots;

    // Materials.
    std::shared_ptr<const material::MaterialLibrary> loadedMaterialLibrary;
    std::string materialLibraryError;
    std::unique_ptr<MaterialGenerator> materialGenerator;
    std::unique_ptr<MaterialQueue> materialQueue;
    std::map<uint64_t, MaterialEntry> materialEntries; // by source address
    std::unique_ptr<MaterialPipelineCache> materialShaderCache;
    std::chrono::steady_clock::time_point lastShaderScan{};
    std::string shaderSourceSignature;

    // Passes and engine pipelines: null until CreatePipelines succeeded.
    std::unique_ptr<EnginePipelines> pipelines;
    std::shared_ptr<vyncore::Pipeline> displayPipeline;
    VkFormat displayFormat = VK_FORMAT_UNDEFINED;
    // Camera of the last recorded frame.
    glm::mat4 lastView{1.0f};
    glm::mat4 lastProjection{1.0f};
    std::string lastCameraPath;
    bool hasLastCamera = false;
    uint32_t frameCounter = 0;
    bool brdfLutReady = false;
    bool rayTracedShadowsWarned = false;
    TaaAccumulation taa;
    // Tests only: called with a step name at points of the frame after the
    // first recorded command, so a test can throw there.
    std::function<void(const char* step)> frameFailureHook;

    // Fixed samplers shared by every pass.
    std::shared_ptr<vyncore::Sampler> nearestClampSampler;
    std::array<std::shared_ptr<vyncore::Sampler>, 32> materialSamplers{};
    std::shared_ptr<vyncore::Sampler> shadowCompareSampler;

    // Resident GPU data.
    std::vector<std::shared_ptr<Group>> groups;
    std::shared_ptr<vyncore::Texture> fallbackTexture;
    std::map<std::string, std::shared_ptr<CurveResource>> curveResources;
    std::unique_ptr<TextureResidency> textures;
    std::shared_ptr<StagingPool> stagingPool;
    std::unique_ptr<BufferUploads> uploads;
    // Frames that may still run, and what the engine dropped while they do.
    FrameRetirement frames;
    // Made after the uploads and the worker pool it uses.
    std::unique_ptr<BindlessBatches> batches;
    RayTracingState rayTracing;

    // Scene side.
    std::map<std::string, MeshRecord> meshRecords;
    Scene previousScene;
    static constexpr uint64_t kUnsynced = std::numeric_limits<uint64_t>::max();
    uint64_t syncedMeshesVersion = kUnsynced;
    uint64_t syncedMaterialsVersion = kUnsynced;
    uint64_t syncedSubsetsVersion = kUnsynced;
    uint64_t syncedLightsVersion = kUnsynced;
    uint64_t syncedTransformsVersion = kUnsynced;
    uint64_t syncedPosesVersion = kUnsynced;
    std::map<GeometryKey, std::weak_ptr<SurfaceGeometry>> geometryCache;
    uint64_t sceneGeneration = 0;
    uint64_t poseVersion = 0;
    uint64_t batchVersion = 0;
    // Dome environments by texture file, and the white default one.
    std::unique_ptr<EnvironmentPass> environmentPass;
    std::map<std::string, std::shared_ptr<EnvironmentPass::Environment>> environments;
    std::shared_ptr<EnvironmentPass::Environment> defaultEnvironment;
    // GPU skinning: poseVersion last applied, and the "vertices" set of each
    // batch vertex buffer of the list they were made for.
    SkinningPass skinningPass;
    uint64_t skinnedPoseVersion = kUnsynced;
    BatchListHandle skinningVertexSetsList;
    std::map<const vyncore::Buffer*, std::shared_ptr<SkinSet>> skinningVertexSets;
    // Materials regenerated by a full sync that failed before it completed;
    // they are rebuilt by the next full sync that completes.
    std::set<std::string> unappliedRegeneratedMaterials;

private:
    void _CheckCreateInfo() const;
    void _CheckDevice();
    void _CreateFrameSlots();
    void _CreateSamplers();
    void _CheckGBufferFormats() const;
    void _WatchShaderSources(std::chrono::steady_clock::time_point now);
    void _LightStep(const Scene& scene, const ImageProvider& provider);
    void _FullSync(const Scene& scene, const ImageProvider& provider, std::set<std::string> regenerated,
                   std::chrono::steady_clock::time_point t0);
    // Steps of _FullSync, in order; the build carries their results along.
    struct FullSyncBuild;
    void _BuildGroups(const Scene& scene, const ImageProvider& provider, const std::set<std::string>& regenerated,
                      FullSyncBuild& build);
    std::shared_ptr<Group> _BuildGroup(const Scene& scene, const std::string& path, const SceneMesh& mesh,
                                       PlannedCorners& list, const ImageProvider& provider, FullSyncBuild& build);
    // The cached geometry of the key, else a job for it that the group waits on.
    void _RequestGeometry(const GeometryKey& key, const SceneMesh& mesh, PlannedCorners& list, Group& group,
                          FullSyncBuild& build);
    void _BindGroupMaterial(Group& group, const SceneMaterial& material, const SceneMesh& mesh,
                            const ImageProvider& provider);
    void _PrepareGeometry(FullSyncBuild& build);
    void _SyncSkins(const Scene& scene, const std::vector<std::shared_ptr<Group>>& newGroups);
    void _SyncBatches(std::vector<std::shared_ptr<Group>>& newGroups, const ImageProvider& provider);
    void _PublishGroups(std::vector<std::shared_ptr<Group>> newGroups);
    void _StoreRecords(const Scene& scene, FullSyncBuild& build);
    void _FinishFullSync(const Scene& scene, const FullSyncBuild& build, std::chrono::steady_clock::time_point t0);
};

} // namespace vynengine
