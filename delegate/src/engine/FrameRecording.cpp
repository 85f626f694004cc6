// Renderer::Impl::RecordFrame: one whole frame, step by step in the order
// of the README's frame list, with every piece of state that outlives the
// frame committed only after the last command was recorded. Until then the
// frame works on copies (TAA accumulation, new targets and bindless sets)
// or on state it can restore (one-shot flags, pose versions, tracked
// layouts), so a step that throws leaves the engine as it was and the next
// frame does everything again.

#include "BindlessDescriptors.h"
#include "CameraBlock.h"
#include "FrameContext.h"
#include "FrameScissor.h"
#include "FramePasses.h"
#include "FrameTargets.h"
#include "FrameTimers.h"
#include "RendererImpl.h"
#include "ShadowMapKey.h"
#include "SurfaceDraws.h"
#include "ViewData.h"

#include "Buffer.h"
#include "Context.h"
#include "PhysicalDevice.h"
#include "Pipeline.h"
#include "Sampler.h"
#include "Texture.h"

#include <glm/gtc/matrix_inverse.hpp>

#include <chrono>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace vynengine {
namespace {

// Layouts the passes expect and the frame leaves behind: PrepareFrameTargets moves each output
// that differs into its entry, and RecordFrame returns the same values to the caller. Entry 1 is
// the depth output.
constexpr std::array<VkImageLayout, 4> kOutputLayouts = {
    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};

// NaN and infinity fail the first test, zero and negative values the second.
bool FinitePositive(float value)
{
    return std::isfinite(value) && value > 0.0f;
}

// Copies column by column, as glm stores a matrix; the destination must have room for 16 floats.
void CopyMatrix(float* destination, const glm::mat4& m)
{
    std::memcpy(destination, &m[0][0], sizeof(float) * 16);
}

// Six planes of a view-projection, normalised, inside where
// dot(xyz, p) + w >= 0: left, right, bottom, top, near (z >= 0), far.
std::array<glm::vec4, 6> FrustumPlanes(const glm::mat4& m)
{
    // glm indexes a matrix as m[column][row], so a row has to be gathered from the four columns.
    const auto row = [&](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    // A clip-space point is inside when -w <= x <= w, likewise for y, and 0 <= z <= w. Each
    // inequality becomes one sum or difference of rows. For the identity matrix the left plane is
    // (1, 0, 0, 1), that is x + 1 >= 0.
    std::array<glm::vec4, 6> planes = {row(3) + row(0), row(3) - row(0), row(3) + row(1),
                                       row(3) - row(1), row(2),          row(3) - row(2)};
    for (glm::vec4& plane : planes) {
        const float length = glm::length(glm::vec3(plane));
        // A projection with infinite range can give a plane with a zero normal. It is left as it
        // is, since dividing by its length would fill it with NaN or infinity.
        if (length > 0.0f) {
            plane /= length;
        }
    }
    return planes;
}

// The camera-relative view-projection (rotation only, double precision)
// and its inverse.
void WriteViewProjection(FrameUniforms& data, const FrameRequest& request)
{
    // The mat3 drops the translation of the view, so the matrix works on positions relative to the
    // camera. Product and inverse are rounded to float only when they are copied out.
    glm::dmat4 rotation(glm::dmat3(glm::mat3(request.view)));
    const glm::dmat4 product = glm::dmat4(request.projection) * rotation;
    CopyMatrix(data.viewProjection, glm::mat4(product));
    CopyMatrix(data.inverseViewProjection, glm::mat4(glm::inverse(product)));
}

// `step` between the frame timer's two timestamps.
template <typename Step>
auto Timed(const FrameContext& frame, FrameTimer timer, Step&& step)
{
    QuerySet* queries = frame.slot->queries.get();
    StartTimer(*frame.context, frame.commandBuffer, queries, timer);
    // A void result cannot be held in a variable, hence two branches. In both the timer ends after
    // the step; if the step throws, the end is not recorded, and RollBackFrame resets the query
    // state.
    if constexpr (std::is_void_v<decltype(step())>) {
        step();
        EndTimer(*frame.context, frame.commandBuffer, queries, timer);
    } else {
        auto result = step();
        EndTimer(*frame.context, frame.commandBuffer, queries, timer);
        return result;
    }
}

} // namespace

// Everything the recorded commands use, kept by the caller until the
// frame's fence signalled.
struct FrameKeepAlive {
    // Declared first, so dropped last, when the host lets the frame go: it
    // marks the frame finished.
    std::shared_ptr<const void> frameToken;
    // Members are destroyed in reverse order of declaration, so the context outlives the targets,
    // buffers and slot declared below it.
    std::shared_ptr<vyncore::Context> context;
    // Stays empty until CommitFrame moves the recorded copy pages here.
    std::vector<std::shared_ptr<const void>> copyPages;
    std::shared_ptr<TargetSet> targets;
    // A copy of the list, so groups that a later sync removes live on while this frame may still
    // read them.
    std::vector<std::shared_ptr<Group>> groups;
    // FrameContext::keepAlive points at this vector, so the passes add to it while they record.
    std::vector<std::shared_ptr<const void>> buffers;
    std::shared_ptr<FrameSlot> slot;
    std::shared_ptr<BindlessDescriptors> bindless;
    std::vector<std::shared_ptr<const void>> drawObjects;
};

// Tracked layouts of the engine textures a frame may move, put back when
// the frame throws: its commands never run, so the images stay as the last
// submitted frame left them.
class FrameLayoutSnapshot {
public:
    // Must be called before the first command that moves the texture, since it saves the layout
    // tracked at this moment. The pointer is not owning, so the texture has to outlive the
    // snapshot. Null is ignored.
    void Add(vyncore::Texture* texture)
    {
        if (texture) {
            _saved.emplace_back(texture, texture->layout());
        }
    }
    // Changes only the tracked values and records no barrier.
    void Restore() const
    {
        for (const auto& [texture, layout] : _saved) {
            texture->setLayout(layout);
        }
    }

private:
    std::vector<std::pair<vyncore::Texture*, VkImageLayout>> _saved;
};

// One frame while it is recorded: its inputs, and the local copies and
// results that RecordFrame commits only once every command was recorded.
struct FrameInProgress {
    // The request is held by reference and must outlive this object.
    FrameInProgress(VkCommandBuffer commandBuffer, const FrameRequest& request, std::shared_ptr<FrameSlot> slot)
        : commandBuffer(commandBuffer), request(request), slot(std::move(slot))
    {
    }

    VkCommandBuffer commandBuffer;
    const FrameRequest& request;
    std::shared_ptr<FrameSlot> slot;
    FrameUniforms data{};
    FrameSetup setup;
    // Shared because RecordFrame hands it to the caller in its result, while the rest of this
    // object is dropped.
    std::shared_ptr<FrameKeepAlive> keepAlive = std::make_shared<FrameKeepAlive>();
    bool hadCopies = false;
    TaaAccumulation accumulation;
    std::shared_ptr<TargetSet> targets;
    std::shared_ptr<BindlessDescriptors> bindless;
    FrameContext frame;
    TaaSceneState scene;
    TaaFrame plan;
    TaaResolveInputs resolve;
    RayTracingFrameCommit rayTracingCommit;
    // Becomes true only after the ray tracing commit was filled, so neither commit nor rollback
    // acts on an empty one.
    bool rayTracingRecorded = false;
    uint64_t transformBytes = 0;
    SurfacePassResult surfaces;
};

// What a frame changes before it commits and puts back when it throws:
// its commands never run.
struct FrameRollback {
    bool environmentWasRecorded = false;
    decltype(EnvironmentPass::Environment::pendingUploads) environmentUploads;
    uint64_t skinnedPoseVersion = 0;
    bool queriesUsed = false;
    // Steps count what they record (copied bytes, skinned vertices).
    std::map<std::string, double> stats;
    FrameLayoutSnapshot layouts;
};

// Gives back the slot's set while it still fits, otherwise a new one. The new set is not stored in
// the slot here; CommitFrame does that, so a failed frame leaves the old set in place.
std::shared_ptr<TargetSet> Renderer::Impl::CreateTargets(const FrameRequest& request, FrameSlot& slot,
                                                         uint32_t shadowLayers, int mode, uint32_t lightCount,
                                                         const std::shared_ptr<EnvironmentPass::Environment>& environment,
                                                         const std::shared_ptr<TaaHistory>& taaHistory)
{
    const TargetIdentity needed = FrameTargetIdentity(request, shadowLayers, mode, lightCount, environment.get(),
                                                      displayPipeline.get(), taaHistory.get());
    if (slot.targets && TargetSetFits(slot.targets->identity, needed, request.enableTAA)) {
        return slot.targets;
    }
    TargetSetInputs inputs;
    inputs.context = context;
    inputs.pipelines = pipelines.get();
    inputs.displayPipeline = displayPipeline;
    inputs.nearestSampler = nearestClampSampler;
    inputs.shadowSampler = shadowCompareSampler;
    inputs.opaqueSampler = materialSamplers[10];
    inputs.cubeSampler = Environments().CubeSampler();
    inputs.environment = environment;
    // Without TAA the set holds no reference to a history, even if one still exists from earlier
    // frames.
    inputs.taaHistory = request.enableTAA ? taaHistory : nullptr;
    inputs.frameUniforms = slot.frameUniforms;
    // Mode 3 is the ray-traced one: it alone needs the pipeline and the extra descriptor set.
    if (mode == 3) {
        const ShadowRTXPass& pass = *pipelines->shadowRTXPass;
        const VkSampler nearest = nearestClampSampler->vkSampler();
        const vyncore::Buffer& frame = *slot.frameUniforms;
        inputs.rayTracingPipeline = pass.Pipeline();
        // The references captured here lead to objects owned by the pipelines and the slot, not to
        // locals. The sampler is captured as a plain handle.
        inputs.writeRayTracingSet = [&pass, nearest, &frame](const TargetSet& t) {
            return pass.WriteFrameDescriptors(*t.depth, *t.gBuffer[1], *t.rayTracedShadows, frame, nearest);
        };
    }
    return BuildTargetSet(inputs, needed);
}

// Fills what is known before targets exist and records no commands. WriteFrameBlocks later adds
// the clear depth, jitter and TAA values and uploads the block.
FrameSetup Renderer::Impl::PrepareFrameData(const FrameRequest& request, FrameUniforms& data)
{
    // Fields that are set only under a condition, such as the dome's, therefore read as zero, and
    // the later upload of the whole block contains no stale bytes.
    std::memset(&data, 0, sizeof(data));
    CopyMatrix(data.view, request.view);
    const glm::mat4 cameraTransform = glm::inverse(request.view);
    // Column 3 of the inverse view is the camera's position in world space, with w = 1.
    std::memcpy(data.cameraPosition, &cameraTransform[3][0], sizeof(float) * 4);
    std::memcpy(data.clearColor, &request.clearColor[0], sizeof(float) * 4);
    CopyMatrix(data.worldToDome, glm::mat4(1.0f));

    FrameSetup setup;
    setup.mode = PrepareShadowMode(request.shadowMode);
    const SceneLight* domeLight = nullptr;
    // Also sets domeLight and data.lightCount, so the lines that read them must come after this
    // call.
    setup.shadowLayers = BuildViewData(
        data, previousScene, request, setup.mode, groups, cameraTransform,
        [&](const SceneLight& light) { return EnvironmentFor(&light)->lights; }, domeLight);
    setup.lightCount = static_cast<uint32_t>(data.lightCount);
    WriteViewProjection(data, request);

    // Called with null when there is no dome light. The result must not be null even then:
    // SaveFrameState and RecordFrameInputs dereference it.
    setup.environment = EnvironmentFor(domeLight);
    if (domeLight) {
        const std::array<glm::vec3, 3> basis = LightBasis(*domeLight);
        // The basis vectors form the columns of a dome-to-world rotation; its inverse takes world
        // directions into the dome's space.
        CopyMatrix(data.worldToDome, glm::mat4(glm::inverse(glm::mat3(basis[0], basis[1], basis[2]))));
        const glm::vec3 radiance = LightRadiance(*domeLight);
        std::memcpy(data.domeRadiance, &radiance[0], sizeof(float) * 3);
        data.worldProbeLevels = 6.0f;
        data.domeBackground = request.domeBackground ? 1.0f : 0.0f;
        // The source is packed, three floats per entry: entry 2 comes from floats 6 to 8.
        for (size_t i = 0; i < 9; ++i) {
            std::memcpy(data.irradiance[i], &setup.environment->irradiance[3 * i], sizeof(float) * 3);
        }
    }
    return setup;
}

// Called after the named step. All calls lie within RecordFrame's try block, so a hook that throws
// is handled like a failure of the step itself.
void Renderer::Impl::FrameStep(const char* name) const
{
    if (frameFailureHook) {
        frameFailureHook(name);
    }
}

void Renderer::Impl::RecordFrameInputs(VkCommandBuffer commandBuffer, FrameSlot& slot,
                                       const std::shared_ptr<EnvironmentPass::Environment>& environment,
                                       std::vector<std::shared_ptr<const void>>& buffers, bool hadCopies,
                                       size_t reserve)
{
    std::vector<std::shared_ptr<vyncore::Buffer>> environmentObjects;
    Environments().Record(commandBuffer, *environment, environmentObjects);
    // Room for the environment objects, the two entries pushed here, and the caller's reserve for
    // later passes. With 3 objects and 4 curves that is 3 + 2 + 5 = 10.
    buffers.reserve(environmentObjects.size() + 2 + reserve);
    buffers.push_back(slot.frameUniforms);
    buffers.insert(buffers.end(), environmentObjects.begin(), environmentObjects.end());
    buffers.push_back(environment);
    FrameStep("environment");

    // Set only by CommitFrame, so if this frame throws the next one records the table again.
    if (!brdfLutReady) {
        pipelines->brdfLut->Record(commandBuffer);
    }
    // Copies queued by the last sync stay queued until the frame commits.
    if (hadCopies) {
        uploads->RecordBufferCopies(commandBuffer);
    }
    FrameStep("copies");
    RecordSkinning(commandBuffer, slot);
    FrameStep("skinning");
}

std::shared_ptr<BindlessDescriptors> Renderer::Impl::PrepareBindless(const FrameSlot& slot)
{
    // Null means there is nothing to draw from batches; RecordCulling and WriteFrameBlocks test
    // for it.
    if (!batches || !batches->List() || batches->List()->empty()) {
        return nullptr;
    }
    const EnginePipelines& p = *pipelines;
    // A copy of the slot's pointer. When it no longer fits the batch list or the G-buffer
    // pipeline, only this local is replaced, and the slot follows in CommitFrame.
    std::shared_ptr<BindlessDescriptors> bindless = slot.bindless;
    if (!BindlessFits(bindless.get(), batches->List(), p.gBufferPipeline)) {
        std::vector<std::shared_ptr<vyncore::Sampler>> samplers(materialSamplers.begin(), materialSamplers.end());
        bindless = BuildBindlessDescriptors(*context, p.gBufferPipeline, p.cullingPipeline, batches->List(), samplers,
                                            bindlessCapacity);
    }
    return bindless;
}

// One snapshot serves both PlanTaaFrame and the shadow map key, so both judge the same state of
// the scene.
TaaSceneState Renderer::Impl::FrameSceneState() const
{
    TaaSceneState scene;
    scene.curvesVersion = previousScene.curvesVersion;
    scene.meshesVersion = previousScene.meshesVersion;
    scene.materialsVersion = previousScene.materialsVersion;
    scene.subsetsVersion = previousScene.subsetsVersion;
    scene.lightsVersion = previousScene.lightsVersion;
    scene.transformsVersion = previousScene.transformsVersion;
    scene.sceneGeneration = sceneGeneration;
    scene.poseVersion = poseVersion;
    scene.syncedLightsVersion = syncedLightsVersion;
    // Looked up with find because the method is const and operator[] would insert a missing entry.
    const auto loads = stats.find("textureLoads");
    scene.textureLoads = loads == stats.end() ? 0.0 : loads->second;
    scene.appliedShaderCompiles = materialShaderCache ? materialShaderCache->GetStats().appliedResults : 0;
    scene.rayTracingPipelineGeneration = rayTracing.hitGroupVersion;
    return scene;
}

uint64_t Renderer::Impl::RecordCulling(const FrameContext& frame)
{
    BindlessDescriptors* bindless = frame.bindless;
    if (!bindless) {
        return 0;
    }
    const FrameRequest& request = *frame.request;
    BindlessFrameInputs inputs;
    inputs.groups = &groups;
    inputs.meshPaths = &request.meshPaths;
    inputs.sceneGeneration = sceneGeneration;
    inputs.culling = request.enableCulling;
    if (request.enableCulling) {
        // Made from the matrix without jitter, so a camera at rest gives the same planes in each
        // TAA frame.
        const std::array<glm::vec4, 6> planes = FrustumPlanes(frame.worldViewProjection);
        bindless->viewData->write(planes.data(), sizeof(planes));
        bindless->viewData->flush(0);
    }
    // Runs with culling off as well, and ahead of the culling commands. The byte count goes into
    // the transformUploadBytes statistic.
    const uint64_t transformBytes = WriteBindlessFrame(*bindless, inputs);
    if (request.enableCulling) {
        for (size_t i = 0; i < bindless->batches->size(); ++i) {
            const BindlessBatch& batch = (*bindless->batches)[i];
            if (batch.binStarts.size() >= 2) {
                pipelines->cullingPass->Record(frame.commandBuffer, bindless->perBatch[i].cullingSets,
                                               *bindless->perBatch[i].outputDrawCount,
                                               static_cast<uint32_t>(batch.draws.size()), batch.binStarts);
            }
        }
    }
    return transformBytes;
}

SurfacePassResult Renderer::Impl::RecordSurfacesAndLighting(const FrameContext& frame, const FrameUniforms& data,
                                                            const TaaSceneState& scene)
{
    const FrameRequest& request = *frame.request;
    TargetSet& targets = *frame.targets;
    const bool transmissive = HasTransmissiveDraws(frame);

    bool buildNearest = false;
    // Without shadow layers the loop does not run and no pyramid is requested. The cast truncates,
    // so a parameter of 0.5 counts as 0.
    for (uint32_t i = 0; i < frame.lightCount && i < FrameUniforms::kMaxLights && frame.shadowLayers != 0; ++i) {
        buildNearest = buildNearest || static_cast<int>(data.lights[i].shadowParams[3]) != 0;
    }
    // The slot's maps are kept while no shadow-casting light or caster changed.
    SurfacePassResult result;
    const bool materialShadows =
        frame.shadowLayers != 0 && frame.bindless && DrawsMaterialShadows(*frame.bindless, frame.materials);
    // Kept in the result and attached to the targets only by CommitFrame. If the frame throws, the
    // maps never drawn cannot pass as current.
    result.shadowKey = std::make_shared<const ShadowMapKey>(
        MakeShadowMapKey(data, frame.lightCount, frame.shadowLayers, frame.shadowMode, scene, request, materialShadows));
    // A target set without a key has no maps drawn yet, so it forces a redraw.
    result.shadowsRedrawn =
        !targets.shadowMapsKey || !SameShadowMaps(*targets.shadowMapsKey, *result.shadowKey);
    Timed(frame, FrameTimer::Shadow, [&] { RecordShadowMaps(frame, data, buildNearest, result.shadowsRedrawn); });
    FrameStep("shadows");

    Timed(frame, FrameTimer::Geometry, [&] { RecordGBuffer(frame, request); });
    // Follows the G-buffer pass because the ray tracing descriptors refer to the depth and the
    // second G-buffer texture that pass fills.
    RecordRayTracedShadows(frame.commandBuffer, *frame.slot, *targets.rayTracedShadows, targets.rayTracingFrameSet,
                           frame.shadowMode, frame.width, frame.height, request);
    Timed(frame, FrameTimer::DirectLighting, [&] { RecordDirectLighting(frame); });
    result.ssaoDispatched = Timed(frame, FrameTimer::Ssao, [&] { return RecordAmbientOcclusion(frame); });
    Timed(frame, FrameTimer::Lighting, [&] { RecordComposite(frame, transmissive); });
    FrameStep("lighting");
    return result;
}

void Renderer::Impl::RecordOverlays(const FrameContext& frame)
{
    // The three overlays share one timer, and they draw before the TAA resolve.
    Timed(frame, FrameTimer::Curves, [&] {
        RecordSelectionOutline(frame, SelectedIdPairs(frame));
        RecordCurves(frame, curveResources, previousScene.curves);
        RecordBoundingBoxes(frame);
    });
}

// Runs before any command is recorded and outside the try block, so an exception from here needs
// no rollback.
void Renderer::Impl::PrepareFrameRequest(const FrameRequest& request)
{
    // Has to precede CreateTargets, which compares and stores the display pipeline.
    CreateDisplayPipeline(static_cast<VkFormat>(request.outputs[0].format));
    if (materialShaderCache) {
        // Applied before FrameSceneState reads the count of applied results, so shaders that take
        // effect now already count in this frame's scene state.
        materialShaderCache->ApplyFinished();
    }
    if (!FinitePositive(request.metersPerUnit)) {
        throw std::invalid_argument("Light distance scale must be finite and positive");
    }
    if (!FinitePositive(request.ssaoDistance)) {
        throw std::invalid_argument("SSAO distance must be finite and positive");
    }
    pipelines->gBufferSurfaces.prepareLook(request.look.style);
}

void Renderer::Impl::BeginFrameKeepAlive(FrameInProgress& work)
{
    frames.Collect();
    FrameKeepAlive& keepAlive = *work.keepAlive;
    keepAlive.frameToken = frames.BeginFrame();
    keepAlive.context = context;
    keepAlive.slot = work.slot;
    keepAlive.groups = groups;
}

// Needs the environment from PrepareFrameData and must run before the first command, because
// recording changes each value copied here.
FrameRollback Renderer::Impl::SaveFrameState(const FrameInProgress& work) const
{
    FrameRollback saved;
    const EnvironmentPass::Environment& environment = *work.setup.environment;
    saved.environmentWasRecorded = environment.recorded;
    saved.environmentUploads = environment.pendingUploads;
    saved.skinnedPoseVersion = skinnedPoseVersion;
    saved.queriesUsed = work.slot->queries && work.slot->queries->used;
    saved.stats = stats;
    saved.layouts.Add(pipelines->brdfLut->lut.get());
    // Null until the slot has committed a frame. A set built during this frame needs no saving,
    // since a throw drops it together with the frame's other locals.
    if (work.slot->targets) {
        for (vyncore::Texture* texture : work.slot->targets->Textures()) {
            saved.layouts.Add(texture);
        }
    }
    if (taa.history) {
        saved.layouts.Add(taa.history->images[0].get());
        saved.layouts.Add(taa.history->images[1].get());
    }
    return saved;
}

// Undoes only what was changed in shared state. The accumulation, targets and bindless set of the
// failed frame are locals and simply go away when RecordFrame rethrows.
void Renderer::Impl::RollBackFrame(const FrameRollback& saved, const FrameInProgress& work)
{
    EnvironmentPass::Environment& environment = *work.setup.environment;
    environment.recorded = saved.environmentWasRecorded;
    environment.pendingUploads = saved.environmentUploads;
    skinnedPoseVersion = saved.skinnedPoseVersion;
    if (work.slot->queries) {
        work.slot->queries->used = saved.queriesUsed;
    }
    saved.layouts.Restore();
    // Replaces the whole map, so counts that steps had already added disappear too.
    stats = saved.stats;
    if (work.rayTracingRecorded) {
        RollBackRayTracingFrame(rayTracing, work.rayTracingCommit);
    }
}

void Renderer::Impl::PrepareFrameTargets(FrameInProgress& work)
{
    const FrameRequest& request = work.request;
    const uint32_t width = request.outputs[0].width;
    const uint32_t height = request.outputs[0].height;
    TaaAccumulation& accumulation = work.accumulation;
    // Works on the frame's copy, so the renderer's own history survives a throw. The counters
    // restart because new images hold no earlier result. This comes before CreateTargets, which
    // takes the history as part of the target identity.
    if (request.enableTAA && (!accumulation.history || accumulation.history->width != width ||
                              accumulation.history->height != height)) {
        accumulation.history = CreateTaaHistory(*context, width, height);
        accumulation.historyValid = false;
        accumulation.writeIndex = 0;
        accumulation.samples = 0;
    }
    const FrameSetup& setup = work.setup;
    work.targets = CreateTargets(request, *work.slot, setup.shadowLayers, setup.mode, setup.lightCount,
                                 setup.environment, accumulation.history);
    work.keepAlive->targets = work.targets;
    FrameStep("targets");

    for (size_t i = 0; i < 4; ++i) {
        // Outputs that arrive in the right layout get no transition; the flag i == 1 marks the
        // depth output.
        if (request.outputs[i].layout != static_cast<uint32_t>(kOutputLayouts[i])) {
            TransitionOutput(*context, work.commandBuffer, request.outputs[i].image, i == 1,
                             static_cast<VkImageLayout>(request.outputs[i].layout), kOutputLayouts[i]);
        }
    }

    work.bindless = PrepareBindless(*work.slot);
    work.keepAlive->bindless = work.bindless;
    // Must come before the first Timed call, which is the culling one, since a timestamp query has
    // to be reset before it is written again.
    ReadBackAndReset(*context, work.commandBuffer, work.slot->queries.get(), stats);
}

// Call after PrepareFrameTargets, which sets the targets and bindless set. The context holds raw
// pointers; the frame in progress and the renderer own what they point to.
void Renderer::Impl::MakeFrameContext(FrameInProgress& work)
{
    const FrameRequest& request = work.request;
    FrameContext& frame = work.frame;
    frame.commandBuffer = work.commandBuffer;
    frame.context = context.get();
    frame.pipelines = pipelines.get();
    frame.request = &request;
    frame.slot = work.slot.get();
    frame.targets = work.targets.get();
    frame.frameUniforms = work.slot->frameUniforms.get();
    frame.bindless = work.bindless.get();
    frame.groups = &groups;
    frame.width = request.outputs[0].width;
    frame.height = request.outputs[0].height;
    frame.scissor = FrameScissor(request.dataWindow, frame.width, frame.height);
    frame.shadowMode = work.setup.mode;
    frame.shadowLayers = work.setup.shadowLayers;
    frame.lightCount = work.setup.lightCount;
    // The host's depth runs the other way: a host clear of 0 becomes 1 for the engine, while the
    // output keeps 0. Without a host value both use clearDepth unchanged.
    frame.engineDepthClear = request.hasHostClearDepth ? 1.0f - request.hostClearDepth : request.clearDepth;
    frame.outputDepthClear = request.hasHostClearDepth ? request.hostClearDepth : request.clearDepth;
    frame.worldViewProjection = request.projection * request.view;
    frame.keepAlive = &work.keepAlive->buffers;
    frame.materials = materialShaderCache.get();
    frame.drawObjects = &work.keepAlive->drawObjects;
}

void Renderer::Impl::WriteFrameBlocks(FrameInProgress& work)
{
    const FrameRequest& request = work.request;
    FrameUniforms& data = work.data;
    data.hasHostClearDepth = request.hasHostClearDepth ? 1.0f : 0.0f;
    // Mode 3 counts as active even without shadow map layers, because its shadows are traced.
    data.shadowsActive = work.setup.shadowLayers != 0 || work.setup.mode == 3 ? 1.0f : 0.0f;
    data.clearDepth = work.frame.outputDepthClear;
    data.metersPerUnit = request.metersPerUnit;
    // After a switch to another camera the last matrices describe a different view. The current
    // ones are then used as previous, unless the request brings its own previous view.
    const bool sameCamera = hasLastCamera && request.cameraPath == lastCameraPath;
    TaaResolveInputs& resolve = work.resolve;
    resolve.previousView = request.hasPreviousView ? request.previousView
                           : sameCamera            ? lastView
                                                   : request.view;
    resolve.previousProjection = sameCamera ? lastProjection : request.projection;

    work.scene = FrameSceneState();
    work.plan = PlanTaaFrame(work.accumulation, request, work.scene, frameCounter);
    // Read from the frame's copy, where a rebuilt history has set it back to 0.
    resolve.writeIndex = work.accumulation.writeIndex;
    glm::mat4 jitter(1.0f);
    // Column 3 is the translation. Applied after the projection it adds jitter times w, so the
    // shift after the divide is the same at every depth. With x = 2, w = 4 and a jitter of 0.001,
    // 2.004 / 4 = 0.501 in place of 0.5.
    jitter[3] = glm::vec4(work.plan.jitter, 0.0f, 1.0f);
    work.frame.jitteredViewProjection = jitter * request.projection * request.view;
    if (work.bindless) {
        // Wide points where the device draws them.
        const float pointSize = context->physicalDevice().features().features.largePoints ? 3.0f : 1.0f;
        const CameraBlock block = MakeCameraBlock(request, resolve.previousView, jitter, pointSize);
        work.bindless->mvp->write(&block, sizeof(block));
        work.bindless->mvp->flush(0);
    }
    data.taaFrame = work.plan.taaFrame;
    data.jitter[0] = work.plan.jitter.x;
    data.jitter[1] = work.plan.jitter.y;
    data.directInComposite = DirectLightInComposite(request) ? 1.0f : 0.0f;
    // Uploaded once, after the last field is set. RecordSurfacesAndLighting goes on reading the
    // host copy in work.data.
    work.slot->frameUniforms->write(&data, sizeof(data));
    work.slot->frameUniforms->flush(0);
}

void Renderer::Impl::RecordResolveAndDisplay(FrameInProgress& work)
{
    const FrameContext& frame = work.frame;
    // Read by the resolve and, without TAA, by the display, so it has to leave the attachment
    // layout after the last overlay.
    TransitionTexture(*context, frame.commandBuffer, *work.targets->sceneColor,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // The timer pair is recorded even when nothing is resolved.
    Timed(frame, FrameTimer::Taa, [&] { RecordTaaResolve(frame, work.plan, work.resolve); });
    Timed(frame, FrameTimer::Display, [&] { RecordDisplay(frame, work.plan.enabled, work.plan.displayIndex); });
    FrameStep("display");
}

void Renderer::Impl::RecordFrameCommands(FrameInProgress& work)
{
    // The last argument leaves room for one entry per curve and one for the selection id buffer.
    RecordFrameInputs(work.commandBuffer, *work.slot, work.setup.environment, work.keepAlive->buffers,
                      work.hadCopies, work.request.curvePaths.size() + 1);
    PrepareFrameTargets(work);
    MakeFrameContext(work);
    // Comes before culling, which reads the bindless data, and before the passes that use the plan
    // and the jittered matrix stored here.
    WriteFrameBlocks(work);
    work.transformBytes = Timed(work.frame, FrameTimer::Culling, [&] { return RecordCulling(work.frame); });
    if (work.setup.mode == 3) {
        work.rayTracingCommit = RecordRayTracingStructures(work.commandBuffer, *work.slot, work.request);
        // Set only after the call returned, as RollBackFrame uses the commit data when this is
        // true.
        work.rayTracingRecorded = true;
    }
    work.surfaces = RecordSurfacesAndLighting(work.frame, work.data, work.scene);
    RecordOverlays(work.frame);
    RecordResolveAndDisplay(work);
}

// Runs only when every command was recorded, and turns the frame's locals into the renderer's
// state.
void Renderer::Impl::CommitFrame(FrameInProgress& work)
{
    brdfLutReady = true;
    if (work.hadCopies) {
        work.keepAlive->copyPages = uploads->CommitRecorded();
    }
    // The set replaced here may still be in use by an earlier frame, whose keep-alive object holds
    // it.
    work.slot->targets = work.targets;
    work.targets->shadowMapsKey = work.surfaces.shadowKey;
    // A frame without batches leaves the slot's previous descriptors in place for later reuse.
    if (work.bindless) {
        work.slot->bindless = work.bindless;
    }
    if (work.rayTracingRecorded) {
        CommitRayTracingFrame(rayTracing, work.rayTracingCommit);
    }
    // Must precede the move below, which empties the frame's accumulation.
    CommitTaaFrame(work.accumulation, work.plan, work.request);
    taa = std::move(work.accumulation);
    lastView = work.request.view;
    lastProjection = work.request.projection;
    lastCameraPath = work.request.cameraPath;
    hasLastCamera = true;
    frameCounter += 1;
}

// Called after the commit, so a frame that threw is not counted. Entries set with = describe the
// latest frame; those with += add up over frames.
void Renderer::Impl::RecordFrameStatistics(const FrameInProgress& work, std::chrono::steady_clock::time_point t0)
{
    const FrameRequest& request = work.request;
    const bool redrawn = work.surfaces.shadowsRedrawn;
    stats["transformUploadBytes"] += static_cast<double>(work.transformBytes);
    stats["drawMs"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    stats["deferredFrames"] += 1.0;
    stats["cullingPasses"] += request.enableCulling ? 1.0 : 0.0;
    stats["ssaoPasses"] += work.surfaces.ssaoDispatched ? 1.0 : 0.0;
    stats["taaPasses"] += work.plan.enabled && work.plan.resolves ? 1.0 : 0.0;
    stats["taaConverged"] = work.plan.converged ? 1.0 : 0.0;
    // Redrawing 3 layers adds 3 here and nothing to the reuses; keeping the maps adds 0 here and 1
    // to the reuses.
    stats["shadowPasses"] += redrawn ? static_cast<double>(work.setup.shadowLayers) : 0.0;
    stats["shadowMapReuses"] += redrawn ? 0.0 : 1.0;
    stats["activeLights"] = static_cast<double>(work.setup.lightCount);
}

RecordResult Renderer::Impl::RecordFrame(VkCommandBuffer commandBuffer, const FrameRequest& request,
                                         uint32_t frameIndex)
{
    const auto t0 = std::chrono::steady_clock::now();
    // The frame's state is large (the frame data alone is 7,936 bytes).
    auto work = std::make_unique<FrameInProgress>(commandBuffer, request, frameSlots.at(frameIndex));
    PrepareFrameRequest(request);
    // Comes before SaveFrameState, which reads the environment chosen here.
    work->setup = PrepareFrameData(request, work->data);
    BeginFrameKeepAlive(*work);

    // From here on commands are recorded. What the frame changes is either
    // a local committed at the end or saved here and restored on a throw.
    const FrameRollback saved = SaveFrameState(*work);
    // The frame plans and updates this copy; the member changes only when CommitFrame moves the
    // copy back.
    work->accumulation = taa;
    // Asked once and kept, so the recording and the commit of the copies act on the same answer.
    work->hadCopies = uploads->HasPendingCopies();
    try {
        RecordFrameCommands(*work);
    } catch (...) {
        // Restores the shared state first, then passes the original exception on to the caller.
        RollBackFrame(saved, *work);
        throw;
    }
    CommitFrame(*work);
    RecordFrameStatistics(*work, t0);

    RecordResult result;
    for (size_t i = 0; i < 4; ++i) {
        result.outputLayouts[i] = static_cast<uint32_t>(kOutputLayouts[i]);
    }
    result.keepAlive = work->keepAlive;
    return result;
}

} // namespace vynengine
