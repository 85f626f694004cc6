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
    std::error_code error;
    auto const filled = [&](fs::path const& folder) {
        return fs::is_directory(folder, error) && !fs::is_empty(folder, error);
    };
    if (char const* dir = std::getenv("MESA_SHADER_CACHE_DIR"))
        return filled(dir);
    fs::path cache;
    if (char const* xdg = std::getenv("XDG_CACHE_HOME"))
        cache = xdg;
    else if (char const* home = std::getenv("HOME"))
        cache = fs::path(home) / ".cache";
    return !cache.empty() && (filled(cache / "mesa_shader_cache") || filled(cache / "mesa_shader_cache_db"));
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
