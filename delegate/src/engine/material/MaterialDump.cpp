/*
 * Writes text to a hidden temporary file beside the target and puts it in place with one rename,
 * so a reader sees the old file or the complete new one. The first error number is held through
 * closing and cleanup, so the exception names the original cause.
 */
#include "MaterialDump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vynengine::material {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const char* step, const fs::path& path, int error)
{
    throw std::runtime_error(std::string(step) + " " + path.string() + ": " + std::strerror(error));
}

// Like create_directories, but every folder made here is 0700.
void CreatePrivateDirectories(const fs::path& folder)
{
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        // For "a/b" this tries "a", then "a/b". EEXIST is also reported for a plain file of that
        // name, which is why the whole path is checked with stat afterwards.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            Fail("Cannot create dump folder", partial, errno);
        }
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        Fail("Cannot create dump folder", folder, errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        Fail("Cannot create dump folder", folder, ENOTDIR);
    }
}

} // namespace

void WriteDumpFile(const fs::path& folder, const std::string& name, std::string_view text)
{
    if (folder.empty()) {
        throw std::runtime_error("No dump folder (no runtime or cache folder is known)");
    }
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        throw std::runtime_error("Bad dump file name '" + name + "'");
    }
    CreatePrivateDirectories(folder);
    const fs::path target = folder / name;
    // Placed in the same folder because rename does not work across file systems.
    std::string temporary = (folder / ("." + name + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        Fail("Cannot write dump", target, errno);
    }
    size_t done = 0;
    int error = 0;
    // A write may take only part of the text: if 60 of 100 bytes went out, the next round sends
    // the other 40. A result of 0 becomes EIO, so the loop cannot spin without progress.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += size_t(n);
    }
    // Closing can report a delayed write error, so it counts as a failure too, but does not
    // replace an earlier one.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        Fail("Cannot write dump", target, error);
    }
}

} // namespace vynengine::material
