/*
 * Decides what a save may write to and carries out the write. The export goes to a temporary file
 * first, and only a clean result is renamed over the target, so the order of export, permissions
 * and rename matters.
 */
#include "app/commands/SavePathRules.h"

#include <pxr/tf/errorMark.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace tavik::app {

namespace fs = std::filesystem;

namespace {

// "<dir>/.<name>.tmp-<pid>-<n><ext>": hidden, unique in the process, and
// with the target's extension, which picks the same file format.
fs::path TemporaryPathBeside(const fs::path& target)
{
    // Numbers start at 1, so "scene.usda" gives ".scene.usda.tmp-812-1.usda" in process 812.
    static std::atomic<unsigned> counter{0};
    const std::string name = "." + target.filename().string() + ".tmp-" + std::to_string(getpid()) + "-" +
                             std::to_string(++counter) + target.extension().string();
    return target.parent_path() / name;
}

std::string ErrorText(const pxr::TfErrorMark& mark)
{
    // Joins several errors as "first; second".
    std::string text;
    for (const pxr::TfError& error : mark) {
        if (!text.empty()) {
            text += "; ";
        }
        text += error.GetCommentary();
    }
    return text;
}

} // namespace

std::string CompleteSavePath(const std::string& path)
{
    return fs::path(path).extension().empty() ? path + kDefaultStageExtension : path;
}

bool StageUsesFile(const usd::Stage& stage, const std::string& path)
{
    if (!stage) {
        return false;
    }
    std::error_code error;
    // The weak form accepts a target that doesn't exist yet, as for a new file.
    const fs::path target = fs::weakly_canonical(path, error);
    if (error) {
        return false;
    }
    for (const pxr::SdfLayerHandle& layer : stage.GetUsedLayers(true)) {
        if (!layer || layer->GetRealPath().empty()) {
            continue;
        }
        const fs::path used = fs::weakly_canonical(layer->GetRealPath(), error);
        if (!error && used.compare(target) == 0) {
            return true;
        }
    }
    return false;
}

bool ExportLayerReplacing(const pxr::SdfLayerHandle& layer, const std::string& path, std::string* reason)
{
    auto fail = [reason](std::string text) {
        if (reason) {
            *reason = std::move(text);
        }
        return false;
    };
    if (!layer) {
        return fail("no layer");
    }
    std::error_code error;
    fs::path target = path;
    // A link stays a link: the file it leads to is replaced.
    if (fs::is_symlink(target, error)) {
        // Renaming over the link would replace the link itself. Resolving it first also puts the
        // temporary file in the real file's folder, as a rename can't cross file systems.
        target = fs::weakly_canonical(target, error);
        if (error) {
            return fail(error.message());
        }
    }
    const fs::path temporary = TemporaryPathBeside(target);
    // Set before the export so that it collects the errors raised there; an export that returns
    // true but raised errors still counts as failed.
    pxr::TfErrorMark mark;
    const bool exported = layer->Export(temporary.string(), std::string(), pxr::SdfLayer::FileFormatArguments());
    if (!exported || !mark.IsClean()) {
        std::string text = mark.IsClean() ? "the layer could not be exported" : ErrorText(mark);
        // The text is taken first, because clearing drops the errors; they are then reported
        // through `reason` alone.
        mark.Clear();
        fs::remove(temporary, error);
        return fail(text);
    }
    // Keep the replaced file's permissions.
    const fs::file_status old = fs::status(target, error);
    if (!error && fs::exists(old)) {
        // A failure here doesn't stop the save: the rename overwrites `error`.
        fs::permissions(temporary, old.permissions(), error);
    }
    fs::rename(temporary, target, error);
    if (error) {
        // Copied before the cleanup, which reuses `error`.
        const std::string text = error.message();
        fs::remove(temporary, error);
        return fail(text);
    }
    return true;
}

} // namespace tavik::app
