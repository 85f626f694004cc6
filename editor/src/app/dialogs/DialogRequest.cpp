/*
 * Turns one dialog request into the argument vectors for zenity and kdialog. Both builders join
 * the extensions into the same pattern list and send a non-empty start path through SafeStartPath,
 * so that a leading dash cannot pass for an option. Each vector element is one finished argument,
 * so titles and paths carry no quoting. No state is kept between calls, but the result for a start
 * path can depend on the current folder and on which folders exist.
 */
#include "app/dialogs/DialogRequest.h"

#include <filesystem>
#include <system_error>

namespace tavik::ui::dialogs {

namespace {

// "*.usd *.usda *.usdc"
std::string Patterns(const DialogRequest& request)
{
    std::string patterns;
    for (const std::string& extension : request.filterExtensions) {
        if (!patterns.empty()) {
            patterns += ' ';
        }
        patterns += "*." + extension;
    }
    return patterns;
}

} // namespace

std::string SafeStartPath(const std::string& path)
{
    // Only the first character counts: "-rf" is made absolute, while "notes/-x" and an empty path
    // come back as they are.
    if (path.empty() || path.front() != '-') {
        return path;
    }
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // absolute() fails only without a current folder; "./" still keeps the
    // path from reading as an option.
    return error ? "./" + path : absolute.string();
}

std::vector<std::string> BuildZenityArguments(const DialogRequest& request)
{
    std::vector<std::string> arguments = {"zenity", "--file-selection", "--title=" + request.title};
    if (request.kind == DialogKind::Save) {
        arguments.push_back("--save");
        arguments.push_back("--confirm-overwrite");
    } else if (request.kind == DialogKind::Directory) {
        arguments.push_back("--directory");
    }
    if (!request.startPath.empty()) {
        std::string startPath = SafeStartPath(request.startPath);
        std::error_code error;
        // The error_code overload answers false for a missing path instead of throwing. back() is
        // valid here because a non-empty start path stays non-empty.
        if (std::filesystem::is_directory(startPath, error) && startPath.back() != '/') {
            startPath += '/';
        }
        arguments.push_back("--filename=" + startPath);
    }
    const std::string patterns = Patterns(request);
    if (request.kind != DialogKind::Directory && !patterns.empty()) {
        arguments.push_back("--file-filter=" + request.filterName + " | " + patterns);
    }
    return arguments;
}

std::vector<std::string> BuildKdialogArguments(const DialogRequest& request)
{
    const std::string startPath = request.startPath.empty() ? "." : SafeStartPath(request.startPath);
    // With no name and no extensions this is " ()"; the folder case leaves it out.
    const std::string filter = request.filterName + " (" + Patterns(request) + ")";
    std::vector<std::string> arguments = {"kdialog"};
    switch (request.kind) {
    case DialogKind::Open:
        arguments.insert(arguments.end(), {"--getopenfilename", startPath, filter});
        break;
    case DialogKind::Save:
        arguments.insert(arguments.end(), {"--getsavefilename", startPath, filter});
        break;
    case DialogKind::Directory:
        arguments.insert(arguments.end(), {"--getexistingdirectory", startPath});
        break;
    }
    arguments.insert(arguments.end(), {"--title", request.title});
    return arguments;
}

} // namespace tavik::ui::dialogs
