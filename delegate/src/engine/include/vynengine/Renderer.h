#pragma once
// vynengine::Renderer: the render engine of the plug-in.
//
// The delegate's engine adapter makes one per adapter on the plug-in's
// Vulkan context and calls, from its one rendering thread and never two at
// once: Sync whenever its scene snapshot changed, Record once per frame
// (frame index 0, 1, 0, 1 ...), Pick for pick tasks and GetStats when the
// host asks for render statistics. The engine takes no lock on these calls.
// All heavy state is in Renderer::Impl (engine-internal RendererImpl.h).

#include "vynengine/DeviceLimits.h"
#include "vynengine/Frame.h"
#include "vynengine/Scene.h"

#include <vulkan/vulkan_core.h>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vyncore {
class Context;
}

namespace vynengine {

class MaterialSystem; // MaterialSystem.h

// Records the function into a fresh primary command buffer of the context's
// queue, submits it and returns only after the GPU has finished it. The pair
// it returns is the caller's bookkeeping; the engine ignores it. Exceptions
// propagate out of the engine operation that called it.
using SubmitFunction = std::function<std::pair<uint64_t, double>(const std::function<void(VkCommandBuffer)>&)>;

// Moved into the engine at construction; the engine keeps its copy for life.
struct RendererCreateInfo {
    std::shared_ptr<vyncore::Context> context;
    std::string shaderDirectory;     // engine Slang sources; must hold "gbuffer.slang"
    uint32_t framesInFlight = 2;     // frame slots; 0 is refused
    SubmitFunction submitUpload;     // texture uploads; fallback of submitImmediate
    uint64_t geometryWorkers = 1;    // geometry worker pool size (0 is taken as 1)
    SubmitFunction submitImmediate;  // queued buffer copies; empty: submitUpload
    uint64_t uploadBudgetBytes = 134217728; // queued staged bytes that force a submit
    std::string materialLibrary;     // MaterialX root; empty: constants only
    uint64_t shaderCompileThreads = 1; // 0 is taken as 1
    uint64_t materialGenerationThreads = 0; // 0: generate on the rendering thread
    std::string pipelineCachePath;   // loaded at construction, saved at destruction; empty: neither
    std::string shaderDumpDirectory; // empty: no dumps
    std::string spirvCacheDirectory; // empty: no disk cache
    bool watchShaders = false;       // rebuild material shaders when Slang sources change
    // The first sync's direct paths; false takes the general path (for
    // comparisons): geometry whose attributes are all per point is prepared
    // without welding, and batch geometry is written straight into device
    // buffers whose memory the host can see, without a staged copy.
    bool directGeometry = true;
    bool directBufferWrites = true;
    // The material system; null: generated materials draw with their
    // fallback constants. UseVynMaterialSystem (VynMaterialSystem.h) sets
    // the MaterialX-backed one.
    std::shared_ptr<MaterialSystem> materialSystem;
    // Called once with the limits read from the device, before any check;
    // may only lower them. Lets tests exercise limit-driven branches.
    std::function<void(DeviceLimits&)> adjustLimits;
};

class Renderer final {
public:
    class Impl;

    // Throws std::invalid_argument for an unusable create info and
    // std::runtime_error for an unsuitable device, leaving nothing behind.
    explicit Renderer(RendererCreateInfo createInfo);
    // Stops the material compile threads, saves the pipeline cache, stops
    // the worker queues and releases the engine state. Does not wait for the
    // GPU: the caller waits for the device to be idle first.
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Makes the GPU state match the scene (textures, materials, geometry,
    // batches, lights, curves). May block on uploads. Scene and provider are
    // used only during the call. Throws std::invalid_argument "Texture image
    // provider is missing" when a texture must be decoded and decode is empty.
    void Sync(const Scene& scene, const ImageProvider& provider);

    // Records one whole frame into the command buffer (which the caller
    // begins, ends and submits); frameIndex selects the frame slot and must
    // be below framesInFlight (std::out_of_range). Unusable outputs and
    // scales throw std::invalid_argument before any command is recorded;
    // after a later exception the buffer holds a partial frame that must
    // not be submitted, and the engine state is as before the call.
    RecordResult Record(VkCommandBuffer commandBuffer, const FrameRequest& request, uint32_t frameIndex);

    // CPU ray pick against the last synchronised scene, nearest first;
    // faces the cull style drops and what the world-space clip planes cut
    // away (PickScene) are not hit.
    std::vector<PickHit> Pick(const glm::vec3& origin, const glm::vec3& direction,
                              const std::set<std::string>& primPaths, const glm::mat4* frustum,
                              CullStyle cullStyle = CullStyle::Nothing,
                              const std::vector<glm::vec4>& clipPlanes = {}) const;

    // The engine's statistics plus a few computed on demand.
    std::map<std::string, double> GetStats() const;

    // True while material generations or shader compiles are outstanding.
    bool HasPendingMaterialWork() const;
    // True while temporal accumulation is on and the last frame's image is
    // not yet its final one (fewer than its sample count accumulated); a
    // further frame with the same inputs would differ.
    bool HasPendingAccumulation() const;
    // Blocks until the generation queue is idle, then until the shader cache
    // has finished and applied every compile.
    void WaitForMaterialWork();
    // Asks the shader cache to recheck its sources; true when a rebuild
    // started; false when no cache exists yet.
    bool PollShaderSources();

    // Engine-internal access for the engine's own tests and benchmarks.
    Impl& State() { return *_impl; }
    const Impl& State() const { return *_impl; }

private:
    std::unique_ptr<Impl> _impl;
};

} // namespace vynengine
