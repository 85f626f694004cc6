/*
 * Draws converged colour and depth buffers into the host's OpenGL framebuffer, from shared Vulkan
 * images where it can and from CPU-uploaded textures where it cannot. Present gets one texture per
 * buffer from _Prepare, which also collects the shared images as entries, and then composites.
 * With entries the order is fixed: Vulkan releases the images, OpenGL waits, the composite samples
 * them, OpenGL signals, and Vulkan takes them back. The interop programs live in an OpenGL
 * context, so teardown tries to delete them with the captured one current.
 */
#include "GLHost.h"

#include "GLApi.h"

#include <vynengine/ExternalHandOver.h>

#include <pxr/tf/diagnostic.h>

#include <exception>

namespace pxr {

namespace {

// Admits three four-channel formats that a float sampler2D can read; an integer format such as
// VK_FORMAT_R32_SINT would need an isampler2D, which the composite shaders do not declare.
bool _IsPresentableColor(VkFormat format)
{
    return format == VK_FORMAT_R8G8B8A8_UNORM || format == VK_FORMAT_R16G16B16A16_SFLOAT ||
           format == VK_FORMAT_R32G32B32A32_SFLOAT;
}

// The bindings a composite disturbs, restored however it leaves.
class _SavedBindings final {
public:
    // Records the host's bindings for units 0 and 1, the two the composite samples, then prepares
    // the draw. A bound sampler object overrides a texture's own filtering, so both units are set
    // to sampler 0. A core profile refuses to draw without a vertex array, so an empty one is
    // bound although the vertices come from gl_VertexID.
    _SavedBindings()
    {
        HdTavikGLApi const& gl = HdTavikGL();
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &_drawFramebuffer);
        glGetIntegerv(GL_CURRENT_PROGRAM, &_program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &_vertexArray);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &_arrayBuffer);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &_activeTexture);
        for (int unit = 0; unit < 2; ++unit) {
            // The texture and sampler queries answer for the active unit, so each unit is selected
            // first; the host's active unit had to be read before this loop moves it.
            gl.glActiveTexture(GL_TEXTURE0 + unit);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &_textures[unit]);
            glGetIntegerv(GL_SAMPLER_BINDING, &_samplers[unit]);
            gl.glBindSampler(unit, 0);
        }
        gl.glActiveTexture(static_cast<GLenum>(_activeTexture));
        gl.glCreateVertexArrays(1, &_temporaryVertexArray);
        gl.glBindVertexArray(_temporaryVertexArray);
    }
    // The active unit is restored last because the loop over the units changes it.
    ~_SavedBindings()
    {
        HdTavikGLApi const& gl = HdTavikGL();
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(_drawFramebuffer));
        gl.glUseProgram(static_cast<GLuint>(_program));
        gl.glBindVertexArray(static_cast<GLuint>(_vertexArray));
        gl.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(_arrayBuffer));
        gl.glDeleteVertexArrays(1, &_temporaryVertexArray);
        for (int unit = 0; unit < 2; ++unit) {
            gl.glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(_textures[unit]));
            gl.glBindSampler(unit, static_cast<GLuint>(_samplers[unit]));
        }
        gl.glActiveTexture(static_cast<GLenum>(_activeTexture));
    }
    _SavedBindings(_SavedBindings const&) = delete;
    _SavedBindings& operator=(_SavedBindings const&) = delete;

private:
    GLint _drawFramebuffer = 0;
    GLint _program = 0;
    GLint _vertexArray = 0;
    GLint _arrayBuffer = 0;
    GLint _activeTexture = GL_TEXTURE0;
    GLint _textures[2] = {};
    GLint _samplers[2] = {};
    GLuint _temporaryVertexArray = 0;
};

} // namespace

// The Vulkan half of the hand-over: the shared images with the engine images
// copied into them, kept alive by the ring until their slot comes round.
class HdTavikGLHost::SharedPresentation final {
public:
    explicit SharedPresentation(std::shared_ptr<vyncore::Context> context) : _handOver(std::move(context), 4) {}

    // Copies (GPU-copy route) and hands the images to OpenGL, signalling
    // each ready semaphore.
    void SubmitRelease(std::vector<_Entry> const& entries)
    {
        // The entries are copied into a shared vector as the keep-alive, because the caller's own
        // vector is gone once Present returns, when the GPU may still be using the images.
        _handOver.Release(_Images(entries, &HdTavikSharedImage::ReadySemaphore),
                          std::make_shared<std::vector<_Entry>>(entries));
    }

    // Takes the images back from OpenGL once each done semaphore signals.
    void SubmitReacquire(std::vector<_Entry> const& entries)
    {
        _handOver.Reacquire(_Images(entries, &HdTavikSharedImage::DoneSemaphore),
                            std::make_shared<std::vector<_Entry>>(entries));
    }

    uint64_t Waits() const { return _handOver.Waits(); }

private:
    // Pairs each shared texture with its engine texture and the semaphore the member pointer
    // selects, so release and reacquire build their lists alike and differ only in ready versus
    // done.
    static std::vector<vynengine::ExternalImage> _Images(std::vector<_Entry> const& entries,
                                                         VkSemaphore (HdTavikSharedImage::*semaphore)() const)
    {
        std::vector<vynengine::ExternalImage> images;
        for (_Entry const& entry : entries) {
            images.push_back({entry.image->Texture(), entry.source, ((*entry.image).*semaphore)()});
        }
        return images;
    }

    vynengine::ExternalHandOver _handOver;
};

HdTavikGLHost::HdTavikGLHost() = default;

// Deletes the programs inside the captured context if it can be made current; otherwise Forget
// zeroes their names, so the interop destructor issues no OpenGL calls. The context is dropped
// last because that deletion needs it.
HdTavikGLHost::~HdTavikGLHost()
{
    _outputs.clear();
    _mode.clear();
    _sharedPresentation.reset();
    if (_interop) {
        // Its program belongs to the captured context.
        if (!_context || !_context->WithCurrent([this] { _interop.reset(); })) {
            _interop->Forget(); // no context to delete them in
            _interop.reset();
        }
    }
    _context.reset();
}

void HdTavikGLHost::CaptureContext()
{
    _context = HdTavikGLContext::Capture();
}

uint64_t HdTavikGLHost::PresentationWaits() const
{
    return _sharedPresentation ? _sharedPresentation->Waits() : 0;
}

// Chooses the route for one buffer and returns the texture to sample. A presentable shared image
// adds an entry, which obliges Present to run the hand-over; the staging route adds none. A null
// buffer yields a texture with name 0, which the composite takes as no depth. The counters are
// added to, not set, so the colour and depth calls can share them.
HdTavikGLTexture HdTavikGLHost::_Prepare(TfToken const& aov, HdTavikRenderBuffer* buffer,
                                         std::vector<_Entry>& entries, int64_t& copies, int64_t& uploads)
{
    if (!buffer) {
        return {};
    }
    VtDictionary details;
    details["reason"] = VtValue(buffer->GetPathReason());
    HdTavikGLTexture texture;
    std::shared_ptr<HdTavikSharedImage> const& shared = buffer->GetCurrentSharedImage();
    if (shared && shared->CanPresent()) {
        entries.push_back(_Entry{shared, buffer->GetCurrentTexture()});
        // If the buffer rendered straight into the shared image, both pointers name the same
        // texture and no copy is counted.
        bool const direct = shared->Texture() == buffer->GetCurrentTexture();
        details["mode"] = VtValue(std::string(direct ? "direct" : "gpu-copy"));
        copies += direct ? 0 : 1;
        texture = HdTavikGLTexture{shared->GLTexture(), buffer->GetWidth(), buffer->GetHeight(), shared->Format()};
    } else {
        details["mode"] = VtValue(std::string("staging"));
        if (shared) {
            details["reason"] = VtValue(std::string("shared image belongs to another OpenGL context"));
        }
        bool uploaded = false;
        texture = buffer->GetGLTexture(_context, &uploaded);
        uploads += uploaded ? 1 : 0;
    }
    _outputs[aov.GetString()] = VtValue(details);
    return texture;
}

void HdTavikGLHost::_Composite(HdTavikPresentTaskParams const& params, HdTavikGLTexture const& color,
                               HdTavikGLTexture const& depth)
{
    // Lives in this scope so that the host's bindings also come back when TransferToApp throws.
    _SavedBindings const saved;
    if (!_interop) {
        _interop = std::make_unique<HdTavikGLInterop>();
    }
    _interop->TransferToApp(color, depth, params.dstApi, params.dstFramebuffer, params.dstRegion,
                            params.compositeArgument);
}

// A missing, unconverged or unpresentable colour buffer skips the frame and still returns true,
// because a skipped frame is not a failed hand-over.
bool HdTavikGLHost::Present(HdTavikPresentTaskParams const& params, HdTavikRenderBuffer* color,
                            HdTavikRenderBuffer* depth, std::shared_ptr<vyncore::Context> const& context)
{
    // Without the OpenGL 4.5 entry points there is nothing to draw with.
    if (!HdTavikGL().glCreateVertexArrays || !HdTavikGLContext::HasCurrent()) {
        return true;
    }
    // Depth is optional: if it is unconverged or the same buffer as colour, it is dropped and
    // colour is drawn alone.
    if (depth && (depth == color || !depth->IsConverged())) {
        depth = nullptr;
    }
    if (!color || !color->IsConverged()) {
        return true;
    }
    if (!_IsPresentableColor(HdTavikAovVkFormat(color->GetFormat(), color->GetAovName()))) {
        return true;
    }
    _outputs.clear();
    std::vector<_Entry> entries;
    int64_t copies = 0;
    int64_t uploads = 0;
    HdTavikGLTexture const colorTexture = _Prepare(TfToken("color"), color, entries, copies, uploads);
    HdTavikGLTexture const depthTexture = _Prepare(TfToken("depth"), depth, entries, copies, uploads);
    // Nothing has been submitted yet, so no image has to be taken back when leaving here.
    if (colorTexture.name == 0) {
        return true;
    }
    // Compares the entries with the buffers presented. Colour direct and depth copied give 2
    // entries of 2 with 1 copy, so "gpu-copy"; colour shared and depth staged give 1 of 2, so
    // "mixed"; no entries give "staging".
    size_t const presented = depth ? 2 : 1;
    _mode = entries.size() == presented ? (copies == 0 ? "direct" : "gpu-copy")
            : entries.empty()           ? "staging"
                                        : "mixed";
    _copies += copies;
    _staging += uploads;
    if (entries.empty()) {
        _Composite(params, colorTexture, depthTexture);
        return true;
    }

    // Built on the first frame that shares an image and kept until the host is destroyed, so the
    // context passed on that frame stays in use.
    if (!_sharedPresentation) {
        _sharedPresentation = std::make_unique<SharedPresentation>(context);
    }
    // The submission that signals the ready semaphores has to be made before OpenGL is told to
    // wait on them.
    _sharedPresentation->SubmitRelease(entries);
    bool allWaited = true;
    for (_Entry const& entry : entries) {
        entry.image->ReleasedToGL();
        // WaitGL stands left of the && so that it runs for every entry, even after an earlier one
        // has failed.
        allWaited = entry.image->WaitGL() && allWaited;
    }
    // An exception is held until the images have been handed back; leaving at once would skip both
    // ReleaseGL and the reacquire.
    std::exception_ptr thrown;
    if (allWaited) {
        try {
            _Composite(params, colorTexture, depthTexture);
        } catch (...) {
            thrown = std::current_exception();
        }
    }
    std::vector<_Entry> released;
    for (_Entry const& entry : entries) {
        // Only images OpenGL did release are taken back, since the reacquire waits on their done
        // semaphores and one that was not signalled would leave it waiting.
        if (entry.image->ReleaseGL()) {
            released.push_back(entry);
        }
    }
    if (!released.empty()) {
        _sharedPresentation->SubmitReacquire(released);
        for (_Entry const& entry : released) {
            entry.image->Reacquired();
        }
    }
    if (thrown) {
        std::rethrow_exception(thrown);
    }
    // One rejected image retires the shared images of both buffers, and the frame counts once: 2
    // entries with 1 released add 1 to _failures.
    if (released.size() < entries.size()) {
        color->RetireFailedPresentation();
        if (depth) {
            depth->RetireFailedPresentation();
        }
        _mode = "semaphore-failure";
        ++_failures;
        TF_WARN("TAVIK retired a shared image after OpenGL rejected its semaphore");
        return false;
    }
    return true;
}

// The callback runs before the programs are deleted, both with the captured context current, and
// the context is let go only afterwards.
void HdTavikGLHost::ResetContext(std::function<void()> const& beforeReset)
{
    if (!_context) {
        return;
    }
    _context->WithCurrent([&] {
        if (beforeReset) {
            beforeReset();
        }
        _interop.reset();
    });
    _context.reset();
}

// Copies, staging uploads and failures add up over the host's life, while the outputs are cleared
// and refilled by each Present that passes its early checks.
void HdTavikGLHost::GetStats(VtDictionary& out) const
{
    out["tavikPresentationCopies"] = VtValue(_copies);
    out["tavikPresentationStaging"] = VtValue(_staging);
    out["tavikPresentationMode"] = VtValue(_mode);
    out["tavikPresentationOutputs"] = VtValue(_outputs);
    out["tavikPresentationFailures"] = VtValue(_failures);
}

} // namespace pxr
