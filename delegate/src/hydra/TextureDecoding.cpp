/*
 * Turns texture files into pixels for the engine through an image module that is loaded at run
 * time. The provider captures the resolver context of the thread that makes it, and its two
 * callbacks bind that context on whichever thread calls them, resolve the path and go through the
 * module's function table. The table is looked up once per process and shared by all callers. When
 * loading or reading fails, decoding still returns a pixel and estimating a fixed size.
 */
#include "TextureDecoding.h"

#include "ImageFileModule.h"

#include <pxr/ar/resolver.h>
#include <pxr/ar/resolverContextBinder.h>
#include <pxr/arch/symbols.h>
#include <pxr/tf/diagnostic.h>
#include <pxr/work/threadLimits.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>

#include <dlfcn.h>

namespace pxr {

namespace {

using Clock = std::chrono::steady_clock;

double _Ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The file's path on disk: the resolver's answer, else the text as given.
std::string _Resolve(std::string const& file)
{
    std::string const resolved = ArGetResolver().Resolve(file).GetPathString();
    return resolved.empty() ? file : resolved;
}

// Where the module is: beside the library that holds this code (the
// plug-in), else in the build's plug-in folder (programs and tests that link
// the delegate's layers directly).
std::vector<std::filesystem::path> _ModuleCandidates()
{
    std::vector<std::filesystem::path> paths;
    std::string library;
    // The address of a function in this code identifies the library that contains it. This
    // candidate goes first because the first module that loads and yields a table wins.
    if (ArchGetAddressInfo(reinterpret_cast<void*>(&HdTavikMakeImageProvider), &library, nullptr, nullptr, nullptr) &&
        !library.empty()) {
        paths.push_back(std::filesystem::path(library).parent_path() / HDTAVIK_IMAGE_IO_FILE_NAME);
    }
    std::filesystem::path const built = HDTAVIK_IMAGE_IO_BUILD_PATH;
    // When both locations are the same path it is listed once, so a failure is not tried and
    // reported twice.
    if (paths.empty() || paths.front() != built) {
        paths.push_back(built);
    }
    return paths;
}

// The image-file module, opened by the first caller; null (reported once)
// when it cannot be loaded, so every texture takes its fallback.
HdTavikImageFileTable const* _ImageFiles()
{
    // The lambda runs once, and threads arriving meanwhile wait for it. A null result is kept too,
    // so a failed load is not retried later in the process.
    static HdTavikImageFileTable const* const table = []() -> HdTavikImageFileTable const* {
        std::string error;
        for (std::filesystem::path const& path : _ModuleCandidates()) {
            // RTLD_NOW binds the module's functions at load time, so an unresolved one fails here,
            // where the next candidate can still be tried, and not in the middle of a decode.
            // RTLD_LOCAL keeps its symbols out of the lookup of libraries loaded later.
            void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!library) {
                char const* reason = ::dlerror();
                error += std::string(error.empty() ? "" : "; ") + (reason ? reason : path.string());
                continue;
            }
            auto const get =
                reinterpret_cast<HdTavikGetImageFileTableFn>(::dlsym(library, HDTAVIK_IMAGE_FILE_TABLE_SYMBOL));
            // A missing symbol and a getter that returns null are treated alike: the module is
            // closed and the next candidate tried.
            if (HdTavikImageFileTable const* found = get ? get() : nullptr) {
                return found; // kept loaded for the process
            }
            error += std::string(error.empty() ? "" : "; ") + path.string() + " has no " +
                     HDTAVIK_IMAGE_FILE_TABLE_SYMBOL;
            ::dlclose(library);
        }
        TF_WARN("HdTavik cannot load its image reader (%s); textures use their fallbacks", error.c_str());
        return nullptr;
    }();
    return table;
}

} // namespace

vynengine::DecodedImage HdTavikDecodeTexture(vynengine::SceneTextureBinding const& binding, int role,
                                             ArResolverContext const& context)
{
    // This thread's own copy: the binding lasts for this decode only.
    ArResolverContext const local = context;
    // Declared after the copy, so it is destroyed first and unbinds while the context still
    // exists.
    ArResolverContextBinder const bind(local);
    auto const start = Clock::now();
    vynengine::DecodedImage out;
    // A binding without a file goes straight to the fallback, with no warning.
    if (!binding.file.empty()) {
        HdTavikImagePixels pixels;
        // sRGB float data cannot use an sRGB upload format: linearize here.
        if (HdTavikImageFileTable const* files = _ImageFiles();
            files && files->read(_Resolve(binding.file), binding.srgb, pixels)) {
            out.width = pixels.width;
            out.height = pixels.height;
            out.isFloat = pixels.isFloat;
            out.channels = pixels.channels;
            out.rgba8 = std::move(pixels.rgba8);
            out.rgba32f = std::move(pixels.rgba32f);
            out.readMs = pixels.readMs;
            // The remainder of the elapsed time after the module's own read time: 12 ms in all
            // with readMs 9 gives 3. It includes path resolution and, on the first call, loading
            // the module.
            out.convertMs = _Ms(start, Clock::now()) - out.readMs;
            return out;
        }
        TF_WARN("HdTavik cannot read texture %s; using fallback", binding.file.c_str());
    }
    // The binding's own fallback wins even for role 3. Otherwise role 3 gets 0.5, 0.5, 1, which
    // unpacks by 2x - 1 to the normal 0, 0, 1, and other roles get opaque white.
    glm::vec4 const colour = binding.hasFallback ? binding.fallback
                             : role == 3        ? glm::vec4(0.5f, 0.5f, 1.0f, 1.0f)
                                                : glm::vec4(1.0f);
    out = vynengine::DecodedImage{};
    out.rgba8 = {HdTavikUnorm8(colour.r), HdTavikUnorm8(colour.g), HdTavikUnorm8(colour.b), HdTavikUnorm8(colour.a)};
    out.convertMs = _Ms(start, Clock::now());
    return out;
}

uint64_t HdTavikEstimateTextureBytes(std::string const& file, ArResolverContext const& context)
{
    ArResolverContextBinder const bind(context);
    uint64_t bytes = 0;
    HdTavikImageFileTable const* files = _ImageFiles();
    // bytes is used only when the estimate succeeds; a module that could not be loaded also gives
    // 4096.
    return files && files->estimateBytes(_Resolve(file), bytes) ? bytes : 4096;
}

vynengine::ImageProvider HdTavikMakeImageProvider()
{
    // Taken here, and not inside the callbacks, because they may run on threads where this context
    // is not bound. Each lambda holds its own copy, so the provider can outlive this call.
    ArResolverContext const context = ArGetResolver().GetCurrentContext();
    vynengine::ImageProvider provider;
    provider.decode = [context](vynengine::SceneTextureBinding const& binding, int role) {
        return HdTavikDecodeTexture(binding, role, context);
    };
    provider.estimateBytes = [context](std::string const& file) {
        return HdTavikEstimateTextureBytes(file, context);
    };
    provider.decodeThreads = static_cast<uint64_t>(std::max(1u, WorkGetConcurrencyLimit()));
    provider.shareFileDecodes = false;
    return provider;
}

} // namespace pxr
