#include "GLHost.h"

#include "GLApi.h"

#include <vynengine/ImageBarriers.h>

#include <CommandQueueManager.h>
#include <Context.h>
#include <Texture.h>

#include <pxr/tf/diagnostic.h>

#include <exception>

namespace pxr {

namespace {

VkImageMemoryBarrier _Barrier(vyncore::Texture const& texture, VkImageLayout from, VkImageLayout to,
                              VkAccessFlags srcAccess, VkAccessFlags dstAccess, uint32_t srcFamily,
                              uint32_t dstFamily)
{
    return vynengine::MakeWholeImageBarrier(texture.image(), texture.format(), from, to, srcAccess, dstAccess,
                                            srcFamily, dstFamily);
}

// A plain layout change on the engine's queue.
VkImageMemoryBarrier _Transition(vyncore::Texture const& texture, VkImageLayout from, VkImageLayout to)
{
    VkAccessFlags const readWrite = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    return _Barrier(texture, from, to, from == VK_IMAGE_LAYOUT_UNDEFINED ? 0 : readWrite, readWrite,
                    VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED);
}

bool _IsPresentableColor(VkFormat format)
{
    return format == VK_FORMAT_R8G8B8A8_UNORM || format == VK_FORMAT_R16G16B16A16_SFLOAT ||
           format == VK_FORMAT_R32G32B32A32_SFLOAT;
}

// The bindings a composite disturbs, restored however it leaves.
class _SavedBindings final {
public:
    _SavedBindings()
    {
        HdTavikGLApi const& gl = HdTavikGL();
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &_drawFramebuffer);
        glGetIntegerv(GL_CURRENT_PROGRAM, &_program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &_vertexArray);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &_arrayBuffer);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &_activeTexture);
        for (int unit = 0; unit < 2; ++unit) {
            gl.glActiveTexture(GL_TEXTURE0 + unit);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &_textures[unit]);
            glGetIntegerv(GL_SAMPLER_BINDING, &_samplers[unit]);
            gl.glBindSampler(unit, 0);
        }
        gl.glActiveTexture(static_cast<GLenum>(_activeTexture));
        gl.glCreateVertexArrays(1, &_temporaryVertexArray);
        gl.glBindVertexArray(_temporaryVertexArray);
    }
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

// The Vulkan half of the hand-over: a ring of four command buffers on the
// engine's graphics queue, each keeping its images alive until it comes round.
class HdTavikGLHost::SharedPresentation final {
public:
    explicit SharedPresentation(std::shared_ptr<vyncore::Context> context)
        : _context(std::move(context)),
          _queue(*_context, _context->device(), 4, 4, _context->graphicsQueueFamily(), _context->graphicsQueue(),
                 VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, "")
    {
    }
    ~SharedPresentation()
    {
        _context->vk().vkQueueWaitIdle(_context->graphicsQueue());
        for (auto& list : _inFlight) {
            list.clear();
        }
    }

    // Copies (GPU-copy route) and hands the images to OpenGL, signalling
    // each ready semaphore.
    void SubmitRelease(std::vector<_Entry> const& entries)
    {
        VkCommandBuffer const cmd = _Begin(entries);
        auto const& vk = _context->vk();
        VkAccessFlags const readWrite = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        for (_Entry const& entry : entries) {
            vyncore::Texture& target = *entry.image->Texture();
            if (entry.source == entry.image->Texture()) {
                continue;
            }
            vyncore::Texture& source = *entry.source;
            VkImageLayout const sourceLayout = source.layout();
            VkImageMemoryBarrier const before[] = {
                _Transition(source, sourceLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL),
                _Transition(target, target.layout(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL),
            };
            vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                                    nullptr, 0, nullptr, 2, before);
            VkImageAspectFlags const aspect = vynengine::ImageAspect(target.format());
            VkImageCopy region{};
            region.srcSubresource = {aspect, 0, 0, 1};
            region.dstSubresource = {aspect, 0, 0, 1};
            region.extent = target.extents();
            vk.vkCmdCopyImage(cmd, source.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target.image(),
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            VkImageMemoryBarrier const after =
                _Barrier(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, sourceLayout, readWrite, readWrite,
                         VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED);
            vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                                    nullptr, 0, nullptr, 1, &after);
            target.setLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        }
        std::vector<VkImageMemoryBarrier> releases;
        std::vector<VkSemaphore> signals;
        for (_Entry const& entry : entries) {
            vyncore::Texture const& target = *entry.image->Texture();
            releases.push_back(_Barrier(target, target.layout(), VK_IMAGE_LAYOUT_GENERAL, readWrite, 0,
                                        _context->graphicsQueueFamily(), VK_QUEUE_FAMILY_EXTERNAL));
            signals.push_back(entry.image->ReadySemaphore());
        }
        vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                                nullptr, 0, nullptr, static_cast<uint32_t>(releases.size()), releases.data());
        _Submit(cmd, {}, signals);
    }

    // Takes the images back from OpenGL once each done semaphore signals.
    void SubmitReacquire(std::vector<_Entry> const& entries)
    {
        VkCommandBuffer const cmd = _Begin(entries);
        std::vector<VkImageMemoryBarrier> acquires;
        std::vector<VkSemaphore> waits;
        for (_Entry const& entry : entries) {
            vyncore::Texture const& target = *entry.image->Texture();
            acquires.push_back(_Barrier(target, VK_IMAGE_LAYOUT_GENERAL, target.layout(), 0,
                                        VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
                                        VK_QUEUE_FAMILY_EXTERNAL, _context->graphicsQueueFamily()));
            waits.push_back(entry.image->DoneSemaphore());
        }
        _context->vk().vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                                            VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr,
                                            static_cast<uint32_t>(acquires.size()), acquires.data());
        _Submit(cmd, waits, {});
    }

    uint64_t Waits() const { return _waits; }

private:
    VkCommandBuffer _Begin(std::vector<_Entry> const& entries)
    {
        if (_queue.isBusy()) {
            ++_waits;
        }
        VkCommandBuffer const cmd = _queue.getCmdBufferToBegin().first;
        _inFlight[_ringIndex] = entries;
        return cmd;
    }

    void _Submit(VkCommandBuffer cmd, std::vector<VkSemaphore> const& waits, std::vector<VkSemaphore> const& signals)
    {
        _queue.endCmdBuffer(cmd);
        std::vector<VkPipelineStageFlags> const stages(waits.size(), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.waitSemaphoreCount = static_cast<uint32_t>(waits.size());
        submit.pWaitSemaphores = waits.data();
        submit.pWaitDstStageMask = stages.data();
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cmd;
        submit.signalSemaphoreCount = static_cast<uint32_t>(signals.size());
        submit.pSignalSemaphores = signals.data();
        _queue.submit(&submit);
        _queue.moveToNextCmdBuffer();
        _ringIndex = (_ringIndex + 1) % _inFlight.size();
    }

    uint64_t _waits = 0;
    std::shared_ptr<vyncore::Context> _context;
    vyncore::CommandQueueManager _queue;
    std::array<std::vector<_Entry>, 4> _inFlight;
    size_t _ringIndex = 0;
};

HdTavikGLHost::HdTavikGLHost() = default;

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
        bool const direct = shared->Texture() == buffer->GetCurrentTexture();
        details["mode"] = VtValue(std::string(direct ? "direct" : "gpu-copy"));
        copies += direct ? 0 : 1;
        texture = HdTavikGLTexture{shared->GLTexture(), buffer->GetWidth(), buffer->GetHeight(),
                                   shared->Texture()->format()};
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
    _SavedBindings const saved;
    if (!_interop) {
        _interop = std::make_unique<HdTavikGLInterop>();
    }
    _interop->TransferToApp(color, depth, params.dstApi, params.dstFramebuffer, params.dstRegion,
                            params.compositeArgument);
}

bool HdTavikGLHost::Present(HdTavikPresentTaskParams const& params, HdTavikRenderBuffer* color,
                            HdTavikRenderBuffer* depth, std::shared_ptr<vyncore::Context> const& context)
{
    // Without the OpenGL 4.5 entry points there is nothing to draw with.
    if (!HdTavikGL().glCreateVertexArrays || !HdTavikGLContext::HasCurrent()) {
        return true;
    }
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
    if (colorTexture.name == 0) {
        return true;
    }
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

    if (!_sharedPresentation) {
        _sharedPresentation = std::make_unique<SharedPresentation>(context);
    }
    _sharedPresentation->SubmitRelease(entries);
    bool allWaited = true;
    for (_Entry const& entry : entries) {
        entry.image->ReleasedToGL();
        allWaited = entry.image->WaitGL() && allWaited;
    }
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

void HdTavikGLHost::GetStats(VtDictionary& out) const
{
    out["tavikPresentationCopies"] = VtValue(_copies);
    out["tavikPresentationStaging"] = VtValue(_staging);
    out["tavikPresentationMode"] = VtValue(_mode);
    out["tavikPresentationOutputs"] = VtValue(_outputs);
    out["tavikPresentationFailures"] = VtValue(_failures);
}

} // namespace pxr
