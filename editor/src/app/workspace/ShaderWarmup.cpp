#include "app/workspace/ShaderWarmup.h"

#include "logging/Logger.h"
#include "services/FileLocations.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

extern char** environ;

namespace tavik::app {
namespace {

// `folder` (a cache folder of any of Mesa's layouts, or the folder holding
// them) holds compiled code, not only the files a device makes when it opens
// the cache.
bool HoldsCompiledCode(std::filesystem::path const& folder)
{
    namespace fs = std::filesystem;
    // Opening a device leaves the fixed-size "index", empty database and
    // Fossilize files, and on the software driver a few kilobytes of code of
    // its own; a rendered frame's passes add far more.
    constexpr std::uintmax_t kCompiledBytes = 32 * 1024;
    std::error_code error;
    std::uintmax_t bytes = 0;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        if (it->path().filename() == "index" || !it->is_regular_file(error))
            continue;
        std::uintmax_t const size = it->file_size(error);
        if (error)
            return false;
        bytes += size;
        if (bytes >= kCompiledBytes)
            return true;
    }
    return false;
}

std::filesystem::path WarmupProgram()
{
    if (MesaShaderCacheFilled())
        return {};
    return ExecutableRelativePath(std::string_view("plugins/hdTavik/hdTavikShaderWarmup"));
}

} // namespace

bool MesaShaderCacheFilled()
{
    namespace fs = std::filesystem;
    if (char const* dir = std::getenv("MESA_SHADER_CACHE_DIR"))
        return HoldsCompiledCode(dir);
    fs::path cache;
    if (char const* xdg = std::getenv("XDG_CACHE_HOME"))
        cache = xdg;
    else if (char const* home = std::getenv("HOME"))
        cache = fs::path(home) / ".cache";
    if (cache.empty())
        return false;
    // Mesa's three layouts: many files, one database, one Fossilize file.
    for (char const* layout : {"mesa_shader_cache", "mesa_shader_cache_db", "mesa_shader_cache_sf"})
        if (HoldsCompiledCode(cache / layout))
            return true;
    return false;
}

ShaderWarmup::ShaderWarmup(std::filesystem::path const& program, std::filesystem::path const& resources)
{
    std::error_code error;
    if (program.empty() || !std::filesystem::is_regular_file(program, error))
        return;
    std::string const programText = program.string();
    std::string const shaders = resources.string();
    char* const arguments[] = {const_cast<char*>(programText.c_str()), const_cast<char*>(shaders.c_str()), nullptr};
    // Quiet: the editor's own log is what the user reads.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    int const result = posix_spawn(&child, programText.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        logging::Logger::Log("ShaderWarmup: cannot start " + programText + ": " + std::generic_category().message(result),
                             logging::LogLevel::Warning);
        return;
    }
    _child = child;
}

ShaderWarmup::ShaderWarmup()
    : ShaderWarmup(WarmupProgram(),
                   ExecutableRelativePath(std::string_view("plugins/hdTavik/resources")))
{
}

ShaderWarmup::~ShaderWarmup()
{
    if (_child <= 0)
        return;
    int status = 0;
    if (waitpid(_child, &status, WNOHANG) == 0) {
        kill(_child, SIGTERM);
        Wait();
    }
}

int ShaderWarmup::Wait()
{
    if (_child <= 0)
        return -1;
    int status = 0;
    pid_t result = -1;
    do {
        result = waitpid(_child, &status, 0);
    } while (result < 0 && errno == EINTR);
    _child = -1;
    return result > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace tavik::app
