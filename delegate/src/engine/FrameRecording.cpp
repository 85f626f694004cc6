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

namespace vynengine {
namespace {

// Everything the recorded commands use, kept by the caller until the
// frame's fence signalled.
struct Lifetime {
    // Declared first, so dropped last, when the host lets the frame go: it
    // marks the frame finished.
    std::shared_ptr<const void> frameToken;
    std::shared_ptr<vyncore::Context> context;
    std::vector<std::shared_ptr<const void>> copyPages;
    std::shared_ptr<TargetSet> targets;
    std::vector<std::shared_ptr<Group>> groups;
    std::vector<std::shared_ptr<const void>> buffers;
    std::shared_ptr<FrameSlot> slot;
    std::shared_ptr<BindlessDescriptors> bindless;
    std::vector<std::shared_ptr<const void>> drawObjects;
};

constexpr std::array<VkImageLayout, 4> kOutputLayouts = {
    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};

bool FinitePositive(float value)
{
    return std::isfinite(value) && value > 0.0f;
}

void CopyMatrix(float* destination, const glm::mat4& m)
{
    std::memcpy(destination, &m[0][0], sizeof(float) * 16);
}

// Six planes of a view-projection, normalised, inside where
// dot(xyz, p) + w >= 0: left, right, bottom, top, near (z >= 0), far.
std::array<glm::vec4, 6> FrustumPlanes(const glm::mat4& m)
{
    const auto row = [&](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    std::array<glm::vec4, 6> planes = {row(3) + row(0), row(3) - row(0), row(3) + row(1),
                                       row(3) - row(1), row(2),          row(3) - row(2)};
    for (glm::vec4& plane : planes) {
        const float length = glm::length(glm::vec3(plane));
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
    glm::dmat4 rotation(glm::dmat3(glm::mat3(request.view)));
    const glm::dmat4 product = glm::dmat4(request.projection) * rotation;
    CopyMatrix(data.viewProjection, glm::mat4(product));
    CopyMatrix(data.inverseViewProjection, glm::mat4(glm::inverse(product)));
}

// Tracked layouts of the engine textures a frame may move, put back when
// the frame throws: its commands never run, so the images stay as the last
// submitted frame left them.
class LayoutSnapshot {
public:
    void Add(vyncore::Texture* texture)
    {
        if (texture) {
            _saved.emplace_back(texture, texture->layout());
        }
    }
    void Restore() const
    {
        for (const auto& [texture, layout] : _saved) {
            texture->setLayout(layout);
        }
    }

private:
    std::vector<std::pair<vyncore::Texture*, VkImageLayout>> _saved;
};

} // namespace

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
    inputs.taaHistory = request.enableTAA ? taaHistory : nullptr;
    inputs.frameUniforms = slot.frameUniforms;
    if (mode == 3) {
        const ShadowRTXPass& pass = *pipelines->shadowRTXPass;
        const VkSampler nearest = nearestClampSampler->vkSampler();
        const vyncore::Buffer& frame = *slot.frameUniforms;
        inputs.rayTracingPipeline = pass.Pipeline();
        inputs.writeRayTracingSet = [&pass, nearest, &frame](const TargetSet& t) {
            return pass.WriteFrameDescriptors(*t.depth, *t.gBuffer[1], *t.rayTracedShadows, frame, nearest);
        };
    }
    return BuildTargetSet(inputs, needed);
}

FrameSetup Renderer::Impl::PrepareFrameData(const FrameRequest& request, FrameUniforms& data)
{
    std::memset(&data, 0, sizeof(data));
    CopyMatrix(data.view, request.view);
    const glm::mat4 cameraTransform = glm::inverse(request.view);
    std::memcpy(data.cameraPosition, &cameraTransform[3][0], sizeof(float) * 4);
    std::memcpy(data.clearColor, &request.clearColor[0], sizeof(float) * 4);
    CopyMatrix(data.worldToDome, glm::mat4(1.0f));

    FrameSetup setup;
    setup.mode = PrepareShadowMode(request.shadowMode);
    const SceneLight* domeLight = nullptr;
    setup.shadowLayers = BuildViewData(
        data, previousScene, request, setup.mode, groups, cameraTransform,
        [&](const SceneLight& light) { return EnvironmentFor(&light)->lights; }, domeLight);
    setup.lightCount = static_cast<uint32_t>(data.lightCount);
    WriteViewProjection(data, request);

    setup.environment = EnvironmentFor(domeLight);
    if (domeLight) {
        const std::array<glm::vec3, 3> basis = LightBasis(*domeLight);
        CopyMatrix(data.worldToDome, glm::mat4(glm::inverse(glm::mat3(basis[0], basis[1], basis[2]))));
        const glm::vec3 radiance = LightRadiance(*domeLight);
        std::memcpy(data.domeRadiance, &radiance[0], sizeof(float) * 3);
        data.worldProbeLevels = 6.0f;
        data.domeBackground = request.domeBackground ? 1.0f : 0.0f;
        for (size_t i = 0; i < 9; ++i) {
            std::memcpy(data.irradiance[i], &setup.environment->irradiance[3 * i], sizeof(float) * 3);
        }
    }
    return setup;
}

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
    buffers.reserve(environmentObjects.size() + 2 + reserve);
    buffers.push_back(slot.frameUniforms);
    buffers.insert(buffers.end(), environmentObjects.begin(), environmentObjects.end());
    buffers.push_back(environment);
    FrameStep("environment");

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
    if (!batches || !batches->List() || batches->List()->empty()) {
        return nullptr;
    }
    const EnginePipelines& p = *pipelines;
    std::shared_ptr<BindlessDescriptors> bindless = slot.bindless;
    if (!BindlessFits(bindless.get(), batches->List(), p.gBufferPipeline)) {
        std::vector<std::shared_ptr<vyncore::Sampler>> samplers(materialSamplers.begin(), materialSamplers.end());
        bindless = BuildBindlessDescriptors(*context, p.gBufferPipeline, p.cullingPipeline, batches->List(), samplers,
                                            bindlessCapacity);
    }
    return bindless;
}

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
        const std::array<glm::vec4, 6> planes = FrustumPlanes(frame.worldViewProjection);
        bindless->viewData->write(planes.data(), sizeof(planes));
        bindless->viewData->flush(0);
    }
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
    QuerySet* queries = frame.slot->queries.get();
    const VkCommandBuffer commandBuffer = frame.commandBuffer;
    const bool transmissive = HasTransmissiveDraws(frame);

    bool buildNearest = false;
    for (uint32_t i = 0; i < frame.lightCount && i < FrameUniforms::kMaxLights && frame.shadowLayers != 0; ++i) {
        buildNearest = buildNearest || static_cast<int>(data.lights[i].shadowParams[3]) != 0;
    }
    // The slot's maps are kept while no shadow-casting light or caster changed.
    SurfacePassResult result;
    const bool materialShadows = frame.bindless && DrawsMaterialShadows(*frame.bindless, frame.materials);
    result.shadowKey = std::make_shared<const ShadowMapKey>(
        MakeShadowMapKey(data, frame.lightCount, frame.shadowLayers, frame.shadowMode, scene, request, materialShadows));
    result.shadowsRedrawn =
        !targets.shadowMapsKey || !SameShadowMaps(*targets.shadowMapsKey, *result.shadowKey);
    StartTimer(*context, commandBuffer, queries, FrameTimer::Shadow);
    RecordShadowMaps(frame, data, buildNearest, result.shadowsRedrawn);
    EndTimer(*context, commandBuffer, queries, FrameTimer::Shadow);
    FrameStep("shadows");

    StartTimer(*context, commandBuffer, queries, FrameTimer::Geometry);
    RecordGBuffer(frame, request);
    EndTimer(*context, commandBuffer, queries, FrameTimer::Geometry);
    RecordRayTracedShadows(commandBuffer, *frame.slot, *targets.rayTracedShadows, targets.rayTracingFrameSet,
                           frame.shadowMode, frame.width, frame.height, request);

    StartTimer(*context, commandBuffer, queries, FrameTimer::DirectLighting);
    RecordDirectLighting(frame);
    EndTimer(*context, commandBuffer, queries, FrameTimer::DirectLighting);
    StartTimer(*context, commandBuffer, queries, FrameTimer::Ssao);
    result.ssaoDispatched = RecordAmbientOcclusion(frame);
    EndTimer(*context, commandBuffer, queries, FrameTimer::Ssao);
    StartTimer(*context, commandBuffer, queries, FrameTimer::Lighting);
    RecordComposite(frame, transmissive);
    EndTimer(*context, commandBuffer, queries, FrameTimer::Lighting);
    FrameStep("lighting");
    return result;
}

void Renderer::Impl::RecordOverlays(const FrameContext& frame)
{
    QuerySet* queries = frame.slot->queries.get();
    StartTimer(*context, frame.commandBuffer, queries, FrameTimer::Curves);
    RecordSelectionOutline(frame, SelectedIdPairs(frame));
    RecordCurves(frame, curveResources, previousScene.curves);
    RecordBoundingBoxes(frame);
    EndTimer(*context, frame.commandBuffer, queries, FrameTimer::Curves);
}

RecordResult Renderer::Impl::RecordFrame(VkCommandBuffer commandBuffer, const FrameRequest& request,
                                         uint32_t frameIndex)
{
    const auto t0 = std::chrono::steady_clock::now();
    const std::shared_ptr<FrameSlot> slot = frameSlots.at(frameIndex);
    CreateDisplayPipeline(static_cast<VkFormat>(request.outputs[0].format));
    if (materialShaderCache) {
        materialShaderCache->ApplyFinished();
    }
    if (!FinitePositive(request.metersPerUnit)) {
        throw std::invalid_argument("Light distance scale must be finite and positive");
    }
    if (!FinitePositive(request.ssaoDistance)) {
        throw std::invalid_argument("SSAO distance must be finite and positive");
    }
    pipelines->gBufferSurfaces.prepareLook(request.look.style);
    const EnginePipelines& p = *pipelines;
    const uint32_t width = request.outputs[0].width;
    const uint32_t height = request.outputs[0].height;
    const float outputDepthClear = request.hasHostClearDepth ? request.hostClearDepth : request.clearDepth;
    const float engineDepthClear = request.hasHostClearDepth ? 1.0f - request.hostClearDepth : request.clearDepth;

    auto frameData = std::make_unique<FrameUniforms>();
    FrameUniforms& data = *frameData;
    const FrameSetup setup = PrepareFrameData(request, data);
    const int mode = setup.mode;
    const uint32_t shadowLayers = setup.shadowLayers;
    const uint32_t lightCount = setup.lightCount;
    const std::shared_ptr<EnvironmentPass::Environment>& environment = setup.environment;

    frames.Collect();
    auto lifetime = std::make_shared<Lifetime>();
    lifetime->frameToken = frames.BeginFrame();
    lifetime->context = context;
    lifetime->slot = slot;
    lifetime->groups = groups;

    // From here on commands are recorded. What the frame changes is either
    // a local committed at the end or saved here and restored on a throw.
    const bool environmentWasRecorded = environment->recorded;
    const auto environmentUploads = environment->pendingUploads;
    const uint64_t skinnedPoseVersionBefore = skinnedPoseVersion;
    const bool queriesUsedBefore = slot->queries && slot->queries->used;
    // Steps count what they record (copied bytes, skinned vertices); a frame
    // that throws recorded nothing that runs.
    const std::map<std::string, double> statsBefore = stats;
    LayoutSnapshot layouts;
    layouts.Add(p.brdfLut->lut.get());
    if (slot->targets) {
        for (vyncore::Texture* texture : slot->targets->Textures()) {
            layouts.Add(texture);
        }
    }
    if (taa.history) {
        layouts.Add(taa.history->images[0].get());
        layouts.Add(taa.history->images[1].get());
    }

    TaaAccumulation accumulation = taa;
    std::shared_ptr<TargetSet> targets;
    std::shared_ptr<BindlessDescriptors> bindless;
    TaaFrame plan;
    RayTracingFrameCommit rayTracingCommit;
    bool rayTracingRecorded = false;
    uint64_t transformBytes = 0;
    SurfacePassResult surfaces;
    const bool hadCopies = uploads->HasPendingCopies();
    try {
        RecordFrameInputs(commandBuffer, *slot, environment, lifetime->buffers, hadCopies,
                          request.curvePaths.size() + 1);

        if (request.enableTAA && (!accumulation.history || accumulation.history->width != width ||
                                  accumulation.history->height != height)) {
            accumulation.history = CreateTaaHistory(*context, width, height);
            accumulation.historyValid = false;
            accumulation.writeIndex = 0;
            accumulation.samples = 0;
        }
        targets = CreateTargets(request, *slot, shadowLayers, mode, lightCount, environment, accumulation.history);
        lifetime->targets = targets;
        FrameStep("targets");

        for (size_t i = 0; i < 4; ++i) {
            if (request.outputs[i].layout != static_cast<uint32_t>(kOutputLayouts[i])) {
                TransitionOutput(*context, commandBuffer, request.outputs[i].image, i == 1,
                                 static_cast<VkImageLayout>(request.outputs[i].layout), kOutputLayouts[i]);
            }
        }

        bindless = PrepareBindless(*slot);
        lifetime->bindless = bindless;

        ReadBackAndReset(*context, commandBuffer, slot->queries.get(), stats);

        FrameContext frame;
        frame.commandBuffer = commandBuffer;
        frame.context = context.get();
        frame.pipelines = &p;
        frame.request = &request;
        frame.slot = slot.get();
        frame.targets = targets.get();
        frame.frameUniforms = slot->frameUniforms.get();
        frame.bindless = bindless.get();
        frame.groups = &groups;
        frame.width = width;
        frame.height = height;
        frame.scissor = FrameScissor(request.dataWindow, width, height);
        frame.shadowMode = mode;
        frame.shadowLayers = shadowLayers;
        frame.lightCount = lightCount;
        frame.engineDepthClear = engineDepthClear;
        frame.outputDepthClear = outputDepthClear;
        frame.worldViewProjection = request.projection * request.view;
        frame.keepAlive = &lifetime->buffers;
        frame.materials = materialShaderCache.get();
        frame.drawObjects = &lifetime->drawObjects;

        data.hasHostClearDepth = request.hasHostClearDepth ? 1.0f : 0.0f;
        data.shadowsActive = shadowLayers != 0 || mode == 3 ? 1.0f : 0.0f;
        data.clearDepth = outputDepthClear;
        data.metersPerUnit = request.metersPerUnit;
        const bool sameCamera = hasLastCamera && request.cameraPath == lastCameraPath;
        TaaResolveInputs resolve;
        resolve.previousView = request.hasPreviousView ? request.previousView
                               : sameCamera            ? lastView
                                                       : request.view;
        resolve.previousProjection = sameCamera ? lastProjection : request.projection;

        const TaaSceneState scene = FrameSceneState();
        plan = PlanTaaFrame(accumulation, request, scene, frameCounter);
        resolve.writeIndex = accumulation.writeIndex;
        glm::mat4 jitter(1.0f);
        jitter[3] = glm::vec4(plan.jitter, 0.0f, 1.0f);
        frame.jitteredViewProjection = jitter * request.projection * request.view;
        if (bindless) {
            // Wide points where the device draws them.
            const float pointSize = context->physicalDevice().features().features.largePoints ? 3.0f : 1.0f;
            const CameraBlock block = MakeCameraBlock(request, resolve.previousView, jitter, pointSize);
            bindless->mvp->write(&block, sizeof(block));
            bindless->mvp->flush(0);
        }
        data.taaFrame = plan.taaFrame;
        data.jitter[0] = plan.jitter.x;
        data.jitter[1] = plan.jitter.y;
        data.directInComposite = DirectLightInComposite(request) ? 1.0f : 0.0f;
        slot->frameUniforms->write(&data, sizeof(data));
        slot->frameUniforms->flush(0);

        QuerySet* queries = slot->queries.get();
        StartTimer(*context, commandBuffer, queries, FrameTimer::Culling);
        transformBytes = RecordCulling(frame);
        EndTimer(*context, commandBuffer, queries, FrameTimer::Culling);
        if (mode == 3) {
            rayTracingCommit = RecordRayTracingStructures(commandBuffer, *slot, request);
            rayTracingRecorded = true;
        }
        surfaces = RecordSurfacesAndLighting(frame, data, scene);
        RecordOverlays(frame);

        TransitionTexture(*context, commandBuffer, *targets->sceneColor, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        StartTimer(*context, commandBuffer, queries, FrameTimer::Taa);
        RecordTaaResolve(frame, plan, resolve);
        EndTimer(*context, commandBuffer, queries, FrameTimer::Taa);
        StartTimer(*context, commandBuffer, queries, FrameTimer::Display);
        RecordDisplay(frame, plan.enabled, plan.displayIndex);
        EndTimer(*context, commandBuffer, queries, FrameTimer::Display);
        FrameStep("display");
    } catch (...) {
        environment->recorded = environmentWasRecorded;
        environment->pendingUploads = environmentUploads;
        skinnedPoseVersion = skinnedPoseVersionBefore;
        if (slot->queries) {
            slot->queries->used = queriesUsedBefore;
        }
        layouts.Restore();
        stats = statsBefore;
        if (rayTracingRecorded) {
            RollBackRayTracingFrame(rayTracing, rayTracingCommit);
        }
        throw;
    }

    // Everything was recorded: commit.
    brdfLutReady = true;
    if (hadCopies) {
        lifetime->copyPages = uploads->CommitRecorded();
    }
    slot->targets = targets;
    targets->shadowMapsKey = surfaces.shadowKey;
    if (bindless) {
        slot->bindless = bindless;
    }
    if (rayTracingRecorded) {
        CommitRayTracingFrame(rayTracing, rayTracingCommit);
    }
    CommitTaaFrame(accumulation, plan, request);
    taa = std::move(accumulation);
    lastView = request.view;
    lastProjection = request.projection;
    lastCameraPath = request.cameraPath;
    hasLastCamera = true;
    frameCounter += 1;

    stats["transformUploadBytes"] += static_cast<double>(transformBytes);
    stats["drawMs"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    stats["deferredFrames"] += 1.0;
    stats["cullingPasses"] += request.enableCulling ? 1.0 : 0.0;
    stats["ssaoPasses"] += surfaces.ssaoDispatched ? 1.0 : 0.0;
    stats["taaPasses"] += plan.enabled && plan.resolves ? 1.0 : 0.0;
    stats["taaConverged"] = plan.converged ? 1.0 : 0.0;
    stats["shadowPasses"] += surfaces.shadowsRedrawn ? static_cast<double>(shadowLayers) : 0.0;
    stats["shadowMapReuses"] += surfaces.shadowsRedrawn ? 0.0 : 1.0;
    stats["activeLights"] = static_cast<double>(lightCount);

    RecordResult result;
    for (size_t i = 0; i < 4; ++i) {
        result.outputLayouts[i] = static_cast<uint32_t>(kOutputLayouts[i]);
    }
    result.keepAlive = lifetime;
    return result;
}

} // namespace vynengine
