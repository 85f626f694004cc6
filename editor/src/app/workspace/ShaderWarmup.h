#pragma once
// Starts the render delegate's shader warm-up program beside the editor.
// The software Vulkan driver compiles each render pass's draw-time code at
// its first draw, on the one queue the editor shares with the renderer, so
// the first rendered frame waits for every pass; the warm-up program
// renders a small frame on a device of its own while the editor builds its
// window and stage, filling the driver's disk cache the editor then reads.
// A missing or failing program only costs that head start. Main thread.
// Not started when the driver's cache is filled already: it would only
// compete with the editor for the processor.

#include <sys/types.h>

#include <filesystem>

namespace tavik::app {

// Mesa's shader cache holds compiled code already (where Mesa keeps it:
// MESA_SHADER_CACHE_DIR, else the user's cache folder), so the driver
// compiles nothing it has compiled before.
bool MesaShaderCacheFilled();

class ShaderWarmup final {
public:
    // Starts `program` with the plug-in resource folder as its one argument;
    // nothing when the program is not there or cannot be started.
    ShaderWarmup(std::filesystem::path const& program, std::filesystem::path const& resources);
    // The installed program and shaders beside the editor, unless Mesa's
    // shader cache is filled.
    ShaderWarmup();
    // Ends the program when it still runs (its work is only a cache).
    ~ShaderWarmup();
    ShaderWarmup(ShaderWarmup const&) = delete;
    ShaderWarmup& operator=(ShaderWarmup const&) = delete;

    bool Started() const { return _child > 0; }
    // Waits for the program; its exit status, -1 when none was started or it
    // did not exit normally.
    int Wait();

private:
    pid_t _child = -1;
};

} // namespace tavik::app
