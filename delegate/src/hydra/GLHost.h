#pragma once
// HdTavikGLHost: the present task for a host that draws with OpenGL. It
// composites the colour AOV (and the depth AOV when there is one) into the
// host's current OpenGL framebuffer, each through the cheapest route its
// render buffer offers:
// - direct: the buffer renders into an image OpenGL shares (HdTavikSharedImage);
// - GPU copy: a Vulkan copy from the engine image into a shared image;
// - staging: the frame read back and uploaded into an OpenGL texture.
// Shared images are handed over with their semaphores around the composite
// (a Vulkan submission releases them to OpenGL, OpenGL waits, samples and
// signals, a second submission takes them back). When OpenGL rejects a wait
// or signal the buffers retire their shared images and present through the
// CPU from then on; that frame is not composited and Present returns false.
//
// Who calls it: the renderer, on the thread that runs the tasks, with the
// host's OpenGL context current during Present.

#include "GLContext.h"
#include "GLInterop.h"
#include "RenderBuffer.h"
#include "SharedImage.h"

#include <pxr/gf/vec4f.h>
#include <pxr/gf/vec4i.h>
#include <pxr/tf/token.h>
#include <pxr/vt/dictionary.h>
#include <pxr/vt/value.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vyncore {
class Context;
class Texture;
} // namespace vyncore

namespace pxr {

// What a present task asks for (the fields of Hydra's present-task
// parameters the presentation reads).
struct HdTavikPresentTaskParams {
    bool enabled = true;
    TfToken dstApi{"OpenGL"};
    VtValue dstFramebuffer;            // a framebuffer name; empty: the bound one
    GfVec4i dstRegion{0, 0, 0, 0};     // x, y, width, height
    GfVec4f compositeArgument{0.0f};   // passed through to the composite
};

class HdTavikGLHost final {
public:
    HdTavikGLHost();
    ~HdTavikGLHost();
    HdTavikGLHost(HdTavikGLHost const&) = delete;
    HdTavikGLHost& operator=(HdTavikGLHost const&) = delete;

    // Replaces the captured context with the current one (possibly none).
    void CaptureContext();
    std::shared_ptr<HdTavikGLContext> const& GetContext() const { return _context; }

    // False only when shared images were retired this frame.
    bool Present(HdTavikPresentTaskParams const& params, HdTavikRenderBuffer* color, HdTavikRenderBuffer* depth,
                 std::shared_ptr<vyncore::Context> const& context);
    // Runs `beforeReset` and drops the OpenGL objects with the captured
    // context current (or its private one), then forgets the context.
    void ResetContext(std::function<void()> const& beforeReset);

    uint64_t PresentationWaits() const;
    void GetStats(VtDictionary& out) const;

private:
    class SharedPresentation;
    struct _Entry {
        std::shared_ptr<HdTavikSharedImage> image;
        std::shared_ptr<vyncore::Texture> source;
    };
    HdTavikGLTexture _Prepare(TfToken const& aov, HdTavikRenderBuffer* buffer, std::vector<_Entry>& entries,
                              int64_t& copies, int64_t& uploads);
    void _Composite(HdTavikPresentTaskParams const& params, HdTavikGLTexture const& color,
                    HdTavikGLTexture const& depth);

    std::shared_ptr<HdTavikGLContext> _context;
    std::unique_ptr<HdTavikGLInterop> _interop;
    std::unique_ptr<SharedPresentation> _sharedPresentation;
    std::string _mode = "none";
    VtDictionary _outputs;
    int64_t _copies = 0;
    int64_t _staging = 0;
    int64_t _failures = 0;
};

} // namespace pxr
