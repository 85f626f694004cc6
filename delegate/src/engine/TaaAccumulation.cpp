/*
 * Decides how a frame takes part in temporal accumulation and stores that decision once the frame
 * is recorded. PlanTaaFrame only reads the kept state: it builds a TaaKey from request and scene,
 * compares it with the last committed key, and derives the sample number, jitter, blend weight and
 * the image to show. CommitTaaFrame then writes the plan back, so it must get the plan made from
 * the same TaaAccumulation. The two history images swap roles through writeIndex, which moves only
 * on frames that resolve.
 */
#include "TaaAccumulation.h"

#include "TaaPass.h"

#include "vynengine/Frame.h"

#include "Context.h"
#include "Texture.h"

#include <algorithm>
#include <tuple>

namespace vynengine {
namespace {

// glm's operator== is exact too, but spell it out: NaN must not match.
// Everything of the request's look that changes the image, as numbers.
std::vector<float> LookWords(const FrameRequest& request)
{
    const SurfaceLook& look = request.look;
    // The fixed part is 21 words: these 5, three colours and the data window. Each clip plane then
    // adds 4 and each box 22, so two planes and one box give 21 + 8 + 22 = 51. A new look or box
    // setting that changes the image must be added here, or accumulation carries on over a changed
    // picture.
    std::vector<float> words = {static_cast<float>(look.style), look.flatGeneratedNormals ? 1.0f : 0.0f,
                                look.lighting ? 1.0f : 0.0f, look.alphaThreshold, request.boxDashSize};
    const auto add = [&](const float* values, size_t count) { words.insert(words.end(), values, values + count); };
    add(&look.overrideColor[0], 4);
    add(&look.wireframeColor[0], 4);
    add(&request.boxColor[0], 4);
    const glm::vec4 window(request.dataWindow);
    add(&window[0], 4);
    for (const glm::vec4& plane : request.clipPlanes) {
        add(&plane[0], 4);
    }
    for (const FrameBox& box : request.boxes) {
        add(&box.transform[0][0], 16);
        add(&box.min[0], 3);
        add(&box.max[0], 3);
    }
    return words;
}

bool SameFloats(const float* a, const float* b, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // A bytewise compare would not do here: it would let a NaN match itself and tell 0.0 from
        // -0.0.
        if (!(a[i] == b[i])) {
            return false;
        }
    }
    return true;
}

bool SameMatrix(const glm::mat4& a, const glm::mat4& b)
{
    return SameFloats(&a[0][0], &b[0][0], 16);
}

} // namespace

TaaKey MakeTaaKey(const FrameRequest& request, const TaaSceneState& scene)
{
    // Reads outputs[0], so the request must have at least one output.
    TaaKey key;
    key.view = request.view;
    key.projection = request.projection;
    key.previousView = request.previousView;
    key.hasPreviousView = request.hasPreviousView;
    key.width = request.outputs[0].width;
    key.height = request.outputs[0].height;
    key.cameraPath = request.cameraPath;
    key.primaryLight = request.primaryLight;
    key.clearColor = request.clearColor;
    key.clearDepth = request.clearDepth;
    key.hasHostClearDepth = request.hasHostClearDepth;
    // Zeroed when the host gives no depth, so a leftover value never reaches the key.
    key.hostClearDepth = request.hasHostClearDepth ? request.hostClearDepth : 0.0f;
    key.enableCulling = request.enableCulling;
    key.enableSSAO = request.enableSSAO;
    key.enableIndirectLight = request.enableIndirectLight;
    key.shadowMode = request.shadowMode;
    key.enableCameraLight = request.enableCameraLight;
    key.enableTAA = request.enableTAA;
    key.domeBackground = request.domeBackground;
    key.encodeSrgb = request.encodeSrgb;
    key.metersPerUnit = request.metersPerUnit;
    key.ssaoDistance = request.ssaoDistance;
    key.meshPaths = request.meshPaths;
    key.curvePaths = request.curvePaths;
    key.cullStyle = static_cast<int32_t>(request.cullStyle);
    key.selectionColor = request.selectionColor;
    key.look = LookWords(request);
    key.scene = scene;
    return key;
}

bool SameTaaKey(const TaaKey& a, const TaaKey& b)
{
    // previousView counts even when hasPreviousView is false. If it holds the preceding frame's
    // view, the first still frame after a camera move does not match yet, and the second one can.
    if (!SameMatrix(a.view, b.view) || !SameMatrix(a.projection, b.projection)
        || !SameMatrix(a.previousView, b.previousView)) {
        return false;
    }
    if (std::tie(a.hasPreviousView, a.width, a.height, a.cameraPath, a.primaryLight)
        != std::tie(b.hasPreviousView, b.width, b.height, b.cameraPath, b.primaryLight)) {
        return false;
    }
    if (!SameFloats(&a.clearColor[0], &b.clearColor[0], 4) || !(a.clearDepth == b.clearDepth)
        || a.hasHostClearDepth != b.hasHostClearDepth
        || (a.hasHostClearDepth && !(a.hostClearDepth == b.hostClearDepth))) {
        return false;
    }
    if (std::tie(a.enableCulling, a.enableSSAO, a.enableIndirectLight, a.shadowMode, a.enableCameraLight,
                 a.enableTAA, a.domeBackground, a.encodeSrgb)
            != std::tie(b.enableCulling, b.enableSSAO, b.enableIndirectLight, b.shadowMode, b.enableCameraLight,
                        b.enableTAA, b.domeBackground, b.encodeSrgb)
        || !(a.metersPerUnit == b.metersPerUnit) || !(a.ssaoDistance == b.ssaoDistance)) {
        return false;
    }
    if (a.cullStyle != b.cullStyle || !SameFloats(&a.selectionColor[0], &b.selectionColor[0], 4)) {
        return false;
    }
    // The size check must come first, since SameFloats reads a.look.size() floats from both
    // vectors.
    if (a.look.size() != b.look.size() || !SameFloats(a.look.data(), b.look.data(), a.look.size())) {
        return false;
    }
    return a.meshPaths == b.meshPaths && a.curvePaths == b.curvePaths && a.scene == b.scene;
}

glm::vec2 TaaHalton(uint32_t index, uint32_t period)
{
    const auto [x, y] = HaltonJitter(index, period);
    return {x, y};
}

TaaFrame PlanTaaFrame(const TaaAccumulation& accumulation, const FrameRequest& request,
                      const TaaSceneState& scene, uint32_t frameCounter)
{
    TaaFrame frame;
    frame.enabled = request.enableTAA;
    // A disabled frame keeps the defaults and an empty key, and outputs[0] is not touched.
    if (!frame.enabled) {
        return frame;
    }
    frame.key = MakeTaaKey(request, scene);
    // reuse asks only for a valid history from the same camera; keyMatched also needs an identical
    // image. A moved object therefore keeps reuse but restarts the sample count at 0.
    frame.reuse = accumulation.historyValid && accumulation.historyCameraPath == request.cameraPath;
    if (frame.reuse && SameTaaKey(frame.key, accumulation.key)) {
        frame.keyMatched = true;
        // With 63 samples stored this gives 64, not yet converged. The next matching frame gives
        // 65 and converges, and the cap then holds the count at 65.
        frame.samples = std::min(accumulation.samples + 1, kTaaConvergedSamples + 1);
        frame.converged = accumulation.samples + 1 > kTaaConvergedSamples;
    }
    const float width = static_cast<float>(request.outputs[0].width);
    const float height = static_cast<float>(request.outputs[0].height);
    if (!frame.converged) {
        // Matched samples 1 to 64 visit each of the 64 Halton points once, 64 wrapping to the
        // first. Without a match the frame counter drives a short cycle of 8 points.
        const glm::vec2 h =
            frame.keyMatched ? TaaHalton(frame.samples, kTaaConvergedSamples) : TaaHalton(frameCounter, 8);
        // The offset is in pixels, and clip space spans 2 units across the image, hence 2 / width.
        // An offset of -0.25 at width 1000 becomes -0.0005. A converged frame keeps zero jitter.
        frame.jitter = {2.0f * h.x / width, 2.0f * h.y / height};
    }
    frame.taaFrame = frame.keyMatched ? static_cast<float>(frame.samples)
                                      : static_cast<float>(frameCounter % kTaaConvergedSamples);
    // The share of a new image in a running mean: the first match has samples 1 and weight 1/2,
    // sample 64 has 1/65.
    frame.blendWeight = frame.keyMatched ? 1.0f / static_cast<float>(frame.samples + 1) : 0.0f;
    frame.resolves = !frame.converged;
    // A resolving frame shows the image it writes. CommitTaaFrame flips writeIndex after each
    // resolve, so once converged the latest result is in the other image.
    frame.displayIndex = frame.converged ? accumulation.writeIndex ^ 1u : accumulation.writeIndex;
    return frame;
}

void CommitTaaFrame(TaaAccumulation& accumulation, TaaFrame frame, const FrameRequest& request)
{
    if (frame.enabled) {
        accumulation.samples = frame.samples;
        accumulation.key = std::move(frame.key);
        // A converged frame draws no resolve, so the index must stay put, or the next frame would
        // show the older image.
        if (frame.resolves) {
            accumulation.writeIndex ^= 1u;
            accumulation.historyCameraPath = request.cameraPath;
        }
    }
    // A frame without TAA invalidates the history. The old samples and key stay stored but have no
    // effect, because PlanTaaFrame compares keys only when reuse holds.
    accumulation.historyValid = frame.enabled;
}

// Does not touch TaaAccumulation. When new images replace old ones, historyValid has to be false,
// or PlanTaaFrame would reuse images that no resolve has written.
std::shared_ptr<TaaHistory> CreateTaaHistory(vyncore::Context& context, uint32_t width, uint32_t height)
{
    auto history = std::make_shared<TaaHistory>();
    for (auto& image : history->images) {
        image = context.createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_R16G16B16A16_SFLOAT, 0,
                                      VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                      {width, height, 1}, 1, 1, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false,
                                      VK_SAMPLE_COUNT_1_BIT, "");
    }
    history->width = width;
    history->height = height;
    return history;
}

} // namespace vynengine
